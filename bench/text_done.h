// Counts finished text requests of the cloud facade (benchmarks wait on
// it), and the latency counters the round-trip benchmarks report.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "AILClientSDK.h"

class Done : public AILCSDK::AIResponseV2Callback {
  public:
    void onResponseSuccess(int, SmartService::AIResponseV2 &, const std::string &) override
    {
        finish(true);
    }
    void onResponseFail(int, const std::string &) override { finish(false); }
    void finish(bool ok)
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++finished;
        failed += ok ? 0 : 1;
        cv.notify_all();
    }
    void waitFor(long n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return finished >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    long finished = 0;
    long failed = 0;
};

// Median and 99th percentile of the round trips, in microseconds.
inline void percentiles(benchmark::State &state, std::vector<double> &us)
{
    if (us.empty()) {
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}
