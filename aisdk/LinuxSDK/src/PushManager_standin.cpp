/*
 * Supplies a push channel that never connects: the connection check is false and a request gets
 * -1, while the observer is stored and not called from here.
 */
#include "PushManager_standin.h"

namespace push {

PushManager *PushManager::getInstance()
{
    // Built on the first call and shared by later ones.
    static PushManager instance;
    return &instance;
}

void PushManager::init() {}
void PushManager::setObserver(PushDataObserver *observer)
{
    _observer = observer;
}
bool PushManager::isLongConnAvailable()
{
    return false;
}
int PushManager::asyncSendDaxReq(unsigned int, std::map<std::string, std::string> &, std::string &)
{
    return -1;
}
void PushManager::setNetworkType(int) {}
void PushManager::setReqTimeout(int) {}
int PushManager::setXua(const std::string &)
{
    return 0;
}
void PushManager::setEnvType(int) {}
int PushManager::setGuid(const std::string &)
{
    return 0;
}

} // namespace push
