// A mutex joined with a condition. Notifications are only recorded while the
// lock is held and delivered when it is released (or before a wait), so a
// woken thread never runs into a lock its notifier still holds.
#pragma once

#include "util/ku_lock.h"

namespace qif {

template <class T, class C> class KU_Monitor {
  public:
    typedef KU_LockT<KU_Monitor<T, C>> Lock;

    KU_Monitor() : _nnotify(0) {}
    virtual ~KU_Monitor() {}
    KU_Monitor(const KU_Monitor &) = delete;
    KU_Monitor &operator=(const KU_Monitor &) = delete;

    void lock() const
    {
        _mutex.lock();
        _nnotify = 0;
    }
    bool tryLock() const
    {
        bool ok = _mutex.tryLock();
        if (ok) {
            _nnotify = 0;
        }
        return ok;
    }
    void unlock() const
    {
        notifyImpl(_nnotify);
        _mutex.unlock();
    }

    void wait() const
    {
        notifyImpl(_nnotify);
        try {
            _cond.wait(_mutex);
        } catch (...) {
            _nnotify = 0;
            throw;
        }
        _nnotify = 0;
    }
    bool timedWait(int ms) const
    {
        notifyImpl(_nnotify);
        bool woken;
        try {
            woken = _cond.timedWait(_mutex, ms);
        } catch (...) {
            _nnotify = 0;
            throw;
        }
        _nnotify = 0;
        return woken;
    }

    void notify()
    {
        if (_nnotify != -1) {
            ++_nnotify;
        }
    }
    void notifyAll() { _nnotify = -1; }

  protected:
    // Wakes one waiter now, from a caller that has just released the lock:
    // a waiter woken while the lock is still held would run into it and
    // block again, two more context switches per hand-off. Only for an
    // object that outlives every caller (a queue between long-lived threads).
    void notifyOneReleased() const { _cond.signal(); }

  private:
    void notifyImpl(int n) const
    {
        if (n == 0) {
            return;
        }
        if (n == -1) {
            _cond.broadcast();
            return;
        }
        while (n-- > 0) {
            _cond.signal();
        }
    }

    // Pending notifications, touched only with _mutex held.
    mutable int _nnotify;
    mutable C _cond;
    T _mutex;
};

} // namespace qif
