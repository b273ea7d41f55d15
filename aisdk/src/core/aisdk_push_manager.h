// The receiver of pushed messages: every message the cloud layer receives goes
// to the host unchanged as command 1.
#ifndef AISDK_CORE_AISDK_PUSH_MANAGER_H
#define AISDK_CORE_AISDK_PUSH_MANAGER_H

#include <atomic>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"

namespace AISDK {

class IAccountPushCallBack;

class AIPushManager : public BaseAIManager, public AILCSDK::IPushMessageCallback {
  public:
    static AIPushManager *getInstance();

    // Registers with the cloud layer for pushed messages; returns 0.
    int init();
    void onReceivePushMessage(std::string &cmd, std::string &json) override;
    // Kept for the account manager; pushed messages all go to the host.
    void setAccountPushCallBack(IAccountPushCallBack *callback);

  private:
    AIPushManager();
    ~AIPushManager() override {}

    const std::string m_name;
    std::atomic<IAccountPushCallBack *> m_accountPushCallBack;
};

} // namespace AISDK

#endif
