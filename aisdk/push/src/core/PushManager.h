// The push channel's front: settings from the cloud layer, the channel's
// state machine and worker, frames arriving from the push servers, and the
// tunnel that carries cloud requests over the long connection.
#ifndef PUSH_PUSH_MANAGER_H
#define PUSH_PUSH_MANAGER_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/PushRecords.h"
#include "util/ku_handle.h"
#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"
#include "util/ku_timeout_queue.h"

namespace push {

// Called by the heartbeat.
class IHbDataObserver {
  public:
    virtual void notifyPushResponse(char *data, int size) = 0;
    virtual void onHBLongConnEstablished() = 0;
    virtual void onHBLongConnUnavailable() = 0;

  protected:
    ~IHbDataObserver() {}
};

// Called by the push-proxy list fetcher.
class IConfigCallback {
  public:
    virtual void onFindSysNetProblem() = 0;
    virtual void onCanntConnectAnySvr() = 0;
    virtual void onConfigComplete() = 0;

  protected:
    ~IConfigCallback() {}
};

// Implemented by the cloud layer's request routing.
class PushDataObserver {
  public:
    virtual void onReceivePushData(std::string &cmd, dunvale::DelayedAIMessage &msg) = 0;
    virtual void onReceiveDaxResponse(unsigned int reqId,
                                      std::map<std::string, std::string> &headers,
                                      std::string &body) = 0;
    virtual void onReceiveDaxError(unsigned int reqId, int code) = 0;

  protected:
    ~PushDataObserver() {}
};

class PushManager;

class PushWorkingThread : public qif::KU_Thread {
  public:
    enum Command {
        CMD_GET_CONFIG = 0,
        CMD_START_HEARTBEAT = 1,
        CMD_REGISTER = 2,
        CMD_UNREGISTER = 3,
        CMD_RETRY_CONFIG = 4,
        CMD_WAKEUP = 100,
    };

    explicit PushWorkingThread(PushManager *manager);
    ~PushWorkingThread() override;

    void run() override;
    void sendMsgToWork(int cmd);
    // Ends the loop at its next wake and cuts a retry pause short.
    void stopThread();

  private:
    void handle(int cmd);
    // False when the thread was stopped during the pause.
    bool pause(int ms);

    PushManager *_manager;
    std::atomic<bool> mRunning{false};
    qif::KU_ThreadQueue<int> mCmdQueue;
    std::mutex _pauseMutex; // guards _stopping for the retry pause
    std::condition_variable _pauseWake;
    bool _stopping = false;
};

class PushManager : public IHbDataObserver, public IConfigCallback {
  public:
    enum State {
        PUSH_STATE_IDLE = 0,
        PUSH_STATE_GET_CONFIG = 1,
        PUSH_STATE_CONFIG_DONE = 2,
        PUSH_STATE_CONFIG_RETRY = 3,
        PUSH_STATE_CONNECTING = 4,
        PUSH_STATE_CONNECTED = 5,
    };

    // One pending tunnelled request.
    class RequestObserver : public qif::KU_HandleBaseT<qif::KU_Atomic> {
      public:
        RequestObserver(PushManager *manager, unsigned int reqId) : manager(manager), reqId(reqId)
        {
        }
        PushManager *manager;
        unsigned int reqId;
    };
    typedef qif::KU_AutoPtr<RequestObserver> RequestObserverPtr;

    static const char *const TAG;
    // Built-in default of the payload key: none. Deployments set the key
    // through PushSettings.
    static const char *const DAX_ENCRYPT_KEY;

    static PushManager *getInstance();

    void init();
    // Stops the channel's threads at process exit: the worker, the
    // heartbeat with the long connection, then the short connection's HTTP
    // client. Nothing restarts them.
    void shutdown();
    void setObserver(PushDataObserver *observer);
    bool isLongConnAvailable();
    int asyncSendDaxReq(unsigned int reqId, std::map<std::string, std::string> &headers,
                        std::string &body);
    void setNetworkType(int type);
    void setReqTimeout(int ms);
    int setXua(const std::string &xua);
    void setEnvType(int env);
    int setGuid(const std::string &guid);

    void notifyPushResponse(char *data, int size) override;
    void onHBLongConnEstablished() override;
    void onHBLongConnUnavailable() override;
    void onFindSysNetProblem() override;
    void onCanntConnectAnySvr() override;
    void onConfigComplete() override;

    virtual ~PushManager();

    int state() const { return mState.load(); }

  private:
    friend class PushWorkingThread;

    PushManager();
    void setState(int state);
    int nextWaitTime();
    void parsePayload(std::string &payload);
    void checkLCResponse();
    void notifyPushRspError(unsigned int reqId);
    static void onTimeout(RequestObserverPtr &request);
    qif::KU_AutoPtr<qif::KU_TimeoutQueue<RequestObserverPtr>> requestQueue();

    std::atomic<int> mState{PUSH_STATE_IDLE};
    std::atomic<PushDataObserver *> mObserver{nullptr};
    std::atomic<bool> mLongConnAvailable{false};
    PushWorkingThread mWorkThread;
    std::mutex _queueMutex; // guards mRequestQueue (the queue locks itself)
    qif::KU_AutoPtr<qif::KU_TimeoutQueue<RequestObserverPtr>> mRequestQueue;
};

} // namespace push

#endif
