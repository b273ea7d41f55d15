// Exception reports of the SDK's own failures and the host's, sent to the
// cloud; their results are only logged.
#ifndef AISDK_REPORT_ERROR_REPORT_MANAGER_H
#define AISDK_REPORT_ERROR_REPORT_MANAGER_H

#include <atomic>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"

namespace AISDK {

// Module and version of the SDK's own reports.
extern const char *const kSdkModuleName;
extern const char *const kSdkVersion;

class ErrorReportManager : public BaseAIManager {
  public:
    static ErrorReportManager *getInstance();

    void reportError(const std::string &module, const std::string &version,
                     const std::string &subModule, const std::string &name,
                     dunvale::ExceptionLevel level, int code, const std::string &message,
                     const std::string &extra);
    void reportError(const std::string &subModule, const std::string &name,
                     dunvale::ExceptionLevel level, int code, const std::string &message,
                     const std::string &extra);
    void reportError(const std::string &subModule, const std::string &name,
                     dunvale::ExceptionLevel level, int code, const std::string &message);
    // From here on reports are dropped: the process is exiting.
    void stop() { _stopped = true; }

  private:
    ErrorReportManager();
    ~ErrorReportManager() {}

    qif::KU_AutoPtr<AILCSDK::ExceptionReportResponseCallback> _callback;
    std::atomic<bool> _stopped{false};
};

} // namespace AISDK

#endif
