// Condition variable usable with either kit mutex. Deadlines run on the
// monotonic clock, so setting the wall clock cannot stall or cut short a wait.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cerrno>

#include "util/KU_Exception.h"

namespace qif {

class KU_ThreadCond {
  public:
    KU_ThreadCond();
    ~KU_ThreadCond();
    KU_ThreadCond(const KU_ThreadCond &) = delete;
    KU_ThreadCond &operator=(const KU_ThreadCond &) = delete;

    void signal();
    void broadcast();

    template <typename M> void wait(const M &mutex) const
    {
        int c = mutex.count();
        int rc = pthread_cond_wait(&_cond, mutex.native());
        mutex.count(c);
        if (rc != 0) {
            throw KU_ThreadCond_Exception("[KU_ThreadCond::wait] pthread_cond_wait error", rc);
        }
    }

    // True when woken, false when the time ran out.
    template <typename M> bool timedWait(const M &mutex, int ms) const
    {
        int c = mutex.count();
        timespec ts = abstime(ms);
        int rc = pthread_cond_timedwait(&_cond, mutex.native(), &ts);
        mutex.count(c);
        if (rc == 0) {
            return true;
        }
        if (rc == ETIMEDOUT) {
            return false;
        }
        throw KU_ThreadCond_Exception("[KU_ThreadCond::timedWait] pthread_cond_timedwait error",
                                      rc);
    }

    // The deadline ms milliseconds ahead, on the monotonic clock.
    static timespec abstime(int ms);

  private:
    mutable pthread_cond_t _cond;
};

} // namespace qif
