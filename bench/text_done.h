// Counts finished text requests of the cloud facade; benchmarks wait on it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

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
