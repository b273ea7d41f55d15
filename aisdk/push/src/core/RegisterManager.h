// Asks the push registration service for a device token after every list
// fetch and releases it when the channel restarts.
#ifndef PUSH_REGISTER_MANAGER_H
#define PUSH_REGISTER_MANAGER_H

#include <atomic>
#include <mutex>
#include <string>

#include "core/ShortConnBase.h"

namespace push {

class RegisterManager : public ShortConnBase {
  public:
    static const char *const TAG;
    static RegisterManager *getInstance();

    void doRegister();
    int doUnRegister();

    dax::UniPacket getReq() override;
    void parseResult(std::string &data) override;
    void notifyFindSysNetProblem() override;
    void notifyAllIpNOK() override;

    dax::UniPacket createRegReqUnipacket();
    dax::UniPacket createUnRegReqUnipacket();
    void parseRegRsp(std::string &data);
    void parseUnRegRsp(std::string &data);

    bool hasToken();

  private:
    RegisterManager() {}
    template <typename Req> dax::UniPacket tokenPacket(Req &req, const char *function);

    std::atomic<int> mAction{-1}; // 0 token request under way, 1 release
    std::mutex _tokenMutex;       // guards mTokenId
    std::string mTokenId;
};

} // namespace push

#endif
