// The process-wide clock of the SDK: exact wall time on demand, a cached
// second refreshed every 800 ms, and a monotonic millisecond count for ages
// and time-outs.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "util/ku_handle.h"
#include "util/ku_thread.h"

namespace qif {

class KU_TimeProvider : public KU_Thread, public KU_HandleBaseT<KU_Atomic> {
  public:
    KU_TimeProvider();
    ~KU_TimeProvider() override;

    static KU_TimeProvider *getInstance();

    void getNow(timeval *tv) const;
    uint64_t getNowMs() const;
    time_t cachedSeconds() const;
    int cpuMHz() const { return 0; }

    // Milliseconds on the monotonic clock, for ages and time-outs.
    static uint64_t getMonotonicMs();

    void run() override;

    static KU_TimeProvider *g_tp;

  private:
    void terminate();

    KU_Monitor<KU_ThreadMutex, KU_ThreadCond> _refresh;
    bool _terminate; // guarded by _refresh
    std::atomic<int> _current;
    // Seconds and microseconds of the two slots; the refresh thread writes
    // the slot that is not current, then flips _current.
    std::atomic<int64_t> _sec[2];
    std::atomic<int64_t> _usec[2];
};

} // namespace qif
