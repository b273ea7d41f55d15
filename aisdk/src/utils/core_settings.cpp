#include "utils/core_settings.h"

#include <mutex>

namespace AISDK {

namespace {
std::mutex &settingsMutex()
{
    static std::mutex m;
    return m;
}
CoreSettings &current()
{
    // Never destroyed: delayed-task threads may still read it during exit.
    static CoreSettings *s = new CoreSettings();
    return *s;
}
} // namespace

CoreSettings CoreSettings::get()
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    return current();
}

void CoreSettings::set(const CoreSettings &settings)
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    current() = settings;
}

} // namespace AISDK
