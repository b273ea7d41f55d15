#include "interface/aisdk_guard.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace AISDK {

namespace {

struct GateState {
    std::atomic<bool> shut{false};
    std::atomic<int> inside{0};
    std::mutex mutex; // pairs with left; the counters are atomic
    std::condition_variable left;
};

GateState &gate()
{
    // Never destroyed: host threads may call after the static destructors.
    static GateState *state = new GateState();
    return *state;
}

} // namespace

// Counted before the flag is read, and the stop sets the flag before it
// counts: either the call sees the gate shut or the stop sees the call.
bool ExportGate::enter()
{
    GateState &g = gate();
    g.inside.fetch_add(1);
    if (g.shut.load()) {
        leave();
        return false;
    }
    return true;
}

void ExportGate::leave()
{
    GateState &g = gate();
    if (g.inside.fetch_sub(1) == 1 && g.shut.load()) {
        // Under the mutex, so the stop cannot miss it between its test and its wait.
        std::lock_guard<std::mutex> guard(g.mutex);
        g.left.notify_all();
    }
}

void ExportGate::shut()
{
    gate().shut = true;
}

int ExportGate::waitUntilEmpty(int64_t waitMs)
{
    GateState &g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    g.left.wait_for(lock, std::chrono::milliseconds(waitMs > 0 ? waitMs : 0),
                    [&] { return g.inside.load() == 0; });
    return g.inside.load();
}

int ExportGate::inside()
{
    return gate().inside.load();
}

} // namespace AISDK
