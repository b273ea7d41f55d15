// The cloud client's state (GUID, user-agent string, key and token, account
// records, device identity, engine settings) and one method per cloud
// operation.
#ifndef LINUXSDK_VESSA_CLOUD_MGR_H
#define LINUXSDK_VESSA_CLOUD_MGR_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "DaxCallback.h"
#include "records/DialogueRequest.h"
#include "records/SemanticRecords.h"
#include "VESSAFactory.h"
#include "util/ku_handle.h"

// Keeps one set of client settings and turns each cloud call into a packet handed to the
// transport. Setters and getters work on the locked state, request methods combine that state with
// their arguments, and the private helpers supply the shared pieces: voice settings, the common
// version-2 request and the final send. An immediate return code tells only whether the request
// was handed over; the answer is a matter for the callback. Since std::mutex is not recursive,
// code already holding _mutex must not call a member that takes it again.
class VessaCloudMgr {
  public:
    // The constructor is public as well, so an object built directly has its own fields and locks
    // and shares none of the settings made through this pointer.
    static VessaCloudMgr *instance();

    VessaCloudMgr();

    int init(const std::string &workFolder);
    // Refuses (returns false) values holding CR, LF or NUL: they would add
    // lines to the device-info file.
    bool setDeviceInfo(const std::string &productId, const std::string &serialNumber);
    void setCommonXUA(const std::string &common);
    void setRspVersion(int version);
    void setChannel(const std::string &channel);
    void setEnvType(int env);
    void setGUID(const std::string &guid);
    // The answer can be out of date as soon as it is returned, because a token refresh may change
    // the state between this check and a later request.
    bool isAppkeyAndTokenValid();

    void setLanguageType(int v);
    int getLanguageType();
    void setTTSType(int v);
    void setTTSEngine(int v);
    void setVoiceEngine(int v);
    void setAudioFormat(int v);
    void setAppKey(const std::string &v);
    // Returns a copy, so editing it leaves the state alone. Key and token come from two separate
    // calls, so a refresh in between can give a caller the old key with the new token.
    std::string getAppKey();
    void setAccessToken(const std::string &v);
    std::string getAccessToken();
    void setLBS(const std::string &v);
    std::string getLBS();
    void setAsrDomain(int v);
    int getAsrDomain();
    void setChatBot(std::string &first, std::string &second);
    SmartAssistant::ChatBot getChatBot();
    void setUseCloudVAD(bool v);
    bool getUseCloudVAD();
    void setEnablePush(bool v);
    bool getEnablePush();
    void setEnableLongConn(bool v);
    bool getEnableLongConn();
    void setSpeechVolume(int v);
    int getSpeechVolume();
    void setTTSRole(int v);
    int getTTSRole();
    void setAccountInfo(SmartService::AIAccountInfo info);
    SmartService::AIAccountInfo getAccountInfo();
    void setAIAccountBaseInfo(SmartService::AIAccountBaseInfo info);
    SmartService::AIAccountBaseInfo getAIAccountBaseInfo();
    void setNetworkType(int type);
    bool getNetworkType();
    std::string getGUID();
    std::string getXUA();
    std::string getProductId();
    std::string getDeviceSerialNumber();
    // No field of this class keeps the timeout or the module environments set below, so there is
    // no getter to read them back.
    void setReqTimeout(int ms);
    void setVoiceModuleEnvType(int env);
    void setSemanticModuleEnvType(int env);
    void setCommonModuleEnvType(int env);
    void setTTSModuleEnvType(int env);

    // Cloud operations: 0 handed to the transport, -99 key or token empty,
    // -1 wrong query type, else the transport's code.
    int reqAIGuid(const std::string &reqId, const std::string &s0, const std::string &s1,
                  const std::string &s2, const std::string &s3, const std::string &s4,
                  const std::string &s5, qif::KU_AutoPtr<DaxCallback> callback);
    // The state has no refresh token field beside _accessToken, so the caller passes the refresh
    // token in.
    int reqJqRefreshToken(const std::string &reqId, const std::string &appId,
                          const std::string &refreshToken, qif::KU_AutoPtr<DaxCallback> callback);
    int reqVerifyToken(const std::string &reqId, const std::string &sId, const std::string &sToken,
                       int iTokenType, const std::string &sAppID,
                       qif::KU_AutoPtr<DaxCallback> callback);
    int reqGetToken(const std::string &reqId, const std::string &appId, const std::string &openId,
                    int accountType, SmartService::EAIPushIdType idType,
                    qif::KU_AutoPtr<DaxCallback> callback);
    int sendExceptionReport(const std::string &reqId, const std::string &sdkName,
                            const std::string &sdkVersion, const std::string &module,
                            const std::string &function, dunvale::ExceptionLevel level, int code,
                            const std::string &message, const std::string &extra,
                            qif::KU_AutoPtr<DaxCallback> callback);
    int reportMediaStarted(const std::string &reqId, const std::string &s1, const std::string &s2,
                           const std::string &s3, qif::KU_AutoPtr<DaxCallback> callback);
    int reportMediaStopped(const std::string &reqId, const std::string &s1, const std::string &s2,
                           const std::string &s3, const std::string &s4, int64_t n,
                           qif::KU_AutoPtr<DaxCallback> callback);
    int reportEndState(const std::string &reqId, const std::string &json,
                       qif::KU_AutoPtr<DaxCallback> callback);
    // reqId is a non-const reference, so a literal or temporary will not compile here; pass a
    // named string.
    int uploadSemanticGrammar(std::string &reqId, std::string grammar,
                              qif::KU_AutoPtr<DaxCallback> callback);
    int reqResources(const std::string &reqId, const std::vector<std::string> &ids,
                     qif::KU_AutoPtr<DaxCallback> callback);
    // sSessionId is a non-const reference placed after the callback: the caller needs a string
    // variable of its own and must allow for the call changing it.
    int reqTTS(const std::string &reqId, const std::string &sText,
               qif::KU_AutoPtr<DaxCallback> callback, std::string &sSessionId, int iIndex,
               int language);
    // The class has no field for a stream's order, offset or session id, so the caller carries
    // them from one piece to the next. Build sAudioData with an explicit length: constructing it
    // from a bare char pointer would stop at the first zero byte, and audio may contain many.
    int reqStreamAudio(const std::string &reqId, const std::string &sAudioData, int inQueryType,
                       int inOrder, int inOffset, const std::string &sSessionId, int iVadThreshold,
                       int iSessionEndType, qif::KU_AutoPtr<DaxCallback> callback);
    int reqAudio(const std::string &reqId, const std::string &sAudioData,
                 qif::KU_AutoPtr<DaxCallback> callback, int clearPrevSession);
    // streamFlag, voiceOption and semanticParam can be given only here, as reqStreamAudioV2 has no
    // parameters for them.
    int initStreamAudioV2(const std::string &reqId, int inQueryType, bool streamFlag,
                          int voiceOption, int semanticParam,
                          qif::KU_AutoPtr<DaxCallback> callback);
    // The query type comes before the audio here, but after it in reqStreamAudio, and there is no
    // VAD threshold; reorder the arguments when moving a call from one to the other.
    int reqStreamAudioV2(const std::string &reqId, int inQueryType, const std::string &sAudioData,
                         int inOrder, int inOffset, const std::string &sSessionId,
                         int iSessionEndType, qif::KU_AutoPtr<DaxCallback> callback);
    int reqSemantic(const std::string &reqId, const SmartAssistant::Semantic &semantic,
                    int semanticParam, qif::KU_AutoPtr<DaxCallback> callback);
    // contents is a non-const reference, unlike asrResults and semantic, so do not share one
    // vector between threads calling this.
    int reqText(const std::string &reqId, const std::string &text,
                const std::vector<AILCSDK::VoiceASRResult> &asrResults,
                qif::KU_AutoPtr<DaxCallback> callback, int semanticParam, int querySourceType,
                std::vector<SmartService::AISDKContent> &contents,
                const SmartAssistant::Semantic &semantic);
    int reqMusicSong(const std::string &reqId, const std::string &mediaId,
                     const std::string &action, qif::KU_AutoPtr<DaxCallback> callback);
    // showId and action are both strings, so swapping them still compiles; the id goes first.
    int reqFM(const std::string &reqId, const std::string &showId, const std::string &action,
              int showType, qif::KU_AutoPtr<DaxCallback> callback);

  private:
    // The voice engine and audio format, read together under the lock.
    void voiceSettings(int &voiceEngine, int &audioFormat);
    // The common part of every version-2 answer request, from the state.
    SmartService::AIRequestV2 newRequestV2();
    // Reading the parts and storing the result must happen under one hold of _mutex, or a setter
    // running in between could leave _xua built from mixed values.
    void constructXua();
    // Takes the callback by reference, so the caller's own handle must live until this returns.
    // Avoid calling it with _mutex held: a callback run on the same thread would deadlock on its
    // first getter.
    int send(const std::string &reqId, int module, dax::UniPacket &packet,
             qif::KU_AutoPtr<DaxCallback> &callback);

    // Const after construction, so reading it needs no lock.
    const std::string name;
    // Held while the device information is loaded or set together with its
    // file, so memory and file hold the same pair; taken before _mutex.
    std::mutex _deviceInfoMutex;
    // Every field below is guarded by _mutex: the token refresh changes
    // them while requests are in flight, so getters hand out copies.
    mutable std::mutex _mutex;
    // Testing and changing this flag belong in one locked section, otherwise two threads could
    // both see it set and both act on it.
    bool _transportStartPending;
    std::string _deviceInfoPath;
    // Stored apart from its parts below, so changing a part alone leaves this string stale until
    // it is rebuilt.
    std::string _xua;
    std::string _commonXua;
    std::string _rspVersionPart;
    std::string _channelPart;
    std::string _envPart;
    std::string m_sGuid;
    // The number and bool fields have no initialisers here, so a new one must get its value in the
    // constructor or it starts out indeterminate.
    int _languageType;
    int _ttsType;
    int _ttsEngine;
    // Engine and format have separate setters. Going from 1 and 2 to 3 and 4 passes through 3 and
    // 2, and voiceSettings can return that middle pair even though it reads both under one lock.
    int _voiceEngine;
    int _audioFormat;
    std::string _appKey;
    std::string _accessToken;
    std::string _lbs;
    int _asrDomain;
    SmartAssistant::ChatBot _chatBot;
    bool _useCloudVad;
    SmartService::AIAccountInfo _accountInfo;
    SmartService::AIAccountBaseInfo _accountBaseInfo;
    bool _enablePush;
    int _networkType;
    bool _enableLongConn;
    int _speechVolume;
    int _ttsRole;
    std::string m_sProductId;
    std::string m_sDeviceSerialNumber;
};

#endif
