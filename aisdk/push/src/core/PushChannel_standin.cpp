/*
 * Keeps the order of calls to the configuration, registration and heartbeat singletons in a
 * journal, while the building and sending of requests is real. The journal is shared by threads
 * and touched only under journalMutex. getBigPushReq fills a record from PushConfig, serializes
 * and frames it, and doSendMsg2Svr then passes the frame to the long connection.
 */
#include "core/PushChannel_standin.h"

#include <exception>

#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "native/LongConnMgr.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_common.h"

namespace push {

namespace {
std::mutex journalMutex;
std::vector<std::string> journal; // guarded by journalMutex

void note(const std::string &call)
{
    std::lock_guard<std::mutex> guard(journalMutex);
    journal.push_back(call);
}
} // namespace

std::vector<std::string> takeStandinCalls()
{
    std::lock_guard<std::mutex> guard(journalMutex);
    std::vector<std::string> calls;
    // The swap empties the journal under the same lock that reads it, so no call noted meanwhile
    // is lost or returned twice.
    calls.swap(journal);
    return calls;
}

void ConfigManager::startGetConfig()
{
    note("getConfig");
}

void RegisterManager::doRegister()
{
    note("register");
}

int RegisterManager::doUnRegister()
{
    note("unregister");
    return 0;
}

void HeartBeatManager::startHeartBeat()
{
    note("startHeartBeat");
}

void HeartBeatManager::switchHBMODE(int mode)
{
    _mode = mode;
    note("hbMode " + std::to_string(mode));
}

ConfigManager *ConfigManager::getInstance()
{
    static ConfigManager instance;
    return &instance;
}

RegisterManager *RegisterManager::getInstance()
{
    static RegisterManager instance;
    return &instance;
}

HeartBeatManager *HeartBeatManager::getInstance()
{
    static HeartBeatManager instance;
    return &instance;
}

int HeartBeatManager::getHBReqId()
{
    int id = mHbReqId.load();
    // A failed exchange reloads id, so each retry works on the current value. Ids run from 0 to
    // 99: at 99 the counter is set to 0 and 99 is returned.
    while (!mHbReqId.compare_exchange_weak(id, id >= 99 ? 0 : id + 1)) {
    }
    return id;
}

int HeartBeatManager::getFBReqId()
{
    int id = mFbReqId.load();
    // The same loop over 100 to 199, a range apart from the heartbeat ids, so cId alone tells the
    // two kinds of request apart.
    while (!mFbReqId.compare_exchange_weak(id, id >= 199 ? 100 : id + 1)) {
    }
    return id;
}

void HeartBeatManager::getBigPushReq(std::vector<Vexo::FeedBackInfo> *feedback, std::string &out,
                                     unsigned int reqId,
                                     std::map<std::string, std::string> *headers, std::string *body)
{
    try {
        PushConfig *config = PushConfig::getInstance();
        Vexo::PushReq req;
        const std::string guidBin = qif::KU_Common::str2bin(config->guid(), "");
        req.vGuid.assign(guidBin.begin(), guidBin.end());
        if (feedback && !feedback->empty()) {
            // The swap leaves the caller's list without its entries.
            req.vFeedBackInfo.swap(*feedback);
            req.cId = static_cast<char>(getFBReqId());
        } else {
            req.sXua = config->xua();
            req.reserved3 = 1;
            req.reserved4 = 1;
            req.reserved5 = 0;
            req.reserved6.clear();
            // A list that is given but empty still takes a feedback id.
            req.cId = static_cast<char>(feedback ? getFBReqId() : getHBReqId());
        }
        if (headers && body) {
            req.uReqId = reqId;
            // The caller's headers are moved out by the swap, while the body is copied.
            req.mHeaders.swap(*headers);
            req.sBody = *body;
        }
        const std::vector<char> bytes = qif::bexSerialize2(req);
        std::string frame;
        if (frameRequest(std::string(bytes.begin(), bytes.end()), frame)) {
            out.swap(frame);
        }
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "[HeartBeatManager]getBigPushReq exception: " << e.what() << std::endl;
    }
}

bool HeartBeatManager::doSendMsg2Svr(std::string &frame)
{
    if (frame.empty()) {
        return false;
    }
    return LongConnMgr::getInstance()->DoAsyncRequest(frame) == 0;
}

} // namespace push
