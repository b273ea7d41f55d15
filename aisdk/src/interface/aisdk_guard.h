// Exported functions answer with codes: nothing thrown inside the SDK may
// cross into the host, and once the SDK stops at exit no call reaches a
// manager that the stop or a static destructor takes down.
#ifndef AISDK_INTERFACE_AISDK_GUARD_H
#define AISDK_INTERFACE_AISDK_GUARD_H

#include <atomic>
#include <cstdint>
#include <exception>

#include "interface/aisdk_shutdown.h"
#include "util/LogUtil.h"

namespace AISDK {

// The door of every exported call. Its state is never destroyed, so a host
// thread that calls after the static destructors still finds it shut.
class ExportGate {
  public:
    // False once the gate is shut: the call must return at once.
    static bool enter();
    static void leave();
    // Shuts the gate for good: every later call is refused.
    static void shut();
    // Waits up to waitMs for the calls inside to leave; returns how many
    // are still inside.
    static int waitUntilEmpty(int64_t waitMs);
    static int inside();
};

// Runs body and returns its result; fallback when it threw or the gate is
// shut. The first call through each entry point arms the exit stop after
// what it built: an exit handler runs before the destructors of the objects
// built before it was registered.
template <typename R, typename F> R guardedCall(const char *name, R fallback, F body)
{
    static std::atomic<bool> exitStopArmed{false};
    if (!ExportGate::enter()) {
        return fallback;
    }
    R result = fallback;
    try {
        result = body();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << name << " failed: " << e.what() << std::endl;
    } catch (...) {
        QIF_LOG_ERROR << name << " failed: unknown error." << std::endl;
    }
    ExportGate::leave();
    if (!exitStopArmed.exchange(true)) {
        registerExitStop();
    }
    return result;
}

template <typename F> void guardedCall(const char *name, F body)
{
    guardedCall(name, 0, [&] {
        body();
        return 0;
    });
}

} // namespace AISDK

#endif
