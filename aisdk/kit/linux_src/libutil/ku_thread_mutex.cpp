/*
 * Wraps POSIX mutexes in two styles: one reports a relock by its holder as an error, the other
 * lets the holder nest. Failed lock calls surface as KU_ThreadMutex_Exception, while the
 * destructors only log, since they must not throw. The nesting variant keeps its own counter,
 * guarded by the mutex itself, and that counter decides when the POSIX mutex is really released.
 */
#include "util/ku_thread_mutex.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace qif {

KU_ThreadMutex::KU_ThreadMutex()
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    assert(rc == 0);
    // The error-checking type makes a relock by the holder return EDEADLK instead of hanging, and
    // makes an unlock by a thread that does not hold the mutex return an error. lock() and
    // unlock() rely on this.
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    assert(rc == 0);
    rc = pthread_mutex_init(&_mutex, &attr);
    assert(rc == 0);
    rc = pthread_mutexattr_destroy(&attr);
    assert(rc == 0);
    (void)rc;
}

KU_ThreadMutex::~KU_ThreadMutex()
{
    int rc = pthread_mutex_destroy(&_mutex);
    if (rc != 0) {
        std::cerr << "[KU_ThreadMutex::~KU_ThreadMutex] pthread_mutex_destroy error:"
                  << std::strerror(rc) << std::endl;
    }
}

void KU_ThreadMutex::lock() const
{
    int rc = pthread_mutex_lock(&_mutex);
    if (rc == EDEADLK) {
        throw KU_ThreadMutex_Exception("[KU_ThreadMutex::lock] pthread_mutex_lock dead lock error",
                                       rc);
    }
    if (rc != 0) {
        throw KU_ThreadMutex_Exception("[KU_ThreadMutex::lock] pthread_mutex_lock error", rc);
    }
}

bool KU_ThreadMutex::tryLock() const
{
    int rc = pthread_mutex_trylock(&_mutex);
    if (rc == 0) {
        return true;
    }
    // EBUSY is an ordinary outcome, not a failure, and it also comes back when the calling thread
    // itself holds the mutex.
    if (rc == EBUSY) {
        return false;
    }
    if (rc == EDEADLK) {
        throw KU_ThreadMutex_Exception(
            "[KU_ThreadMutex::tryLock] pthread_mutex_trylock dead lock error", rc);
    }
    throw KU_ThreadMutex_Exception("[KU_ThreadMutex::tryLock] pthread_mutex_trylock error", rc);
}

void KU_ThreadMutex::unlock() const
{
    int rc = pthread_mutex_unlock(&_mutex);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception("[KU_ThreadMutex::unlock] pthread_mutex_unlock error", rc);
    }
}

KU_ThreadRecMutex::KU_ThreadRecMutex() : _count(0)
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception(
            "[KU_ThreadRecMutex::KU_ThreadRecMutex] pthread_mutexattr_init error", rc);
    }
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception(
            "[KU_ThreadRecMutex::KU_ThreadRecMutex] pthread_mutexattr_settype error", rc);
    }
    rc = pthread_mutex_init(&_mutex, &attr);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception(
            "[KU_ThreadRecMutex::KU_ThreadRecMutex] pthread_mutex_init error", rc);
    }
    rc = pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception(
            "[KU_ThreadRecMutex::KU_ThreadRecMutex] pthread_mutexattr_destroy error", rc);
    }
}

KU_ThreadRecMutex::~KU_ThreadRecMutex()
{
    while (_count > 0) {
        unlock();
    }
    int rc = pthread_mutex_destroy(&_mutex);
    if (rc != 0) {
        std::cerr << "[KU_ThreadRecMutex::~KU_ThreadRecMutex] pthread_mutex_destroy error:"
                  << std::strerror(rc) << std::endl;
    }
}

void KU_ThreadRecMutex::lock() const
{
    int rc = pthread_mutex_lock(&_mutex);
    if (rc != 0) {
        throw KU_ThreadMutex_Exception("[KU_ThreadRecMutex::lock] pthread_mutex_lock error", rc);
    }
    // The POSIX mutex stays at depth one; the count carries the nesting.
    if (++_count > 1) {
        rc = pthread_mutex_unlock(&_mutex);
        assert(rc == 0);
        (void)rc;
    }
}

bool KU_ThreadRecMutex::tryLock() const
{
    int rc = pthread_mutex_trylock(&_mutex);
    if (rc == EBUSY) {
        return false;
    }
    if (rc != 0) {
        throw KU_ThreadMutex_Exception("[KU_ThreadRecMutex::tryLock] pthread_mutex_trylock error",
                                       rc);
    }
    // Same collapse as in lock(): on a second acquisition the POSIX depth goes from 1 to 2 and
    // back to 1, while the count stays at 2.
    if (++_count > 1) {
        rc = pthread_mutex_unlock(&_mutex);
        if (rc != 0) {
            throw KU_ThreadMutex_Exception(
                "[KU_ThreadRecMutex::tryLock] pthread_mutex_unlock error", rc);
        }
    }
    return true;
}

int KU_ThreadRecMutex::unlock() const
{
    // The caller must hold the mutex, because the counter is changed without a check. After two
    // lock() calls the first unlock() only lowers the count to 1, and the second releases the
    // POSIX mutex. Errors are returned here, not thrown.
    if (--_count == 0) {
        return pthread_mutex_unlock(&_mutex);
    }
    return 0;
}

int KU_ThreadRecMutex::count() const
{
    // Reading also clears: the nesting depth is handed to the caller and the count becomes 0,
    // while the POSIX mutex stays locked.
    int c = _count;
    _count = 0;
    return c;
}

} // namespace qif
