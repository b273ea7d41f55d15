// One-shot delayed call on a thread of its own, counted in steps of 500 ms
// and cancellable.
#ifndef AISDK_UTILS_FUTURE_TASK_H
#define AISDK_UTILS_FUTURE_TASK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "util/ku_thread.h"

class IFutureTaskCallback {
  public:
    virtual void onTaskCallback(void *data) = 0;

  protected:
    ~IFutureTaskCallback() {}
};

class FutureTaskWorker : public qif::KU_Thread {
  public:
    // Delays and elapsed times are 64-bit: a delay of days overflows 32 bits.
    FutureTaskWorker(int64_t delayMs, IFutureTaskCallback *callback, void *data);
    ~FutureTaskWorker() override;

    void run() override;
    // Sets the cancelled flag and cuts the current step short.
    void cancel();
    int64_t elapsedMs() const { return _elapsedMs.load(); }

  protected:
    std::atomic<bool> _cancelled;

  private:
    void waitStep(int64_t ms);

    std::atomic<int64_t> _elapsedMs;
    const int64_t _delayMs;
    IFutureTaskCallback *const _callback;
    void *const _data;
    std::mutex _waitMutex; // pairs with _wake for the step wait
    std::condition_variable _wake;
};

class FutureTask : public FutureTaskWorker {
  public:
    FutureTask(int64_t delayMs, IFutureTaskCallback *callback, void *data);
    ~FutureTask() override;

    // Starts the thread unless it runs; false when it could not be started
    // or the SDK is stopping.
    bool start();
    // From here on no task starts: the process is exiting.
    static void refuseNewTasks();
    // Returns once the thread has ended; the callback never runs afterwards.
    void cancel();

  private:
    // cancel without its log lines.
    void stop();

    std::mutex _controlMutex; // guards _started
    bool _started;
};

#endif
