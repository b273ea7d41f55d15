/*
 * Obtains a device token from the registration service and gives it back, using the request flow
 * inherited from ShortConnBase. A register or release call records its kind in mAction and then
 * calls startDoReq, which comes back through getReq for the packet and, once an answer arrives,
 * through parseResult. mAction must therefore be set before startDoReq, and it is read again when
 * the answer comes. The token is shared between the calling thread and the one delivering the
 * answer, so _tokenMutex guards each access to it.
 */
#include "core/RegisterManager.h"

#include "core/PushConfig.h"
#include "core/PushRecords.h"
#include "util/LogUtil.h"

namespace push {

const char *const RegisterManager::TAG = "[RegisterManager]";

namespace {
const int kActionRegister = 0;
const int kActionUnregister = 1;
} // namespace

RegisterManager *RegisterManager::getInstance()
{
    // Built on the first call; C++ guarantees that concurrent first calls construct it once.
    static RegisterManager instance;
    return &instance;
}

bool RegisterManager::hasToken()
{
    std::lock_guard<std::mutex> guard(_tokenMutex);
    return !mTokenId.empty();
}

void RegisterManager::doRegister()
{
    QIF_LOG_DEBUG << TAG << "doRegister enter" << std::endl;
    mAction = kActionRegister;
    startDoReq();
}

int RegisterManager::doUnRegister()
{
    // The token is a credential: only whether one is held is logged.
    const bool held = hasToken();
    QIF_LOG_DEBUG << TAG << "doUnRegister enter mTokenId: " << (held ? "held" : "none")
                  << std::endl;
    // With no token there is nothing to release, so no request goes out and mAction keeps its
    // value. The result is 0 on both paths and does not tell whether a request was started.
    if (!held) {
        return 0;
    }
    mAction = kActionUnregister;
    startDoReq();
    return 0;
}

dax::UniPacket RegisterManager::getReq()
{
    QIF_LOG_DEBUG << TAG << "RegisterManager::getReq() enter action: " << mAction << std::endl;
    // Any action other than 0 selects the release packet. parseResult makes the same test, so
    // request and answer stay paired.
    return mAction != kActionRegister ? createUnRegReqUnipacket() : createRegReqUnipacket();
}

// Works for any request type with vGuid, sXua and sPackageName. Other fields, such as the release
// request's sToken, must be set before the call because put takes the record here.
template <typename Req> dax::UniPacket RegisterManager::tokenPacket(Req &req, const char *function)
{
    PushConfig *config = PushConfig::getInstance();
    const std::string guid = config->guid();
    req.vGuid.assign(guid.begin(), guid.end());
    req.sXua = config->xua();
    req.sPackageName = config->packageName();
    dax::UniPacket packet;
    packet.setVersion(3);
    packet.setServantName("pushregister");
    packet.setFuncName(function);
    packet.put("stReq", req);
    return packet;
}

dax::UniPacket RegisterManager::createRegReqUnipacket()
{
    QIF_LOG_DEBUG << TAG << "RegisterManager::createRegReqUnipacket 1" << std::endl;
    Vexo::RegisteTokenReq req;
    QIF_LOG_DEBUG << TAG << "RegisterManager::createRegReqUnipacket 2" << std::endl;
    dax::UniPacket packet = tokenPacket(req, "getToken");
    QIF_LOG_DEBUG << TAG << "RegisterManager::createRegReqUnipacket 3" << std::endl;
    return packet;
}

dax::UniPacket RegisterManager::createUnRegReqUnipacket()
{
    QIF_LOG_DEBUG << TAG << "RegisterManager::createUnRegReqUnipacket 1" << std::endl;
    Vexo::UnregisteTokenReq req;
    {
        // The lock covers only the copy and is released before the packet is built.
        std::lock_guard<std::mutex> guard(_tokenMutex);
        req.sToken = mTokenId;
    }
    QIF_LOG_DEBUG << TAG << "RegisterManager::createUnRegReqUnipacket 2" << std::endl;
    dax::UniPacket packet = tokenPacket(req, "disableToken");
    QIF_LOG_DEBUG << TAG << "RegisterManager::createUnRegReqUnipacket 3" << std::endl;
    return packet;
}

void RegisterManager::parseResult(std::string &data)
{
    QIF_LOG_DEBUG << TAG << "RegisterManager::parseResult() recvData length=" << data.size()
                  << std::endl;
    if (mAction != kActionRegister) {
        parseUnRegRsp(data);
    } else {
        parseRegRsp(data);
    }
}

void RegisterManager::parseRegRsp(std::string &data)
{
    dax::UniPacket packet;
    packet.decode(data.data(), data.size());
    Vexo::RegisteTokenRsp rsp;
    packet.get("stRsp", rsp);
    {
        std::lock_guard<std::mutex> guard(_tokenMutex);
        // An answer with an empty sToken replaces a held token too, after which hasToken returns
        // false. iRet is only logged.
        mTokenId = rsp.sToken;
    }
    QIF_LOG_DEBUG << TAG << "RegisterManager::parseRegRsp iRet: " << rsp.iRet
                  << ", sToken: " << (rsp.sToken.empty() ? "none" : "received") << std::endl;
}

void RegisterManager::parseUnRegRsp(std::string &data)
{
    dax::UniPacket packet;
    packet.decode(data.data(), data.size());
    Vexo::UnregisteTokenRsp rsp;
    packet.get("stRsp", rsp);
    {
        std::lock_guard<std::mutex> guard(_tokenMutex);
        // Reached only when an answer arrives; a failed release request leaves the token held, so
        // a later doUnRegister can try again.
        mTokenId.clear();
    }
    QIF_LOG_DEBUG << TAG << "RegisterManager::parseUnRegRsp iRet: " << rsp.iRet << std::endl;
}

void RegisterManager::notifyFindSysNetProblem()
{
    QIF_LOG_ERROR << TAG << "token request failed: network problem" << std::endl;
}

void RegisterManager::notifyAllIpNOK()
{
    QIF_LOG_ERROR << TAG << "token request failed: no server answered" << std::endl;
}

} // namespace push
