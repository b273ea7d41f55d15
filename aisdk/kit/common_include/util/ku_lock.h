// Scoped guard over anything with lock() and unlock().
#pragma once

namespace qif {

template <typename T> class KU_LockT {
  public:
    // lock() and unlock() must be const in T, and the mutex must outlive the guard. If lock()
    // throws, the destructor does not run, so nothing is unlocked that was never locked.
    explicit KU_LockT(const T &mutex) : _mutex(mutex), _acquired(false)
    {
        _mutex.lock();
        _acquired = true;
    }
    virtual ~KU_LockT()
    {
        if (_acquired) {
            _mutex.unlock();
        }
    }
    KU_LockT(const KU_LockT &) = delete;
    KU_LockT &operator=(const KU_LockT &) = delete;

    bool acquired() const { return _acquired; }

  private:
    const T &_mutex;
    bool _acquired;
};

} // namespace qif
