// Fetches the push-proxy lists from the configuration server and stores
// them for the heartbeat.
#ifndef PUSH_CONFIG_MANAGER_H
#define PUSH_CONFIG_MANAGER_H

#include <atomic>
#include <string>

#include "core/PushManager.h"
#include "core/ShortConnBase.h"

namespace push {

class ConfigManager : public ShortConnBase {
  public:
    static const char *const TAG;
    static ConfigManager *getInstance();

    void init(IConfigCallback *callback);
    void startGetConfig();

    dax::UniPacket getReq() override;
    void parseResult(std::string &data) override;
    void notifyFindSysNetProblem() override;
    void notifyAllIpNOK() override;

    dax::UniPacket createIpListReqUnipacket(bool needAll);
    // Throws when the reply does not decode; no list is changed then.
    void parseIpListRsp(std::string &data);

  private:
    ConfigManager() {}

    std::atomic<IConfigCallback *> mCallback{nullptr};
};

} // namespace push

#endif
