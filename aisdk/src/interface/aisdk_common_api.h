/* The SDK's function interface for the host application: the callback, the
 * command codes, the configuration keys and every exported aisdk* function.
 * Callable from C. */
#ifndef AISDK_INTERFACE_AISDK_COMMON_API_H
#define AISDK_INTERFACE_AISDK_COMMON_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* The host's one callback: command, NUL-terminated data text and its length,
 * the request's user data and length, extra bytes (speech audio) and their
 * length. Every buffer is the SDK's and valid only during the call. */
typedef void (*AISDKCallback)(int cmd, char *data, int len, void *userData, int userDataLen,
                              void *extra, int extraLen);

/* Host command codes. */
enum {
    AISDK_CMD_PUSH_MESSAGE = 1,
    AISDK_CMD_TEXT_RESULT = 2000,
    AISDK_CMD_MUSIC_RESULT = 2001,
    AISDK_CMD_TEXT_ERROR = 2002,
    AISDK_CMD_MUSIC_ERROR = 2003,
    AISDK_CMD_SEMANTIC_RESULT = 2004,
    AISDK_CMD_SEMANTIC_ERROR = 2005,
    AISDK_CMD_RESOURCE_RESULT = 2006,
    AISDK_CMD_RESOURCE_ERROR = 2007,
    AISDK_CMD_GRAMMAR_UPLOADED = 2008,
    AISDK_CMD_GRAMMAR_FAILED = 2009,
    AISDK_CMD_TEXT_EX_RESULT = 2010,
    AISDK_CMD_TEXT_EX_ERROR = 2011,
    AISDK_CMD_TTS_DATA = 4000,
    AISDK_CMD_TTS_ERROR = 4001,
    AISDK_CMD_VOICE_STARTED = 6000,
    AISDK_CMD_VOICE_SPEECH_START = 6001,
    AISDK_CMD_VOICE_SPEECH_END = 6002,
    AISDK_CMD_VOICE_RESULT = 6003,
    AISDK_CMD_VOICE_PARTIAL_RESULT = 6004,
    AISDK_CMD_VOICE_VOLUME = 6005,
    AISDK_CMD_VOICE_STOPPED = 6006,
    AISDK_CMD_VOICE_SILENCE_TIMEOUT = 6007,
    AISDK_CMD_VOICE_ERROR = 6008,
    AISDK_CMD_VOICE_TIMEOUT = 6009,
    AISDK_CMD_VOICE_ANSWER_END = 6010,
    AISDK_CMD_WAKEUP_STARTED = 7000,
    AISDK_CMD_WAKEUP_RECOGNIZED = 7001,
    AISDK_CMD_WAKEUP_ERROR = 7002,
    AISDK_CMD_WAKEUP_STOPPED = 7003,
    AISDK_CMD_RELATION_REPORTED = 8000,
    AISDK_CMD_RELATION_ERROR = 8001,
    AISDK_CMD_TOKEN_REFRESH_ERROR = 8002,
    /* Media started, stopped and finished: result at 10000, 10002, 10004,
     * error one above each. */
    AISDK_CMD_MEDIA_REPORT_RESULT = 10000,
    AISDK_CMD_MEDIA_REPORT_ERROR = 10001,
    AISDK_CMD_CLIENT_STATE_RESULT = 10006,
    AISDK_CMD_CLIENT_STATE_ERROR = 10007
};

/* Configuration keys of aisdkSetConfig and aisdkGetConfig. */
enum {
    AISDK_CONFIG_ENV_TYPE = 1,
    AISDK_CONFIG_TTS_TYPE = 2,
    AISDK_CONFIG_AUDIO_FORMAT = 3,
    AISDK_CONFIG_REQ_TIMEOUT = 4,
    AISDK_CONFIG_VAD_RATION = 5,
    AISDK_CONFIG_LOG_LEVEL = 6,
    AISDK_CONFIG_VOICE_ENGINE = 7,
    AISDK_CONFIG_TTS_ENGINE = 8,
    AISDK_CONFIG_LBS_DATA = 9,
    AISDK_CONFIG_ASR_DOMAIN = 10,
    AISDK_CONFIG_CHAT_BOT = 11,
    AISDK_CONFIG_APPKEY_TOKEN = 12,
    AISDK_CONFIG_SYNC_LOG = 14,
    AISDK_CONFIG_GUID = 15,
    AISDK_CONFIG_XUA = 16,
    AISDK_CONFIG_LOG_TIME_FORMAT = 17,
    AISDK_CONFIG_NETWORK_TYPE = 18,
    AISDK_CONFIG_NETWORK_STATUS = 19,
    AISDK_CONFIG_CHANNEL = 20,
    AISDK_CONFIG_RSP_VERSION = 21,
    AISDK_CONFIG_LOG_FILE_SIZE = 22,
    AISDK_CONFIG_SEMANTIC_ENV = 2001,
    AISDK_CONFIG_SPEECH_VOLUME = 4001,
    AISDK_CONFIG_TTS_ENV = 4002,
    AISDK_CONFIG_TTS_ROLE = 4003,
    AISDK_CONFIG_ONLINE_TIMEOUT = 6001,
    AISDK_CONFIG_CLOUD_VAD = 6003,
    AISDK_CONFIG_VOLUME_REPORT = 6004,
    AISDK_CONFIG_LANGUAGE = 6006,
    AISDK_CONFIG_SAVE_SPEECH = 6007,
    AISDK_CONFIG_SILENCE_TIMEOUT = 6008,
    AISDK_CONFIG_VAD_SILENCE_TIME = 6009,
    AISDK_CONFIG_LOCAL_VAD_END = 6010,
    AISDK_CONFIG_AUDIO_PACKET_SIZE = 6011,
    AISDK_CONFIG_VOICE_ENV = 6012,
    AISDK_CONFIG_OFFLINE_TIMEOUT = 7001
};

/* One extra content of aisdkOnlineText2SemanticEx. */
typedef struct AISDKExtContent {
    int type;
    const char *data;
    int len;
} AISDKExtContent;

/* The account as aisdkGetAccount reports it; the texts are the SDK's. */
typedef struct AISDKAccount {
    char *appId;
    char *openId;
    char *refreshToken;
    char *accessToken;
    char *ybId;
    int expireTime;
    int type;
    int isNeedRefresh;
} AISDKAccount;

/* Start-up, configuration and callback. */
int aisdkInit(const char *configDir, const char *appKey, const char *accessToken);
int aisdkFullInit(const char *configDir, const char *guidDir, const char *appKey,
                  const char *accessToken);
int aisdkRelease(void);
void aisdkSetConfig(int key, const char *value);
const char *aisdkGetConfig(int key);
const char *aisdkGetVersion(void);
void aisdkSetXUA(const char *platform, const char *vendor, const char *product,
                 const char *versionName, const char *package, const char *device);
int aisdkSetCallback(AISDKCallback callback);

/* Text and semantic requests. */
int aisdkOnlineText2Semantic(const char *text, int len, void *userData, int userDataLen, int flags);
int aisdkOnlineText2SemanticEx(const char *text, int textLen, const char *semantic, int semLen,
                               AISDKExtContent *contents, int count, void *userData,
                               int userDataLen, int flags);
int aisdkComplexSemantic2Semantic(const char *json, int len, void *userData, int userDataLen,
                                  int flags);
int aisdkReqMusic(const char *text, int len, void *userData, int userDataLen);
int aisdkReqFM(const char *text, int len, int fmKind, void *userData, int userDataLen);
/* Spelling kept: hosts link against it. */
int aisdkReqResouceUrl(const char *json, int len, void *userData, int userDataLen);
int aisdkUploadSemanticGrammar(const char *grammar, void *userData, int userDataLen);
int aisdkCancelText2Semantic(void);
int aisdkCancelSemanticByUserData(void *userData);
int aisdkCancelSemanticByType(int type);

/* Online recognition. */
int aisdkStartOnlineVoice2Text(void *userData, int userDataLen, int flags);
int aisdkInputOnlineVoice2TextAudioData(const char *pcm, int len);
int aisdkStopOnlineVoice2Text(void);
int aisdkCancelOnlineVoice2Text(void);

/* Speech synthesis. */
int aisdkText2Speech(const char *text, int len, void *userData, int userDataLen);
int aisdkText2SpeechEx(int language, const char *text, int len, void *userData, int userDataLen);
int aisdkCancelText2Speech(void);
int aisdkCancelText2SpeechByUserData(void *userData);

/* Offline wake-up; "Wakup" kept as hosts spell it. */
int aisdkInitOfflineWakup(const char *modelPath);
int aisdkStartOfflineWakup(void *userData, int userDataLen, int flags);
int aisdkInputOfflineWakeupAudioData(const char *pcm, int len);
int aisdkCancelOfflineWakeup(void);

/* Account. */
int aisdkSetAccount(int type, const char *appId, const char *openId, const char *refreshToken,
                    const char *accessToken, const char *ybId, long long expireTime,
                    int needRefresh);
int aisdkGetAccount(AISDKAccount *account);
int aisdkGetAccountClientId(char **clientId);
void aisdkClearAccount(void);
int aisdkSetAccountByClientId(const char *clientId, int needRefresh);
int aisdkReportRelation(const char *text, void *userData, int userDataLen);

/* Reports. */
void aisdkReportMediaStarted(const char *mediaId);
void aisdkReportMediaStopped(const char *mediaId, long long playTime);
void aisdkReportMediaFinished(const char *mediaId, long long playTime);
void aisdkReportError(const char *module, const char *version, const char *subModule,
                      const char *name, int level, int code, const char *message,
                      const char *extra);
void aisdkReportClientState(const char *json, void *userData, int userDataLen);

/* Provisioning and device discovery: kept in the table, not carried. */
int aisdkRecvSendApListByJson(void *data, int len);
int aisdkRecvSendApList(void *data, int len);
int aisdkRecvSendConnectState(void);
int aisdkRecvStartHttpServer(void);
int aisdkRecvStopHttpServer(void);
int aisdkRecvStartDeviceDiscovery(void);
int aisdkRecvStopDeviceDiscovery(void);
int aisdkRecvSendDeviceInfo(const char *serialNumber, const char *productId);

#ifdef __cplusplus
}

/* Exported with C++ linkage: its symbol encodes the argument types. */
int aisdkStr2bin(const char *hex, int len, char **out, int *outLen);
#endif

#endif
