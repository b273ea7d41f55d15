// Timings of the SDK core that tests may shorten or drive by hand; the
// defaults are the product's values.
#ifndef AISDK_UTILS_CORE_SETTINGS_H
#define AISDK_UTILS_CORE_SETTINGS_H

#include <atomic>
#include <cstdint>
#include <functional>

namespace AISDK {

struct CoreSettings {
    int64_t futureTaskStepMs = 500;          // one step of a delayed task
    int64_t deviceInfoReportDelayMs = 10000; // device-information report after init
    int64_t lastAsrKeepMs = 600000;          // how long a recognition result is kept
    // Longest wait of the exit stop for the calls still inside the SDK, and
    // for each callback thread whose host function has not returned.
    int64_t exitWaitMs = 3000;
    // Waits one delayed-task step; empty: a real wait that a cancel cuts short.
    std::function<void(int64_t ms)> futureTaskWait;
    // Waits one delayed-task step in a test's virtual time and returns early
    // once cancelled turns true; used in place of futureTaskWait when set.
    std::function<void(int64_t ms, const std::atomic<bool> &cancelled)> futureTaskSleep;
    // The core's wall clock in ms (kept recognition result, account set
    // time); empty: the real clock.
    std::function<int64_t()> nowMs;

    static CoreSettings get();
    static void set(const CoreSettings &settings);
};

} // namespace AISDK

#endif
