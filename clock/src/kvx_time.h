// The clock's one seam to time: every clock module reads the time and sleeps
// through here, so tests can run minutes of clock behaviour in virtual time.
#pragma once

#include <stdint.h>
#include <time.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kvx {

class TimeSource {
  public:
    virtual ~TimeSource() = default;
    virtual int64_t wall_ms() = 0; // UTC milliseconds since the epoch
    virtual int64_t mono_ms() = 0; // monotonic milliseconds
    virtual void sleep_ms(int64_t ms) = 0;
    // Waits on `cv` (with `lock` held) until `ready()` or the monotonic
    // deadline; returns `ready()`.
    virtual bool wait_until(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                            int64_t mono_deadline_ms, const std::function<bool()> &ready) = 0;
};

// The source in use: the system clock unless a test installed another.
TimeSource &time_source();
// Installs `source` (nullptr: back to the system clock). Tests only.
void set_time_source(TimeSource *source);

inline int64_t wall_ms()
{
    return time_source().wall_ms();
}
inline time_t wall_seconds()
{
    return static_cast<time_t>(time_source().wall_ms() / 1000);
}
inline int64_t mono_ms()
{
    return time_source().mono_ms();
}
inline void sleep_ms(int64_t ms)
{
    time_source().sleep_ms(ms);
}

// Local time of the current wall time (TZ as set for the process).
struct tm local_now();

// Waits on `cv` for up to `timeout_ms`; returns `ready()`.
inline bool wait_for(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                     int64_t timeout_ms, const std::function<bool()> &ready)
{
    return time_source().wait_until(cv, lock, mono_ms() + timeout_ms, ready);
}

} // namespace kvx
