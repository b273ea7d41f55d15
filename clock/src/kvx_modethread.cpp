/*
 * Runs the body of each mode on its own pthread and tracks it from start to join. start() passes
 * the body to trampoline(), which marks the run finished when the body ends; reap() or
 * stop_and_join() then joins it, so no slot is reused with an unjoined thread. run_mutex_ covers
 * the life of a run and flag_mutex_ the exit flag; where both are needed, run_mutex_ is taken
 * first, and that order must be kept. The exported functions at the end forward to the table entry
 * of one mode.
 */
#include "kvx_modethread.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include "kvx_time.h"

namespace kvx {

namespace {

// Both totals only rise; their difference is the number of runs not yet joined.
std::atomic<int> g_started_total{0};
std::atomic<int> g_joined_total{0};

// An empty handler is needed: the default action of SIGUSR1 would end the process, and an ignored
// signal would not interrupt a sleep.
void no_op_handler(int) {}

// One handler for the whole process, installed once: the signal only ends a
// nanosleep early, it never decides which thread stops.
void install_wakeup_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = no_op_handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
    });
}

// Indexed by the value of Mode, so the entries must stay in the order of that enum.
ModeThread g_threads[kModeCount] = {
    ModeThread("alarm"),         ModeThread("bedtime Reminder"), ModeThread("remder"),
    ModeThread("smart wake up"), ModeThread("help sleep"),
};

} // namespace

void ModeThread::set_exit()
{
    {
        std::lock_guard<std::mutex> lock(flag_mutex_);
        // Stored under the mutex so that step_sleep() can't test the flag, miss the notification
        // and then sleep its full time.
        exit_.store(1, std::memory_order_release);
    }
    flag_changed_.notify_all();
}

void ModeThread::clr_exit()
{
    std::lock_guard<std::mutex> lock(flag_mutex_);
    // stop_and_join() sets both values under this same mutex. A stop thus comes either before this
    // test, which keeps the flag, or after it, which raises the flag again.
    if (!stop_pending_.load(std::memory_order_acquire))
        exit_.store(0, std::memory_order_release);
}

// True means the full time passed. signal_exit() stores the flag without notifying, so a stop made
// that way may be noticed only when the time is up.
bool ModeThread::step_sleep(int64_t ms)
{
    std::unique_lock<std::mutex> lock(flag_mutex_);
    return !kvx::wait_for(flag_changed_, lock, ms, [this] { return exit_flag() == 1; });
}

void *ModeThread::trampoline(void *self_ptr)
{
    auto *self = static_cast<ModeThread *>(self_ptr);
    // Ring bodies end with pthread_exit; the guard still runs on that unwind.
    struct Finished {
        ModeThread *thread;
        ~Finished() { thread->finished_.store(true, std::memory_order_release); }
    } finished{self};
    return self->body_(self->has_arg_ ? &self->arg_ : nullptr);
}

int ModeThread::start(Body body, bool has_arg, uint8_t arg)
{
    install_wakeup_handler();
    // Must run before the lock below: reap() takes run_mutex_ itself, and the mutex is not
    // recursive.
    reap();
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (started_)
        return 1;
    body_ = body;
    has_arg_ = has_arg;
    arg_ = arg;
    // Reset before the thread exists. Done afterwards, it could wipe out the mark of a body that
    // had already returned.
    finished_.store(false, std::memory_order_release);
    stop_pending_.store(false, std::memory_order_release);
    pthread_t tid;
    // On failure started_ stays false, so no later call tries to join a thread that was never
    // created.
    if (pthread_create(&tid, nullptr, &ModeThread::trampoline, this) != 0)
        return -1;
    tid_ = tid;
    started_ = true;
    g_started_total.fetch_add(1);
    return 0;
}

int ModeThread::stop_and_join()
{
    // Read before the stop raises the flag, otherwise the caller would always be told 1.
    int was = exit_flag();
    std::lock_guard<std::mutex> lock(run_mutex_);
    if (!started_)
        return was;
    {
        std::lock_guard<std::mutex> flag_lock(flag_mutex_);
        stop_pending_.store(true, std::memory_order_release);
        exit_.store(1, std::memory_order_release);
    }
    flag_changed_.notify_all();
    // The signal only cuts a plain sleep short. One that lands between the
    // thread's flag check and its sleep is lost, so send it again until the
    // thread has ended.
    for (;;) {
        pthread_kill(tid_, SIGUSR1);
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 100 * 1000 * 1000;
        // The join takes an absolute time whose nanoseconds must stay below one second: 950 ms
        // plus 100 ms carries into one more second and 50 ms.
        if (until.tv_nsec >= 1000 * 1000 * 1000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000 * 1000 * 1000;
        }
        // A timeout goes round again with a new signal. There is no limit on the tries, so a body
        // that ignores its flag blocks the caller here.
        if (pthread_timedjoin_np(tid_, nullptr, &until) == 0)
            break;
    }
    started_ = false;
    tid_ = pthread_t{};
    g_joined_total.fetch_add(1);
    return was;
}

bool ModeThread::reap()
{
    std::lock_guard<std::mutex> lock(run_mutex_);
    // finished_ is set slightly before the thread itself ends, so the join below may wait for that
    // short rest.
    if (!started_ || !finished_.load(std::memory_order_acquire))
        return false;
    pthread_join(tid_, nullptr);
    started_ = false;
    tid_ = pthread_t{};
    g_joined_total.fetch_add(1);
    return true;
}

bool ModeThread::started() const
{
    std::lock_guard<std::mutex> lock(run_mutex_);
    return started_;
}

pthread_t ModeThread::id() const
{
    std::lock_guard<std::mutex> lock(run_mutex_);
    return tid_;
}

void ModeThread::reset()
{
    stop_and_join();
    std::lock_guard<std::mutex> lock(flag_mutex_);
    stop_pending_.store(false, std::memory_order_release);
    exit_.store(1, std::memory_order_release);
}

ModeThread &mode_thread(Mode mode)
{
    return g_threads[static_cast<int>(mode)];
}

// Stops one thread after another in table order, so the waiting times add up.
void mode_threads_stop_all()
{
    for (auto &thread : g_threads)
        thread.stop_and_join();
}

int mode_threads_started_total()
{
    return g_started_total.load();
}
int mode_threads_joined_total()
{
    return g_joined_total.load();
}

} // namespace kvx

using kvx::Mode;
using kvx::mode_thread;

extern "C" {

void setAlarmThreadExitStatus(void)
{
    mode_thread(Mode::kAlarm).set_exit();
}
void clrAlarmThreadExitStatus(void)
{
    mode_thread(Mode::kAlarm).clr_exit();
}
uint8_t getAlarmThreadExitStatus(void)
{
    return mode_thread(Mode::kAlarm).exit_flag();
}
void signalAlarmCallback(int)
{
    mode_thread(Mode::kAlarm).signal_exit();
}

void setBedTimeRemindThreadExitStatus(void)
{
    mode_thread(Mode::kBedtime).set_exit();
}
void clrBedTimeRemindThreadExitStatus(void)
{
    mode_thread(Mode::kBedtime).clr_exit();
}
uint8_t getBedTimeRemindThreadExitStatus(void)
{
    return mode_thread(Mode::kBedtime).exit_flag();
}
void signalBedTimeRemindCallback(int)
{
    mode_thread(Mode::kBedtime).signal_exit();
}

void setRemderThreadExitStatus(void)
{
    mode_thread(Mode::kReminder).set_exit();
}
void clrRemderThreadExitStatus(void)
{
    mode_thread(Mode::kReminder).clr_exit();
}
uint8_t getRemderThreadExitStatus(void)
{
    return mode_thread(Mode::kReminder).exit_flag();
}
void signalRemderCallback(int)
{
    mode_thread(Mode::kReminder).signal_exit();
}

void setWakeUpThreadExitStatus(void)
{
    mode_thread(Mode::kWakeLight).set_exit();
}
void clrWakeUpThreadExitStatus(void)
{
    mode_thread(Mode::kWakeLight).clr_exit();
}
uint8_t getWakeUpThreadExitStatus(void)
{
    return mode_thread(Mode::kWakeLight).exit_flag();
}
void signalWakeUpCallback(int)
{
    mode_thread(Mode::kWakeLight).signal_exit();
}

void setHelpSleepThreadExitStatus(void)
{
    mode_thread(Mode::kSleepAid).set_exit();
}
void clrHelpSleepThreadExitStatus(void)
{
    mode_thread(Mode::kSleepAid).clr_exit();
}
uint8_t getHelpSleepThreadExitStatus(void)
{
    return mode_thread(Mode::kSleepAid).exit_flag();
}
void signalHelpSleepCallback(int)
{
    mode_thread(Mode::kSleepAid).signal_exit();
}

void kvx_modethread_stop_all(void)
{
    kvx::mode_threads_stop_all();
}

} // extern "C"
