// Stand-ins for the push channel's proxy list, token registration and
// heartbeat until they are built: the list is never fetched, no token is
// requested, and no heartbeat runs, so the long connection is never
// established by the channel itself. Requests framed for the servers go to
// the long connection when one is open.
#ifndef PUSH_PUSH_CHANNEL_STANDIN_H
#define PUSH_PUSH_CHANNEL_STANDIN_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/PushManager.h"
#include "core/PushRecords.h"

namespace push {

// What the stand-ins were asked to do, in order ("getConfig", "register",
// "unregister", "startHeartBeat", "hbMode 0", ...), taken and cleared; the
// only view tests have of the worker until the real parts exist.
std::vector<std::string> takeStandinCalls();

class ConfigManager {
  public:
    static ConfigManager *getInstance();
    void setConfigCallback(IConfigCallback *callback) { _callback = callback; }
    void startGetConfig();

  private:
    std::atomic<IConfigCallback *> _callback{nullptr};
};

class RegisterManager {
  public:
    static RegisterManager *getInstance();
    void doRegister();
    int doUnRegister();
};

class HeartBeatManager {
  public:
    enum Mode { HB_MODE_IDLE = 0, HB_MODE_LC = 1, HB_MODE_SC = 2 };

    static HeartBeatManager *getInstance();
    void setHbDataObserver(IHbDataObserver *observer) { _observer = observer; }
    void startHeartBeat();
    void switchHBMODE(int mode);
    // Builds and frames one request record into out; out is untouched when
    // building fails.
    void getBigPushReq(std::vector<Vexo::FeedBackInfo> *feedback, std::string &out,
                       unsigned int reqId, std::map<std::string, std::string> *headers,
                       std::string *body);
    // Hands a framed request to the long connection; true when queued.
    bool doSendMsg2Svr(std::string &frame);

  private:
    int getHBReqId();
    int getFBReqId();

    std::atomic<int> mHbReqId{0};
    std::atomic<int> mFbReqId{100};
    std::atomic<int> _mode{HB_MODE_IDLE};
    std::atomic<IHbDataObserver *> _observer{nullptr};
};

} // namespace push

#endif
