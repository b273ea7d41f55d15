/*
 * Builds the request for the server's IP lists and turns the reply into stored push-proxy lists. A
 * fetch starts in startGetConfig, which hands over to the request logic inherited from
 * ShortConnBase; the overridden methods supply the packet, take the reply and pass on network
 * failures. Accepted lists go to UserInfo, and the outcome goes to the callback given to init,
 * which should therefore be set before a fetch starts. The callback pointer is the only state this
 * class adds.
 */
#include "core/ConfigManager.h"

#include <vector>

#include "core/PushConfig.h"
#include "core/PushRecords.h"
#include "core/UserInfo.h"
#include "util/LogUtil.h"

namespace push {

const char *const ConfigManager::TAG = "[ConfigManager]";

namespace {
const int kNetTypeWifi = 1;

// Drops entries that are not a plain host:port the deployment accepts.
std::vector<std::string> acceptableProxies(const std::vector<std::string> &list)
{
    // The order of the accepted servers is kept, and one refused entry does not discard the rest
    // of its list.
    std::vector<std::string> kept;
    for (const std::string &server : list) {
        if (UserInfo::isAcceptableProxy(server)) {
            kept.push_back(server);
        } else {
            QIF_LOG_ERROR << ConfigManager::TAG << "parseIpListRsp() proxy refused: " << server
                          << std::endl;
        }
    }
    return kept;
}
} // namespace

ConfigManager *ConfigManager::getInstance()
{
    static ConfigManager instance;
    return &instance;
}

void ConfigManager::init(IConfigCallback *callback)
{
    // Only the pointer is stored and it is never deleted here, so the callback object must outlive
    // its use or be replaced by another init call.
    mCallback = callback;
}

void ConfigManager::startGetConfig()
{
    QIF_LOG_DEBUG << TAG << "startGetConfig enter" << std::endl;
    startDoReq();
}

dax::UniPacket ConfigManager::getReq()
{
    QIF_LOG_DEBUG << TAG << "ConfigManager::getReq() iplist needAllip=" << 1 << std::endl;
    return createIpListReqUnipacket(true);
}

dax::UniPacket ConfigManager::createIpListReqUnipacket(bool needAll)
{
    const std::string guid = PushConfig::getInstance()->guid();
    QIF_LOG_DEBUG << TAG << "ConfigManager::createIpListReqUnipacket 1" << std::endl;
    QIF_LOG_DEBUG << TAG << "ConfigManager::createIpListReqUnipacket 1.1 guid: " << guid
                  << std::endl;
    Vexo::IPListReq req;
    // The guid goes in as the bytes of its text, unlike in HeartBeatManager::getBigPushReq, which
    // converts it with str2bin first.
    req.vGuid.assign(guid.begin(), guid.end());
    req.vIPType = {Vexo::EIPTYPE_1, Vexo::EIPTYPE_2};
    req.reserved2 = 0;
    req.reserved3 = 1;
    req.bNeedAllIp = needAll ? 1 : 0;
    QIF_LOG_DEBUG << TAG << "ConfigManager::createIpListReqUnipacket 2" << std::endl;
    dax::UniPacket packet;
    packet.setVersion(3);
    packet.setServantName("vexologin");
    packet.setFuncName("getIpList");
    packet.put("stIPListReq", req);
    QIF_LOG_DEBUG << TAG << "ConfigManager::createIpListReqUnipacket 3" << std::endl;
    return packet;
}

void ConfigManager::parseResult(std::string &data)
{
    QIF_LOG_DEBUG << TAG << "ConfigManager::parseResult() recvData length=" << data.size()
                  << std::endl;
    parseIpListRsp(data);
}

void ConfigManager::parseIpListRsp(std::string &data)
{
    dax::UniPacket packet;
    // Decoding and extraction come before any save, so a reply that throws here leaves the stored
    // lists as they were and does not reach onConfigComplete.
    packet.decode(data.data(), data.size());
    Vexo::IPListRsp rsp;
    packet.get("stIPListRsp", rsp);
    if (!rsp.sClientIp.empty()) {
        QIF_LOG_DEBUG << TAG << "parseIpListRsp() clientIp: " << rsp.sClientIp << std::endl;
    }
    QIF_LOG_DEBUG << TAG << "parseIpListRsp() ipList size: " << rsp.vJoinIPInfo.size() << std::endl;
    UserInfo *info = UserInfo::getInstance();
    for (const Vexo::JoinIPInfo &entry : rsp.vJoinIPInfo) {
        QIF_LOG_DEBUG << TAG << "parseIpListRsp() ipInfo eIPType: " << entry.eIPType
                      << ", eApnType: " << entry.eApnType << ", eNetType: " << entry.eNetType
                      << ", ipList: " << entry.vIpList.size() << std::endl;
        // The request asks for both address types, but only EIPTYPE_2 entries are stored.
        if (entry.eIPType != Vexo::EIPTYPE_2) {
            continue;
        }
        const bool wifi = entry.eNetType == kNetTypeWifi;
        // Mobile lists are filed by access point type, so only 1 to 8 pass: 0 or 9 is skipped.
        // Wifi entries ignore that field.
        if (!wifi && (entry.eApnType < 1 || entry.eApnType > 8)) {
            continue;
        }
        std::vector<std::string> list = acceptableProxies(entry.vIpList);
        // An entry with no acceptable server is skipped, so it cannot replace a usable stored list
        // with an empty one.
        if (list.empty()) {
            continue;
        }
        if (wifi) {
            info->savePushproxyWifiInfo("", std::move(list));
        } else {
            info->savePushproxyMobileInfo(entry.eApnType, std::move(list));
        }
    }
    // The atomic is read once, so the null check and the call use the same pointer even if init
    // runs in between. Completion is reported even when no entry was stored.
    IConfigCallback *callback = mCallback;
    if (callback) {
        callback->onConfigComplete();
    } else {
        QIF_LOG_ERROR << TAG << "Callback is NULL! " << std::endl;
    }
}

void ConfigManager::notifyFindSysNetProblem()
{
    QIF_LOG_DEBUG << TAG << "configMgr getiplist network is unavailable...." << std::endl;
    IConfigCallback *callback = mCallback;
    if (callback) {
        callback->onFindSysNetProblem();
    }
}

void ConfigManager::notifyAllIpNOK()
{
    QIF_LOG_DEBUG << TAG << "configMgr getiplist all ip is not ok...." << std::endl;
    IConfigCallback *callback = mCallback;
    if (callback) {
        callback->onCanntConnectAnySvr();
    }
}

} // namespace push
