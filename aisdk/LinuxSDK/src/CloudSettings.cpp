#include "CloudSettings.h"

#include <mutex>

namespace {
std::mutex g_settingsMutex;
CloudSettings &stored()
{
    static CloudSettings settings; // guarded by g_settingsMutex
    return settings;
}
} // namespace

CloudSettings CloudSettings::get()
{
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    return stored();
}

void CloudSettings::set(const CloudSettings &settings)
{
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    stored() = settings;
}
