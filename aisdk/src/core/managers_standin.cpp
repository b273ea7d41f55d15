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

} // namespace AISDK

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
