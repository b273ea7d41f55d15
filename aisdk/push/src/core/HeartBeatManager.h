// The heartbeat: a thread that walks the push-proxy list and holds a long
// connection open (or, when no proxy can be held, posts the heartbeat over
// HTTP), and the builder and sender of every request the channel sends.
#ifndef PUSH_HEART_BEAT_MANAGER_H
#define PUSH_HEART_BEAT_MANAGER_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/PushManager.h"
#include "core/PushRecords.h"
#include "native/LongConnMgr.h"
#include "native/ShortConnMgr.h"
#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"

namespace push {

class HeartBeatManager;

class LongConnObserverImpl : public LongConnObserver {
  public:
    explicit LongConnObserverImpl(HeartBeatManager *manager) : _manager(manager) {}
    void onResponse(bool bClose, std::string &frame) override;
    void onException(const std::string &text) override;
    void onTimeout() override;
    void onClose() override;

  private:
    HeartBeatManager *_manager;
};

class ShortConnObserverImpl : public ShortConnObserver {
  public:
    explicit ShortConnObserverImpl(HeartBeatManager *manager) : _manager(manager) {}
    void onException(const std::string &text) override;
    void onResponse(bool bClose, std::string body) override;
    bool onReceive(std::string body) override;
    void onTimeout() override;
    void onClose() override;

  private:
    HeartBeatManager *_manager;
};

class HeartBeatThread : public qif::KU_Thread {
  public:
    explicit HeartBeatThread(HeartBeatManager *manager);
    ~HeartBeatThread() override;

    void run() override;
    // Takes over the caller's list (the caller gets the old one) and starts
    // again from its first server.
    void setIpList(std::vector<std::string> &list);
    void setHbIntervalMs(int ms) { mHbIntervalMs = ms; }
    void wakeup();
    void stopThread();
    void waitForMessage(std::string &msg, unsigned long ms);
    // Drops wake-ups queued before a new start.
    void dropMessages();
    void clear();
    void onLCResponse();
    void onSCResponse();
    void onLCClose();
    void doLCClose();
    int doLCHeartBeat(std::string server);
    int doSCHeartBeat(std::string server);

  private:
    std::string serverAt(int index, int &count);
    // Moves to the next server; true when that wrapped to the first.
    bool nextServer();

    HeartBeatManager *_manager;
    std::atomic<bool> mIsRunning{false};
    std::atomic<bool> _stopRequested{false};
    std::atomic<int> mIpIndex{0};
    std::mutex _listMutex; // guards mIpList
    std::vector<std::string> mIpList;
    std::atomic<int> mHbIntervalMs;
    std::atomic<int> mSCResponseCount{0};
    std::atomic<bool> mHCIsConnected{false};
    std::atomic<bool> mHasLCResponse{false};
    std::atomic<bool> mWaitingLCResponse{false};
    qif::KU_ThreadQueue<std::string> mMsgQueue;
};

class HeartBeatManager {
  public:
    enum Mode { HB_MODE_IDLE = 0, HB_MODE_LC = 1, HB_MODE_SC = 2 };
    static const char *const TAG;

    static HeartBeatManager *getInstance();

    void setHbDataObserver(IHbDataObserver *observer) { mHbDataObserver = observer; }
    void startHeartBeat();
    // Stops the heartbeat thread, then closes the long connection and stops
    // its socket client's threads.
    void shutdown();
    void switchHBMODE(int mode);
    // Builds and frames one request record into out; out is untouched when
    // building fails.
    void getBigPushReq(std::vector<Vexo::FeedBackInfo> *feedback, std::string &out,
                       unsigned int reqId, std::map<std::string, std::string> *headers,
                       std::string *body);
    void getSmallPushReq(std::string &out);
    // Sends a framed request over the connection of the current mode; true
    // when it was handed over.
    bool doSendMsg2Svr(std::string &frame);
    void parsePushRsp(std::string &frame);
    int getHBReqId();
    int getFBReqId();
    static std::string str2hex(const std::string &bytes);

    int mode() const { return mCurHBMode.load(); }
    std::string currentServer();

    virtual ~HeartBeatManager();

  private:
    friend class HeartBeatThread;
    friend class LongConnObserverImpl;
    friend class ShortConnObserverImpl;

    HeartBeatManager();
    void setCurrentServer(const std::string &server);
    IHbDataObserver *observer() const { return mHbDataObserver.load(); }

    std::atomic<int> mHbReqId{0};
    std::atomic<int> mFbReqId{100};
    std::mutex _svrMutex; // guards mCurSvr
    std::string mCurSvr;
    std::atomic<int> mCurHBMode{HB_MODE_IDLE};
    std::atomic<IHbDataObserver *> mHbDataObserver{nullptr};
    HeartBeatThread mHbThread;
    ShortConnObserverImpl mSCObserver;
    qif::KU_AutoPtr<LongConnObserverImpl> mLCObserver;
};

} // namespace push

#endif
