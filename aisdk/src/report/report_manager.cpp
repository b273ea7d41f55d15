/*
 * Reports media starts, stops and finishes, client states and the device information to the cloud,
 * and turns their results into host events. A media reply leaves its domain and intent as the
 * pending switch; a start report uses that pair up, while a stop report reads it or fills in its
 * own. Callback objects bring the results back to the onReport methods, which raise the events.
 * The device report shares the client-state path and is told apart by its request number. _mutex
 * guards the texts and that number and is released before cloud calls and events.
 */
#include "report/report_manager.h"

#include <json/json.h>

#include <set>

#include "util/LogUtil.h"
#include "utils/aisdk_util.h"
#include "utils/config_helper.h"
#include "utils/core_settings.h"

namespace AISDK {

namespace {

// The index is the row of kMediaEvents: 0 for started, 1 for stopped, 2 for finished. It has to
// match the reporting method that creates the object, as the request number plays no part in
// choosing the event.
class VessaReportCallback : public AILCSDK::ReportResponseCallback {
  public:
    VessaReportCallback(ReportManager *manager, int index, const std::string &mediaId)
        : _manager(manager), _index(index), _mediaId(mediaId)
    {
    }
    void onResponseSuccess(SmartService::ReportResponse &response,
                           const std::string &reqId) override
    {
        QIF_LOG_DEBUG << "requestId: " << reqId << ", rsp : " << response.iReturnCode << std::endl;
        _manager->onReportMediaRsp(_index, _mediaId);
    }
    void onResponseFail(int code, const std::string &reqId) override
    {
        QIF_LOG_ERROR << "errCode: " << code << ", requestId: " << reqId << std::endl;
        _manager->onReportMediaError(_index, _mediaId);
    }

  private:
    ReportManager *_manager;
    int _index;
    std::string _mediaId;
};

// Carries the caller's pointer and length back with the result; they are neither read nor freed
// here. The device report passes nullptr and 0.
class VessaResportEndStateCallback : public AILCSDK::ReportEndStateCallback {
  public:
    VessaResportEndStateCallback(ReportManager *manager, void *userData, int userDataLen)
        : _manager(manager), _userData(userData), _userDataLen(userDataLen)
    {
    }
    void onReportEndStateSuccess(const std::string &reqId) override
    {
        QIF_LOG_DEBUG << "Report success, requestId: " << reqId << std::endl;
        _manager->onReportClientStateRsp(reqId, _userData, _userDataLen);
    }
    // The code and message go to the log alone; the host's failure event carries neither.
    void onReportEndStateFailed(int code, std::string message, const std::string &reqId) override
    {
        QIF_LOG_ERROR << "errCode: " << code << ", errMsg: " << message << ", requestId: " << reqId
                      << std::endl;
        _manager->onReportClientStateError(reqId, _userData, _userDataLen);
    }

  private:
    ReportManager *_manager;
    void *_userData;
    int _userDataLen;
};

// Success and failure events of media started, stopped and finished.
const int kMediaEvents[3][2] = {
    {10000, 10001},
    {10002, 10003},
    {10004, 10005},
};

// Tells whether a reply may change what is playing. Music, fm and news go by the intent: "music"
// with "next" counts, "music" with "stop" does not. Other domains go by the data: no card items
// and a first data item of type 5 or 11.
bool isMediaSwitch(const SmartService::AIResponseV2 &rsp, const std::string &domain,
                   const std::string &intent)
{
    static const std::set<std::string> musicIntents = {
        "play", "next", "prev", "change_version", "play_songid", "auto_next", "playmore"};
    static const std::set<std::string> newsIntents = {"search",   "playmore",       "next",
                                                      "previous", "replay_present", "replay_all"};
    if (domain == "music" || domain == "fm") {
        return musicIntents.count(intent) != 0;
    }
    if (domain == "news") {
        return newsIntents.count(intent) != 0;
    }
    const SmartService::AIServerReturnData &data = rsp.stReturnData;
    // The test for empty data items also protects the access to element 0 below.
    if (!data.stCommonRspData.vCardItems.empty() || data.vDataItems.empty()) {
        return false;
    }
    const int type = data.vDataItems[0].iDataType;
    QIF_LOG_DEBUG << "template media : " << type << std::endl;
    return type == 5 || type == 11;
}

} // namespace

ReportManager *ReportManager::getInstance()
{
    // Never destroyed: report results and the delayed task may reach it
    // while the process exits.
    static ReportManager *manager = new ReportManager();
    return manager;
}

ReportManager::ReportManager() : m_deviceInfoReported(false) {}

ReportManager::~ReportManager()
{
    shutdown();
}

// Waits for the task while holding _taskMutex, so nothing the task runs may take that mutex;
// reportClientDeviceInfo takes just _mutex.
void ReportManager::shutdown()
{
    std::lock_guard<std::mutex> guard(_taskMutex);
    m_task.reset(); // cancels and waits for the task
}

int ReportManager::init()
{
    reportClientDeviceInfoDelay(CoreSettings::get().deviceInfoReportDelayMs);
    return 0;
}

// A reply that is no media switch leaves an earlier pending pair as it was.
void ReportManager::parseReportDataFromRsp(const SmartService::AIResponseV2 &rsp)
{
    const std::string &domain = rsp.stSemanticRsp.stSemantic.domain;
    const std::string &intent = rsp.stSemanticRsp.stSemantic.intent;
    QIF_LOG_DEBUG << "parseReportDataFromRsp : " << domain << ", " << intent << std::endl;
    if (isMediaSwitch(rsp, domain, intent)) {
        setMediaSwitchIntent(domain, intent);
    }
}

// A later pair replaces one that no start has used yet.
void ReportManager::setMediaSwitchIntent(const std::string &domain, const std::string &intent)
{
    std::lock_guard<std::mutex> guard(_mutex);
    m_switchDomain = domain;
    m_switchIntent = intent;
}

// Reports the pending pair if both texts are set, otherwise the current one. With "music"/"play"
// current and "news"/"search" pending, it reports "news"/"search" and makes that pair current.
void ReportManager::statMediaStarted(const std::string &mediaId)
{
    std::string domain;
    std::string intent;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        domain = m_curDomain;
        intent = m_curIntent;
        if (!m_switchDomain.empty() && !m_switchIntent.empty()) {
            domain = m_switchDomain;
            intent = m_switchIntent;
            // Within the same domain the current intent stays: after "music"/"play", a pending
            // "music"/"next" is reported once, and a further start without a new switch reports
            // "play" again.
            if (m_switchDomain != m_curDomain) {
                m_curDomain = m_switchDomain;
                m_curIntent = m_switchIntent;
            }
        }
        // Cleared even if just one text was set, so a switch serves at most one start.
        m_switchDomain.clear();
        m_switchIntent.clear();
    }
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::ReportResponseCallback> callback(
        new VessaReportCallback(this, 0, mediaId));
    AILCSDK::reportMediaStarted(reqId, domain, intent, mediaId, callback);
}

// Reports the domain that was playing together with the switch that ended it. With "music" current
// and "news"/"search" pending, the cloud gets all three texts, and the pair stays for the start
// that follows.
void ReportManager::statMediaStopped(const std::string &mediaId, int64_t playTime)
{
    std::string domain;
    std::string switchDomain;
    std::string switchIntent;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // No reply asked for a switch, so the stop itself is recorded as one, in the current
        // domain. It stays pending until a start clears it or a new switch replaces it.
        if (m_switchDomain.empty() && m_switchIntent.empty()) {
            m_switchDomain = m_curDomain;
            m_switchIntent = "stop";
        }
        domain = m_curDomain;
        switchDomain = m_switchDomain;
        switchIntent = m_switchIntent;
    }
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::ReportResponseCallback> callback(
        new VessaReportCallback(this, 1, mediaId));
    AILCSDK::reportMediaStopped(reqId, domain, switchDomain, switchIntent, mediaId, playTime,
                                callback);
}

// Goes out through the stop call with the intent "finish" and the current domain in both places. A
// pending switch is neither reported nor changed; index 2 gives it events of its own.
void ReportManager::statMediaFinished(const std::string &mediaId, int64_t playTime)
{
    std::string domain;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        domain = m_curDomain;
    }
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::ReportResponseCallback> callback(
        new VessaReportCallback(this, 2, mediaId));
    AILCSDK::reportMediaStopped(reqId, domain, domain, "finish", mediaId, playTime, callback);
}

void ReportManager::onReportMediaRsp(int index, const std::string &mediaId)
{
    // Keeps the table access in range; another index raises no event.
    if (index < 0 || index > 2) {
        return;
    }
    onCallback(kMediaEvents[index][0], buildJsonResponse(0, 0, mediaId, 1, ""));
}

void ReportManager::onReportMediaError(int index, const std::string &mediaId)
{
    if (index < 0 || index > 2) {
        return;
    }
    onCallback(kMediaEvents[index][1], buildJsonResponse(1, 0, mediaId, 1, ""));
}

// The JSON is parsed just to check it; the cloud gets the caller's text unchanged. A text that
// fails the checks is logged and dropped, without an event for the host.
void ReportManager::reportClientState(const std::string &json, void *userData, int userDataLen)
{
    const std::string reqId = std::to_string(getSeq());
    qif::KU_AutoPtr<AILCSDK::ReportEndStateCallback> callback(
        new VessaResportEndStateCallback(this, userData, userDataLen));
    QIF_LOG_DEBUG << "reportClientState in json: " << json << std::endl;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
        QIF_LOG_ERROR << "reader parse report error, cancel report! " << std::endl;
        return;
    }
    // isObject comes first because JsonCpp's isMember fails on an array or a plain value, such as
    // the text "[1]".
    if (!root.isObject() || !root.isMember("businessType") || root["businessType"].isNull()) {
        QIF_LOG_ERROR << "Cannot find businessType in JSON, cancel report! " << std::endl;
        return;
    }
    const Json::Value &type = root["businessType"];
    // A type that is no integer is logged as it stands; asInt would throw.
    const std::string typeText =
        type.isInt() ? std::to_string(type.asInt()) : writeCompactJson(type, false);
    QIF_LOG_DEBUG << "reportClientState iReportType: " << typeText << std::endl;
    AILCSDK::reportEndState(reqId, json, callback);
}

void ReportManager::onReportClientStateRsp(const std::string &reqId, void *userData,
                                           int userDataLen)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // The manager's own device report ends here without a host event. The test for an empty
        // number keeps an empty request number from matching when none is in flight.
        if (!m_deviceInfoReqId.empty() && reqId == m_deviceInfoReqId) {
            m_deviceInfoReqId.clear();
            m_deviceInfoReported = true;
            return;
        }
    }
    onCallback(10006, buildJsonResponse(0, 0, "", 1, ""), userData, userDataLen);
}

void ReportManager::onReportClientStateError(const std::string &reqId, void *userData,
                                             int userDataLen)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!m_deviceInfoReqId.empty() && reqId == m_deviceInfoReqId) {
            // The number is freed but m_deviceInfoReported stays false, so a later call can send
            // the report again.
            m_deviceInfoReqId.clear();
            return;
        }
    }
    onCallback(10007, buildJsonResponse(1, 0, "", 1, ""), userData, userDataLen);
}

// Sends at most one device report at a time; a call during another one returns at once. It does
// not look at m_deviceInfoReported, which is checked when the report is scheduled.
void ReportManager::reportClientDeviceInfo()
{
    std::string reqId;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!m_deviceInfoReqId.empty()) {
            QIF_LOG_DEBUG << "reportClientDeviceInfo report in progress... " << std::endl;
            return;
        }
        reqId = std::to_string(getSeq());
        // Stored before sending, since the result may arrive before reportEndState returns.
        // Unmatched, it would reach the host as event 10006 or 10007.
        m_deviceInfoReqId = reqId;
    }
    const std::string json = "{\"businessType\":2,\"manufacturerId\":" +
                             quoteJsonString(ConfigHelper::getInstance()->getVendor()) +
                             ",\"deviceId\":" + quoteJsonString(AILCSDK::getDeviceSerialNumber()) +
                             ",\"openId\":\"\"}";
    QIF_LOG_DEBUG << "reportClientDeviceInfo in json: " << json << std::endl;
    qif::KU_AutoPtr<AILCSDK::ReportEndStateCallback> callback(
        new VessaResportEndStateCallback(this, nullptr, 0));
    // Called without _mutex, which the result methods take and which is not recursive.
    const int ret = AILCSDK::reportEndState(reqId, json, callback);
    if (ret != 0) {
        // Refused before sending: no result will clear the number.
        QIF_LOG_ERROR << "reportClientDeviceInfo refused: " << ret << std::endl;
        std::lock_guard<std::mutex> guard(_mutex);
        // While the lock was free another call may have stored its own number, which must stay.
        if (m_deviceInfoReqId == reqId) {
            m_deviceInfoReqId.clear();
        }
    }
}

// A delay of 0 or less sends on the calling thread; 1 or more starts a task, which replaces an
// earlier one. Sending at once leaves a waiting task in place.
void ReportManager::reportClientDeviceInfoDelay(int64_t delayMs)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (m_deviceInfoReported) {
            QIF_LOG_DEBUG << "reportClientDeviceInfoDelay no need to report device info: "
                          << m_deviceInfoReported << std::endl;
            return;
        }
    }
    QIF_LOG_DEBUG << "reportClientDeviceInfoDelay delayMillis: " << delayMs << std::endl;
    if (delayMs < 1) {
        reportClientDeviceInfo();
        return;
    }
    std::lock_guard<std::mutex> guard(_taskMutex);
    m_task.reset(); // cancels and waits for the earlier task
    m_task.reset(new FutureTask(delayMs, this, nullptr));
    m_task->start();
}

// Runs on the task's thread.
void ReportManager::onTaskCallback(void *)
{
    reportClientDeviceInfo();
}

} // namespace AISDK
