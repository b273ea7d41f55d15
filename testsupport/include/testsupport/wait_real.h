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

// Polls `count` every 2 ms until it has held still, with `ready` true, for
// `rounds` polls in a row, or `max_polls` polls have gone by: lets running
// threads reach their next sleep before a test moves virtual time.
inline void wait_until_still(
    const std::function<int()> &count, int rounds, int max_polls,
    const std::function<bool()> &ready = [] { return true; })
{
    int last = -1;
    for (int i = 0, stable = 0; i < max_polls && stable < rounds; ++i) {
        int now = count();
        stable = now == last && ready() ? stable + 1 : 0;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace testsupport
