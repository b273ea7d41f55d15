// Exported functions answer with codes: nothing thrown inside the SDK may
// cross into the host.
#ifndef AISDK_INTERFACE_AISDK_GUARD_H
#define AISDK_INTERFACE_AISDK_GUARD_H

#include <exception>

#include "util/LogUtil.h"

namespace AISDK {

// Runs body and returns its result, or fallback when it threw.
template <typename R, typename F> R guardedCall(const char *name, R fallback, F body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << name << " failed: " << e.what() << std::endl;
    } catch (...) {
        QIF_LOG_ERROR << name << " failed: unknown error." << std::endl;
    }
    return fallback;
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
