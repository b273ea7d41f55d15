/*
 * Answers wake-up requests with no engine behind them: starting and feeding audio log a warning
 * and return 3, while cancelling returns 0 because nothing is running. The Embed functions ignore
 * their arguments and report no library and no handle.
 */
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
    // The output pointers are left untouched, so a caller must check for -1 before reading them.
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
