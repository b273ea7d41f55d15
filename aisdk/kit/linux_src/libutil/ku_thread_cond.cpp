/*
 * Wraps a pthread condition variable whose timed waits are measured on the monotonic clock.
 * abstime turns a relative timeout into a deadline on that same clock, so the two must be changed
 * together.
 */
#include "util/ku_thread_cond.h"

#include <cstdint>
#include <cstring>
#include <iostream>

namespace qif {

KU_ThreadCond::KU_ThreadCond()
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) {
        throw KU_ThreadCond_Exception("[KU_ThreadCond::KU_ThreadCond] pthread_condattr_init error",
                                      rc);
    }
    // The set-time menu and ntpd move the wall clock; waits must not follow it.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    rc = pthread_cond_init(&_cond, &attr);
    if (rc != 0) {
        throw KU_ThreadCond_Exception("[KU_ThreadCond::KU_ThreadCond] pthread_cond_init error", rc);
    }
    rc = pthread_condattr_destroy(&attr);
    if (rc != 0) {
        throw KU_ThreadCond_Exception(
            "[KU_ThreadCond::KU_ThreadCond] pthread_condattr_destroy error", rc);
    }
}

// A failure is only logged, because an exception leaving a destructor would end the process.
KU_ThreadCond::~KU_ThreadCond()
{
    int rc = pthread_cond_destroy(&_cond);
    if (rc != 0) {
        std::cerr << "[KU_ThreadCond::~KU_ThreadCond] pthread_cond_destroy error:"
                  << std::strerror(rc) << std::endl;
    }
}

void KU_ThreadCond::signal()
{
    int rc = pthread_cond_signal(&_cond);
    if (rc != 0) {
        throw KU_ThreadCond_Exception("[KU_ThreadCond::signal] pthread_cond_signal error", rc);
    }
}

void KU_ThreadCond::broadcast()
{
    int rc = pthread_cond_broadcast(&_cond);
    if (rc != 0) {
        throw KU_ThreadCond_Exception("[KU_ThreadCond::broadcast] pthread_cond_broadcast error",
                                      rc);
    }
}

// Computes in 64-bit microseconds, as ms * 1000 would overflow an int above 2147483 ms, about 35
// minutes. Splitting the sum again keeps tv_nsec below one second, as pthread requires. At 10 s
// and 999500000 ns, 1 ms gives 11000500 us, that is 11 s and 500000 ns.
timespec KU_ThreadCond::abstime(int ms)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t total_us = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000 +
                       static_cast<int64_t>(ms) * 1000;
    timespec ts;
    ts.tv_sec = static_cast<time_t>(total_us / 1000000);
    ts.tv_nsec = static_cast<long>((total_us % 1000000) * 1000);
    return ts;
}

} // namespace qif
