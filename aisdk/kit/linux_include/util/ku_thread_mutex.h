// POSIX mutexes of the kit: an error-checking one (a second lock by the owner
// throws instead of hanging) and a recursive one that tracks its own depth.
#pragma once

#include <pthread.h>

#include "util/KU_Exception.h"
#include "util/ku_lock.h"

namespace qif {

class KU_ThreadCond;

class KU_ThreadMutex {
  public:
    typedef KU_LockT<KU_ThreadMutex> Lock;

    KU_ThreadMutex();
    virtual ~KU_ThreadMutex();
    KU_ThreadMutex(const KU_ThreadMutex &) = delete;
    KU_ThreadMutex &operator=(const KU_ThreadMutex &) = delete;

    void lock() const;
    bool tryLock() const;
    void unlock() const;

    // The condition wait saves and restores the nesting; this type has none.
    int count() const { return 0; }
    void count(int) const {}

    pthread_mutex_t *native() const { return &_mutex; }

  private:
    mutable pthread_mutex_t _mutex;
};

class KU_ThreadRecMutex {
  public:
    typedef KU_LockT<KU_ThreadRecMutex> Lock;

    KU_ThreadRecMutex();
    virtual ~KU_ThreadRecMutex();
    KU_ThreadRecMutex(const KU_ThreadRecMutex &) = delete;
    KU_ThreadRecMutex &operator=(const KU_ThreadRecMutex &) = delete;

    void lock() const;
    bool tryLock() const;
    int unlock() const;
    bool willUnlock() const { return _count == 1; }

    // Returns the nesting and sets it to 0 (only while the mutex is held).
    int count() const;
    void count(int c) const { _count = c; }

    pthread_mutex_t *native() const { return &_mutex; }

  private:
    mutable pthread_mutex_t _mutex;
    // Guarded by _mutex: only the owner reads or changes it.
    mutable int _count;
};

} // namespace qif
