// Cooperative stop of the clock's worker threads: a thread waits through
// here (in the clock's time, or on a descriptor), and whoever stops it asks
// once and joins. No thread is cancelled in the middle of what it holds.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>

namespace kvx {

class StopToken {
  public:
    StopToken();
    ~StopToken();
    StopToken(const StopToken &) = delete;
    StopToken &operator=(const StopToken &) = delete;

    // Before a new run of the thread: not stopped.
    void reset();
    // Asks the thread to end; wakes its wait at once.
    void request();
    bool stopped();
    // Waits `ms` of clock time; false when a stop came first.
    bool wait_ms(int64_t ms);
    // Readable once a stop is requested (for poll beside a socket).
    int fd() const { return pipe_[0]; }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false; // guarded by mutex_
    int pipe_[2] = {-1, -1};
};

} // namespace kvx
