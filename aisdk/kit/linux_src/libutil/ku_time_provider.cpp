/*
 * Serves wall-clock and monotonic time, plus a cached second count that a background thread
 * refreshes. The thread fills the slot that is not in use and then switches _current, so
 * cachedSeconds() reads without a lock. getInstance() creates the shared object and starts its
 * thread on first use.
 */
#include "util/ku_time_provider.h"

#include <time.h>

#include <iostream>

namespace qif {

KU_TimeProvider *KU_TimeProvider::g_tp = nullptr;

namespace {
std::mutex g_tp_create;
}

KU_TimeProvider::KU_TimeProvider() : _terminate(false), _current(0)
{
    _threadname = "KU_TimeProvider";
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Both slots are filled so that cachedSeconds() has a valid value before the thread's first
    // pass.
    for (int i = 0; i < 2; ++i) {
        _sec[i] = tv.tv_sec;
        _usec[i] = tv.tv_usec;
    }
}

KU_TimeProvider::~KU_TimeProvider()
{
    terminate();
}

void KU_TimeProvider::terminate()
{
    {
        // run() holds _refresh from its test of _terminate until it waits, so this notification
        // cannot slip in between. The lock must be released before the join, because run() needs
        // it to leave its loop.
        KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_refresh);
        _terminate = true;
        _refresh.notify();
    }
    joinStarted();
}

KU_TimeProvider *KU_TimeProvider::getInstance()
{
    std::lock_guard<std::mutex> guard(g_tp_create);
    if (g_tp == nullptr) {
        KU_TimeProvider *tp = new KU_TimeProvider();
        tp->incRef(); // process-wide; never released
        // Published before the thread starts, so nothing it does re-enters here.
        g_tp = tp;
        tp->start();
    }
    return g_tp;
}

void KU_TimeProvider::getNow(timeval *tv) const
{
    gettimeofday(tv, nullptr);
}

uint64_t KU_TimeProvider::getNowMs() const
{
    timeval tv;
    getNow(&tv);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

time_t KU_TimeProvider::cachedSeconds() const
{
    return static_cast<time_t>(_sec[_current.load()].load());
}

uint64_t KU_TimeProvider::getMonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void KU_TimeProvider::run()
{
    std::cout << "KU_TimeProvider::run() enter" << std::endl;
    for (;;) {
        KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_refresh);
        if (_terminate) {
            break;
        }
        timeval tv;
        gettimeofday(&tv, nullptr);
        // The index alternates between 0 and 1.
        int next = 1 - _current.load();
        _sec[next] = tv.tv_sec;
        _usec[next] = tv.tv_usec;
        _current = next;
        _refresh.timedWait(800);
    }
    std::cout << "KU_TimeProvider::run() exit" << std::endl;
}

} // namespace qif
