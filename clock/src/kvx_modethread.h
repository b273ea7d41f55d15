// Mode threads (alarm, bedtime, reminder, wake light, sleep aid): one helper
// that starts, stops and joins them and keeps each one's exit flag.
//
// The exit flag is a byte per thread, 1 while the thread is not running. A
// ring thread clears it when it begins its work and sets it when it ends; a
// stop request sets it from outside. Stopping never relies on a process-wide
// signal handler: the stopper stores the target's own flag and wakes the
// target's step sleep; SIGUSR1 (with one no-op handler) is sent only to cut a
// plain nanosleep short.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#ifdef __cplusplus
extern "C" {
#endif

// Exit-flag families of the ring threads: set 1 / clear 0 under the flag's
// mutex, get without it; the callback only stores 1 (safe in a signal handler).
void setAlarmThreadExitStatus(void);
void clrAlarmThreadExitStatus(void);
uint8_t getAlarmThreadExitStatus(void);
void signalAlarmCallback(int sig);

void setBedTimeRemindThreadExitStatus(void);
void clrBedTimeRemindThreadExitStatus(void);
uint8_t getBedTimeRemindThreadExitStatus(void);
void signalBedTimeRemindCallback(int sig);

void setRemderThreadExitStatus(void);
void clrRemderThreadExitStatus(void);
uint8_t getRemderThreadExitStatus(void);
void signalRemderCallback(int sig);

void setWakeUpThreadExitStatus(void);
void clrWakeUpThreadExitStatus(void);
uint8_t getWakeUpThreadExitStatus(void);
void signalWakeUpCallback(int sig);

void setHelpSleepThreadExitStatus(void);
void clrHelpSleepThreadExitStatus(void);
uint8_t getHelpSleepThreadExitStatus(void);
void signalHelpSleepCallback(int sig);

// Stops and joins every mode thread, the reminder included (clock shut-down).
void kvx_modethread_stop_all(void);

#ifdef __cplusplus
}

namespace kvx {

enum class Mode { kAlarm, kBedtime, kReminder, kWakeLight, kSleepAid };
constexpr int kModeCount = 5;

class ModeThread {
  public:
    using Body = void *(*)(void *);

    explicit ModeThread(const char *name) : name_(name) {}
    ModeThread(const ModeThread &) = delete;
    ModeThread &operator=(const ModeThread &) = delete;

    const char *name() const { return name_; }

    // Exit flag (1 = not running).
    void set_exit();
    // Clears the flag unless a stop was requested for the current run, so a
    // stop that arrives before the thread begins its work is not lost.
    void clr_exit();
    uint8_t exit_flag() const { return exit_.load(std::memory_order_acquire); }
    // Only an atomic store: callable from a signal handler.
    void signal_exit() noexcept { exit_.store(1, std::memory_order_release); }

    // Starts `body`. With `has_arg` the argument byte is copied into this
    // thread's own slot and the body gets the slot's address (stable until
    // the run is joined); else a null argument. A previous run that ended by
    // itself is joined first. Returns 0 started, 1 a run is still going (not
    // started), -1 the thread could not be created.
    int start(Body body, bool has_arg = false, uint8_t arg = 0);
    // Asks a started run to stop and joins it. Returns the exit flag as it
    // was at the call (0: the thread was running). Nothing happens when no
    // run is started. A body must not call start, stop, reap, started or id
    // of its own thread (the join holds the run mutex); the flag functions
    // and step_sleep are what a body uses.
    int stop_and_join();
    // Joins a run whose body has already returned; returns true when one was
    // joined.
    bool reap();
    // A run was started and not yet joined.
    bool started() const;
    // A stop was asked for the current run.
    bool stop_requested() const { return stop_pending_.load(std::memory_order_acquire); }
    pthread_t id() const;

    // For the thread body: sleeps `ms` on the clock seam, returning false at
    // once when the exit flag becomes 1.
    bool step_sleep(int64_t ms);

    // Back to the idle state (tests): stops and joins, flag 1.
    void reset();

  private:
    const char *name_;
    std::atomic<uint8_t> exit_{1};
    std::atomic<bool> stop_pending_{false};
    mutable std::mutex flag_mutex_; // guards writes of exit_ and stop_pending_
    std::condition_variable flag_changed_;
    mutable std::mutex run_mutex_; // guards tid_, started_, body_, has_arg_, arg_
    static void *trampoline(void *self);

    pthread_t tid_{};
    bool started_ = false;
    Body body_ = nullptr;
    bool has_arg_ = false;
    uint8_t arg_ = 0;
    std::atomic<bool> finished_{false}; // the run's body has returned
};

ModeThread &mode_thread(Mode mode);

// Stops and joins every mode thread, the reminder included (shut-down).
void mode_threads_stop_all();

// Number of runs started and joined since start-up (tests).
int mode_threads_started_total();
int mode_threads_joined_total();

} // namespace kvx
#endif
