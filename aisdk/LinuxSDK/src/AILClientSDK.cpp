/*
 * Passes the core's setters and requests on to the VessaCloudMgr instance and turns raw answer
 * packets into typed result calls. A request function wraps the caller's callback in the matching
 * adapter through adapt and hands it to the manager. Later the adapter's onDaxSuccess decodes one
 * named attribute of the packet and calls the result interface, while onDaxFail passes the failure
 * on. Network status, shutdown and push routing go to DaxManager instead, and the push key to
 * PushSettings. The one thing stored here is the current push callback, behind a mutex.
 */
#include "AILClientSDK.h"

#include <memory>
#include <mutex>

#include "DaxManager.h"
#include "VessaCloudMgr.h"
#include "core/PushConfig.h"
#include "util/LogUtil.h"

namespace AILCSDK {

namespace {

// Fetches the instance anew for each call, so nothing in this file keeps a manager pointer.
VessaCloudMgr *mgr()
{
    return VessaCloudMgr::instance();
}

// Covers only the swap of the pointer in setPushMessageCallback. Messages are delivered through
// the reference the routing holds and do not take this lock.
std::mutex g_pushCallbackMutex;
std::shared_ptr<PushCallback> g_pushCallback; // guarded by g_pushCallbackMutex

// Return code of the answers that carry one under the empty attribute name.
int readRet(dax::UniPacket &packet, const char *adapter, bool blank = true)
{
    // The result when the attribute cannot be read as well, so an adapter hands the core 0 both
    // for a code of 0 and for an unreadable one. Only the error log tells the two apart.
    int ret = 0;
    try {
        packet.get("", ret);
        QIF_LOG_DEBUG << adapter << " ret=" << ret << std::endl;
    } catch (const std::exception &) {
        // blank changes nothing but the leading space of the log text.
        QIF_LOG_ERROR << (blank ? " get ret code error" : "get ret code error") << std::endl;
        // Set again because get may have written to ret before it threw.
        ret = 0;
    }
    return ret;
}

template <typename A, typename I>
qif::KU_AutoPtr<DaxCallback> adapt(const qif::KU_AutoPtr<I> &result)
{
    qif::KU_AutoPtr<I> ref(result);
    return qif::KU_AutoPtr<DaxCallback>(new A(ref));
}

} // namespace

// ---------------------------------------------------------------------------
// Adapters

void VessaCloudDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    // The record is read outside any try. If get throws, the exception leaves for the caller of
    // onDaxSuccess before the result interface is called. Only the return code, read second, may
    // be absent without stopping the answer. The other adapters read their record in the same way.
    SmartService::AIResponseV2 answer;
    packet.get("rsp", answer);
    const int ret = readRet(packet, "VessaCloudDaxCallback");
    _result->onResponseSuccess(ret, answer, reqId);
    // Logged after the result call, which receives answer by non-const reference, so the line
    // shows whatever the callback left in it. The number printed under this label is
    // stTTSRsp.iValue2.
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iDataType:" << answer.stTTSRsp.iValue2
                  << std::endl;
}

// Here the code comes from the transport side, not from a packet, and no answer record exists. The
// core tells this case from a nonzero ret by which method is called.
void VessaCloudDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Same path as the dialogue adapter with a different record: the answer under "rsp", then the
// separate return code, then one result call. A nonzero ret still arrives through onTTSSuccess, so
// the core has to look at it.
void VessaTTSDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::AITTSResponse answer;
    packet.get("rsp", answer);
    const int ret = readRet(packet, "VessaTTSDaxCallback");
    _result->onTTSSuccess(ret, answer, reqId);
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iDataType:" << answer.iEngineType
                  << std::endl;
}

void VessaTTSDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onTTSFail(code, reqId);
    QIF_LOG_DEBUG << "errCode: " << code << "requestId:" << reqId << std::endl;
}

// Passes false to readRet, which only drops the leading space from its error text. The return code
// is handled as for the dialogue and speech answers.
void VessaVoiceCloudDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::AIVoiceResponse answer;
    packet.get("rsp", answer);
    const int ret = readRet(packet, "VessaVoiceCloudDaxCallback", false);
    _result->onResponseSuccess(ret, answer, reqId);
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData strSessionId:" << answer.strSessionId
                  << std::endl;
}

void VessaVoiceCloudDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// The resource list goes to the core by reference. The size logged below is taken afterwards, so
// it is 0 if the callback moved the entries out.
void ResouceDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::ResourceResponse answer;
    packet.get("rsp", answer);
    const int ret = readRet(packet, "ResouceDaxCallback");
    _result->onResponseSuccess(ret, answer, reqId);
    QIF_LOG_DEBUG << "Resouce rsp size=" << answer.vectResourceList.size() << std::endl;
}

void ResouceDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// No readRet here: the code is the iReturnCode field of the record itself. It is not examined, so
// an answer with iReturnCode 5 is still delivered through onResponseSuccess and the receiver must
// check it.
void ReportDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::ReportResponse answer;
    packet.get("rsp", answer);
    _result->onResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iReturnCode:" << answer.iReturnCode
                  << std::endl;
}

void ReportDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// The token operations keep their record under "stRsp", not "rsp". The name must match the
// packet's key exactly, so it cannot be unified with the adapters above.
void GetTokenCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::GetTokenResp answer;
    packet.get("stRsp", answer);
    _result->onGetTokenResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "GetTokenCallback succ requestId:" << reqId << std::endl;
}

void GetTokenCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onGetTokenResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Delivers the decoded record as it is. A verdict inside it is not turned into onResponseFail,
// which is kept for failures without an answer.
void TokenVerifyCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::TokenVerifyResponse answer;
    packet.get("stRsp", answer);
    _result->onResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "TokenVerifyCallback succ requestId:" << reqId << std::endl;
}

void TokenVerifyCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Shares the "stRsp" key with the other token answers but reads a different record type, so the
// two must be changed together.
void JqRefreshTokenCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    SmartService::JQRefreshResponse answer;
    packet.get("stRsp", answer);
    _result->onResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "JqRefreshTokenCallback succ requestId:" << reqId << std::endl;
}

void JqRefreshTokenCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Uses the key "resp", as the exception report does. The result interface takes this record by
// value, so the guid logged afterwards is the decoded one whatever the callback does with its
// copy.
void GuidCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    dunvale::PickGuidResp answer;
    packet.get("resp", answer);
    _result->onResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData guid:" << answer.sGuid << std::endl;
}

void GuidCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// The return code sits one level down, in stResult, and is only logged here. The core gets the
// whole record through onResponseSuccess even when that code is nonzero.
void ErrorReportDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    dunvale::ReportExceptionResp answer;
    packet.get("resp", answer);
    _result->onResponseSuccess(answer, reqId);
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iReturnCode:" << answer.stResult.iReturnCode
                  << std::endl;
}

void ErrorReportDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    _result->onResponseFail(code, reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Unlike the adapters above, this one splits on the code in the record. With iReturnCode 0 it
// calls success with the request id alone; with 7 it calls onReportEndStateFailed with 7, the
// record's sMessage and the id. The core never sees the record itself.
void ReportEndStateDaxCallback::onDaxSuccess(dax::UniPacket &packet, const std::string &reqId)
{
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData response" << std::endl;
    SmartService::ReportEndStateResponse answer;
    packet.get("response", answer);
    if (answer.iReturnCode != 0) {
        _result->onReportEndStateFailed(answer.iReturnCode, answer.sMessage, reqId);
    } else {
        _result->onReportEndStateSuccess(reqId);
    }
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iReturnCode:" << answer.iReturnCode
                  << std::endl;
}

void ReportEndStateDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    // Failures of the transport and failures reported by the cloud share this method, and their
    // codes may overlap. The fixed text stands where the cloud's sMessage would be.
    _result->onReportEndStateFailed(code, "dax send failed", reqId);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// Reads the same ReportEndStateResponse record as the adapter above, under the same "response"
// key, so a change to that record affects both. Success and failure are split on iReturnCode in
// the same way.
void UploadSemanticGrammarDaxCallback::onDaxSuccess(dax::UniPacket &packet,
                                                    const std::string &reqId)
{
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData response" << std::endl;
    SmartService::ReportEndStateResponse answer;
    packet.get("response", answer);
    if (answer.iReturnCode != 0) {
        // The interface has room for user data, but none is carried with the request, so both
        // outcomes pass a null pointer with length 0. Receivers must not dereference it.
        _result->onUploadSemanticGrammarFailed(answer.iReturnCode, answer.sMessage, reqId, nullptr,
                                               0);
    } else {
        _result->onUploadSemanticGrammarSuccess(reqId, nullptr, 0);
    }
    QIF_LOG_DEBUG << "requestId:" << reqId << " rspData iReturnCode:" << answer.iReturnCode
                  << std::endl;
}

void UploadSemanticGrammarDaxCallback::onDaxFail(int code, const std::string &reqId)
{
    // Same fixed text as for the end state report, and again null user data with length 0.
    _result->onUploadSemanticGrammarFailed(code, "dax send failed", reqId, nullptr, 0);
    QIF_LOG_DEBUG << "errCode:" << code << "requestId:" << reqId << std::endl;
}

// ---------------------------------------------------------------------------
// Setters and getters

int init(const std::string &workFolder)
{
    // The return value is a constant 0, so it says nothing about how the manager's init went.
    mgr()->init(workFolder);
    return 0;
}

// Calls the static shutdown of DaxManager and does not touch the VessaCloudMgr settings.
void shutdown()
{
    DaxManager::shutdownInstance();
}

void setGUID(const std::string &guid)
{
    mgr()->setGUID(guid);
}
std::string getGUID()
{
    return mgr()->getGUID();
}
std::string getXua()
{
    return mgr()->getXUA();
}
// Writes through setCommonXUA while getXua reads through getXUA. These are different members of
// the manager, so do not rely on reading back the exact string passed here.
void setXUA(const std::string &commonXua)
{
    mgr()->setCommonXUA(commonXua);
}
void setRspVersion(int version)
{
    mgr()->setRspVersion(version);
}
void setChannel(const std::string &channel)
{
    mgr()->setChannel(channel);
}
void setLanguageType(int type)
{
    mgr()->setLanguageType(type);
}
void setEnvType(int env)
{
    mgr()->setEnvType(env);
}
void setTTSType(int type)
{
    mgr()->setTTSType(type);
}
void setAudioFormat(int format)
{
    mgr()->setAudioFormat(format);
}
void setReqTimeout(int ms)
{
    mgr()->setReqTimeout(ms);
}
void setAppKey(const std::string &appKey)
{
    mgr()->setAppKey(appKey);
}
void setAccessToken(const std::string &accessToken)
{
    mgr()->setAccessToken(accessToken);
}
void setTTSEngine(int engine)
{
    mgr()->setTTSEngine(engine);
}
void setVoiceEngine(int engine)
{
    mgr()->setVoiceEngine(engine);
}
// The non-const reference means that callers need a named string; a temporary or a literal does
// not compile.
void setLBSData(std::string &lbs)
{
    mgr()->setLBS(lbs);
}
void setAsrDomain(int domain)
{
    mgr()->setAsrDomain(domain);
}
// Takes both strings by non-const reference, so neither can be a literal.
void setChatBot(std::string &type, std::string &id)
{
    mgr()->setChatBot(type, id);
}
void setUseCloudVAD(bool use)
{
    mgr()->setUseCloudVAD(use);
}
void setAccountInfo(SmartService::AIAccountInfo info)
{
    mgr()->setAccountInfo(info);
}
void setAccountBaseInfo(SmartService::AIAccountBaseInfo info)
{
    mgr()->setAIAccountBaseInfo(info);
}
void setEnablePush(bool enable)
{
    mgr()->setEnablePush(enable);
}
void setNetworkType(int type)
{
    mgr()->setNetworkType(type);
}
void setEnableLongConn(bool enable)
{
    mgr()->setEnableLongConn(enable);
}
// Goes straight to the push settings, not through the manager. The key is deliberately absent from
// any log line here.
void setPushEncryptKey(const std::string &key)
{
    push::PushSettings::setDaxEncryptKey(key);
}
void setSpeechVolume(int volume)
{
    mgr()->setSpeechVolume(volume);
}
void setVoiceModuleEnvType(int env)
{
    mgr()->setVoiceModuleEnvType(env);
}
void setSemanticModuleEnvType(int env)
{
    mgr()->setSemanticModuleEnvType(env);
}
void setCommonModuleEnvType(int env)
{
    mgr()->setCommonModuleEnvType(env);
}
void setTTSModuleEnvType(int env)
{
    mgr()->setTTSModuleEnvType(env);
}
void setTTSRole(int role)
{
    mgr()->setTTSRole(role);
}
// The result must be checked: on false the earlier values stay in force.
bool setDeviceInfo(const std::string &productId, const std::string &serialNumber)
{
    return mgr()->setDeviceInfo(productId, serialNumber);
}
std::string getDeviceSerialNumber()
{
    return mgr()->getDeviceSerialNumber();
}
std::string getProductId()
{
    return mgr()->getProductId();
}
// Reported to DaxManager, which is also the target of the push callback, and not to the manager
// that holds the other settings.
void setNetworkStatus(int status)
{
    DaxManager::getInstance()->onNetworkChanged(status);
}

// Replaces the receiver of pushed messages; a null handle removes it. It can be called while a
// message is being delivered, because old and new wrappers are separately counted objects.
int setPushMessageCallback(qif::KU_AutoPtr<IPushMessageCallback> callback)
{
    std::shared_ptr<PushCallback> next;
    // PushCallback calls through its handle without a test, so a null handle must never be
    // wrapped. next stays empty instead, and the empty pointer is what the routing receives.
    if (callback) {
        next = std::make_shared<PushCallback>(callback);
    }
    // Declared outside the locked block on purpose. It keeps the old wrapper alive until the
    // function returns, so if this was the last reference, the destructor runs after the mutex is
    // released and after the routing has switched to next.
    std::shared_ptr<PushCallback> previous;
    {
        // The guard ends with this block, so setPushCallback below runs without the mutex and
        // cannot deadlock on it.
        std::lock_guard<std::mutex> guard(g_pushCallbackMutex);
        previous = g_pushCallback;
        g_pushCallback = next;
    }
    // The routing holds its own reference: a delivery running through the
    // old callback finishes before it is freed.
    DaxManager::getInstance()->setPushCallback(std::shared_ptr<IPushCallback>(next));
    return 0;
}

// ---------------------------------------------------------------------------
// Request functions

int reqAIGuid(const std::string &reqId, const std::string &s0, const std::string &s1,
              const std::string &s2, const std::string &s3, const std::string &s4,
              const std::string &s5, qif::KU_AutoPtr<GuidResponseCallback> callback)
{
    // The adapter made here holds its own reference to the callback, so the caller may drop its
    // handle as soon as the function returns. The same holds for the request functions below.
    return mgr()->reqAIGuid(reqId, s0, s1, s2, s3, s4, s5, adapt<GuidCallback>(callback));
}

int reqJqRefreshToken(const std::string &reqId, const std::string &appId,
                      const std::string &refreshToken,
                      qif::KU_AutoPtr<JqRefreshTokenResponseCallback> callback)
{
    // The manager's return code goes back unchanged. A nonzero one means that the adapter will not
    // be called.
    return mgr()->reqJqRefreshToken(reqId, appId, refreshToken,
                                    adapt<JqRefreshTokenCallback>(callback));
}

int reqVerifyToken(const std::string &reqId, const std::string &sId, const std::string &sToken,
                   int iTokenType, const std::string &sAppID,
                   qif::KU_AutoPtr<TokenVerifyResponseCallback> callback)
{
    return mgr()->reqVerifyToken(reqId, sId, sToken, iTokenType, sAppID,
                                 adapt<TokenVerifyCallback>(callback));
}

int reqGetToken(const std::string &reqId, const std::string &appId, const std::string &openId,
                int accountType, SmartService::EAIPushIdType idType,
                qif::KU_AutoPtr<GetTokenResponseCallback> callback)
{
    // accountType and idType are passed on without a range check in this layer.
    return mgr()->reqGetToken(reqId, appId, openId, accountType, idType,
                              adapt<GetTokenCallback>(callback));
}

int reqSemantic(const std::string &reqId, const SmartAssistant::Semantic &semantic,
                int semanticParam, qif::KU_AutoPtr<AIResponseV2Callback> callback)
{
    // Shares VessaCloudDaxCallback with the text, music, FM and V2 audio requests, so their
    // answers all arrive as AIResponseV2 and one callback class can serve them. The request id
    // tells the answers apart.
    return mgr()->reqSemantic(reqId, semantic, semanticParam,
                              adapt<VessaCloudDaxCallback>(callback));
}

int reqText(const std::string &reqId, const std::string &text,
            qif::KU_AutoPtr<AIResponseV2Callback> callback, int semanticParam,
            const std::vector<VoiceASRResult> &asrResults, int querySourceType,
            std::vector<SmartService::AISDKContent> &contents,
            const SmartAssistant::Semantic &semantic)
{
    // The order changes on the way: callback is the third parameter here but follows asrResults in
    // the manager's call. semanticParam and querySourceType are both int, so a swap between them
    // would compile unnoticed.
    return mgr()->reqText(reqId, text, asrResults, adapt<VessaCloudDaxCallback>(callback),
                          semanticParam, querySourceType, contents, semantic);
}

int reqMusicSong(const std::string &reqId, const std::string &mediaId, const std::string &action,
                 qif::KU_AutoPtr<AIResponseV2Callback> callback)
{
    return mgr()->reqMusicSong(reqId, mediaId, action, adapt<VessaCloudDaxCallback>(callback));
}

int reqFM(const std::string &reqId, const std::string &showId, const std::string &action,
          int showType, qif::KU_AutoPtr<AIResponseV2Callback> callback)
{
    return mgr()->reqFM(reqId, showId, action, showType, adapt<VessaCloudDaxCallback>(callback));
}

int initStreamAudioV2(const std::string &reqId, int inQueryType, bool streamFlag, int voiceOption,
                      int semanticParam, qif::KU_AutoPtr<AIResponseV2Callback> callback)
{
    // Opens with the dialogue adapter as well, so the answer to this call has the same form as the
    // answers to the audio pieces sent by reqStreamAudioV2.
    return mgr()->initStreamAudioV2(reqId, inQueryType, streamFlag, voiceOption, semanticParam,
                                    adapt<VessaCloudDaxCallback>(callback));
}

// The two unnamed ints are dropped. A call ending in sSessionId, 7, 8, 1, callback passes only the
// 1 on, as iSessionEndType.
int reqStreamAudioV2(const std::string &reqId, int inQueryType, const std::string &sAudioData,
                     int inOrder, int inOffset, const std::string &sSessionId, int, int,
                     int iSessionEndType, qif::KU_AutoPtr<AIResponseV2Callback> callback)
{
    return mgr()->reqStreamAudioV2(reqId, inQueryType, sAudioData, inOrder, inOffset, sSessionId,
                                   iSessionEndType, adapt<VessaCloudDaxCallback>(callback));
}

int reqResources(const std::string &reqId, std::vector<std::string> ids,
                 qif::KU_AutoPtr<ResourceCallback> callback)
{
    // ids is this function's own copy, so the caller's list is not changed by the request.
    return mgr()->reqResources(reqId, ids, adapt<ResouceDaxCallback>(callback));
}

int reqTTS(const std::string &reqId, const std::string &sText,
           qif::KU_AutoPtr<AITTSCallback> callback, std::string &sSessionId, int iIndex,
           int language)
{
    // The callback moves ahead of sSessionId, iIndex and language as in the facade, but wrapped.
    // The last two are adjacent ints, so their order needs care.
    return mgr()->reqTTS(reqId, sText, adapt<VessaTTSDaxCallback>(callback), sSessionId, iIndex,
                         language);
}

// Differs from the V2 form in three ways: the audio comes before the query type, iVadThreshold
// really is forwarded, and the answer is an AIVoiceResponse. Five of the parameters are plain
// ints, so the compiler will not notice a mix-up.
int reqStreamAudio(const std::string &reqId, const std::string &sAudioData, int inQueryType,
                   int inOrder, int inOffset, const std::string &sSessionId, int iVadThreshold,
                   int iSessionEndType, qif::KU_AutoPtr<AIVoiceResponseCallback> callback)
{
    return mgr()->reqStreamAudio(reqId, sAudioData, inQueryType, inOrder, inOffset, sSessionId,
                                 iVadThreshold, iSessionEndType,
                                 adapt<VessaVoiceCloudDaxCallback>(callback));
}

int reportMediaStarted(const std::string &reqId, const std::string &s1, const std::string &s2,
                       const std::string &s3, qif::KU_AutoPtr<ReportResponseCallback> callback)
{
    // Started and stopped reports use the same adapter, so a callback serving both has to go by
    // the request id.
    return mgr()->reportMediaStarted(reqId, s1, s2, s3, adapt<ReportDaxCallback>(callback));
}

int reportMediaStopped(const std::string &reqId, const std::string &s1, const std::string &s2,
                       const std::string &s3, const std::string &s4, int64_t n,
                       qif::KU_AutoPtr<ReportResponseCallback> callback)
{
    return mgr()->reportMediaStopped(reqId, s1, s2, s3, s4, n, adapt<ReportDaxCallback>(callback));
}

int sendExceptionReport(const std::string &reqId, const std::string &sdkName,
                        const std::string &sdkVersion, const std::string &module,
                        const std::string &function, dunvale::ExceptionLevel level, int code,
                        const std::string &message, const std::string &extra,
                        qif::KU_AutoPtr<ExceptionReportResponseCallback> callback)
{
    // Eight of the values are strings or an int next to strings, so keep the order equal to the
    // manager's: the compiler cannot catch two swapped strings.
    return mgr()->sendExceptionReport(reqId, sdkName, sdkVersion, module, function, level, code,
                                      message, extra, adapt<ErrorReportDaxCallback>(callback));
}

int uploadSemanticGrammar(std::string &reqId, std::string grammar,
                          qif::KU_AutoPtr<UploadSemanticGrammarResponseCallback> callback)
{
    // The outcome arrives through the adapter that passes null user data, so callers must link it
    // to their own state by reqId.
    return mgr()->uploadSemanticGrammar(reqId, grammar,
                                        adapt<UploadSemanticGrammarDaxCallback>(callback));
}

int reportEndState(const std::string &reqId, const std::string &json,
                   qif::KU_AutoPtr<ReportEndStateCallback> callback)
{
    // The json text is not parsed or checked in this layer. A nonzero code in the cloud's answer
    // comes back through onReportEndStateFailed.
    return mgr()->reportEndState(reqId, json, adapt<ReportEndStateDaxCallback>(callback));
}

} // namespace AILCSDK
