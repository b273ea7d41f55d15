#include "interface/aisdk_shutdown.h"

#include <atomic>
#include <cstdlib>

#include "AILClientSDK.h"
#include "account/aisdk_account_manager.h"
#include "core/aisdk_callback_manager.h"
#include "interface/aisdk_guard.h"
#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "util/LogUtil.h"
#include "utils/core_settings.h"
#include "utils/future_task.h"
#include "utils/guid_manager.h"
#include "voice/voice_online_manager.h"
#include "wakeup/wakeup_manager.h"

namespace AISDK {

namespace {

std::atomic<bool> g_stopped{false};

void exitHandler()
{
    stopAtExit();
}

} // namespace

void registerExitStop()
{
    std::atexit(exitHandler);
}

void stopAtExit()
{
    if (g_stopped.exchange(true)) {
        return;
    }
    ExportGate::shut();
    QIF_LOG_INFO << "stopAtExit" << std::endl;
    // The recognition thread first: its exit ends every exchange that waits
    // for it, the wake-up thread's among them (a wake word stops a session),
    // and it never waits for the wake-up thread itself.
    VoiceOnlineManager::shutdownInstance();
    WakeupManager::shutdownInstance();
    const int inside = ExportGate::waitUntilEmpty(CoreSettings::get().exitWaitMs);
    if (inside > 0) {
        QIF_LOG_ERROR << "stopAtExit goes on with " << inside << " calls still inside" << std::endl;
    }
    // Failures that still reach the managers report nothing and arm no retry.
    ErrorReportManager::getInstance()->stop();
    FutureTask::refuseNewTasks();
    AccountManager::getInstance()->shutdown();
    GuidManager::getInstance()->shutdown();
    ReportManager::getInstance()->shutdown();
    AILCSDK::shutdown();
    // Last: answers and pushes handled while the transport stops still raise
    // events for the host.
    AICallbackManager::getInstance()->shutdown();
}

} // namespace AISDK
