// Transport switch of the cloud client: each request goes through the push
// channel's long connection when that route is on and up, else as an HTTP
// POST to the endpoint of its module. Keeps the production host's address
// fresh on a background lookup thread and turns pushed messages into JSON.
#ifndef LINUXSDK_DAX_MANAGER_H
#define LINUXSDK_DAX_MANAGER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <deque>

#include "DaxCallback.h"
#include "HttpEngine.h"
#include "core/PushManager.h"
#include "UniPacket.h"
#include "util/ku_handle.h"

struct DaxDnsState;

// The push channel as the routing uses it: the long connection's state and
// the tunnel. The default is the channel's own manager; tests give their own.
class DaxPushRoute {
  public:
    virtual bool isLongConnAvailable() = 0;
    virtual int asyncSendDaxReq(unsigned int key, std::map<std::string, std::string> &headers,
                                std::string &body) = 0;

  protected:
    ~DaxPushRoute() {}
};

class DaxManager : public push::PushDataObserver, public IHttpEngineCallback {
  public:
    static DaxManager *getInstance();

    // Hosts and lookup settings are taken from CloudSettings here.
    DaxManager();
    ~DaxManager();
    DaxManager(const DaxManager &) = delete;
    DaxManager &operator=(const DaxManager &) = delete;

    void init();
    // The ordered stop of the transport at process exit (the destructor runs
    // it too): from its start requests are refused with -1 and the failures
    // of outstanding ones are dropped; then the push channel, the HTTP engine
    // (retry thread, pools, client) and the address lookup stop. Later calls
    // return at once.
    void shutdown();
    bool isStopping() const { return _stopping.load(); }
    // shutdown() of the process-wide instance, when it was built and is not
    // destroyed yet.
    static void shutdownInstance();
    void setModuleEnvType(int module, int env);
    void setEnvType(int env);
    void setTimeout(int ms);
    void setNetworkType(int type);
    // Not owned; see setPushCallback(std::shared_ptr) for the guarded form.
    void setPushCallback(IPushCallback *callback);
    // The routing keeps its own reference, so a replaced callback lives
    // until the delivery that is using it returns.
    void setPushCallback(std::shared_ptr<IPushCallback> callback);
    void onNetworkChanged(int state);
    // Not owned; null selects the push channel's manager.
    void setPushRoute(DaxPushRoute *route);

    // 0 handed on (the callback is called later, once, unless the process
    // exits first); any other result means the callback is never called.
    int requestDaxToServer(const std::string &reqId, int module, dax::UniPacket &packet,
                           qif::KU_AutoPtr<DaxCallback> callback);
    int doDaxRequest(const std::string &reqId, int module, dax::UniPacket &packet,
                     qif::KU_AutoPtr<DaxCallback> callback);

    void onReceivePushData(std::string &cmd, dunvale::DelayedAIMessage &message) override;
    void onReceiveDaxResponse(unsigned int key, std::map<std::string, std::string> &headers,
                              std::string &body) override;
    void onReceiveDaxError(unsigned int key, int code) override;
    void onConnectionFailure() override;

    void runDnsUpdate();
    void stopDnsUpdate();
    static bool uncompress(const char *data, size_t length, std::string &output);

    // For tests and logs.
    std::string getResolvedAddress();
    bool isDnsRunning();
    size_t pendingCount();
    // The endpoint a request of this module goes to over HTTP.
    std::string endpointFor(int module);
    HttpEngine *getHttpEngine() { return _engine.get(); }
    // The pushed message as the JSON text handed to the push callback.
    static std::string pushMessageJson(const std::string &cmd,
                                       const dunvale::DelayedAIMessage &message);

  private:
    int sendOverPush(const std::string &reqId, dax::UniPacket &packet,
                     qif::KU_AutoPtr<DaxCallback> &callback);
    // Removes the key's entry when it still holds this callback; false when
    // it was taken already (its outcome has gone to the callback).
    bool forgetPending(unsigned int key, const qif::KU_AutoPtr<DaxCallback> &callback);
    qif::KU_AutoPtr<DaxCallback> takePending(unsigned int key);
    void forgetAddress();
    DaxPushRoute *pushRoute();
    // Fails a request whose key a newer request took, on the worker.
    void failDisplaced(qif::KU_AutoPtr<DaxCallback> callback, unsigned int key);
    void drainDisplaced();
    void joinDisplacedWorker();
    // The engine, the lookup and the displaced-request worker; each part
    // returns at once when already stopped.
    void stopOwnThreads();
    // Calls onDaxFail unless the transport is stopping: then it is dropped.
    void fail(qif::KU_AutoPtr<DaxCallback> &callback, int code, const std::string &reqId);
    // Ends the lookup thread and waits for it a bounded time.
    void stopLookup();

    const std::string name;
    const std::string _productionHost;
    const std::string _testHost;
    // Shared with the lookup thread, which may outlive this object.
    std::shared_ptr<DaxDnsState> _dns;
    std::atomic<int64_t> _lastConnectionFailure;
    std::unique_ptr<HttpEngine> _engine;
    std::atomic<int> _envType;
    std::mutex _pushCallbackMutex;
    std::shared_ptr<IPushCallback> mPushCallback; // guarded by _pushCallbackMutex
    std::mutex _pendingMutex;
    std::map<uint32_t, qif::KU_AutoPtr<DaxCallback>> _pending; // guarded by _pendingMutex
    std::atomic<uint8_t> _moduleEnv[4];
    std::atomic<bool> _initialised{false};
    std::atomic<bool> _pushStarted{false};
    std::atomic<bool> _stopping{false};
    std::atomic<DaxPushRoute *> _pushRoute{nullptr};
    // The worker that fails displaced push-route requests, so no callback
    // runs on the thread that sends a request; started when needed, it ends
    // when nothing is left.
    std::mutex _displacedMutex;
    std::deque<std::pair<qif::KU_AutoPtr<DaxCallback>, unsigned int>>
        _displaced;           // guarded by _displacedMutex
    bool _draining = false;   // guarded by _displacedMutex
    std::thread _drainThread; // guarded by _displacedMutex
};

#endif
