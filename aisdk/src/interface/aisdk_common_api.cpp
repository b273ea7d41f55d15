/*
 * Forms the SDK's exported surface: it checks the host's raw arguments, turns them into C++ values
 * and forwards them to the manager in charge. The work runs as a lambda inside guardedCall, which
 * gets the function's name and, where a result is returned, a fallback value. Argument checks come
 * before that, so a bad call does not reach a manager. aisdkFullInit sets up the configuration
 * before it starts the managers; results that arrive later go to the function installed with
 * aisdkSetCallback. Return conventions differ between functions, so check each one before changing
 * it.
 */
#include "interface/aisdk_common_api.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "account/aisdk_account_manager.h"
#include "core/aisdk_callback_manager.h"
#include "interface/aisdk_guard.h"
#include "interface/aisdk_startup.h"
#include "report/error_report_manager.h"
#include "report/report_manager.h"
#include "semantic/semantic_online_manager.h"
#include "tts/tts_online_manager.h"
#include "util/LogUtil.h"
#include "utils/config_helper.h"
#include "utils/guid_manager.h"
#include "voice/voice_online_manager.h"
#include "wakeup/wakeup_manager.h"

using AISDK::guardedCall;

namespace {

// Returned by the argument checks, before guardedCall is entered.
const int kBadArgument = 9;
// The fallback result for calls that reach a manager; a few functions use their own value instead,
// such as 0, 2 or -1.
const int kRefused = 3;

// A failing start-up step: reported to the cloud, its code returned.
int failStep(const char *step, int code)
{
    // The step's code travels only inside the text, since the numeric arguments are fixed at 3.
    // Step names end in a colon for this reason: "initTTS:" with code 5 is reported as
    // "initTTS:5".
    AISDK::ErrorReportManager::getInstance()->reportError("common", "aisdkInit", 3, 3,
                                                          std::string(step) + std::to_string(code));
    return code;
}

std::string textOf(const char *s)
{
    // Building a std::string from a null pointer is undefined, so optional host texts pass through
    // here and a null becomes an empty text.
    return s == nullptr ? std::string() : std::string(s);
}

} // namespace

extern "C" {

int aisdkFullInit(const char *configDir, const char *guidDir, const char *appKey,
                  const char *accessToken)
{
    // guidDir is left out of the check on purpose: it may be null, and aisdkInit passes it that
    // way.
    if (configDir == nullptr || appKey == nullptr || accessToken == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkFullInit", kRefused, [&] {
        ConfigHelper::getInstance()->init(configDir, guidDir, appKey, accessToken);
        QIF_LOG_INFO << "aisdkInit ConfigHelper init folderPath: " << configDir << std::endl;
        const AISDK::CoreManagers managers = AISDK::CoreManagers::get();
        QIF_LOG_INFO << "aisdkInit initSemantic" << std::endl;
        // A nonzero code ends the start-up at once. Steps already done are not rolled back: when
        // initVoice fails, semantic, push and TTS have been through their init.
        if (int n = managers.initSemantic()) {
            return failStep("initSemantic:", n);
        }
        QIF_LOG_INFO << "aisdkInit initPush" << std::endl;
        // Push is optional: a failure is only logged and the start-up goes on, so the host can get
        // 0 without pushed messages working.
        if (int n = managers.initPush()) {
            QIF_LOG_ERROR << "aisdkInit initPush: " << n << std::endl;
        }
        QIF_LOG_INFO << "aisdkInit initTTS" << std::endl;
        if (int n = managers.initTTS()) {
            return failStep("initTTS:", n);
        }
        QIF_LOG_INFO << "aisdkInit initVoice" << std::endl;
        if (int n = managers.initVoice()) {
            return failStep("initVoice:", n);
        }
        QIF_LOG_INFO << "aisdkInit initReport" << std::endl;
        // Reached only when semantic, TTS and voice have all started; it gives no code that could
        // fail the start-up.
        managers.initReport();
        return 0;
    });
}

int aisdkInit(const char *configDir, const char *appKey, const char *accessToken)
{
    return aisdkFullInit(configDir, nullptr, appKey, accessToken);
}

int aisdkRelease(void)
{
    guardedCall("aisdkRelease", [] {
        QIF_LOG_INFO << "aisdkRelease" << std::endl;
        // Only these four managers are cleared; the host's callback and the account are not
        // addressed here. The function returns 0 whatever happens in this block.
        const AISDK::CoreManagers managers = AISDK::CoreManagers::get();
        managers.semantic->clear();
        managers.tts->clear();
        managers.voice->clear();
        managers.wakeup->clear();
    });
    return 0;
}

void aisdkSetConfig(int key, const char *value)
{
    // Null is ignored without a trace for the host, as there is no return value; an empty text is
    // passed on as a value.
    if (value == nullptr) {
        return;
    }
    guardedCall("aisdkSetConfig", [&] {
        ConfigHelper *config = ConfigHelper::getInstance();
        // Read before the new value is stored, so that the comparison below is against the old
        // one.
        const std::string current = config->value(key);
        // For this key only the number is logged, because the value is a credential that must not
        // end up in the log.
        if (key == AISDK_CONFIG_APPKEY_TOKEN) {
            QIF_LOG_DEBUG << "aisdkSetConfig - " << key << std::endl;
        } else {
            QIF_LOG_DEBUG << "aisdkSetConfig - " << key << " : " << value
                          << ", current : " << current << std::endl;
        }
        // Setting the same value again stops here, so managers hear of real changes only.
        if (current == value) {
            return;
        }
        // A value the configuration does not accept is not announced to a manager either.
        if (config->set(key, value) != 0) {
            return;
        }
        const AISDK::CoreManagers managers = AISDK::CoreManagers::get();
        AISDK::BaseAIManager *owner = nullptr;
        // The thousands of the key choose the manager, tested from the top down, so the order of
        // the branches matters. Key 6500 fails the tests for 8000 and 7000 and goes to voice; 4000
        // to 5999 go to TTS and 2000 to 3999 to semantic. Keys below 2000 or from 8000 on are
        // stored, but no manager is told. Without the first branch, 8000 and above would land at
        // wake-up.
        if (key >= 8000) {
            owner = nullptr;
        } else if (key >= 7000) {
            owner = managers.wakeup;
        } else if (key >= 6000) {
            owner = managers.voice;
        } else if (key >= 4000) {
            owner = managers.tts;
        } else if (key >= 2000) {
            owner = managers.semantic;
        }
        if (owner != nullptr) {
            // Called after the configuration has taken the value, so a handler that reads it back
            // there finds the new one.
            owner->onConfigChanged(key, value);
        }
    });
}

const char *aisdkGetConfig(int key)
{
    // The result may be a constant of ConfigHelper, so the host must not free it.
    return guardedCall("aisdkGetConfig", ConfigHelper::EMPTY_VALUE,
                       [&] { return ConfigHelper::getInstance()->get(key); });
}

const char *aisdkGetVersion(void)
{
    return AISDK::kSdkVersion;
}

void aisdkSetXUA(const char *platform, const char *vendor, const char *product,
                 const char *versionName, const char *package, const char *device)
{
    guardedCall("aisdkSetXUA", [&] {
        QIF_LOG_INFO << "aisdkSetXUA" << std::endl;
        // Null fields become empty texts, so the host may leave out what it does not know.
        ConfigHelper::getInstance()->constructXua(textOf(platform), textOf(vendor), textOf(product),
                                                  textOf(versionName), textOf(package),
                                                  textOf(device));
        // init has to come first: reqGUIDIfNeeded takes no arguments, so the package name can
        // reach the GUID manager only through this call.
        GuidManager::getInstance()->init(textOf(package));
        GuidManager::getInstance()->reqGUIDIfNeeded();
    });
}

int aisdkSetCallback(AISDKCallback callback)
{
    // Success and failure are reversed compared with the other calls: a nonzero thread identifier
    // means success and 0 means failure, hence the fallback of 0.
    return guardedCall("aisdkSetCallback", 0, [&] {
        QIF_LOG_INFO << "aisdkSetCallback " << std::endl;
        // A null callback is accepted: the callback threads then take events off the queue and
        // drop them.
        return AICallbackManager::getInstance()->init(callback);
    });
}

int aisdkOnlineText2Semantic(const char *text, int len, void *userData, int userDataLen, int flags)
{
    // The length must be checked before the copy: a negative int such as -1 would turn into a huge
    // size when the std::string is built.
    if (text == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkOnlineText2Semantic", kRefused, [&] {
        // The text is copied by length, so it needs no terminating zero and the host may reuse its
        // buffer after the call.
        return AISDK::SemanticOnlineManager::getInstance()->sendTextReq(
            std::string(text, len), userData, userDataLen, flags);
    });
}

int aisdkOnlineText2SemanticEx(const char *text, int textLen, const char *semantic, int semLen,
                               AISDKExtContent *contents, int count, void *userData,
                               int userDataLen, int flags)
{
    // Looser than the plain text call: any of the three parts may be missing, as long as its
    // length or count is 0. Null with length 0 passes, while null with length 5 or a negative
    // length gives 9.
    if (textLen < 0 || semLen < 0 || count < 0 || (text == nullptr && textLen > 0) ||
        (semantic == nullptr && semLen > 0) || (contents == nullptr && count > 0)) {
        return kBadArgument;
    }
    return guardedCall("aisdkOnlineText2SemanticEx", kRefused, [&] {
        // A pointer that is null here had length 0 and becomes an empty text. The contents array
        // is handed on as the host's own pointer, without a copy at this level.
        return AISDK::SemanticOnlineManager::getInstance()->sendTextReqEx(
            text ? std::string(text, textLen) : std::string(),
            semantic ? std::string(semantic, semLen) : std::string(), contents, count, userData,
            userDataLen, flags);
    });
}

int aisdkComplexSemantic2Semantic(const char *json, int len, void *userData, int userDataLen,
                                  int flags)
{
    if (json == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkComplexSemantic2Semantic", kRefused, [&] {
        return AISDK::SemanticOnlineManager::getInstance()->sendSemanticReq(
            std::string(json, len), userData, userDataLen, flags);
    });
}

int aisdkReqMusic(const char *text, int len, void *userData, int userDataLen)
{
    if (text == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkReqMusic", kRefused, [&] {
        return AISDK::SemanticOnlineManager::getInstance()->reqMusicSong(std::string(text, len),
                                                                         userData, userDataLen);
    });
}

int aisdkReqFM(const char *text, int len, int fmKind, void *userData, int userDataLen)
{
    if (text == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkReqFM", kRefused, [&] {
        // fmKind is passed on unchecked; judging its range is up to the semantic manager.
        return AISDK::SemanticOnlineManager::getInstance()->reqFM(std::string(text, len), fmKind,
                                                                  userData, userDataLen);
    });
}

int aisdkReqResouceUrl(const char *json, int len, void *userData, int userDataLen)
{
    if (json == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkReqResouceUrl", kRefused, [&] {
        return AISDK::SemanticOnlineManager::getInstance()->reqResourceUrl(std::string(json, len),
                                                                           userData, userDataLen);
    });
}

int aisdkUploadSemanticGrammar(const char *grammar, void *userData, int userDataLen)
{
    // There is no length argument, so the grammar must end in a zero byte; an empty one passes
    // this check.
    if (grammar == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkUploadSemanticGrammar", kRefused, [&] {
        return AISDK::SemanticOnlineManager::getInstance()->uploadSemanticGrammar(grammar, userData,
                                                                                  userDataLen);
    });
}

int aisdkCancelText2Semantic(void)
{
    return guardedCall("aisdkCancelText2Semantic", kRefused,
                       [] { return AISDK::SemanticOnlineManager::getInstance()->cancel(); });
}

int aisdkCancelSemanticByUserData(void *userData)
{
    return guardedCall("aisdkCancelSemanticByUserData", kRefused, [&] {
        // The argument's type selects what is cancelled: a pointer matches requests by user data,
        // while the int in aisdkCancelSemanticByType matches by request type. Keep the parameter
        // types when changing either call.
        return AISDK::SemanticOnlineManager::getInstance()->cancel(userData);
    });
}

int aisdkCancelSemanticByType(int type)
{
    return guardedCall("aisdkCancelSemanticByType", kRefused,
                       [&] { return AISDK::SemanticOnlineManager::getInstance()->cancel(type); });
}

int aisdkStartOnlineVoice2Text(void *userData, int userDataLen, int flags)
{
    return guardedCall("aisdkStartOnlineVoice2Text", kRefused, [&] {
        return AISDK::VoiceOnlineManager::getInstance()->start(userData, userDataLen, flags);
    });
}

int aisdkInputOnlineVoice2TextAudioData(const char *pcm, int len)
{
    if (pcm == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkInputOnlineVoice2TextAudioData", kRefused, [&] {
        // The manager's parameter is not const, though the host was promised a read-only buffer.
        // The cast holds only as long as the manager does not write to the audio, which is passed
        // without a copy here.
        return AISDK::VoiceOnlineManager::getInstance()->inputVoiceData(const_cast<char *>(pcm),
                                                                        len);
    });
}

int aisdkStopOnlineVoice2Text(void)
{
    return guardedCall("aisdkStopOnlineVoice2Text", kRefused,
                       [] { return AISDK::VoiceOnlineManager::getInstance()->stop(); });
}

int aisdkCancelOnlineVoice2Text(void)
{
    return guardedCall("aisdkCancelOnlineVoice2Text", kRefused,
                       [] { return AISDK::VoiceOnlineManager::getInstance()->cancel(); });
}

int aisdkText2SpeechEx(int language, const char *text, int len, void *userData, int userDataLen)
{
    if (text == nullptr || len <= 0) {
        return kBadArgument;
    }
    // aisdkText2Speech also ends up here, so both entry points run under this one name.
    return guardedCall("aisdkText2Speech", kRefused, [&] {
        return AISDK::TTSOnlineManager::getInstance()->reqTTS(std::string(text, len), userData,
                                                              userDataLen, language);
    });
}

int aisdkText2Speech(const char *text, int len, void *userData, int userDataLen)
{
    // Language 0 is the default for hosts that do not choose one.
    return aisdkText2SpeechEx(0, text, len, userData, userDataLen);
}

int aisdkCancelText2Speech(void)
{
    return guardedCall("aisdkCancelText2Speech", kRefused,
                       [] { return AISDK::TTSOnlineManager::getInstance()->cancel(); });
}

int aisdkCancelText2SpeechByUserData(void *userData)
{
    return guardedCall("aisdkCancelText2SpeechByUserData", kRefused,
                       [&] { return AISDK::TTSOnlineManager::getInstance()->cancel(userData); });
}

int aisdkInitOfflineWakup(const char *modelPath)
{
    if (modelPath == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkInitOfflineWakup", kRefused,
                       [&] { return AISDK::WakeupManager::getInstance()->init(modelPath); });
}

int aisdkStartOfflineWakup(void *userData, int userDataLen, int flags)
{
    return guardedCall("aisdkStartOfflineWakup", kRefused, [&] {
        return AISDK::WakeupManager::getInstance()->start(userData, userDataLen, flags);
    });
}

int aisdkInputOfflineWakeupAudioData(const char *pcm, int len)
{
    // Empty audio blocks are refused with 9 rather than ignored, so a host should skip them
    // itself.
    if (pcm == nullptr || len <= 0) {
        return kBadArgument;
    }
    return guardedCall("aisdkInputOfflineWakeupAudioData", kRefused, [&] {
        return AISDK::WakeupManager::getInstance()->inputVoiceData(const_cast<char *>(pcm), len);
    });
}

int aisdkCancelOfflineWakeup(void)
{
    return guardedCall("aisdkCancelOfflineWakeup", kRefused,
                       [] { return AISDK::WakeupManager::getInstance()->cancel(); });
}

int aisdkSetAccount(int type, const char *appId, const char *openId, const char *refreshToken,
                    const char *accessToken, const char *ybId, long long expireTime,
                    int needRefresh)
{
    // Every text must be present, but it may be empty: a host without, say, a ybId passes "" and
    // not null.
    if (appId == nullptr || openId == nullptr || refreshToken == nullptr ||
        accessToken == nullptr || ybId == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkSetAccount", kRefused, [&] {
        // expireTime is 64 bits wide only up to AccountCenter, which clamps it: 3000000000 is kept
        // as 2147483647.
        return AISDK::AccountCenter::getInstance()->setAccount(
            type, appId, openId, refreshToken, accessToken, ybId, expireTime, needRefresh);
    });
}

int aisdkGetAccount(AISDKAccount *account)
{
    if (account == nullptr) {
        return kBadArgument;
    }
    // The fallback is 2 here, not 3. The record's texts remain the account manager's property and
    // are replaced by the next call, so the host should copy what it wants to keep.
    return guardedCall("aisdkGetAccount", 2,
                       [&] { return AISDK::AccountCenter::getInstance()->getAccount(account); });
}

int aisdkGetAccountClientId(char **clientId)
{
    // This function reports each of its failures as -1, bad arguments included, and leaves
    // *clientId unchanged then. The host may use the pointer only after a result of 0.
    if (clientId == nullptr) {
        return -1;
    }
    return guardedCall("aisdkGetAccountClientId", -1, [&] {
        const std::string id = AISDK::AccountCenter::getInstance()->getClientId();
        if (id.empty()) {
            return -1;
        }
        // Allocated with malloc because ownership passes to the host, which releases it with free.
        // The extra byte holds the terminating zero, which the memcpy below brings along: an id of
        // 10 characters takes 11 bytes.
        char *buffer = static_cast<char *>(malloc(id.size() + 1));
        if (buffer == nullptr) {
            return -1;
        }
        memcpy(buffer, id.c_str(), id.size() + 1);
        *clientId = buffer;
        return 0;
    });
}

void aisdkClearAccount(void)
{
    guardedCall("aisdkClearAccount", [] { AISDK::AccountCenter::getInstance()->clearAccount(); });
}

int aisdkSetAccountByClientId(const char *clientId, int needRefresh)
{
    if (clientId == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkSetAccountByClientId", kRefused, [&] {
        return AISDK::AccountCenter::getInstance()->setAccountByString(clientId, needRefresh);
    });
}

int aisdkReportRelation(const char *text, void *userData, int userDataLen)
{
    if (text == nullptr) {
        return kBadArgument;
    }
    return guardedCall("aisdkReportRelation", kRefused, [&] {
        return AISDK::AccountCenter::getInstance()->reportRelation(text, userData, userDataLen);
    });
}

void aisdkReportMediaStarted(const char *mediaId)
{
    // With no return value, a missing id simply drops the report; the same holds for the stopped
    // and finished reports.
    if (mediaId == nullptr) {
        return;
    }
    guardedCall("aisdkReportMediaStarted",
                [&] { AISDK::ReportManager::getInstance()->statMediaStarted(mediaId); });
}

void aisdkReportMediaStopped(const char *mediaId, long long playTime)
{
    if (mediaId == nullptr) {
        return;
    }
    guardedCall("aisdkReportMediaStopped",
                [&] { AISDK::ReportManager::getInstance()->statMediaStopped(mediaId, playTime); });
}

void aisdkReportMediaFinished(const char *mediaId, long long playTime)
{
    if (mediaId == nullptr) {
        return;
    }
    guardedCall("aisdkReportMediaFinished",
                [&] { AISDK::ReportManager::getInstance()->statMediaFinished(mediaId, playTime); });
}

void aisdkReportError(const char *module, const char *version, const char *subModule,
                      const char *name, int level, int code, const char *message, const char *extra)
{
    // Only the module name is required, and levels run from 1 to 5: a report with level 0 or 6 is
    // dropped silently. The other texts may be null and are sent as empty ones.
    if (module == nullptr || level < 1 || level > 5) {
        return;
    }
    guardedCall("aisdkReportError", [&] {
        AISDK::ErrorReportManager::getInstance()->reportError(
            module, textOf(version), textOf(subModule), textOf(name), level, code, textOf(message),
            textOf(extra));
    });
}

void aisdkReportClientState(const char *json, void *userData, int userDataLen)
{
    if (json == nullptr) {
        return;
    }
    guardedCall("aisdkReportClientState", [&] {
        AISDK::ReportManager::getInstance()->reportClientState(json, userData, userDataLen);
    });
}

} // extern "C"

int aisdkStr2bin(const char *hex, int len, char **out, int *outLen)
{
    // Bad arguments give 2 here, the same value as the fallback, so the host cannot tell the two
    // cases apart.
    if (hex == nullptr || len <= 0 || out == nullptr || outLen == nullptr) {
        return 2;
    }
    return guardedCall("aisdkStr2bin", 2, [&] {
        // The input is copied by len, so the text needs no terminating zero.
        return AISDK::TTSOnlineManager::getInstance()->str2bin(std::string(hex, len), out, outLen);
    });
}
