// The facade through which the SDK core reaches the cloud: setters of the
// client state, one request function per cloud operation, the result
// interfaces the core implements, and the adapters between them.
#ifndef LINUXSDK_AIL_CLIENT_SDK_H
#define LINUXSDK_AIL_CLIENT_SDK_H

#include <cstdint>
#include <string>
#include <vector>

#include "DaxCallback.h"
#include "VESSAFactory.h"
#include "records/DialogueAnswer.h"
#include "records/DialogueRequest.h"
#include "records/SemanticRecords.h"
#include "records/ServiceRecords.h"
#include "util/ku_handle.h"

namespace AILCSDK {

// Success and Failure are whole method signatures. Their commas sit inside parentheses, so each
// one still counts as a single macro argument. #Name turns the class name into text, so an
// AITTSCallback starts with name equal to "AITTSCallback" until someone assigns another. The
// closing semicolon comes from the place of use. The atomic count matters because the result call
// arrives on another thread than the request.
#define AILCSDK_RESULT_INTERFACE(Name, Success, Failure)                                           \
    class Name : public qif::KU_HandleBaseT<qif::KU_Atomic> {                                      \
      public:                                                                                      \
        Name() : name(#Name) {}                                                                    \
        ~Name() override {}                                                                        \
        virtual void Success = 0;                                                                  \
        virtual void Failure = 0;                                                                  \
        std::string name;                                                                          \
    }

// ret is the separate return code of the packet and is 0 when it could not be read. A nonzero ret
// still comes through onResponseSuccess. The response belongs to the adapter and dies after the
// call, so copy or move out what must last.
AILCSDK_RESULT_INTERFACE(AIResponseV2Callback,
                         onResponseSuccess(int ret, SmartService::AIResponseV2 &response,
                                           const std::string &reqId),
                         onResponseFail(int code, const std::string &reqId));
// Has its own method names, so one class can implement this and the dialogue interface without the
// two success methods or the two failure methods colliding.
AILCSDK_RESULT_INTERFACE(AITTSCallback,
                         onTTSSuccess(int ret, SmartService::AITTSResponse &response,
                                      const std::string &reqId),
                         onTTSFail(int code, const std::string &reqId));
// Same ret rule as for the dialogue answer: success means that a record was decoded, not that the
// cloud agreed.
AILCSDK_RESULT_INTERFACE(ResourceCallback,
                         onResponseSuccess(int ret, SmartService::ResourceResponse &response,
                                           const std::string &reqId),
                         onResponseFail(int code, const std::string &reqId));
// No ret parameter, because the code is inside the record. Implementers must test
// response.iReturnCode themselves.
AILCSDK_RESULT_INTERFACE(ReportResponseCallback,
                         onResponseSuccess(SmartService::ReportResponse &response,
                                           const std::string &reqId),
                         onResponseFail(int code, const std::string &reqId));
// Failure covers two sources: a nonzero iReturnCode with the cloud's own message, and a transport
// failure with a fixed message. Success carries only the request id.
AILCSDK_RESULT_INTERFACE(ReportEndStateCallback, onReportEndStateSuccess(const std::string &reqId),
                         onReportEndStateFailed(int code, std::string message,
                                                const std::string &reqId));
// The adapter passes nullptr and 0 for userData and userLength in both methods, so implementers
// must not read through the pointer.
AILCSDK_RESULT_INTERFACE(UploadSemanticGrammarResponseCallback,
                         onUploadSemanticGrammarSuccess(const std::string &reqId, void *userData,
                                                        int userLength),
                         onUploadSemanticGrammarFailed(int code, std::string message,
                                                       const std::string &reqId, void *userData,
                                                       int userLength));
// The cloud's code is in response.stResult.iReturnCode, and a nonzero value does not turn into
// onResponseFail.
AILCSDK_RESULT_INTERFACE(ExceptionReportResponseCallback,
                         onResponseSuccess(dunvale::ReportExceptionResp &response,
                                           const std::string &reqId),
                         onResponseFail(int code, const std::string &reqId));
// The response is a reference to the adapter's local record, so keep a copy and not the address.
AILCSDK_RESULT_INTERFACE(GetTokenResponseCallback,
                         onGetTokenResponseSuccess(SmartService::GetTokenResp &response,
                                                   const std::string &reqId),
                         onGetTokenResponseFail(int code, const std::string &reqId));
// The only result interface here that takes its record by value; changes made to it stay with the
// implementer.
AILCSDK_RESULT_INTERFACE(GuidResponseCallback,
                         onResponseSuccess(dunvale::PickGuidResp response,
                                           const std::string &reqId),
                         onResponseFail(int code, const std::string &reqId));

#undef AILCSDK_RESULT_INTERFACE

// The three below serve request functions nobody in the system calls.
class TokenVerifyResponseCallback : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    ~TokenVerifyResponseCallback() override {}
    // Called with the record as decoded. onResponseFail is used only when no answer packet was
    // delivered.
    virtual void onResponseSuccess(SmartService::TokenVerifyResponse &response,
                                   const std::string &reqId) = 0;
    virtual void onResponseFail(int code, const std::string &reqId) = 0;
};

class JqRefreshTokenResponseCallback : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    ~JqRefreshTokenResponseCallback() override {}
    // The record is lent for the length of the call only, like the other reference parameters.
    virtual void onResponseSuccess(SmartService::JQRefreshResponse &response,
                                   const std::string &reqId) = 0;
    virtual void onResponseFail(int code, const std::string &reqId) = 0;
};

class AIVoiceResponseCallback : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    ~AIVoiceResponseCallback() override {}
    // Carries ret separately, as the dialogue, speech and resource interfaces do, with 0 also
    // standing for an unreadable code.
    virtual void onResponseSuccess(int ret, SmartService::AIVoiceResponse &response,
                                   const std::string &reqId) = 0;
    virtual void onResponseFail(int code, const std::string &reqId) = 0;
};

class IPushMessageCallback : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    ~IPushMessageCallback() override {}
    // Both strings are non-const references, so an implementation can change them, and the change
    // is visible to whoever delivered the message.
    virtual void onReceivePushMessage(std::string &cmd, std::string &json) = 0;
};

// Forwards pushed messages from the request routing to the SDK core.
class PushCallback : public IPushCallback {
  public:
    // callback must not be null, since the forwarding below does not test it.
    // setPushMessageCallback wraps only a handle that is set.
    explicit PushCallback(qif::KU_AutoPtr<IPushMessageCallback> callback) : _callback(callback) {}
    void onReceivePushMessage(std::string &cmd, std::string &json) override
    {
        _callback->onReceivePushMessage(cmd, json);
    }

  private:
    // Counted reference: the core's receiver lives at least as long as this wrapper, even after
    // the core has dropped its own handle.
    qif::KU_AutoPtr<IPushMessageCallback> _callback;
};

// Adapters: each reads its answer attribute and calls its result interface.
template <typename I> class ResultAdapter : public DaxCallback {
  public:
    // result must be non-null, because the derived adapters call through it without a test.
    explicit ResultAdapter(qif::KU_AutoPtr<I> result) : _result(result) {}

  protected:
    // Protected so that the generated classes can call it. It keeps the result object alive while
    // the request is outstanding, and is released when the adapter is destroyed.
    qif::KU_AutoPtr<I> _result;
};

// Generates only the declarations; the two method bodies of each class are written by hand in the
// source file. A new operation therefore needs a result interface above, a line below and both
// definitions, or linking fails. The constructor is explicit, so a result handle never turns into
// an adapter unnoticed.
#define AILCSDK_ADAPTER(Name, Interface)                                                           \
    class Name : public ResultAdapter<Interface> {                                                 \
      public:                                                                                      \
        explicit Name(qif::KU_AutoPtr<Interface> result) : ResultAdapter<Interface>(result) {}     \
        void onDaxSuccess(dax::UniPacket &packet, const std::string &reqId) override;              \
        void onDaxFail(int code, const std::string &reqId) override;                               \
    }

// Serves all requests answered by AIResponseV2, from semantic and text to streamed audio. It reads
// "rsp" first and the return code second.
AILCSDK_ADAPTER(VessaCloudDaxCallback, AIResponseV2Callback);
AILCSDK_ADAPTER(VessaTTSDaxCallback, AITTSCallback);
AILCSDK_ADAPTER(VessaVoiceCloudDaxCallback, AIVoiceResponseCallback);
// Reads "rsp" and a separate return code, like the speech and voice adapters.
AILCSDK_ADAPTER(ResouceDaxCallback, ResourceCallback);
// Reads "rsp" but no separate return code.
AILCSDK_ADAPTER(ReportDaxCallback, ReportResponseCallback);
// This and the next two read their record under "stRsp".
AILCSDK_ADAPTER(GetTokenCallback, GetTokenResponseCallback);
AILCSDK_ADAPTER(TokenVerifyCallback, TokenVerifyResponseCallback);
AILCSDK_ADAPTER(JqRefreshTokenCallback, JqRefreshTokenResponseCallback);
// This and the exception report adapter read "resp".
AILCSDK_ADAPTER(GuidCallback, GuidResponseCallback);
AILCSDK_ADAPTER(ErrorReportDaxCallback, ExceptionReportResponseCallback);
// This and the next one read "response" and choose between success and failure by the record's
// iReturnCode.
AILCSDK_ADAPTER(ReportEndStateDaxCallback, ReportEndStateCallback);
AILCSDK_ADAPTER(UploadSemanticGrammarDaxCallback, UploadSemanticGrammarResponseCallback);

#undef AILCSDK_ADAPTER

// Setters and getters of the client state.
int init(const std::string &workFolder);
// Stops the transport in order at process exit (push channel, HTTP engine,
// address lookup); from then on requests are refused with -1 and failures
// of outstanding ones are dropped.
void shutdown();
// Set what a request depends on before making it; the setters report no result unless they return
// a value.
void setGUID(const std::string &guid);
std::string getGUID();
std::string getXua();
// Not the exact counterpart of getXua: the two use different members of the manager.
void setXUA(const std::string &commonXua);
void setRspVersion(int version);
void setChannel(const std::string &channel);
void setLanguageType(int type);
void setEnvType(int env);
void setTTSType(int type);
void setAudioFormat(int format);
void setReqTimeout(int ms);
void setAppKey(const std::string &appKey);
void setAccessToken(const std::string &accessToken);
void setTTSEngine(int engine);
void setVoiceEngine(int engine);
// Needs a named string because of the non-const reference, as setChatBot does.
void setLBSData(std::string &lbs);
void setAsrDomain(int domain);
void setChatBot(std::string &type, std::string &id);
void setUseCloudVAD(bool use);
// Taken by value, so later changes to the caller's record have no effect until it is set again.
void setAccountInfo(SmartService::AIAccountInfo info);
void setAccountBaseInfo(SmartService::AIAccountBaseInfo info);
void setEnablePush(bool enable);
void setNetworkType(int type);
void setEnableLongConn(bool enable);
// The key of encrypted pushes; "" drops them. Never logged.
void setPushEncryptKey(const std::string &key);
void setSpeechVolume(int volume);
// Environment settings per module, kept apart from setEnvType: each setter of this group reaches
// its own member of the manager.
void setVoiceModuleEnvType(int env);
void setSemanticModuleEnvType(int env);
void setCommonModuleEnvType(int env);
void setTTSModuleEnvType(int env);
void setTTSRole(int role);
// False when a value holds CR, LF or NUL (nothing is stored then).
bool setDeviceInfo(const std::string &productId, const std::string &serialNumber);
std::string getDeviceSerialNumber();
std::string getProductId();
void setNetworkStatus(int status);
// A null callback stops delivery to the core. A message already on its way may still reach the old
// receiver after this returns, so the receiver must tolerate a late call. The return value is
// always 0.
int setPushMessageCallback(qif::KU_AutoPtr<IPushMessageCallback> callback);

// Request functions: 0 handed to the transport (exactly one result call
// follows, on another thread), -99 key or token missing, -1 wrong query
// type, else the transport's code (no result call then).
int reqAIGuid(const std::string &reqId, const std::string &s0, const std::string &s1,
              const std::string &s2, const std::string &s3, const std::string &s4,
              const std::string &s5, qif::KU_AutoPtr<GuidResponseCallback> callback);
// Success delivers the decoded refresh record, which the receiver has to examine for itself.
int reqJqRefreshToken(const std::string &reqId, const std::string &appId,
                      const std::string &refreshToken,
                      qif::KU_AutoPtr<JqRefreshTokenResponseCallback> callback);
// A return of 0 means only that the check was sent; the verdict on the token comes with the result
// call.
int reqVerifyToken(const std::string &reqId, const std::string &sId, const std::string &sToken,
                   int iTokenType, const std::string &sAppID,
                   qif::KU_AutoPtr<TokenVerifyResponseCallback> callback);
int reqGetToken(const std::string &reqId, const std::string &appId, const std::string &openId,
                int accountType, SmartService::EAIPushIdType idType,
                qif::KU_AutoPtr<GetTokenResponseCallback> callback);
int reqSemantic(const std::string &reqId, const SmartAssistant::Semantic &semantic,
                int semanticParam, qif::KU_AutoPtr<AIResponseV2Callback> callback);
// Here callback stands in the middle of the parameters, not at the end. contents is a non-const
// reference, so pass a named vector, which may be empty as far as this layer is concerned.
int reqText(const std::string &reqId, const std::string &text,
            qif::KU_AutoPtr<AIResponseV2Callback> callback, int semanticParam,
            const std::vector<VoiceASRResult> &asrResults, int querySourceType,
            std::vector<SmartService::AISDKContent> &contents,
            const SmartAssistant::Semantic &semantic);
int reqMusicSong(const std::string &reqId, const std::string &mediaId, const std::string &action,
                 qif::KU_AutoPtr<AIResponseV2Callback> callback);
int reqFM(const std::string &reqId, const std::string &showId, const std::string &action,
          int showType, qif::KU_AutoPtr<AIResponseV2Callback> callback);
// Belongs with reqStreamAudioV2; both take an inQueryType, and a refused one is what the -1 above
// reports.
int initStreamAudioV2(const std::string &reqId, int inQueryType, bool streamFlag, int voiceOption,
                      int semanticParam, qif::KU_AutoPtr<AIResponseV2Callback> callback);
// The seventh and eighth parameters are accepted and ignored, so any value will do.
// iSessionEndType is the ninth; putting it one place too early would compile and be lost.
int reqStreamAudioV2(const std::string &reqId, int inQueryType, const std::string &sAudioData,
                     int inOrder, int inOffset, const std::string &sSessionId, int unused7,
                     int unused8, int iSessionEndType,
                     qif::KU_AutoPtr<AIResponseV2Callback> callback);
int reqResources(const std::string &reqId, std::vector<std::string> ids,
                 qif::KU_AutoPtr<ResourceCallback> callback);
// sSessionId is a non-const reference, so pass a named string. callback comes before it, unlike in
// most requests here.
int reqTTS(const std::string &reqId, const std::string &sText,
           qif::KU_AutoPtr<AITTSCallback> callback, std::string &sSessionId, int iIndex,
           int language);
// The older argument order, with the audio ahead of the query type. Do not copy a reqStreamAudioV2
// call without reordering it.
int reqStreamAudio(const std::string &reqId, const std::string &sAudioData, int inQueryType,
                   int inOrder, int inOffset, const std::string &sSessionId, int iVadThreshold,
                   int iSessionEndType, qif::KU_AutoPtr<AIVoiceResponseCallback> callback);
int reportMediaStarted(const std::string &reqId, const std::string &s1, const std::string &s2,
                       const std::string &s3, qif::KU_AutoPtr<ReportResponseCallback> callback);
// n is 64 bits wide, while the other numeric parameters of the requests are int or enum values; do
// not narrow it on the way.
int reportMediaStopped(const std::string &reqId, const std::string &s1, const std::string &s2,
                       const std::string &s3, const std::string &s4, int64_t n,
                       qif::KU_AutoPtr<ReportResponseCallback> callback);
// The result call only acknowledges the report. code and message describe the exception being
// reported and are unrelated to the return value of this function.
int sendExceptionReport(const std::string &reqId, const std::string &sdkName,
                        const std::string &sdkVersion, const std::string &module,
                        const std::string &function, dunvale::ExceptionLevel level, int code,
                        const std::string &message, const std::string &extra,
                        qif::KU_AutoPtr<ExceptionReportResponseCallback> callback);
// reqId must be a named string here, unlike in the other requests. grammar is copied, so the
// caller's text may go away at once.
int uploadSemanticGrammar(std::string &reqId, std::string grammar,
                          qif::KU_AutoPtr<UploadSemanticGrammarResponseCallback> callback);
// A 0 return can still be followed by onReportEndStateFailed, since the cloud's own code is known
// only when the answer arrives.
int reportEndState(const std::string &reqId, const std::string &json,
                   qif::KU_AutoPtr<ReportEndStateCallback> callback);

} // namespace AILCSDK

#endif
