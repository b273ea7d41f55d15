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

} // namespace AISDK
