#include "core/managers_standin.h"

#include <cstdlib>
#include <cstring>

#include "util/LogUtil.h"
#include "util/ku_common.h"

namespace AISDK {

namespace {

const int kNotBuilt = 3;

int refuse(const char *what)
{
    QIF_LOG_WARN << what << " is not available in this build" << std::endl;
    return kNotBuilt;
}

} // namespace

SemanticOnlineManager *SemanticOnlineManager::getInstance()
{
    static SemanticOnlineManager manager;
    return &manager;
}
int SemanticOnlineManager::init()
{
    return 0;
}
int SemanticOnlineManager::sendTextReq(const std::string &, void *, int, int)
{
    return refuse("sendTextReq");
}
int SemanticOnlineManager::sendTextReqEx(const std::string &, const std::string &,
                                         const AISDKExtContent *, int, void *, int, int)
{
    return refuse("sendTextReqEx");
}
int SemanticOnlineManager::sendSemanticReq(const std::string &, void *, int, int)
{
    return refuse("sendSemanticReq");
}
int SemanticOnlineManager::reqMusicSong(const std::string &, void *, int)
{
    return refuse("reqMusicSong");
}
int SemanticOnlineManager::reqFM(const std::string &, int, void *, int)
{
    return refuse("reqFM");
}
int SemanticOnlineManager::reqResourceUrl(const std::string &, void *, int)
{
    return refuse("reqResourceUrl");
}
int SemanticOnlineManager::uploadSemanticGrammar(const char *, void *, int)
{
    return refuse("uploadSemanticGrammar");
}
int SemanticOnlineManager::cancel()
{
    return 0;
}
int SemanticOnlineManager::cancel(void *)
{
    return 0;
}
int SemanticOnlineManager::cancel(int)
{
    return 0;
}

VoiceOnlineManager *VoiceOnlineManager::getInstance()
{
    static VoiceOnlineManager manager;
    return &manager;
}
int VoiceOnlineManager::init()
{
    return 0;
}
int VoiceOnlineManager::start(void *, int, int)
{
    return refuse("online recognition");
}
int VoiceOnlineManager::inputVoiceData(char *, int)
{
    return refuse("online recognition");
}
int VoiceOnlineManager::stop()
{
    return refuse("online recognition");
}
int VoiceOnlineManager::cancel()
{
    return refuse("online recognition");
}

WakeupManager *WakeupManager::getInstance()
{
    static WakeupManager manager;
    return &manager;
}
int WakeupManager::init(const char *)
{
    QIF_LOG_WARN << "load wakeup library failed!" << std::endl;
    return 7003;
}
int WakeupManager::start(void *, int, int)
{
    return refuse("offline wake-up");
}
int WakeupManager::inputVoiceData(char *, int)
{
    return refuse("offline wake-up");
}
int WakeupManager::cancel()
{
    return 0;
}

AIPushManager *AIPushManager::getInstance()
{
    // Never destroyed: the cloud layer holds a reference until its own exit.
    static AIPushManager *manager = new AIPushManager();
    return manager;
}

AIPushManager::AIPushManager()
{
    // A process-wide object: the cloud layer's last reference must not free it.
    setNoDelete(true);
}

int AIPushManager::init()
{
    QIF_LOG_DEBUG << "init()" << std::endl;
    return AILCSDK::setPushMessageCallback(qif::KU_AutoPtr<AILCSDK::IPushMessageCallback>(this));
}

void AIPushManager::onReceivePushMessage(std::string &cmd, std::string &json)
{
    QIF_LOG_DEBUG << "onReceivePushMessage cmd: " << cmd << std::endl;
    onCallback(AISDK_CMD_PUSH_MESSAGE, json);
}

void AIPushManager::setAccountPushCallBack(IAccountPushCallBack *) {}

} // namespace AISDK

const char *const GuidManager::DEFAULT_GUID = "00000000000000000000000000000000";

GuidManager *GuidManager::getInstance()
{
    static GuidManager *manager = new GuidManager();
    return manager;
}
void GuidManager::init(const std::string &package)
{
    std::lock_guard<std::mutex> guard(_mutex);
    m_package = package;
}
std::string GuidManager::loadGuidFromPath(const std::string &path)
{
    std::lock_guard<std::mutex> guard(_mutex);
    m_filePath = path;
    return DEFAULT_GUID;
}
void GuidManager::clearCurrentGUID()
{
    AILCSDK::setGUID(DEFAULT_GUID);
}
bool GuidManager::isGUIDValid()
{
    return AILCSDK::getGUID() != DEFAULT_GUID;
}
void GuidManager::reqGUIDIfNeeded() {}
void GuidManager::reqGUID()
{
    QIF_LOG_WARN << "GUID requests are not available in this build" << std::endl;
}

extern "C" {
float Set_vad_ration(float ratio)
{
    return ratio;
}
int64_t Voice_create(void)
{
    return 0;
}
int Voice_start(int64_t, int)
{
    return 0;
}
int Voice_charInputVoiceData(int64_t, char *, int, char **, int *)
{
    return -1;
}
int Voice_encodeVoiceData(int64_t, char *, int, char **, int *)
{
    return -1;
}
int Voice_cancel(int64_t)
{
    return 0;
}
int Voice_delete(int64_t)
{
    return 0;
}
int64_t QVad_init(int, int, int, float)
{
    return 0;
}
int QVad_addData(int64_t, const void *, int)
{
    return 0;
}
int QVad_reset(int64_t)
{
    return 1;
}
int QVad_release(int64_t)
{
    return 1;
}
int QVad_version(void)
{
    return 20171213;
}
int64_t QSpeex_EncodeInit(void)
{
    return 0;
}
int QSpeex_Encode(int64_t, const char *, int, char **)
{
    return 0;
}
int QSpeex_EncodeRelease(int64_t)
{
    return 0;
}
int64_t QSpeex_DecodeInit(void)
{
    return 0;
}
int QSpeex_Decode(int64_t, const char *, int, char **)
{
    return 0;
}
int QSpeex_DecodeRelease(int64_t)
{
    return 0;
}
}

bool Embed_loadLibrary()
{
    return false;
}
bool Embed_isLibraryLoaded()
{
    return false;
}
long long Embed_create(const char *)
{
    return 0;
}
int Embed_start(long long)
{
    return -1;
}
int Embed_charInputVoiceData(long long, const char *, int, char **, int *)
{
    return -1;
}
int Embed_charInputVoiceDataT(long long, const char *, int, char **, int *, int *)
{
    return -1;
}
int Embed_cancel(long long)
{
    return 0;
}
int Embed_delete(long long)
{
    return 0;
}
