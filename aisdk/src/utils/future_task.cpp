/*
 * Runs a callback once after a delay, on a thread that waits in short steps and tests a cancelled
 * flag around each one. FutureTaskWorker holds the wait loop, and FutureTask adds starting,
 * cancelling and joining. Destroying a task stops it first, so the thread no longer uses the
 * members when they go.
 */
#include "utils/future_task.h"

#include <pthread.h>

#include <chrono>

#include "util/LogUtil.h"
#include "utils/core_settings.h"

namespace {
std::atomic<bool> g_refuseNewTasks{false};
} // namespace

FutureTaskWorker::FutureTaskWorker(int64_t delayMs, IFutureTaskCallback *callback, void *data)
    : _cancelled(false), _elapsedMs(0), _delayMs(delayMs), _callback(callback), _data(data)
{
    _threadname = "FutureTaskWorker";
}

FutureTaskWorker::~FutureTaskWorker() {}

void FutureTaskWorker::waitStep(int64_t ms)
{
    std::unique_lock<std::mutex> lock(_waitMutex);
    // The flag is the wait condition, so a spurious wake-up does not shorten the step and an
    // earlier cancel ends it at once.
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _cancelled.load(); });
}

void FutureTaskWorker::run()
{
    QIF_LOG_DEBUG << "Thread start" << std::endl;
    // One copy for the whole run: later changes to the settings do not reach a running task.
    const AISDK::CoreSettings settings = AISDK::CoreSettings::get();
    const int64_t step = settings.futureTaskStepMs;
    for (;;) {
        if (_cancelled) {
            return;
        }
        if (settings.futureTaskSleep) {
            settings.futureTaskSleep(step, _cancelled);
        } else if (settings.futureTaskWait) {
            settings.futureTaskWait(step);
        } else {
            waitStep(step);
        }
        // Counts nominal steps and not real time. With steps of 500, a delay of 1200 fires after
        // the third step, at 1500, and a delay of 0 still waits one step.
        _elapsedMs += step;
        if (_cancelled) {
            QIF_LOG_DEBUG << "Thread is canceled" << std::endl;
            return;
        }
        if (_elapsedMs >= _delayMs) {
            break;
        }
    }
    if (_callback) {
        QIF_LOG_DEBUG << "Thread time is up, invoke callback." << std::endl;
        _callback->onTaskCallback(_data);
    }
}

void FutureTaskWorker::cancel()
{
    {
        // Setting the flag under the mutex keeps the notification from falling between a waiter's
        // test and its sleep.
        std::lock_guard<std::mutex> guard(_waitMutex);
        _cancelled = true;
    }
    _wake.notify_all();
}

FutureTask::FutureTask(int64_t delayMs, IFutureTaskCallback *callback, void *data)
    : FutureTaskWorker(delayMs, callback, data), _started(false)
{
    QIF_LOG_DEBUG << "new a FutureTask delayedTimeMillis: " << delayMs << std::endl;
}

FutureTask::~FutureTask()
{
    // Without log lines: owners destroyed at process exit run after the
    // logger's per-thread state is gone.
    stop();
}

bool FutureTask::start()
{
    std::lock_guard<std::mutex> guard(_controlMutex);
    // _started is not reset, so a task runs at most once.
    if (_started) {
        return true;
    }
    if (g_refuseNewTasks) {
        QIF_LOG_DEBUG << "FutureTask not started, the SDK is stopping" << std::endl;
        return false;
    }
    try {
        qif::KU_Thread::start();
        _started = true;
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "FutureTask start failed: " << e.what() << std::endl;
    }
    return _started;
}

void FutureTask::refuseNewTasks()
{
    g_refuseNewTasks = true;
}

void FutureTask::cancel()
{
    QIF_LOG_DEBUG << "cancel FutureTask start" << std::endl;
    stop();
    QIF_LOG_DEBUG << "cancel FutureTask end" << std::endl;
}

void FutureTask::stop()
{
    FutureTaskWorker::cancel();
    bool started;
    {
        std::lock_guard<std::mutex> guard(_controlMutex);
        started = _started;
    }
    // A callback that cancels its own task must not wait for itself.
    if (started && !pthread_equal(getThreadControl().id(), pthread_self())) {
        joinStarted();
    }
}
