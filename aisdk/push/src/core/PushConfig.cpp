/*
 * Holds two process-wide sets of values behind separate mutexes: the deployment settings and the
 * run-time values of the channel. Readers get copies, so a later change does not reach a copy
 * already taken.
 */
#include "core/PushConfig.h"

namespace push {

namespace {
// A function-local static is built on first use, so other static initializers can call this at any
// time.
std::mutex &settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

PushSettings &stored()
{
    static PushSettings settings; // guarded by settingsMutex()
    return settings;
}
} // namespace

PushSettings PushSettings::get()
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    return stored();
}

void PushSettings::set(const PushSettings &settings)
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    stored() = settings;
}

void PushSettings::setDaxEncryptKey(const std::string &key)
{
    std::lock_guard<std::mutex> guard(settingsMutex());
    stored().daxEncryptKey = key;
}

// Parentheses matter here: braces would make a two-character string.
const std::string PushConfig::defaultGuid(32, '0');

// The package name is copied once, at the first getInstance(); a later PushSettings::set does not
// change it.
PushConfig::PushConfig() : _packageName(PushSettings::get().packageName) {}

PushConfig *PushConfig::getInstance()
{
    static PushConfig instance;
    return &instance;
}

std::string PushConfig::guid() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _guid;
}

void PushConfig::setGuid(const std::string &guid)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _guid = guid;
}

std::string PushConfig::xua() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _xua;
}

void PushConfig::setXua(const std::string &xua)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _xua = xua;
}

std::string PushConfig::packageName() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _packageName;
}

} // namespace push
