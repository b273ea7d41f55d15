/*
 * Sends error reports through the cloud client and logs what becomes of them. The shorter
 * overloads fill in the SDK's module name and version or an empty extra text, and end in the full
 * one, which alone tests the stop flag and sends. The answer arrives later at a shared callback,
 * tied to its report only by the request id.
 */
#include "report/error_report_manager.h"

#include "util/LogUtil.h"
#include "utils/aisdk_util.h"

namespace AISDK {

const char *const kSdkModuleName = "VorarIrozuREV";
const char *const kSdkVersion = "1.10.18051206";

namespace {

class AISDKErrorReportCallback : public AILCSDK::ExceptionReportResponseCallback {
  public:
    void onResponseSuccess(dunvale::ReportExceptionResp &response,
                           const std::string &reqId) override
    {
        // The return code inside the answer is logged, not tested, so a failure code there would
        // still be logged at debug level.
        QIF_LOG_DEBUG << "requestId: " << reqId << ", ret: " << response.stResult.iReturnCode
                      << std::endl;
    }
    void onResponseFail(int code, const std::string &reqId) override
    {
        QIF_LOG_ERROR << "errCode: " << code << ", requestId: " << reqId << std::endl;
    }
};

} // namespace

ErrorReportManager *ErrorReportManager::getInstance()
{
    static ErrorReportManager *manager = new ErrorReportManager();
    return manager;
}

// One callback object serves all reports; it keeps no state of its own.
ErrorReportManager::ErrorReportManager() : _callback(new AISDKErrorReportCallback()) {}

void ErrorReportManager::reportError(const std::string &module, const std::string &version,
                                     const std::string &subModule, const std::string &name,
                                     dunvale::ExceptionLevel level, int code,
                                     const std::string &message, const std::string &extra)
{
    // Tested before a sequence number is drawn, so a dropped report uses none and leaves only this
    // log line.
    if (_stopped) {
        QIF_LOG_DEBUG << "reportError dropped at shutdown, subModule: " << subModule
                      << ", name: " << name << ", code: " << code << std::endl;
        return;
    }
    const std::string reqId = std::to_string(getSeq());
    // The send result goes only to the log: reportError returns void, so callers cannot tell a
    // failed send from a good one.
    const int ret = AILCSDK::sendExceptionReport(reqId, module, version, subModule, name, level,
                                                 code, message, extra, _callback);
    QIF_LOG_DEBUG << "reportError requestId: " << reqId << ", subModule: " << subModule
                  << ", name: " << name << ", code: " << code << ", message: " << message
                  << ", ret: " << ret << std::endl;
}

void ErrorReportManager::reportError(const std::string &subModule, const std::string &name,
                                     dunvale::ExceptionLevel level, int code,
                                     const std::string &message, const std::string &extra)
{
    reportError(kSdkModuleName, kSdkVersion, subModule, name, level, code, message, extra);
}

void ErrorReportManager::reportError(const std::string &subModule, const std::string &name,
                                     dunvale::ExceptionLevel level, int code,
                                     const std::string &message)
{
    reportError(subModule, name, level, code, message, "");
}

} // namespace AISDK
