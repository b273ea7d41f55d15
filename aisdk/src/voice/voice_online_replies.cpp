/*
 * Takes the cloud's answers and failures for streamed voice requests and moves the voice session
 * to its next state. The transport calls the callback class, which passes each outcome to
 * onStreamCloudRsp or onCloudRspError; there the request is matched against the pending set and
 * the session's state, generation and user data are copied under m_sessionMutex. Handling then
 * depends on the state, with deliverFinal leading from the recognized text to the spoken answer.
 * Thread calls, sends and host callbacks run with the mutex free, so later steps lock again and
 * compare the generation before they change the session state.
 */
#include "voice/voice_online_replies.h"

#include <cstdlib>
#include <exception>

#include "interface/aisdk_common_api.h"
#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"
#include "utils/aisdk_util.h"
#include "utils/config_helper.h"
#include "utils/sceneparser/base_scene_parser.h"
#include "voice/voice_online_manager.h"
#include "voice/voice_settings.h"

#ifdef AISDK_TEST_HOOKS
#include "utils/test_hook.h"
#endif

namespace {

const int kSendFailed = 5;
const int kNetworkError = 6;
const int kTimeout = 7;
const int kServerError = 10;

// Request ids arrive as decimal text, but m_ReqIds and m_statTimeMap are keyed by number: "42"
// gives 42. Empty text, or text that does not begin with a number, gives 0.
unsigned int requestNumber(const std::string &reqId)
{
    return reqId.empty() ? 0 : static_cast<unsigned int>(strtoul(reqId.c_str(), nullptr, 10));
}

// Pairs with m_startMs and m_handStopMs. Request timings and m_releaseRefMs use voiceNowMs, which
// may be another clock, so values of the two must not be subtracted from each other.
int64_t wallMs()
{
    return static_cast<int64_t>(qif::KU_Common::now2ms());
}

void report(const std::string &name, int code, const std::string &message)
{
    AISDK::ErrorReportManager::getInstance()->reportError("voice", name, 3, code, message);
}

#ifdef AISDK_TEST_HOOKS
AISDK::TestHook<const std::string &> s_replyMatchedHook;
#endif

// Nothing thrown while handling an answer reaches the transport's thread.
template <typename F> void guarded(const char *name, F body)
{
    // The body runs at once on the calling thread, so lambdas may capture by reference. An
    // exception ends it midway: lock_guard releases its mutex, but state already changed stays
    // changed.
    try {
        body();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "VessaStreamRecognizeCallbackV2 " << name << " failed: " << e.what()
                      << std::endl;
    } catch (...) {
        QIF_LOG_ERROR << "VessaStreamRecognizeCallbackV2 " << name << " failed: unknown error."
                      << std::endl;
    }
}

} // namespace

VessaStreamRecognizeCallbackV2::VessaStreamRecognizeCallbackV2(AISDK::VoiceOnlineManager *manager)
    : m_manager(manager)
{
}

void VessaStreamRecognizeCallbackV2::onResponseSuccess(int ret, SmartService::AIResponseV2 &rsp,
                                                       const std::string &reqId)
{
    guarded("onResponseSuccess", [&] {
        const std::string text = " ret: " + std::to_string(ret) +
                                 ", rsp.iRet: " + std::to_string(rsp.stStatus.iRet) +
                                 ", errMsg: " + rsp.stStatus.strMsg;
        QIF_LOG_DEBUG << "onResponseSuccess reqId: " << reqId
                      << ", sessionId: " << rsp.stParseContent.strSessionId << text << std::endl;
        // A non-zero ret takes the failure path. A zero ret with a non-zero rsp.stStatus.iRet
        // still counts as an answer and is dealt with in onStreamCloudRsp.
        if (ret != 0) {
            m_manager->onCloudRspError(kServerError, reqId, text);
        } else {
            m_manager->onStreamCloudRsp(rsp, reqId);
        }
    });
}

void VessaStreamRecognizeCallbackV2::onResponseFail(int code, const std::string &reqId)
{
    guarded("onResponseFail", [&] {
        const std::string text = "|rsp.iRet: " + std::to_string(code);
        QIF_LOG_ERROR << "onResponseFail reqId: " << reqId << text << std::endl;
        m_manager->onCloudRspError(code, reqId, text);
    });
}

namespace AISDK {

#ifdef AISDK_TEST_HOOKS
void VoiceOnlineManager::setReplyMatchedHookForTests(
    std::function<void(const std::string &reqId)> hook)
{
    s_replyMatchedHook.set(std::move(hook));
}
#endif

// Returns the milliseconds since the request's start time and removes the record, so a second call
// for the same id gives 0, as does an unknown id. With a start of 1000 and a clock at 1350 it
// returns 350.
int VoiceOnlineManager::printRequestUsedTime(unsigned int reqId, const std::string &detail,
                                             const std::vector<SmartService::CostTimeInfo> &costs)
{
    std::lock_guard<std::mutex> guard(m_monitor);
    auto it = m_statTimeMap.find(reqId);
    if (it == m_statTimeMap.end()) {
        return 0;
    }
    const int used = static_cast<int>(voiceNowMs() - it->second);
    QIF_LOG_DEBUG << STAT_TAG << detail << " reqId: " << reqId << ", used: " << used
                  << ", cost list: " << parseCostTime(costs) << std::endl;
    m_statTimeMap.erase(it);
    return used;
}

void VoiceOnlineManager::updateLastAsrResult(const SmartService::AIASRResponse &asr)
{
    std::vector<AILCSDK::VoiceASRResult> results;
    for (const SmartService::RecoTextInfo &candidate : asr.vRecoTexts) {
        // The candidate's two values are added into one float: 0.5 and 0.25 are stored as 0.75.
        results.push_back(
            {candidate.sText, static_cast<float>(candidate.dValue1 + candidate.dValue2)});
    }
    setLastAsrResult(results);
}

// Decides whether an outcome belongs to a pending request; a matched id is removed, so a repeat is
// turned away. The caller holds m_sessionMutex and m_monitor is taken inside it; code that took
// the two in the other order could deadlock.
bool VoiceOnlineManager::matchRequestLocked(unsigned int id, bool dropAll)
{
    std::lock_guard<std::mutex> guard(m_monitor);
    auto it = m_ReqIds.find(id);
    if (it == m_ReqIds.end()) {
        QIF_LOG_DEBUG << m_name << " UNMATCHTED! m_ReqIds.size: " << m_ReqIds.size() << std::endl;
        return false;
    }
    // A failed request voids the others too: their late answers will find no id and be dropped. A
    // normal match leaves the start time in m_statTimeMap, for printRequestUsedTime to read
    // afterwards.
    if (dropAll) {
        QIF_LOG_ERROR << m_name << " error occurred clear m_ReqIds. " << std::endl;
        m_ReqIds.clear();
        m_statTimeMap.clear();
    } else {
        m_ReqIds.erase(it);
    }
    return true;
}

// Works in two halves. Under m_sessionMutex it matches the request, copies the session's data and
// changes the state; then it acts on the copies with the mutex free. The local state keeps the
// value from before the change, so a failing answer is still handled by what the session was doing
// when it came.
int VoiceOnlineManager::onStreamCloudRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId)
{
    const unsigned int id = requestNumber(reqId);
    const std::string &rspSession = rsp.stParseContent.strSessionId;
    StreamState state;
    uint64_t generation;
    void *userData;
    int userDataLen;
    bool otherSession = false;
    bool threadDue = false;
    StreamRequest retry;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        // Matched in the same section that reads the session: start empties
        // the pending set under this mutex, so a late answer of an ended
        // session can never be taken for the next one's.
        if (!matchRequestLocked(id, false)) {
            return 0;
        }
        state = m_streamState;
        generation = m_generation;
        userData = m_userData;
        userDataLen = m_userDataLen;
        if (state != STREAM_STATE_IDLE) {
            // Session ids are compared first, so an error meant for another session cannot end
            // this one. An answer with an empty id also counts as foreign once m_sessionId is set.
            if (!m_sessionId.empty() && rspSession != m_sessionId) {
                QIF_LOG_WARN << m_name << " session is NOT MATCH! rsp.strSessionId: " << rspSession
                             << ", m_sessionId: " << m_sessionId << std::endl;
                otherSession = true;
            } else if (rsp.stStatus.iRet != 0) {
                m_streamState = STREAM_STATE_IDLE;
            } else if (state == STREAM_STATE_RECOGNIZING && m_sessionId.empty()) {
                // Until an answer names a session, m_sessionId is empty. An id is adopted and
                // makes the thread due to start; no id means the start request must go out again,
                // prepared here under the mutex and sent below without it.
                if (rspSession.empty()) {
                    QIF_LOG_WARN << m_name
                                 << " m_sessionId is empty, retry start stream recognize... "
                                 << std::endl;
                    retry = prepareInitRequestLocked();
                } else {
                    m_sessionId = rspSession;
                    threadDue = true;
                }
            }
        }
    }
#ifdef AISDK_TEST_HOOKS
    s_replyMatchedHook(reqId);
#endif
    if (otherSession) {
        return 0;
    }
    if (state == STREAM_STATE_IDLE) {
        QIF_LOG_DEBUG << m_name << " not recognizing discard rsp. " << std::endl;
        printRequestUsedTime(id, "discarded rsp", rsp.vCostTime);
        return 0;
    }
    if (rsp.stStatus.iRet != 0) {
        const std::string message =
            std::string("onStreamCloudRsp: ") +
            " server return ERROR! module: " + std::to_string(rsp.stStatus.iModuleId) +
            ", iRet: " + std::to_string(rsp.stStatus.iRet) + ", strMsg: " + rsp.stStatus.strMsg;
        QIF_LOG_ERROR << m_name << message << std::endl;
        if (state != STREAM_STATE_THINKING) {
            m_recoThread->stopRecognize();
        }
        onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kServerError, rsp.stStatus.strMsg),
                   userData, userDataLen);
        report("onStreamCloudRsp: ", kServerError, message);
        return 0;
    }
    if (retry.due) {
        const int n = initStreamCloudReq(retry);
        if (n != 0) {
            {
                std::lock_guard<std::mutex> guard(m_sessionMutex);
                // The send ran without the mutex, so the session may have been ended or replaced
                // meanwhile; the failure is then no longer this session's to announce.
                if (generation != m_generation || m_streamState == STREAM_STATE_IDLE) {
                    return 0;
                }
                m_streamState = STREAM_STATE_IDLE;
            }
            m_recoThread->stopRecognize();
            onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kSendFailed, ""), userData,
                       userDataLen);
            report("onStreamCloudRsp: ", kSendFailed,
                   " send start recognize request failed! ret: " + std::to_string(n));
        }
        return 0;
    }
    // STREAM_STATE_RECOGNIZED falls to the default: the final text is already being handed over,
    // and further answers are ignored.
    switch (state) {
    case STREAM_STATE_RECOGNIZING:
        onRecognizingRsp(rsp, id, generation, threadDue, userData, userDataLen);
        break;
    case STREAM_STATE_STOPPING:
        onStoppingRsp(rsp, id, generation, userData, userDataLen);
        break;
    case STREAM_STATE_THINKING:
        onThinkingRsp(rsp, reqId, id, generation, userData, userDataLen);
        break;
    default:
        break;
    }
    return 0;
}

// Handles an answer while audio is still being recognized: a final text goes to deliverFinal,
// other text becomes a partial result, and an answer without text may end the session as silent.
// Events are gathered under m_sessionMutex and raised after its release.
void VoiceOnlineManager::onRecognizingRsp(SmartService::AIResponseV2 &rsp, unsigned int id,
                                          uint64_t generation, bool threadDue, void *userData,
                                          int userDataLen)
{
    printRequestUsedTime(id, threadDue ? "start cloud vad" : "recognize cloud vad", rsp.vCostTime);
    if (threadDue) {
        // The thread starts the local detector and from now on takes audio.
        m_recoThread->startRecognize();
    }
    const SmartService::AIASRResponse &asr = rsp.stParseContent.stAsrRsp;
    const bool final = asr.bFinalResult;
    const double confidence = asr.dValue7;
    std::vector<Event> events;
    if (final && !asr.vecResult.empty()) {
        {
            std::lock_guard<std::mutex> guard(m_sessionMutex);
            if (generation != m_generation || m_streamState != STREAM_STATE_RECOGNIZING) {
                return;
            }
            // Claims the final text: with the state moved on under the mutex, a second final
            // answer fails the check above and is not delivered twice.
            m_streamState = STREAM_STATE_RECOGNIZED;
            if (!m_bSpeechEnded) {
                m_bSpeechEnded = true;
                events.push_back(
                    {AISDK_CMD_VOICE_SPEECH_END, buildJsonResponse(0, 0, "", 0, ""), ""});
            }
        }
        raise(events, userData, userDataLen);
        deliverFinal(rsp, generation, userData, userDataLen);
        return;
    }
    bool silent = false;
    StreamRequest end;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState != STREAM_STATE_RECOGNIZING) {
            return;
        }
        const std::string text = asr.vecResult.empty() ? std::string() : asr.vecResult[0];
        const int64_t now = voiceNowMs();
        // Text seen at 1000, repeated at 1500 and changed at 2000 leaves m_releaseRefMs at 1000,
        // 1000 and 2000. The repeat is still raised as a partial result; only the time-out
        // reference ignores it.
        if (!text.empty()) {
            if (!m_bTextSeen) {
                m_bTextSeen = true;
                if (!m_bSpeechStarted) {
                    m_bSpeechStarted = true;
                    events.push_back({AISDK_CMD_VOICE_SPEECH_START,
                                      buildJsonResponse(0, 0, "", confidence, 0, ""), ""});
                }
                m_releaseRefMs = now;
            } else if (text != m_recoResult) {
                // The session time-out counts from the last new text.
                m_releaseRefMs = now;
            }
            events.push_back({AISDK_CMD_VOICE_PARTIAL_RESULT,
                              buildJsonResponse(0, 0, text, confidence, 0, ""), ""});
            m_recoResult = text;
        } else if (!final && m_recoResult.empty() && canSilTimeoutLocked(now)) {
            // Reached only by a non-final answer without text while m_recoResult is empty too. The
            // end request is prepared under the mutex but sent after the thread has been stopped.
            QIF_LOG_INFO << "Online recognize is silent time out!" << std::endl;
            m_streamState = STREAM_STATE_IDLE;
            end = stopStreamCloudReqLocked(2);
            silent = true;
            events.push_back(
                {AISDK_CMD_VOICE_SILENCE_TIMEOUT, buildJsonResponse(0, 0, "", 1, ""), ""});
        }
    }
    if (silent) {
        m_recoThread->stopRecognize();
        stopStreamCloudReq(end);
    }
    raise(events, userData, userDataLen);
}

// In STREAM_STATE_STOPPING partial texts are not passed on; the session waits here until an answer
// is final and carries a result.
void VoiceOnlineManager::onStoppingRsp(SmartService::AIResponseV2 &rsp, unsigned int id,
                                       uint64_t generation, void *userData, int userDataLen)
{
    printRequestUsedTime(id, "end cloud vad", rsp.vCostTime);
    const SmartService::AIASRResponse &asr = rsp.stParseContent.stAsrRsp;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState != STREAM_STATE_STOPPING) {
            return;
        }
        if (m_handStopMs != 0) {
            QIF_LOG_DEBUG << STAT_TAG
                          << "finish asr time from hand stop:" << (wallMs() - m_handStopMs)
                          << std::endl;
        }
        if (!asr.bFinalResult || asr.vecResult.empty()) {
            return;
        }
        m_streamState = STREAM_STATE_RECOGNIZED;
    }
    deliverFinal(rsp, generation, userData, userDataLen);
}

// Passes the final text to the host, then either ends the session or, in full mode, goes on to the
// answer. Callers must have checked that vecResult is not empty, since its first element is read
// without a test, and have moved the state to STREAM_STATE_RECOGNIZED.
void VoiceOnlineManager::deliverFinal(SmartService::AIResponseV2 &rsp, uint64_t generation,
                                      void *userData, int userDataLen)
{
    const SmartService::AIASRResponse &asr = rsp.stParseContent.stAsrRsp;
    const std::string text = asr.vecResult[0];
    bool full;
    int cost;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation) {
            return;
        }
        m_strFinalResult = text;
        full = m_bFullMode;
        // The next state is set before the host callback, so outside full mode the session is
        // already idle when the host hears the result.
        if (full) {
            m_streamState = STREAM_STATE_THINKING;
            m_ttsChunkIndex = 0;
        } else {
            m_streamState = STREAM_STATE_IDLE;
        }
        cost = static_cast<int>(wallMs() - m_startMs);
    }
    if (!full) {
        updateLastAsrResult(asr);
    }
    // Stopped before the host hears of the result, so a session it starts
    // at once finds the thread idle.
    m_recoThread->stopRecognize();
    QIF_LOG_DEBUG << STAT_TAG << "voice_all_time: " << cost << std::endl;
    onCallback(AISDK_CMD_VOICE_RESULT,
               buildJsonResponse(0, 0, text, asr.dValue7, full ? 0 : 1,
                                 buildDebugLog(rsp.vCostTime, cost)),
               userData, userDataLen);
    if (full) {
        // Asked for only now, so the answer's events follow 6003.
        reqSemanticAndTTSForFullMode(generation, userData, userDataLen);
    }
}

// Asks the cloud for the answer to the final text. The host callback in deliverFinal may have
// stopped the session or begun a new one, hence the second look at generation and state before a
// request is prepared.
void VoiceOnlineManager::reqSemanticAndTTSForFullMode(uint64_t generation, void *userData,
                                                      int userDataLen)
{
    StreamRequest request;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState != STREAM_STATE_THINKING) {
            return;
        }
        m_ttsChunkIndex = 0;
        request = prepareRequestLocked(5, "", 0, 0, 0);
    }
    const int n = sendStreamCloudReq(request);
    if (n != 0) {
        endAnswerOnSendFailure("reqSemanticAndTTSForFullMode", n, generation, userData,
                               userDataLen);
    }
}

// Ends the session after a failed send. If it is already idle or a newer session runs, nothing is
// raised, so the host gets no second or misplaced error.
void VoiceOnlineManager::endAnswerOnSendFailure(const char *name, int ret, uint64_t generation,
                                                void *userData, int userDataLen)
{
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState == STREAM_STATE_IDLE) {
            return;
        }
        m_streamState = STREAM_STATE_IDLE;
    }
    const std::string message = " send audio data failed! ret: " + std::to_string(ret);
    QIF_LOG_ERROR << m_name << message << std::endl;
    onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(kSendFailed, message), userData,
               userDataLen);
    report(name, kSendFailed, message);
}

// The thread was stopped when the final text came: an answer never stops it
// again, as it may already serve the next session by then.
void VoiceOnlineManager::onThinkingRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId,
                                       unsigned int id, uint64_t generation, void *userData,
                                       int userDataLen)
{
    // A late recognition answer, not part of the reply; its id has already left the pending set.
    if (rsp.iStatus == 1) {
        QIF_LOG_DEBUG << "onStreamCloudRsp STREAM_STATE_THINKING discard asr response... "
                      << std::endl;
        return;
    }
    const int used = printRequestUsedTime(id, "recognize cloud vad extra", rsp.vCostTime);
    const std::string speech(rsp.stTTSRsp.vTTSData.begin(), rsp.stTTSRsp.vTTSData.end());
    const bool more = rsp.stTTSRsp.iStatus == 1;
    const bool stripHeader =
        ConfigHelper::getInstance()->value(AISDK_CONFIG_TTS_TYPE) == std::string("1");
    std::vector<Event> events;
    bool first;
    StreamRequest next;
    {
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (generation != m_generation || m_streamState != STREAM_STATE_THINKING) {
            return;
        }
        // Index 0 marks the first chunk, the one that sets the answer text, may lose its header
        // and brings the scene result. With three chunks the index goes 0, 1, 2: chunks 1 and 2
        // are requested from here, and the last, whose status is not 1, requests nothing.
        first = m_ttsChunkIndex == 0;
        if (first) {
            // Kept as it is: the result text builder escapes it.
            const auto &texts = rsp.stReturnData.mReturnTexts;
            auto it = texts.find(rsp.stReturnData.iTTSWordType);
            m_strAnswerText = it == texts.end() ? std::string() : it->second;
        }
        // A chunk without bytes ends the answer even if its status announces more: the state goes
        // idle and no next chunk is prepared.
        if (speech.empty()) {
            QIF_LOG_WARN << "TTS rsp is empty!" << std::endl;
            m_streamState = STREAM_STATE_IDLE;
        } else {
            std::string audio = speech;
            if (first && stripHeader) {
                removeHeader(speech, audio);
            }
            const std::string debug = buildDebugLog(rsp.vCostTime, used);
            if (more) {
                // Audio can be empty once the header is removed; the event is then left out, but
                // the next chunk is still requested.
                if (!audio.empty()) {
                    events.push_back({AISDK_CMD_TTS_DATA,
                                      buildJsonResponse(0, 0, m_strAnswerText, 0, debug), audio});
                }
                ++m_ttsChunkIndex;
                next = prepareRequestLocked(4, "", m_ttsChunkIndex, 0, 0);
            } else {
                events.push_back(
                    {AISDK_CMD_VOICE_ANSWER_END, buildJsonResponse(0, 0, "", 0, ""), ""});
                if (!audio.empty()) {
                    events.push_back({AISDK_CMD_TTS_DATA,
                                      buildJsonResponse(0, 1, m_strAnswerText, 1, debug), audio});
                    m_streamState = STREAM_STATE_IDLE;
                }
            }
        }
    }
    raise(events, userData, userDataLen);
    // Done even when the first answer carries no speech, so the host still gets the text result.
    if (first) {
        const std::string json = SceneAdapter::getInstance()->adapter(rsp, reqId, 1, 0, used);
        ReportManager::getInstance()->parseReportDataFromRsp(rsp);
        onCallback(AISDK_CMD_TEXT_RESULT, json, userData, userDataLen);
    }
    if (next.due) {
        // Asked for after the scene, so 2000 follows the first chunk only.
        const int n = sendStreamCloudReq(next);
        if (n != 0) {
            endAnswerOnSendFailure("onStreamCloudRsp: ", n, generation, userData, userDataLen);
        }
    }
}

// Turns a failed request into one error event and ends the session. The match also clears the
// pending set, so failures of requests that were pending beside it find no id and raise nothing
// further.
void VoiceOnlineManager::onCloudRspError(int code, const std::string &reqId,
                                         const std::string &detail)
{
    const unsigned int id = requestNumber(reqId);
    bool running;
    bool thinking;
    void *userData;
    int userDataLen;
    {
        // As for an answer: only the session that sent the request may end.
        std::lock_guard<std::mutex> guard(m_sessionMutex);
        if (!matchRequestLocked(id, true)) {
            return;
        }
        running = m_streamState != STREAM_STATE_IDLE;
        thinking = m_streamState == STREAM_STATE_THINKING;
        m_streamState = STREAM_STATE_IDLE;
        userData = m_userData;
        userDataLen = m_userDataLen;
    }
#ifdef AISDK_TEST_HOOKS
    s_replyMatchedHook(reqId);
#endif
    if (!running) {
        QIF_LOG_DEBUG << m_name << " not recognizing, return." << std::endl;
        return;
    }
    if (!thinking) {
        m_recoThread->stopRecognize();
    }
    // For example, -3 reaches the host as 7, 10 stays 10, and another code such as -1 becomes 6.
    // The detail text goes to the report, not to the host.
    int hostCode = kNetworkError;
    std::string message = "network exception occurred";
    if (code == -3) {
        hostCode = kTimeout;
        message = "network time out";
    } else if (code == kServerError) {
        hostCode = kServerError;
        message = "server response error";
    }
    onCallback(AISDK_CMD_VOICE_ERROR, buildErrorResponse(hostCode, message), userData, userDataLen);
    report("onCloudRspError", hostCode, message + detail);
}

} // namespace AISDK
