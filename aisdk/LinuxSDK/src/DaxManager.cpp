/*
 * Sends encoded requests to the cloud service, either over the push channel's long connection or
 * over HTTP, and brings the outcomes of the push route back to the request's callback. Requests on
 * the push route wait in a table under a numeric key until an answer, an error or a newer request
 * with that key takes them out. A detached thread resolves the production host to an IPv4 address,
 * which HTTP requests then use in place of the name. That thread shares a reference-counted state
 * with the manager, so it can outlive it. A stop flag is raised before the threads are stopped,
 * and from then on new requests are refused and failures dropped.
 */
#include "DaxManager.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <stdexcept>

#include <json/json.h>

#include "CloudSettings.h"
#include "VessaCloudMgr.h"
#include "util/LogUtil.h"
#include "util/ku_time_provider.h"

// State of the background lookup, shared with its detached thread so the
// thread never touches the manager itself.
struct DaxDnsState {
    // Guards the fields below once a lookup thread can exist. It is held only briefly, not during
    // a lookup, because HTTP requests need it to read the address.
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;    // a lookup thread runs
    unsigned generation = 0; // which thread owns `running`
    std::string address;     // numeric IPv4 address of the production host
    pthread_t tid = 0;
    bool managerGone = false; // the manager was stopped or destroyed
    int alive = 0;            // lookup threads that may still log
    std::string host;
};

namespace {

// The process-wide instance while it lives, for the exit handler.
std::atomic<DaxManager *> g_instance{nullptr};

// Allocated by the starter and deleted by the thread. The shared pointer keeps the state alive
// even if the manager is destroyed while a lookup is still blocked.
struct DnsThreadArgs {
    std::shared_ptr<DaxDnsState> state;
    unsigned generation;
};

// Lookup threads are detached and log as they go. At exit they are told to
// stop and waited for (a bounded time) before the exit handlers destroy the
// loggers they write to.
struct LookupThreads {
    std::mutex mutex; // guards everything below
    std::condition_variable ended;
    int alive = 0;
    std::vector<std::weak_ptr<DaxDnsState>> states;
};

LookupThreads &lookupThreads()
{
    // Never destroyed: exit handlers and detached threads use it.
    static LookupThreads *threads = new LookupThreads;
    return *threads;
}

// Strong references are collected under the registry lock, and the states are locked only after it
// is released. runDnsUpdate takes the two locks the other way round, state first and registry
// second, so nesting them here could deadlock.
void stopLookupsAtExit()
{
    LookupThreads &threads = lookupThreads();
    std::vector<std::shared_ptr<DaxDnsState>> live;
    {
        std::lock_guard<std::mutex> guard(threads.mutex);
        for (const auto &weak : threads.states) {
            if (auto state = weak.lock()) {
                live.push_back(state);
            }
        }
    }
    for (const auto &state : live) {
        {
            std::lock_guard<std::mutex> guard(state->mutex);
            state->managerGone = true;
        }
        state->wake.notify_all();
    }
    // The count reaches zero when the threads have passed their last log line. A thread still
    // inside the resolver is given up on after the time limit.
    std::unique_lock<std::mutex> lock(threads.mutex);
    threads.ended.wait_for(lock, std::chrono::milliseconds(CloudSettings::get().dnsExitWaitMs),
                           [&] { return threads.alive == 0; });
}

// Must run before the thread is created, or a fast thread could uncount itself before it was
// counted. Exit handlers run in reverse order of registration, so registering at the first lookup
// puts the wait ahead of the destruction of statics built earlier.
void countLookupThread(const std::shared_ptr<DaxDnsState> &state)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(stopLookupsAtExit); });
    LookupThreads &threads = lookupThreads();
    std::lock_guard<std::mutex> guard(threads.mutex);
    ++threads.alive;
    auto &states = threads.states;
    // Entries of destroyed states are dropped here, as nothing else removes them. A living state
    // can be listed more than once, which does no harm because stopping it twice changes nothing.
    states.erase(std::remove_if(states.begin(), states.end(),
                                [](const std::weak_ptr<DaxDnsState> &s) { return s.expired(); }),
                 states.end());
    states.push_back(state);
}

void uncountLookupThread()
{
    LookupThreads &threads = lookupThreads();
    std::lock_guard<std::mutex> guard(threads.mutex);
    --threads.alive;
    threads.ended.notify_all();
}

// The caller holds the state's mutex. Example: thread 1 is stopped and thread 2 started while 1
// still sleeps; running is true again, but the generation is now 2, so thread 1 sees that it has
// been replaced and leaves.
bool ownsLookup(DaxDnsState &state, unsigned generation)
{
    return state.running && state.generation == generation && !state.managerGone;
}

// First IPv4 address of the host, or "" when the lookup gave none.
std::string lookupIpv4(const std::string &host, const CloudSettings &settings)
{
    struct addrinfo hints = {};
    // Both address families are asked for, so the loop below has to pick out the IPv4 entries
    // itself.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *result = nullptr;
    // After a failed call there is no list to free, hence the early return.
    const int rc = settings.getAddrInfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0) {
        QIF_LOG_ERROR << "reqDns getaddrinfo error: " << gai_strerror(rc) << std::endl;
        return "";
    }
    std::string text;
    for (struct addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_UNSPEC) {
            QIF_LOG_ERROR << "get dns ip family is AF_UNSPEC! " << std::endl;
            continue;
        }
        // Requests connect over IPv4 only; an IPv6 text would not be usable.
        if (ai->ai_family != AF_INET || !ai->ai_addr) {
            continue;
        }
        char buf[129] = {0};
        const struct sockaddr_in *sin = reinterpret_cast<const struct sockaddr_in *>(ai->ai_addr);
        if (inet_ntop(AF_INET, &sin->sin_addr, buf, 128)) {
            text = buf;
            break;
        }
    }
    // Freed only now because the socket address read above points into this list. The release
    // function comes from the same settings as the lookup, so a replaced pair stays matched.
    if (result) {
        settings.freeAddrInfo(result);
    }
    QIF_LOG_DEBUG << "get dns info: " << text << std::endl;
    return text;
}

// Looks the host up until it succeeds, loses ownership or runs out of attempts. With 5 retries the
// counter lets five failures pass and stops at the sixth, so there are at most six lookups with
// five pauses of 10 seconds between them.
void *dnsLoop(void *arg)
{
    std::unique_ptr<DnsThreadArgs> args(static_cast<DnsThreadArgs *>(arg));
    DaxDnsState &state = *args->state;
    const CloudSettings settings = CloudSettings::get();
    QIF_LOG_DEBUG << "start dns update thread" << std::endl;
    int count = 0;
    for (;;) {
        std::string host;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            if (!ownsLookup(state, args->generation)) {
                break;
            }
            // Copied so that the lookup can run without the mutex. The resolver may block for a
            // long time, and endpointFor would otherwise hold up requests meanwhile.
            host = state.host;
        }
        const std::string text = lookupIpv4(host, settings);
        if (!text.empty()) {
            std::lock_guard<std::mutex> guard(state.mutex);
            // Ownership may have been lost during the lookup. The late result is then thrown away,
            // so a stopped or replaced thread can't overwrite the current address.
            if (ownsLookup(state, args->generation)) {
                state.address = text;
            }
            break;
        }
        QIF_LOG_DEBUG << "dns failed retry after some time... retry count: " << count << std::endl;
        if (++count > settings.dnsMaxRetries) {
            break;
        }
        std::unique_lock<std::mutex> lock(state.mutex);
        // A stop or a replacement ends the pause early. The result of the wait isn't needed, since
        // the top of the loop checks ownership again.
        state.wake.wait_for(lock, std::chrono::milliseconds(settings.dnsRetryIntervalMs),
                            [&] { return !ownsLookup(state, args->generation); });
    }
    QIF_LOG_DEBUG << "stop dns update thread" << std::endl;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // Only the generation is compared, so a replaced thread leaves the flag of its successor
        // alone.
        if (state.generation == args->generation) {
            state.running = false;
            state.tid = 0;
        }
        // Counted down even when the thread was replaced, because stopLookup waits for all threads
        // of this state and not just for the current owner.
        --state.alive;
    }
    state.wake.notify_all();
    // The state may be destroyed here, so it must not be touched afterwards. Uncounting comes last
    // because it can let the exit handler go on.
    args.reset();
    uncountLookupThread();
    return nullptr;
}

std::string hexLower(const std::vector<char> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xFF would be -1 and give a negative index. As
        // unsigned it gives 15 and 15, so the bytes 0x0A 0xFF become "0aff".
        const unsigned char b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// The push channel's own manager behind the routing's seam.
class ChannelRoute : public DaxPushRoute {
  public:
    bool isLongConnAvailable() override
    {
        return push::PushManager::getInstance()->isLongConnAvailable();
    }
    int asyncSendDaxReq(unsigned int key, std::map<std::string, std::string> &headers,
                        std::string &body) override
    {
        return push::PushManager::getInstance()->asyncSendDaxReq(key, headers, body);
    }
};

int64_t nowMs(const CloudSettings &settings)
{
    if (settings.nowMs) {
        return settings.nowMs();
    }
    return static_cast<int64_t>(qif::KU_TimeProvider::getInstance()->getNowMs());
}

} // namespace

DaxManager *DaxManager::getInstance()
{
    static DaxManager instance;
    // Published once, after construction has finished. shutdownInstance reads this pointer instead
    // of calling getInstance, so it doesn't build a manager merely to stop it.
    static const bool published = (g_instance = &instance, true);
    (void)published;
    return &instance;
}

void DaxManager::shutdownInstance()
{
    if (DaxManager *instance = g_instance.load()) {
        instance->shutdown();
    }
}

DaxManager::DaxManager()
    : name("DaxManager"), _productionHost(CloudSettings::get().productionHost),
      _testHost(CloudSettings::get().testHost), _dns(std::make_shared<DaxDnsState>()),
      _lastConnectionFailure(0), _envType(0)
{
    // No lock is needed, as no lookup thread exists yet. The threads read the host from the shared
    // state and not from the manager.
    _dns->host = _productionHost;
    for (auto &env : _moduleEnv) {
        env = 0;
    }
    QIF_LOG_DEBUG << "DaxManager init" << std::endl;
    _engine.reset(new HttpEngine());
    _engine->setConnectionCallback(this);
    // By default, writing to a socket closed by the other side would end the process. Ignored, the
    // write reports an error instead. The setting applies to the whole process.
    signal(SIGPIPE, SIG_IGN);
}

DaxManager::~DaxManager()
{
    DaxManager *self = this;
    // Withdraws the pointer only if it names this object, so destroying another manager leaves the
    // published one in place.
    g_instance.compare_exchange_strong(self, nullptr);
    // Not the push channel: built after this object, it is destroyed first,
    // so only an earlier shutdown() stops it in order.
    _stopping = true;
    stopOwnThreads();
    _engine.reset();
}

void DaxManager::shutdown()
{
    // The first call does the work. A later or simultaneous call returns at once, without waiting
    // for the first to finish.
    if (_stopping.exchange(true)) {
        return;
    }
    QIF_LOG_DEBUG << "DaxManager shutdown" << std::endl;
    if (_pushStarted) {
        push::PushManager::getInstance()->shutdown();
    }
    stopOwnThreads();
}

void DaxManager::stopOwnThreads()
{
    _engine->stop();
    stopLookup();
    joinDisplacedWorker();
}

void DaxManager::joinDisplacedWorker()
{
    // The thread is moved out under the lock and joined outside it, because the worker needs the
    // same mutex to finish its loop. The stop flag must already be set, so that failDisplaced
    // can't start another worker.
    std::thread drain;
    {
        std::lock_guard<std::mutex> guard(_displacedMutex);
        drain.swap(_drainThread);
    }
    if (drain.joinable()) {
        drain.join();
    }
}

void DaxManager::stopLookup()
{
    std::unique_lock<std::mutex> lock(_dns->mutex);
    // This is final: runDnsUpdate starts nothing once it is set. stopDnsUpdate, by contrast,
    // allows a later restart.
    _dns->managerGone = true;
    _dns->running = false;
    _dns->tid = 0;
    _dns->wake.notify_all();
    // Bounded: a lookup stuck in the resolver must not hold the exit up.
    _dns->wake.wait_for(lock, std::chrono::milliseconds(CloudSettings::get().dnsExitWaitMs),
                        [this] { return _dns->alive == 0; });
}

void DaxManager::setPushRoute(DaxPushRoute *route)
{
    // The route isn't owned and must outlive its use. Null switches back to the push channel.
    _pushRoute = route;
}

DaxPushRoute *DaxManager::pushRoute()
{
    static ChannelRoute channel;
    DaxPushRoute *route = _pushRoute;
    return route ? route : &channel;
}

// Queues the failure for a worker thread. sendOverPush runs on the requester's thread, and calling
// back from there would break the promise that outcomes arrive on a transport thread.
void DaxManager::failDisplaced(qif::KU_AutoPtr<DaxCallback> callback, unsigned int key)
{
    std::lock_guard<std::mutex> guard(_displacedMutex);
    // Checked under the mutex that joinDisplacedWorker also takes. A worker is therefore either
    // started early enough to be joined or not started at all.
    if (_stopping) {
        return; // at exit its failure is dropped
    }
    _displaced.emplace_back(callback, key);
    if (_draining) {
        return;
    }
    _draining = true;
    // The previous worker has left its loop (it cleared the flag): joining
    // it is immediate.
    if (_drainThread.joinable()) {
        _drainThread.join();
    }
    _drainThread = std::thread(&DaxManager::drainDisplaced, this);
}

void DaxManager::drainDisplaced()
{
    for (;;) {
        std::pair<qif::KU_AutoPtr<DaxCallback>, unsigned int> item;
        {
            std::lock_guard<std::mutex> guard(_displacedMutex);
            // Finding the queue empty and clearing the flag happen under one lock. An item added
            // just afterwards sees the cleared flag and starts a new worker, so none is left
            // behind.
            if (_displaced.empty()) {
                _draining = false;
                return;
            }
            item = _displaced.front();
            _displaced.pop_front();
        }
        // The mutex is free during the callback, which may itself send a request that displaces
        // another one.
        fail(item.first, VessaConst::kFailException, std::to_string(item.second));
    }
}

void DaxManager::init()
{
    // Starting the engine's threads twice would leak the first set.
    if (_initialised.exchange(true)) {
        return;
    }
    // Requests needn't wait for this lookup: until it has a result, endpointFor uses the host
    // name.
    runDnsUpdate();
    _engine->init();
    if (VessaCloudMgr::instance()->getEnablePush()) {
        push::PushManager::getInstance()->init();
        push::PushManager::getInstance()->setObserver(this);
        _pushStarted = true;
    }
}

void DaxManager::setModuleEnvType(int module, int env)
{
    if (module >= 0 && module < 4) {
        _moduleEnv[module] = static_cast<uint8_t>(env);
    }
}

// Overwrites the settings of all modules, so a choice for a single module must be made after this
// call.
void DaxManager::setEnvType(int env)
{
    _envType = env;
    QIF_LOG_DEBUG << "set EnvType " << env << std::endl;
    for (auto &moduleEnv : _moduleEnv) {
        moduleEnv = static_cast<uint8_t>(env);
    }
    if (env == 0) {
        // The address must be cleared first, since runDnsUpdate does nothing while one is known.
        forgetAddress();
        runDnsUpdate();
    }
}

void DaxManager::setTimeout(int ms)
{
    _engine->setReqTimeout(ms);
}

void DaxManager::setNetworkType(int type)
{
    if (VessaCloudMgr::instance()->getEnablePush()) {
        push::PushManager::getInstance()->setNetworkType(type);
    }
}

void DaxManager::setPushCallback(IPushCallback *callback)
{
    // The caller keeps ownership: hold it without deleting it.
    setPushCallback(std::shared_ptr<IPushCallback>(callback, [](IPushCallback *) {}));
}

void DaxManager::setPushCallback(std::shared_ptr<IPushCallback> callback)
{
    std::lock_guard<std::mutex> guard(_pushCallbackMutex);
    mPushCallback.swap(callback);
    // The old callback leaves with the argument, after the lock is released;
    // a delivery still using it holds its own reference.
}

void DaxManager::onNetworkChanged(int state)
{
    // State 1 starts a lookup only if no address is known. Any other state drops the address, so
    // the next change to 1 resolves it afresh.
    if (state == 1) {
        runDnsUpdate();
    } else {
        forgetAddress();
    }
}

int DaxManager::requestDaxToServer(const std::string &reqId, int module, dax::UniPacket &packet,
                                   qif::KU_AutoPtr<DaxCallback> callback)
{
    qif::KU_AutoPtr<DaxCallback> own(callback);
    return doDaxRequest(reqId, module, packet, own);
}

std::string DaxManager::endpointFor(int module)
{
    std::string host;
    // The lookup covers the production host alone, so the test host goes out by name. A module
    // outside 0 to 3 is treated as production, and an empty choice falls back to the production
    // name. With the default port, the result ends in ":8080".
    if (module >= 0 && module < 4 && _moduleEnv[module] == 1) {
        host = _testHost;
    } else {
        std::lock_guard<std::mutex> guard(_dns->mutex);
        host = _dns->address;
    }
    if (host.empty()) {
        host = _productionHost;
    }
    return host + ":" + std::to_string(CloudSettings::get().port);
}

// A result other than 0 means the request was not accepted and its callback won't be called, so
// the caller must handle the failure itself.
int DaxManager::doDaxRequest(const std::string &reqId, int module, dax::UniPacket &packet,
                             qif::KU_AutoPtr<DaxCallback> callback)
{
    if (_stopping) {
        QIF_LOG_ERROR << " dax request refused, the transport is stopping, reqId: " << reqId
                      << std::endl;
        return VessaConst::kFailException;
    }
    int ret;
    // The route is chosen anew for each request. The push route takes no account of the module,
    // and a failure there is returned without trying HTTP.
    if (VessaCloudMgr::instance()->getEnableLongConn() && pushRoute()->isLongConnAvailable()) {
        ret = sendOverPush(reqId, packet, callback);
    } else {
        ret = _engine->asyncSendDaxReq(endpointFor(module), packet, callback, reqId);
    }
    if (ret != 0) {
        QIF_LOG_ERROR << " http async send dax fail ret: " << ret << std::endl;
    }
    return ret;
}

int DaxManager::sendOverPush(const std::string &reqId, dax::UniPacket &packet,
                             qif::KU_AutoPtr<DaxCallback> &callback)
{
    VessaCloudMgr *mgr = VessaCloudMgr::instance();
    std::map<std::string, std::string> headers;
    headers["Accept"] = "*/*";
    headers["Content-Type"] = "application/multipart-formdata";
    headers["ZQ-S-ZIP"] = "gzip";
    const std::string xua = mgr->getXUA();
    const std::string guid = mgr->getGUID();
    headers["X-UA2"] = xua;
    headers["X-GUID"] = guid;

    std::string encoded, error;
    // Nothing is registered yet, so the request can fail here without any cleanup.
    if (int rc = HttpEngine::encodeDaxPacket(packet, encoded, error)) {
        QIF_LOG_ERROR << " exception: " << error << std::endl;
        return rc;
    }
    std::string body;
    HttpEngine::buildGzipPacket(encoded.data(), static_cast<unsigned>(encoded.size()), body);
    QIF_LOG_DEBUG << "dax request packet encode, size: " << encoded.size()
                  << ", after compress: " << body.size() << ", XUA: " << xua << ", GUID: " << guid
                  << std::endl;

    // Ids should be distinct decimal numbers that fit in 32 bits. An empty or non-numeric id
    // becomes 0, and "42abc" becomes 42. Outcomes carry the id rebuilt from the key, so "007"
    // comes back as "7".
    const uint32_t key =
        reqId.empty() ? 0u : static_cast<uint32_t>(strtoul(reqId.c_str(), nullptr, 10));
    qif::KU_AutoPtr<DaxCallback> displaced;
    {
        // Registered before the send, because the answer may arrive on another thread before the
        // send call returns. An unused key yields an empty slot, which leaves nothing displaced.
        std::lock_guard<std::mutex> guard(_pendingMutex);
        qif::KU_AutoPtr<DaxCallback> &slot = _pending[key];
        displaced = slot;
        slot = callback;
    }
    // Sending the same callback again under its key isn't a displacement, so it stays registered
    // and doesn't fail.
    if (displaced && displaced != callback) {
        // Its answer can no longer be told apart: it fails, once.
        failDisplaced(displaced, key);
    }
    // An empty body means the compression failed. The entry is withdrawn so that a later report
    // for this key can't call back a request already refused with 253.
    if (body.empty()) {
        forgetPending(key, callback);
        return VessaConst::kErrCompress;
    }
    const int ret = pushRoute()->asyncSendDaxReq(key, headers, body);
    // The entry can also be gone because a newer request with the same key displaced it. Its
    // failure then comes from failDisplaced, so reporting an error here as well would give it two
    // outcomes.
    if (ret != 0 && !forgetPending(key, callback)) {
        // A loss report of the channel took the entry first and failed it:
        // that was its one outcome.
        return 0;
    }
    return ret;
}

// Comparing the callback as well as the key protects a newer request that has taken over the key.
// True means this call removed the entry, and so the caller decides the outcome.
bool DaxManager::forgetPending(unsigned int key, const qif::KU_AutoPtr<DaxCallback> &callback)
{
    std::lock_guard<std::mutex> guard(_pendingMutex);
    auto it = _pending.find(key);
    if (it == _pending.end() || it->second != callback) {
        return false;
    }
    _pending.erase(it);
    return true;
}

// Finding and removing happen under one lock. If an answer and an error race for the same key, one
// gets the callback and the other an empty pointer.
qif::KU_AutoPtr<DaxCallback> DaxManager::takePending(unsigned int key)
{
    std::lock_guard<std::mutex> guard(_pendingMutex);
    auto it = _pending.find(key);
    if (it == _pending.end()) {
        return qif::KU_AutoPtr<DaxCallback>();
    }
    qif::KU_AutoPtr<DaxCallback> callback = it->second;
    _pending.erase(it);
    return callback;
}

size_t DaxManager::pendingCount()
{
    std::lock_guard<std::mutex> guard(_pendingMutex);
    return _pending.size();
}

void DaxManager::onReceiveDaxResponse(unsigned int key, std::map<std::string, std::string> &headers,
                                      std::string &body)
{
    QIF_LOG_DEBUG << "onReceiveDaxResponse receive rsp buffer. reqId: " << key
                  << ", size: " << body.size() << std::endl;
    qif::KU_AutoPtr<DaxCallback> callback = takePending(key);
    if (!callback) {
        QIF_LOG_ERROR << "onReceiveDaxResponse requestId is not VALID! " << std::endl;
        return;
    }
    const std::string reqId = std::to_string(key);
    bool gzip = false;
    for (const auto &header : headers) {
        // Header names are compared without regard to case. If the header is absent, the body is
        // decoded as it stands.
        if (strcasecmp(header.first.c_str(), "ZQ-S-ZIP") == 0) {
            std::string value = header.second;
            gzip = strcasecmp(value.c_str(), "gzip") == 0;
            break;
        }
    }
    try {
        dax::UniPacket packet;
        if (gzip) {
            std::string inflated;
            bool overLimit = false;
            VessaHttpAsyncCallBack::uncompress(body.data(), static_cast<unsigned>(body.size()),
                                               inflated, CloudSettings::get().maxInflatedBytes,
                                               &overLimit);
            // A small body can inflate to a huge one, so the size is capped, by default at 16 *
            // 1024 * 1024 = 16777216 bytes. Throwing sends this case down the same failure path as
            // an undecodable answer.
            if (overLimit) {
                throw std::runtime_error("inflated answer too large");
            }
            packet.decode(inflated.data(), inflated.size());
        } else {
            packet.decode(body.data(), body.size());
        }
        QIF_LOG_DEBUG << "dax response packet serverName: " << packet.getServantName() << std::endl;
        callback->onDaxSuccess(packet, reqId);
    } catch (const std::exception &e) {
        // The answer is lost, but the request still gets its one outcome.
        QIF_LOG_ERROR << "onReceiveDaxResponse bad answer, reqId: " << reqId
                      << " exception: " << e.what() << std::endl;
        fail(callback, VessaConst::kFailException, reqId);
    } catch (...) {
        QIF_LOG_ERROR << "onReceiveDaxResponse bad answer, reqId: " << reqId << " exception: unkown"
                      << std::endl;
        fail(callback, VessaConst::kFailException, reqId);
    }
}

void DaxManager::onReceiveDaxError(unsigned int key, int code)
{
    QIF_LOG_ERROR << "onReceiveDaxError requestId: " << key << std::endl;
    qif::KU_AutoPtr<DaxCallback> callback = takePending(key);
    if (!callback) {
        QIF_LOG_ERROR << "onReceiveDaxError requestId is not VALID! " << std::endl;
        return;
    }
    // The channel's code is passed on unchanged.
    fail(callback, code, std::to_string(key));
}

// The callback must not be empty. Callers hold none of the manager's mutexes here, so the handler
// may send a new request from inside the call.
void DaxManager::fail(qif::KU_AutoPtr<DaxCallback> &callback, int code, const std::string &reqId)
{
    if (_stopping) {
        // The process is exiting: the failure handler would send reports and
        // arm retries through a transport that is going away.
        QIF_LOG_DEBUG << "onDaxFail dropped at shutdown, reqId: " << reqId << std::endl;
        return;
    }
    callback->onDaxFail(code, reqId);
}

std::string DaxManager::pushMessageJson(const std::string &cmd,
                                        const dunvale::DelayedAIMessage &message)
{
    Json::Value msg(Json::objectValue);
    msg["scene"] = message.scene;
    msg["action"] = message.action;
    msg["dataVersion"] = message.dataVersion;
    msg["versionSummary"] = message.versionSummary;
    msg["detail"] = message.detail;
    // The data may hold arbitrary bytes, which a JSON string can't carry as they are. Hex doubles
    // the length: 3 bytes become 6 characters.
    msg["data"] = hexLower(message.data);
    Json::Value root(Json::objectValue);
    root["cmd"] = cmd;
    root["msg"] = msg;
    Json::StyledWriter writer;
    return writer.write(root);
}

void DaxManager::onReceivePushData(std::string &cmd, dunvale::DelayedAIMessage &message)
{
    QIF_LOG_DEBUG << "onReceivePushData receive push data, cmd=" << cmd << std::endl;
    std::shared_ptr<IPushCallback> callback;
    {
        std::lock_guard<std::mutex> guard(_pushCallbackMutex);
        // Copied under the lock and called outside it, so the callback may replace itself without
        // a deadlock and stays alive until it returns.
        callback = mPushCallback;
    }
    if (!callback) {
        QIF_LOG_ERROR << "onRecevePushData mPushCallback is NULL! " << std::endl;
        return;
    }
    std::string json = pushMessageJson(cmd, message);
    callback->onReceivePushMessage(cmd, json);
}

// A dead connection can be reported many times in quick succession, so reports close together
// start one lookup. With the default of 100 ms and the last accepted report at 1000, one at 1100
// is ignored and one at 1101 accepted.
void DaxManager::onConnectionFailure()
{
    if (_stopping) {
        return;
    }
    const CloudSettings settings = CloudSettings::get();
    const int64_t now = nowMs(settings);
    int64_t last = _lastConnectionFailure.load();
    for (;;) {
        const int64_t since = now - last;
        if (since <= settings.connectionFailureDebounceMs) {
            return; // also when the clock went backwards
        }
        // If another thread was faster, last now holds its time and the check is repeated. The
        // loser then usually finds the gap too short and returns.
        if (_lastConnectionFailure.compare_exchange_weak(last, now)) {
            break;
        }
    }
    QIF_LOG_DEBUG << " Connection failure, start dns update thread." << std::endl;
    forgetAddress();
    runDnsUpdate();
}

void DaxManager::forgetAddress()
{
    std::lock_guard<std::mutex> guard(_dns->mutex);
    // Requests use the host name again until a lookup delivers a new address.
    _dns->address.clear();
}

// Starts a lookup unless an address is known, one is running or the manager has stopped. The mutex
// is held until the end, so a fast thread can't clear the thread id before it is stored below.
void DaxManager::runDnsUpdate()
{
    std::lock_guard<std::mutex> guard(_dns->mutex);
    if (!_dns->address.empty() || _dns->managerGone) {
        return;
    }
    if (_dns->running) {
        QIF_LOG_DEBUG << " dns update has running" << std::endl;
        return;
    }
    QIF_LOG_DEBUG << " start dnsUpdateThread " << _dns->tid << " isRunning " << _dns->running
                  << std::endl;
    _dns->running = true;
    ++_dns->alive;
    // A stopped thread may still be asleep or in the resolver. The new number tells it that it no
    // longer owns the flag.
    const unsigned generation = ++_dns->generation;
    DnsThreadArgs *args = new DnsThreadArgs{_dns, generation};
    countLookupThread(_dns);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached threads can't be joined, so stopping relies on the two alive counts.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    const int rc = pthread_create(&tid, &attr, dnsLoop, args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // Without a thread nobody would ever clear the flag again.
        delete args;
        uncountLookupThread();
        --_dns->alive;
        _dns->running = false;
        _dns->tid = 0;
        QIF_LOG_ERROR << "start dnsUpdateThread failed: " << rc << std::endl;
        return;
    }
    _dns->tid = tid;
}

// Ends the current lookup without waiting for it and keeps a known address. A later runDnsUpdate
// may start a new thread while the old one is still finishing.
void DaxManager::stopDnsUpdate()
{
    {
        std::lock_guard<std::mutex> guard(_dns->mutex);
        _dns->running = false;
        _dns->tid = 0;
    }
    _dns->wake.notify_all();
}

std::string DaxManager::getResolvedAddress()
{
    std::lock_guard<std::mutex> guard(_dns->mutex);
    return _dns->address;
}

bool DaxManager::isDnsRunning()
{
    std::lock_guard<std::mutex> guard(_dns->mutex);
    return _dns->running;
}

bool DaxManager::uncompress(const char *data, size_t length, std::string &output)
{
    // The length must fit in an unsigned int.
    return VessaHttpAsyncCallBack::uncompress(data, static_cast<unsigned>(length), output);
}
