// The managers the function interface starts, releases and routes settings
// to. Tests swap them to watch the start-up chain and the routing.
#ifndef AISDK_INTERFACE_AISDK_STARTUP_H
#define AISDK_INTERFACE_AISDK_STARTUP_H

#include <functional>

#include "core/base_ai_manager.h"

namespace AISDK {

struct CoreManagers {
    // Start-up steps of aisdkFullInit after the configuration, in order.
    std::function<int()> initSemantic;
    std::function<int()> initPush;
    std::function<int()> initTTS;
    std::function<int()> initVoice;
    std::function<int()> initReport;
    // Owners of the setting ranges, also cleared by aisdkRelease.
    BaseAIManager *semantic;
    BaseAIManager *tts;
    BaseAIManager *voice;
    BaseAIManager *wakeup;

    // The process-wide managers.
    static CoreManagers defaults();
    static CoreManagers get();
    static void set(const CoreManagers &managers);
};

} // namespace AISDK

#endif
