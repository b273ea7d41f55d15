// Media statistics, client-state reports and the one-time device-information
// report.
#ifndef AISDK_REPORT_REPORT_MANAGER_H
#define AISDK_REPORT_REPORT_MANAGER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "utils/future_task.h"

namespace AISDK {

class ReportManager : public BaseAIManager, public IFutureTaskCallback {
  public:
    static ReportManager *getInstance();

    // Schedules the device-information report; returns 0.
    int init();
    // Cancels the pending device-information report at process exit.
    void shutdown();
    void statMediaStarted(const std::string &mediaId);
    void statMediaStopped(const std::string &mediaId, int64_t playTime);
    void statMediaFinished(const std::string &mediaId, int64_t playTime);
    void reportClientState(const std::string &json, void *userData, int userDataLen);
    void reportClientDeviceInfo();
    void reportClientDeviceInfoDelay(int64_t delayMs);
    void onTaskCallback(void *data) override;
    // Remembers the domain and intent of a reply that concerns media playback.
    void parseReportDataFromRsp(const SmartService::AIResponseV2 &rsp);
    void setMediaSwitchIntent(const std::string &domain, const std::string &intent);

    // Results of the reports (called by their result interfaces).
    void onReportMediaRsp(int index, const std::string &mediaId);
    void onReportMediaError(int index, const std::string &mediaId);
    void onReportClientStateRsp(const std::string &reqId, void *userData, int userDataLen);
    void onReportClientStateError(const std::string &reqId, void *userData, int userDataLen);

  private:
    ReportManager();
    ~ReportManager();

    std::mutex _mutex; // guards the texts and the device-information state
    std::string m_curDomain;
    std::string m_curIntent;
    std::string m_switchDomain;
    std::string m_switchIntent;
    bool m_deviceInfoReported;
    std::string m_deviceInfoReqId; // "" when none is in flight

    // Separate from _mutex: replacing the task waits for its thread, whose
    // callback takes _mutex.
    std::mutex _taskMutex; // guards m_task
    std::unique_ptr<FutureTask> m_task;
};

} // namespace AISDK

#endif
