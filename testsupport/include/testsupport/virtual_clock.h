// Virtual time for the clock's tests: installed as the clock's time source and
// as the simulated board's clock, so minutes of behaviour run in milliseconds.
// Time moves only when the test calls advance(); sleepers wake in deadline
// order, and advance() lets each woken thread run until it sleeps again.
#pragma once

#include <stdint.h>
#include <time.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "kvx_time.h"

namespace testsupport {

class VirtualClock : public kvx::TimeSource {
  public:
    // Starts at `wall_start` (UTC seconds) and installs itself; the destructor
    // puts the system clock back.
    explicit VirtualClock(time_t wall_start = 1700000000);
    ~VirtualClock() override;

    int64_t wall_ms() override;
    int64_t mono_ms() override;
    void sleep_ms(int64_t ms) override;
    bool wait_until(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                    int64_t mono_deadline_ms, const std::function<bool()> &ready) override;

    // Moves time forward by `ms`, stopping at every sleeper's deadline.
    void advance(int64_t ms);
    // Sets the wall clock (monotonic time does not move).
    void set_wall(time_t utc_seconds);
    // Number of threads sleeping or waiting in virtual time.
    int sleepers();
    // True while thread `id` sleeps or waits in virtual time with a deadline
    // after the current time: it has done what woke it and waits for more.
    bool asleep_for_later(std::thread::id id);

  private:
    void settle(int expected_sleepers, int64_t now);
    bool closing();

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t mono_ = 1000000;                // guarded by mutex_
    int64_t wall_offset_;                   // wall_ms = mono_ + wall_offset_; guarded by mutex_
    std::multimap<int64_t, int> deadlines_; // guarded by mutex_
    int sleepers_ = 0;                      // guarded by mutex_
    std::map<std::thread::id, int64_t> sleeping_; // deadline per sleeper; guarded by mutex_
    bool closing_ = false;                        // guarded by mutex_
};

} // namespace testsupport
