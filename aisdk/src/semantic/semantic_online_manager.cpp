/*
 * Sends text, semantic, music, FM and resource requests to the cloud and raises their results as
 * host events. Each such request enters m_requests under its number before it is sent, with its
 * type and the host's user data. A result passes through its callback object to an onCloud method,
 * which builds the event text, and then to raiseIfPending, which queues the event and removes the
 * entry. Cancelling removes entries, so late results find nothing and are dropped. Grammar uploads
 * stay outside the table and go straight from callback to event. The table is reached through
 * lockRequests.
 */
#include "semantic/semantic_online_manager.h"

#include <json/json.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "util/LogUtil.h"
#include "utils/aisdk_util.h"
#include "utils/sceneparser/base_scene_parser.h"
#include "utils/semantic_adapter.h"

namespace AISDK {

namespace {

// Kept in the request's context, where it selects the result and error events. cancel(int)
// compares the same numbers, so changing a value changes what its callers cancel.
enum RequestType {
    kTypeText = 1,
    kTypeMedia = 2,
    kTypeSemantic = 3,
    kTypeResource = 4,
    kTypeTextEx = 5,
};

// The code inside the error event of a refused send. The cloud layer's own code goes into the
// method's return value instead.
const int kSendFailedCode = 5;
const int kBadArgument = 9;

// The number is the key in m_requests, so it must not repeat while a request is pending.
std::string nextRequestId()
{
    return std::to_string(getSeq());
}

// The candidates of the last recognition, and the query kind they give.
int candidatesFor(const std::string &text, int flags, std::vector<AILCSDK::VoiceASRResult> &asr)
{
    getLastAsrResult(text, asr);
    QIF_LOG_DEBUG << " asrResults " << asr.size() << std::endl;
    // Flag 4 discards the candidates and gives kind 2, whether there were any or not.
    if (flags & 4) {
        asr.clear();
        return 2;
    }
    // Kind 1 stands for no candidates, kind 3 for at least one.
    return asr.empty() ? 1 : 3;
}

// Bits 3 and 4 have no effect here, unlike getSemanticCmd.
int textExSessionCmd(int flags)
{
    // Bit 1 wins over bit 2, so flags 3 give 3. Flags 8 give 0 here, while getSemanticCmd turns
    // them into 2.
    if (flags & 1) {
        return 3;
    }
    if (flags & 2) {
        return 1;
    }
    return 0;
}

// Turns the host's array into the cloud's form, one element for each entry and in the same order.
// A null array or a count of 0 or less gives an empty list.
std::vector<SmartService::AISDKContent> extContents(const AISDKExtContent *contents, int count)
{
    std::vector<SmartService::AISDKContent> out;
    if (contents == nullptr || count <= 0) {
        return out;
    }
    for (int i = 0; i < count; ++i) {
        const AISDKExtContent &c = contents[i];
        // A null pointer or a length of 0 or less counts as empty content; the element itself is
        // still added.
        const size_t len = c.data != nullptr && c.len > 0 ? static_cast<size_t>(c.len) : 0;
        SmartService::AISDKContent one;
        // Type 1 is text and goes into sText, the others are bytes and go into vData. The length
        // is explicit, so the text needs no terminating zero.
        if (c.type == 1) {
            one.iType = 1;
            one.sText.assign(c.data ? c.data : "", len);
        } else {
            // Types 2 to 4 pass through and the rest become 0: an entry of type 7 is sent as type
            // 0 with its bytes kept.
            one.iType = (c.type >= 2 && c.type <= 4) ? c.type : 0;
            if (len > 0) {
                one.vData.assign(c.data, c.data + len);
            }
        }
        out.push_back(one);
    }
    return out;
}

// The answer and failure of one pending request; both are dropped once the
// request has left the table (answered, failed or cancelled).
template <typename Base, typename Response,
          void (SemanticOnlineManager::*OnAnswer)(Response &, const std::string &,
                                                  const qif::KU_AutoPtr<RequestContext> &)>
class PendingRequestCallback : public Base {
  public:
    // The context is held here as well as in the table, so its type and start time can still be
    // read after a cancel has removed the entry.
    PendingRequestCallback(SemanticOnlineManager *manager, qif::KU_AutoPtr<RequestContext> context)
        : m_manager(manager), m_context(context)
    {
    }
    ~PendingRequestCallback() override {}

    void onResponseSuccess(int, Response &rsp, const std::string &reqId) override
    {
        // An early test that spares the work of parsing an answer nobody waits for. The lock is
        // free again once isPending returns, so a cancel can still come in between; raiseIfPending
        // makes the final check.
        const bool valid = m_manager->isPending(reqId);
        QIF_LOG_DEBUG << "requestId:" << reqId << ", valid : " << (valid ? 1 : 0) << std::endl;
        if (valid) {
            (m_manager->*OnAnswer)(rsp, reqId, m_context);
        }
    }
    void onResponseFail(int code, const std::string &reqId) override
    {
        const bool valid = m_manager->isPending(reqId);
        QIF_LOG_ERROR << "errCode:" << code << ", requestId:" << reqId
                      << ", valid : " << (valid ? 1 : 0) << std::endl;
        if (valid) {
            m_manager->onCloudRspError(code, reqId, m_context);
        }
    }

  private:
    SemanticOnlineManager *m_manager;
    qif::KU_AutoPtr<RequestContext> m_context;
};

// Serves text, semantic, music and FM requests alike; the type in the context decides which event
// the answer becomes.
class VessaTextCloudCallback
    : public PendingRequestCallback<AILCSDK::AIResponseV2Callback, SmartService::AIResponseV2,
                                    &SemanticOnlineManager::onCloudRsp> {
  public:
    using PendingRequestCallback::PendingRequestCallback;
};

class OnlineResourceCallback
    : public PendingRequestCallback<AILCSDK::ResourceCallback, SmartService::ResourceResponse,
                                    &SemanticOnlineManager::onCloudResourceRsp> {
  public:
    using PendingRequestCallback::PendingRequestCallback;
};

// Has no entry in m_requests and no pending test, so the cancel methods do not hold back the
// result of an upload.
class VessaUploadSemanticGrammarResponseCallback
    : public AILCSDK::UploadSemanticGrammarResponseCallback {
  public:
    VessaUploadSemanticGrammarResponseCallback(SemanticOnlineManager *manager, void *ud, int udl)
        : m_manager(manager), m_userData(ud), m_userDataLen(udl)
    {
    }
    ~VessaUploadSemanticGrammarResponseCallback() override {}

    // The cloud layer's pointer and length are ignored: the host's are kept here.
    void onUploadSemanticGrammarSuccess(const std::string &reqId, void *, int) override
    {
        m_manager->onUploadSemanticGrammarSuccess(reqId, m_userData, m_userDataLen);
    }
    void onUploadSemanticGrammarFailed(int code, std::string msg, const std::string &reqId, void *,
                                       int) override
    {
        m_manager->onUploadSemanticGrammarFailed(code, msg, reqId, m_userData, m_userDataLen);
    }

  private:
    SemanticOnlineManager *m_manager;
    void *m_userData;
    int m_userDataLen;
};

} // namespace

SemanticOnlineManager *SemanticOnlineManager::getInstance()
{
    // Never destroyed: cloud replies may still arrive while the process exits.
    static SemanticOnlineManager *manager = new SemanticOnlineManager();
    return manager;
}

SemanticOnlineManager::SemanticOnlineManager() : m_name("[SemanticOnlineManager]") {}

SemanticOnlineManager::~SemanticOnlineManager()
{
    clear();
}

// Empties the table without telling the cloud layer. Answers still on their way fail the pending
// test and raise no event.
void SemanticOnlineManager::clear()
{
    BaseAIManager::clear();
    std::unique_lock<std::mutex> guard = lockRequests();
    m_requests.clear();
}

void SemanticOnlineManager::onConfigChanged(int key, std::string value)
{
    if (key == AISDK_CONFIG_SEMANTIC_ENV) {
        // An empty value means 0, and so does one that does not start with a number, as atoi gives
        // 0 for it: "2" sets 2, "abc" sets 0.
        AILCSDK::setSemanticModuleEnvType(value.empty() ? 0 : atoi(value.c_str()));
    }
}

int SemanticOnlineManager::init()
{
    return 0;
}

// An unknown type falls back to the text event. getRetErrorCMD mirrors these cases, so a new type
// needs an entry in both.
int SemanticOnlineManager::getRetCMD(int type)
{
    switch (type) {
    case kTypeMedia:
        return AISDK_CMD_MUSIC_RESULT;
    case kTypeSemantic:
        return AISDK_CMD_SEMANTIC_RESULT;
    case kTypeResource:
        return AISDK_CMD_RESOURCE_RESULT;
    case kTypeTextEx:
        return AISDK_CMD_TEXT_EX_RESULT;
    default:
        return AISDK_CMD_TEXT_RESULT;
    }
}

int SemanticOnlineManager::getRetErrorCMD(int type)
{
    switch (type) {
    case kTypeMedia:
        return AISDK_CMD_MUSIC_ERROR;
    case kTypeSemantic:
        return AISDK_CMD_SEMANTIC_ERROR;
    case kTypeResource:
        return AISDK_CMD_RESOURCE_ERROR;
    case kTypeTextEx:
        return AISDK_CMD_TEXT_EX_ERROR;
    default:
        return AISDK_CMD_TEXT_ERROR;
    }
}

// Turns the host's flag bits into one session command. The rows are tried in order and the first
// match wins: flags 10 (2 and 8) give 1, because the row of bit 2 comes before that of bit 8. Bit
// 4 has no row; candidatesFor handles it.
int SemanticOnlineManager::getSemanticCmd(int flags)
{
    static const struct {
        int bit;
        int command;
        const char *meaning;
    } kCommands[] = {{1, 3, "clear prev session"},
                     {2, 1, "exit current session"},
                     {8, 2, "clear all session"},
                     {16, 4, "not save current session"}};
    for (const auto &c : kCommands) {
        if (flags & c.bit) {
            QIF_LOG_DEBUG << " getSemanticCmd() special sData: " << c.meaning << std::endl;
            return c.command;
        }
    }
    return 0;
}

// Must run before the request is sent: an answer that arrives before its entry exists would be
// taken for a cancelled one and dropped.
qif::KU_AutoPtr<RequestContext> SemanticOnlineManager::registerRequest(const std::string &reqId,
                                                                       int type, void *ud, int udl)
{
    qif::KU_AutoPtr<RequestContext> context(new RequestContext(type, ud, udl));
    std::unique_lock<std::mutex> guard = lockRequests();
    m_requests[reqId] = context;
    return context;
}

// Creating the callback also enters the request in the table. Each call therefore has to be
// followed by a send, or by failSend if the send is refused, or the entry stays until a cancel.
qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback>
SemanticOnlineManager::createCallback(const std::string &reqId, int type, void *ud, int udl)
{
    return qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback>(
        new VessaTextCloudCallback(this, registerRequest(reqId, type, ud, udl)));
}

qif::KU_AutoPtr<AILCSDK::ResourceCallback>
SemanticOnlineManager::createResoucesCallback(const std::string &reqId, int type, void *ud, int udl)
{
    return qif::KU_AutoPtr<AILCSDK::ResourceCallback>(
        new OnlineResourceCallback(this, registerRequest(reqId, type, ud, udl)));
}

#ifdef AISDK_TEST_HOOKS
namespace {
// Stored and read without a lock, so a test has to set them while no other thread is using the
// manager.
std::function<void(const std::string &)> s_beforeCheckHook;
std::function<void(const std::string &)> s_beforeEventHook;
std::function<void()> s_tableWaitHook;
} // namespace

void SemanticOnlineManager::setBeforeCheckHookForTests(
    std::function<void(const std::string &reqId)> hook)
{
    s_beforeCheckHook = std::move(hook);
}

void SemanticOnlineManager::setBeforeEventHookForTests(
    std::function<void(const std::string &reqId)> hook)
{
    s_beforeEventHook = std::move(hook);
}

void SemanticOnlineManager::setTableWaitHookForTests(std::function<void()> hook)
{
    s_tableWaitHook = std::move(hook);
}
#endif

// Returns the lock by move. The caller has to keep it in a named variable, since a discarded
// result would unlock at once. The mutex is not recursive, so a method that holds it must not call
// another one that locks the table.
std::unique_lock<std::mutex> SemanticOnlineManager::lockRequests()
{
#ifdef AISDK_TEST_HOOKS
    // The test build tries first, so the hook runs just when the lock was not obtained, right
    // before the thread blocks.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (s_tableWaitHook) {
            s_tableWaitHook();
        }
        lock.lock();
    }
    return lock;
#else
    return std::unique_lock<std::mutex>(m_mutex);
#endif
}

// Returns true if this call queued the event. The entry goes with it, so a second result for the
// same number finds nothing, and a request ends in one event at most.
bool SemanticOnlineManager::raiseIfPending(const std::string &reqId, int cmd,
                                           const std::string &data)
{
#ifdef AISDK_TEST_HOOKS
    if (s_beforeCheckHook) {
        // Runs before the table is locked, so the hook may cancel the request here to produce a
        // late result.
        s_beforeCheckHook(reqId);
    }
#endif
    // Checked, queued and erased under the table's mutex (the callback thread
    // never takes it): once a cancel has returned, no event of what it
    // removed follows.
    std::unique_lock<std::mutex> guard = lockRequests();
    auto it = m_requests.find(reqId);
    if (it == m_requests.end()) {
        QIF_LOG_DEBUG << "requestId:" << reqId << " gone before its event, dropped" << std::endl;
        return false;
    }
#ifdef AISDK_TEST_HOOKS
    if (s_beforeEventHook) {
        // Runs with the table locked: a cancel on another thread waits here, and one called by the
        // hook itself would block forever.
        s_beforeEventHook(reqId);
    }
#endif
    // The user data comes from the entry, so the event has to be queued before the erase makes the
    // iterator invalid.
    onCallback(cmd, data, it->second->userData, it->second->userDataLen);
    m_requests.erase(it);
    return true;
}

// Drops an entry without an event; an unknown number changes nothing.
void SemanticOnlineManager::onRequestFinish(const std::string &reqId)
{
    std::unique_lock<std::mutex> guard = lockRequests();
    m_requests.erase(reqId);
}

// The answer holds for the moment of the call alone, as the lock is released on return.
bool SemanticOnlineManager::isPending(const std::string &reqId)
{
    std::unique_lock<std::mutex> guard = lockRequests();
    return m_requests.count(reqId) != 0;
}

// Ends a request the cloud layer refused. The host gets the error event with code 5 and, apart
// from that, the converted refusal code as the return value. If the request was cancelled
// meanwhile, event and report are both left out, but the return value stays.
int SemanticOnlineManager::failSend(int cmd, const std::string &reqId, const std::string &name,
                                    const std::string &message, bool report, int code)
{
    if (raiseIfPending(reqId, cmd, buildErrorResponse(kSendFailedCode, message)) && report) {
        ErrorReportManager::getInstance()->reportError("semantic", name, 3, kSendFailedCode,
                                                       message);
    }
    return parseInternalRetValue(code);
}

// Flags control two things: the session command and the use of recognition candidates. Flags 5 (1
// and 4) give session command 3 and query kind 2 with no candidates.
int SemanticOnlineManager::sendTextReq(const std::string &text, void *ud, int udl, int flags)
{
    QIF_LOG_DEBUG << m_name << " sendTextReq sData.size(): " << text.size() << std::endl;
    const int session = getSemanticCmd(flags);
    const std::string reqId = nextRequestId();
    // Registered before anything is sent, so even an immediate answer finds its entry.
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> callback =
        createCallback(reqId, kTypeText, ud, udl);
    std::vector<AILCSDK::VoiceASRResult> asr;
    const int queryKind = candidatesFor(text, flags, asr);
    std::vector<SmartService::AISDKContent> none;
    const int ret = AILCSDK::reqText(reqId, text, callback, session, asr, queryKind, none,
                                     SmartAssistant::Semantic());
    if (ret != 0) {
        return failSend(AISDK_CMD_TEXT_ERROR, reqId, "sendTextReq",
                        "send request failed" + std::to_string(ret), true, ret);
    }
    return 0;
}

// Differs from sendTextReq in the extra contents, the semantic sent along, its own pair of events
// and the shorter list of session flags.
int SemanticOnlineManager::sendTextReqEx(const std::string &text, const std::string &semanticJson,
                                         const AISDKExtContent *contents, int count, void *ud,
                                         int udl, int flags)
{
    std::vector<SmartService::AISDKContent> extra = extContents(contents, count);
    QIF_LOG_DEBUG << m_name << " sendTextReqEx sData.size(): " << text.size() << std::endl;
    const int session = textExSessionCmd(flags);
    const std::string reqId = nextRequestId();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> callback =
        createCallback(reqId, kTypeTextEx, ud, udl);
    std::vector<AILCSDK::VoiceASRResult> asr;
    const int queryKind = candidatesFor(text, flags, asr);
    SmartAssistant::Semantic semantic;
    // A semantic that cannot be converted does not stop the request: the text is still sent, with
    // the semantic as the adapter left it. In sendSemanticReq the same failure ends the call.
    if (SemanticAdapter::getInstance()->adapter(semanticJson, semantic) != 0) {
        QIF_LOG_DEBUG << "transform semanticJson to serverSemantic error" << std::endl;
    }
    const int ret =
        AILCSDK::reqText(reqId, text, callback, session, asr, queryKind, extra, semantic);
    if (ret != 0) {
        return failSend(AISDK_CMD_TEXT_EX_ERROR, reqId, "sendTextReqEx",
                        "send request failed" + std::to_string(ret), true, ret);
    }
    return 0;
}

int SemanticOnlineManager::sendSemanticReq(const std::string &semanticJson, void *ud, int udl,
                                           int flags)
{
    QIF_LOG_DEBUG << m_name << " sendSemanticReq " << semanticJson << std::endl;
    const int session = getSemanticCmd(flags);
    SmartAssistant::Semantic semantic;
    // Checked before a number is taken or an entry made, so bad JSON leaves nothing to clean up.
    // The host learns of it from the return value, without an event.
    if (SemanticAdapter::getInstance()->adapter(semanticJson, semantic) != 0) {
        const std::string message = "sendSemanticReq json format error";
        QIF_LOG_ERROR << message << std::endl;
        ErrorReportManager::getInstance()->reportError("semantic", "sendSemanticReq", 1,
                                                       kBadArgument, message, semanticJson);
        return parseInternalRetValue(kBadArgument);
    }
    const std::string reqId = nextRequestId();
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> callback =
        createCallback(reqId, kTypeSemantic, ud, udl);
    const int ret = AILCSDK::reqSemantic(reqId, semantic, session, callback);
    if (ret != 0) {
        return failSend(AISDK_CMD_SEMANTIC_ERROR, reqId, "sendSemanticReq",
                        "send request failed : " + std::to_string(ret), true, ret);
    }
    return 0;
}

int SemanticOnlineManager::reqMusicSong(const std::string &mediaId, void *ud, int udl)
{
    QIF_LOG_DEBUG << m_name << " - mediaId : " << mediaId << std::endl;
    const std::string reqId = nextRequestId();
    // The callback is an argument of the call, so it is created, and the request registered,
    // before the cloud layer starts to run.
    const int ret = AILCSDK::reqMusicSong(reqId, mediaId, "play_songid",
                                          createCallback(reqId, kTypeMedia, ud, udl));
    if (ret != 0) {
        return failSend(AISDK_CMD_MUSIC_ERROR, reqId, "reqMusicSong",
                        "send request failed" + std::to_string(ret), true, ret);
    }
    return 0;
}

// Shares kTypeMedia with reqMusicSong: both raise the music events, and cancel(2) removes both
// kinds.
int SemanticOnlineManager::reqFM(const std::string &showId, int showType, void *ud, int udl)
{
    QIF_LOG_DEBUG << m_name << " - showId : " << showId << ", showType : " << showType << std::endl;
    const std::string reqId = nextRequestId();
    const int ret = AILCSDK::reqFM(reqId, showId, "play_showid", showType,
                                   createCallback(reqId, kTypeMedia, ud, udl));
    if (ret != 0) {
        return failSend(AISDK_CMD_MUSIC_ERROR, reqId, "reqFM",
                        "send request failed" + std::to_string(ret), true, ret);
    }
    return 0;
}

// Takes a JSON array of resource names. The list ["a", 12, true, null, ["b"]] gives "a", "12" and
// "true"; order and duplicates are kept.
int SemanticOnlineManager::reqResourceUrl(const std::string &idListJson, void *ud, int udl)
{
    QIF_LOG_DEBUG << STAT_TAG << " reqResouceUrl -  : " << idListJson << std::endl;
    std::cout << STAT_TAG << " reqResouceUrl -  : " << idListJson << std::endl;
    std::vector<std::string> ids;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value list;
    std::string errors;
    if (reader->parse(idListJson.data(), idListJson.data() + idListJson.size(), &list, &errors) &&
        list.isArray()) {
        for (const Json::Value &element : list) {
            // Texts, numbers and booleans as their text; arrays and objects
            // name no resource.
            if (element.isNull() || element.isArray() || element.isObject()) {
                continue;
            }
            // JsonCpp's asString throws for arrays and objects, so the test above has to come
            // first.
            ids.push_back(element.asString());
            std::cout << ids.back() << std::endl;
        }
    }
    // Covers text that is no JSON, JSON that is no array and arrays without a usable element.
    // Nothing is registered yet, so no event follows.
    if (ids.empty()) {
        QIF_LOG_ERROR << " param invalid" << std::endl;
        return kBadArgument;
    }
    const std::string reqId = nextRequestId();
    const int ret =
        AILCSDK::reqResources(reqId, ids, createResoucesCallback(reqId, kTypeResource, ud, udl));
    if (ret != 0) {
        // Unlike the other send methods, this one raises the event without an error report, and
        // its message leaves out the code.
        return failSend(AISDK_CMD_RESOURCE_ERROR, reqId, "reqResourceUrl", "send request failed",
                        false, ret);
    }
    return 0;
}

// A null or empty grammar returns -1 with no event. After that, the outcome of the upload reaches
// the host through the two grammar events.
int SemanticOnlineManager::uploadSemanticGrammar(const char *grammar, void *ud, int udl)
{
    if (grammar == nullptr || grammar[0] == '\0') {
        return -1;
    }
    std::string reqId = nextRequestId();
    qif::KU_AutoPtr<AILCSDK::UploadSemanticGrammarResponseCallback> callback(
        new VessaUploadSemanticGrammarResponseCallback(this, ud, udl));
    return parseInternalRetValue(AILCSDK::uploadSemanticGrammar(reqId, grammar, callback));
}

int SemanticOnlineManager::cancel()
{
    QIF_LOG_DEBUG << "cancel()" << std::endl;
    clear();
    return 0;
}

int SemanticOnlineManager::cancel(void *ud)
{
    QIF_LOG_DEBUG << "cancel(void*)" << std::endl;
    // Requests sent without user data all carry nullptr, so it cannot name one of them; they are
    // cancelled by type or all together.
    if (ud == nullptr) {
        return 0;
    }
    std::unique_lock<std::mutex> guard = lockRequests();
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->second->userData == ud) {
            QIF_LOG_DEBUG << "cancel one" << std::endl;
            m_requests.erase(it);
            // Removes one request per call, so another one with the same pointer stays pending.
            // The loop also has to end here because the erase made the iterator invalid.
            break;
        }
    }
    return 0;
}

int SemanticOnlineManager::cancel(int type)
{
    int count = 0;
    {
        std::unique_lock<std::mutex> guard = lockRequests();
        for (auto it = m_requests.begin(); it != m_requests.end();) {
            // The iterator moves on before the erase, which invalidates just the erased position.
            // With pending types 1, 2 and 2, cancel(2) removes two entries and keeps the first.
            auto current = it++;
            if (current->second->type == type) {
                m_requests.erase(current);
                ++count;
            }
        }
    }
    QIF_LOG_DEBUG << "cancel(" << type << ") count : " << count << std::endl;
    return 0;
}

// Turns an answer into its scene text and raises it under the event of the request's type. The
// server's status is just logged here; a nonzero iRet does not switch to the error event.
void SemanticOnlineManager::onCloudRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId,
                                       const qif::KU_AutoPtr<RequestContext> &context)
{
    QIF_LOG_DEBUG << "onCloudRsp reqId: " << reqId << " reqType: " << context->type << std::endl;
    const int64_t used = nowMs() - context->createdMs;
    QIF_LOG_INFO << STAT_TAG << "get text2semantic result used time === " << used
                 << ", detail: " << parseCostTime(rsp.vCostTime)
                 << ", server ret:[ret:" << rsp.stStatus.iRet
                 << ",moduleId:" << rsp.stStatus.iModuleId << ",strMsg:" << rsp.stStatus.strMsg
                 << "]" << std::endl;
    const int64_t parseStart = nowMs();
    const std::string scene =
        SceneAdapter::getInstance()->adapter(rsp, reqId, 1, 0, static_cast<int>(used));
    // Done before the event is queued, so that when the host starts media because of it,
    // statMediaStarted finds the new switch. The switch is remembered even if a cancel then drops
    // the event.
    ReportManager::getInstance()->parseReportDataFromRsp(rsp);
    QIF_LOG_INFO << STAT_TAG << "parse text2semantic result used time === " << nowMs() - parseStart
                 << std::endl;
    raiseIfPending(reqId, getRetCMD(context->type), scene);
}

void SemanticOnlineManager::onCloudResourceRsp(SmartService::ResourceResponse &rsp,
                                               const std::string &reqId,
                                               const qif::KU_AutoPtr<RequestContext> &context)
{
    QIF_LOG_DEBUG << "onCloudResourceRsp reqId: " << reqId << " reqType: " << context->type
                  << std::endl;
    QIF_LOG_INFO << STAT_TAG << "get resouces result used time === " << nowMs() - context->createdMs
                 << std::endl;
    // Starts as a JSON null and becomes an array with the first append, so an answer without
    // resources leaves a null in the document.
    Json::Value list;
    for (const SmartService::ResourceDataItem &item : rsp.vectResourceList) {
        Json::Value one(Json::objectValue);
        one["strResourceID"] = item.strResourceID;
        one["strResourceURL"] = item.strResourceURL;
        list.append(one);
    }
    Json::Value doc(Json::objectValue);
    doc["vectResourceList"] = list;
    // The result text escapes the list for its place in the data string.
    const std::string data = buildJsonResponse(0, 0, writeCompactJson(doc, true), 1, "");
    raiseIfPending(reqId, getRetCMD(kTypeResource), data);
}

// Maps the cloud layer's code to the one the host sees: -3 becomes 7, 10 stays 10 and the others
// become 6. The original code was logged by the callback.
void SemanticOnlineManager::onCloudRspError(int code, const std::string &reqId,
                                            const qif::KU_AutoPtr<RequestContext> &context)
{
    QIF_LOG_ERROR << "onCloudRspError"
                  << " reqId: " << reqId << " reqType: " << context->type << std::endl;
    int eventCode = 6;
    std::string message = "network exception occurred";
    if (code == -3) {
        eventCode = 7;
        message = "network time out";
    } else if (code == 10) {
        eventCode = 10;
        message = "server response error";
    }
    // An error report is sent just when the event was queued, so the failure of a cancelled
    // request is not reported.
    if (raiseIfPending(reqId, getRetErrorCMD(context->type),
                       buildErrorResponse(eventCode, message))) {
        ErrorReportManager::getInstance()->reportError("semantic", "onCloudRspError", 3, eventCode,
                                                       message);
    }
}

// Needs no pending test: the user data came with the callback object, not from the table.
void SemanticOnlineManager::onUploadSemanticGrammarSuccess(const std::string &reqId, void *ud,
                                                           int udl)
{
    QIF_LOG_DEBUG << "onUploadSemanticGrammarSuccess:" << reqId << std::endl;
    onCallback(AISDK_CMD_GRAMMAR_UPLOADED, buildJsonResponse(0, 0, "", 1, ""), ud, udl);
}

// The cloud's code and message go to the host as they are, without the mapping used in
// onCloudRspError, and no error report is sent from here.
void SemanticOnlineManager::onUploadSemanticGrammarFailed(int code, const std::string &msg,
                                                          const std::string &reqId, void *ud,
                                                          int udl)
{
    QIF_LOG_ERROR << "onUploadSemanticGrammarFailed, errCode:" << code << ", errMsg:" << msg
                  << ", requestId:" << reqId << std::endl;
    // The cloud's text is escaped by the error text's builder.
    onException(AISDK_CMD_GRAMMAR_FAILED, code, msg, ud, udl);
}

} // namespace AISDK
