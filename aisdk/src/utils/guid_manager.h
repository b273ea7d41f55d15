// The device GUID the assistant service hands out: loaded from the GUID file
// at start-up, requested while the device has none, stored in the cloud layer
// and the file, and requested again after a failure with a growing delay.
#ifndef AISDK_UTILS_GUID_MANAGER_H
#define AISDK_UTILS_GUID_MANAGER_H

#include <memory>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "utils/future_task.h"

class GuidManager : public IFutureTaskCallback {
  public:
    // 32 '0' characters: a device without a GUID.
    static const std::string DEFAULT_GUID;

    static GuidManager *getInstance();

    void onTaskCallback(void *data) override;
    virtual ~GuidManager();

    void init(const std::string &package);
    // The GUID of the first file (paths separated by '|') that holds a valid
    // one, else DEFAULT_GUID.
    std::string loadGuidFromPath(const std::string &pathList);
    std::string getCurrentGUID();
    bool isGUIDValid();
    void setCurrentGUID(std::string guid);
    void clearCurrentGUID();
    void reqGUIDIfNeeded();
    void reqGUID();
    void onGuidSuccess(const std::string &guid, int code, const std::string &message);
    void onGuidFailure();
    // Cancels the pending retry at process exit.
    void shutdown();

    // 1 to 64 printable ASCII characters without spaces: the GUID goes into a
    // request header.
    static bool isAcceptableGuid(const std::string &guid);

  private:
    GuidManager();
    void request(bool onlyIfNeeded);
    // Cancels and drops the pending retry; call with m_taskMutex held.
    void dropRetryTaskLocked();

    std::mutex m_textMutex; // guards m_filePath and m_package
    // Held while a GUID is made current and written to its file, as one step.
    std::mutex m_storeMutex;
    std::string m_filePath;
    std::string m_package;
    // Replies may arrive on two threads at once.
    std::mutex m_taskMutex; // guards m_retryTask, m_finishedTask and s_retryDelayMs
    std::unique_ptr<FutureTask> m_retryTask;
    // A task whose own thread replaced it; it is deleted once another replaces it.
    std::unique_ptr<FutureTask> m_finishedTask;
    static int s_retryDelayMs;
};

// The result interface of one GUID request.
class GuidCallback : public AILCSDK::GuidResponseCallback {
  public:
    ~GuidCallback() override {}
    void onResponseSuccess(dunvale::PickGuidResp resp, const std::string &reqId) override;
    void onResponseFail(int errCode, const std::string &reqId) override;
};

#endif
