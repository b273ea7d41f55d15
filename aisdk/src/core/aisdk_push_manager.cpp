#include "core/aisdk_push_manager.h"

#include "interface/aisdk_common_api.h"
#include "util/LogUtil.h"

namespace AISDK {

AIPushManager *AIPushManager::getInstance()
{
    // Never destroyed: the cloud layer holds a reference until its own exit.
    static AIPushManager *manager = new AIPushManager();
    return manager;
}

AIPushManager::AIPushManager() : m_name("[AIPushManager]"), m_accountPushCallBack(nullptr)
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
    QIF_LOG_DEBUG << "onReceivePushMessage cmd: " << cmd << ", jsonData size: " << json.size()
                  << std::endl;
    onCallback(AISDK_CMD_PUSH_MESSAGE, json, nullptr, 0);
}

void AIPushManager::setAccountPushCallBack(IAccountPushCallBack *callback)
{
    m_accountPushCallBack = callback;
}

} // namespace AISDK
