// Waits in real time for something another thread does, with a limit generous
// enough for sanitizers and emulated boards; used with the virtual clock, where
// only real time passes while a thread gets round to sleeping again.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// True once `ready` holds; false if it has not within `limit`.
inline bool wait_until_real(const std::function<bool()> &ready,
                            std::chrono::seconds limit = std::chrono::seconds(60))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
