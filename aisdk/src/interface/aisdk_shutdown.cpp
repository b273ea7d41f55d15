#include "interface/aisdk_shutdown.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "AILClientSDK.h"
#include "account/aisdk_account_manager.h"
#include "core/aisdk_callback_manager.h"
#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "util/LogUtil.h"
#include "utils/future_task.h"
#include "utils/guid_manager.h"

namespace AISDK {

namespace {

std::atomic<bool> g_stopped{false};

void exitHandler()
{
    stopAtExit();
}

} // namespace

void registerExitStop(ExitStopSite site)
{
    static std::once_flag afterInit;
    static std::once_flag afterCallback;
    std::call_once(site == ExitStopSite::Init ? afterInit : afterCallback,
                   [] { std::atexit(exitHandler); });
}

void stopAtExit()
{
    if (g_stopped.exchange(true)) {
        return;
    }
    QIF_LOG_INFO << "stopAtExit" << std::endl;
    // Failures that still reach the managers report nothing and arm no retry.
    ErrorReportManager::getInstance()->stop();
    FutureTask::refuseNewTasks();
    AccountManager::getInstance()->shutdown();
    GuidManager::getInstance()->shutdown();
    ReportManager::getInstance()->shutdown();
    AILCSDK::shutdown();
    // Last: the steps above may still raise events.
    AICallbackManager::getInstance()->shutdown();
}

} // namespace AISDK
