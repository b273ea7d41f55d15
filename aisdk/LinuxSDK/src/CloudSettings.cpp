#include "CloudSettings.h"

#include <mutex>

namespace {
// Never destroyed: the detached address-lookup thread may still read the
// settings while the process runs its exit handlers.
std::mutex &settingsMutex()
{
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

CloudSettings &stored()
{
    static CloudSettings *settings = new CloudSettings; // guarded by settingsMutex()
    return *settings;
}
} // namespace

CloudSettings CloudSettings::get()
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    return stored();
}

void CloudSettings::set(const CloudSettings &settings)
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    stored() = settings;
}
