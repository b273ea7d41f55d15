/*
 * Keeps one process-wide table of start-up steps and manager pointers. The first get or set fills
 * it from defaults, and set then replaces it whole. Both hold the same mutex, which also covers
 * that first fill.
 */
#include "interface/aisdk_startup.h"

#include <mutex>

#include "core/aisdk_push_manager.h"
#include "report/report_manager.h"
#include "semantic/semantic_online_manager.h"
#include "tts/tts_online_manager.h"
#include "voice/voice_online_manager.h"
#include "wakeup/wakeup_manager.h"

namespace AISDK {

namespace {

std::mutex &managersMutex()
{
    static std::mutex m;
    return m;
}

CoreManagers &current()
{
    // Allocated once and not deleted here, so no static destructor takes the table down at exit.
    static CoreManagers *managers = new CoreManagers(CoreManagers::defaults());
    return *managers;
}

} // namespace

CoreManagers CoreManagers::defaults()
{
    CoreManagers m;
    // The steps look up their singleton when run; the pointers below are fetched right away.
    m.initSemantic = [] { return SemanticOnlineManager::getInstance()->init(); };
    m.initPush = [] { return AIPushManager::getInstance()->init(); };
    m.initTTS = [] { return TTSOnlineManager::getInstance()->init(); };
    m.initVoice = [] { return VoiceOnlineManager::getInstance()->init(); };
    m.initReport = [] { return ReportManager::getInstance()->init(); };
    m.semantic = SemanticOnlineManager::getInstance();
    m.tts = TTSOnlineManager::getInstance();
    m.voice = VoiceOnlineManager::getInstance();
    m.wakeup = WakeupManager::getInstance();
    return m;
}

CoreManagers CoreManagers::get()
{
    std::lock_guard<std::mutex> guard(managersMutex());
    // The copy is made under the lock, so a later set leaves it unchanged.
    return current();
}

void CoreManagers::set(const CoreManagers &managers)
{
    std::lock_guard<std::mutex> guard(managersMutex());
    current() = managers;
}

} // namespace AISDK
