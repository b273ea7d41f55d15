// Lets virtual time run on by itself, 5 ms a step, while a test waits in
// real time for threads whose waits are long in clock time (an answer sent
// ten times 5 ms apart, a 3 s watch period).
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "testsupport/virtual_clock.h"

namespace testsupport {

class ClockPump {
  public:
    explicit ClockPump(VirtualClock &clock, int64_t step_ms = 5)
        : clock_(clock), step_ms_(step_ms), thread_([this] { run(); })
    {
    }
    ~ClockPump()
    {
        stop_ = true;
        thread_.join();
    }
    ClockPump(const ClockPump &) = delete;
    ClockPump &operator=(const ClockPump &) = delete;

  private:
    void run()
    {
        while (!stop_) {
            clock_.advance(step_ms_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    VirtualClock &clock_;
    int64_t step_ms_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace testsupport
