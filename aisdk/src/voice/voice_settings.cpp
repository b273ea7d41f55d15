/*
 * Keeps one process-wide VoiceSettings behind a mutex and hands out copies, so a reader never sees
 * half an update.
 */
#include "voice/voice_settings.h"

#include <mutex>

#include "util/ku_time_provider.h"

namespace AISDK {

namespace {
std::mutex &settingsMutex()
{
    static std::mutex m;
    return m;
}
VoiceSettings &current()
{
    // Never destroyed: the recognition thread may still read it during exit.
    static VoiceSettings *s = new VoiceSettings();
    return *s;
}
} // namespace

VoiceSettings VoiceSettings::get()
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    return current();
}

void VoiceSettings::set(const VoiceSettings &settings)
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    current() = settings;
}

int64_t voiceNowMs()
{
    // The clock is copied out first and runs with the mutex free, so it may itself call get or
    // set.
    std::function<int64_t()> clock = VoiceSettings::get().nowMs;
    if (clock) {
        return clock();
    }
    return qif::KU_TimeProvider::getInstance()->getNowMs();
}

} // namespace AISDK
