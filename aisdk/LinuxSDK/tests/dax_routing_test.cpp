// Request routing: the push route (with a recording double of the push
// channel linked into this test only), the endpoint per module, the
// background lookup with a scripted resolver, the connection-failure
// debounce and the JSON text of a pushed message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "DaxManager.h"
#include "VESSAFactory.h"
#include "VessaCloudMgr.h"
#include "cloud_test_util.h"

using namespace cloudtest;
using qif::KU_AutoPtr;

// ---------------------------------------------------------------------------
// Recording double of the push channel, given to the routing through its seam.

namespace pushdouble {
// Taken by the tests when they set up the double and by the route when the manager calls it, so
// the two may run on different threads.
std::mutex mutex;
bool available = false; // guarded by mutex
int sendResult = 0;     // guarded by mutex
struct Sent {
    unsigned key;
    std::map<std::string, std::string> headers;
    std::string body;
};
std::vector<Sent> sent; // guarded by mutex

// Availability, result and record change under one lock, so a call on the route never sees half of
// a new setup. References into the record are invalid afterwards.
void reset(bool up, int result)
{
    std::lock_guard<std::mutex> guard(mutex);
    available = up;
    sendResult = result;
    sent.clear();
}

class Route : public DaxPushRoute {
  public:
    bool isLongConnAvailable() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return available;
    }
    // The request is recorded before the result is returned, so a refused send is recorded too. No
    // answer follows by itself: the tests play the channel and call onReceiveDaxResponse or
    // onReceiveDaxError with the key.
    int asyncSendDaxReq(unsigned int key, std::map<std::string, std::string> &headers,
                        std::string &body) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back({key, headers, body});
        return sendResult;
    }
};
// A global object, because the manager gets a plain pointer to it and each test builds a new
// manager.
Route route;
} // namespace pushdouble

// ---------------------------------------------------------------------------
// Scripted resolver.

namespace resolver {
// A non-zero rc is returned as it is and the entries are ignored; with rc 0 each entry becomes one
// node of the result list, in the given order.
struct Answer {
    int rc;
    std::vector<std::pair<int, std::string>> entries; // family, address text
};
std::mutex mutex;
// Signals both a new call and a moved gate. The waiters check different conditions, so it has to
// be notify_all.
std::condition_variable changed;
std::deque<Answer> script;      // guarded by mutex
Answer fallback{EAI_AGAIN, {}}; // guarded by mutex
int calls = 0;                  // guarded by mutex
bool gateClosed = false;        // guarded by mutex: lookups wait while set

void reset(Answer byDefault)
{
    std::lock_guard<std::mutex> guard(mutex);
    script.clear();
    fallback = byDefault;
    calls = 0;
    gateClosed = false;
}

int callCount()
{
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

// Counts lookups that have begun, not finished: the counter rises before the gate is checked, so
// this returns true while a lookup is still held at a closed gate. Gives up with false after 30
// seconds.
bool waitForCalls(int n)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
}

void setGate(bool closed)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateClosed = closed;
    }
    changed.notify_all();
}

// Stands in for the system call through CloudSettings and ignores host, service and hints. The
// answer is picked only after the gate opens, so a test can hold a lookup in flight; the list is
// built outside the lock from a private copy.
int getAddrInfo(const char *, const char *, const struct addrinfo *, struct addrinfo **res)
{
    Answer answer;
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
        changed.wait(lock, [] { return !gateClosed; });
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        } else {
            answer = fallback;
        }
    }
    *res = nullptr;
    // A failed lookup leaves the result pointer null, so there is no list to free.
    if (answer.rc != 0) {
        return answer.rc;
    }
    // Points at the link to fill next, first the caller's pointer and then each node's ai_next,
    // which keeps the nodes in script order.
    struct addrinfo **tail = res;
    for (const auto &e : answer.entries) {
        // Zeroed memory matters: ai_next stays null and ends the list, and an entry that is
        // neither IPv4 nor IPv6 keeps a null ai_addr, so the manager also meets a node without an
        // address.
        struct addrinfo *ai = static_cast<struct addrinfo *>(calloc(1, sizeof(struct addrinfo)));
        ai->ai_family = e.first;
        ai->ai_socktype = SOCK_STREAM;
        if (e.first == AF_INET) {
            struct sockaddr_in *sin =
                static_cast<struct sockaddr_in *>(calloc(1, sizeof(struct sockaddr_in)));
            sin->sin_family = AF_INET;
            inet_pton(AF_INET, e.second.c_str(), &sin->sin_addr);
            ai->ai_addr = reinterpret_cast<struct sockaddr *>(sin);
            ai->ai_addrlen = sizeof(*sin);
        } else if (e.first == AF_INET6) {
            struct sockaddr_in6 *sin6 =
                static_cast<struct sockaddr_in6 *>(calloc(1, sizeof(struct sockaddr_in6)));
            sin6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, e.second.c_str(), &sin6->sin6_addr);
            ai->ai_addr = reinterpret_cast<struct sockaddr *>(sin6);
            ai->ai_addrlen = sizeof(*sin6);
        }
        *tail = ai;
        tail = &ai->ai_next;
    }
    return 0;
}

// Matches the two calloc calls per node, so it must be installed together with getAddrInfo. The
// next link is read before its node is freed, and free accepts the null address of an AF_UNSPEC
// node.
void freeAddrInfo(struct addrinfo *ai)
{
    while (ai) {
        struct addrinfo *next = ai->ai_next;
        free(ai->ai_addr);
        free(ai);
        ai = next;
    }
}
} // namespace resolver

namespace {

// The manager's clock in milliseconds, read through CloudSettings::nowMs. It stands still unless a
// test moves it, which makes the debounce test exact.
std::atomic<int64_t> g_now(1000000);

// Writes each outcome to a log it holds by reference, so the log must outlive every request. The
// fixture declares its log before the manager, and so destroys it after.
class Recorder : public DaxCallback {
  public:
    explicit Recorder(OutcomeLog &log) : _log(log) {}
    void onDaxSuccess(dax::UniPacket &packet, const std::string &reqId) override
    {
        _log.add({"onDaxSuccess", 0, reqId, packet.getServantName()});
    }
    // The detail names the thread: "test" when it is the test's own.
    void onDaxFail(int code, const std::string &reqId) override
    {
        _log.add({"onDaxFail", code, reqId,
                  std::this_thread::get_id() == testThread ? "test" : "worker"});
    }
    static std::thread::id testThread;

  private:
    OutcomeLog &_log;
};
// Set during static initialisation, which runs on the main thread, the one that later runs the
// tests.
std::thread::id Recorder::testThread = std::this_thread::get_id();

dax::UniPacket anyPacket()
{
    return createUniPacket(SmartService::ResourceRequest());
}

// A gzip-compressed answer packet as the push channel would hand it over.
std::string answerBody()
{
    // The servant name set here is what the recorder logs as the detail of a success, so the tests
    // can tell that the body was really inflated and decoded.
    dax::UniPacket answer;
    answer.setVersion(3);
    answer.setServantName("ResourceManager");
    answer.setFuncName("getResourceURL");
    answer.put("rsp", SmartService::ResourceResponse());
    std::string encoded;
    answer.encode(encoded);
    return fakecloud::gzipCompress(encoded);
}

// Polls 6000 times with 5 ms pauses, so it waits at least 30 seconds before it returns false.
bool waitUntilLookupStops(DaxManager &dm)
{
    for (int i = 0; i < 6000; ++i) {
        if (!dm.isDnsRunning()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Routing : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The settings are global to the process. They are saved first and the changed copy is
        // installed before the manager is built, so the manager never runs with the real resolver
        // or clock.
        _saved = CloudSettings::get();
        CloudSettings s = _saved;
        s.productionHost = "prod.example";
        s.testHost = "test.example";
        s.port = 8080;
        s.getAddrInfo = resolver::getAddrInfo;
        s.freeAddrInfo = resolver::freeAddrInfo;
        // A short pause between attempts, so a lookup that keeps failing runs through its retries
        // quickly.
        s.dnsRetryIntervalMs = 10;
        s.nowMs = [] { return g_now.load(); };
        CloudSettings::set(s);
        resolver::reset({EAI_AGAIN, {}});
        pushdouble::reset(false, 0);
        VessaCloudMgr::instance()->setEnableLongConn(false);
        _dm.reset(new DaxManager());
        _dm->setPushRoute(&pushdouble::route);
    }
    void TearDown() override
    {
        // The manager goes first, while the scripted resolver and the fake clock are still
        // installed; only then do the saved settings return.
        _dm.reset();
        VessaCloudMgr::instance()->setEnableLongConn(false);
        CloudSettings::set(_saved);
    }
    // A request of the common module whose outcome goes to the log.
    int send(const char *id)
    {
        dax::UniPacket packet = anyPacket();
        return _dm->requestDaxToServer(id, 0, packet, KU_AutoPtr<DaxCallback>(new Recorder(_log)));
    }

    CloudSettings _saved;
    OutcomeLog _log;
    std::unique_ptr<DaxManager> _dm;
};

} // namespace

TEST_F(Routing, PushRouteKeysAndTheirAnswers)
{
    // The push route needs both the switch here and a channel that says it is available.
    VessaCloudMgr::instance()->setEnableLongConn(true);
    pushdouble::reset(true, 0);
    struct Case {
        const char *reqId;
        unsigned key;
        // The key is the leading decimal number of the id, or 0 if there is none: "042" gives 42
        // and "7x" gives 7. The callback gets the key written back as text, so "042" is answered
        // as "42".
        const char *answered;
    } cases[] = {
        {"42", 42, "42"}, {"042", 42, "42"}, {"abc", 0, "0"}, {"", 0, "0"}, {"7x", 7, "7"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reqId);
        _log.clear();
        dax::UniPacket packet = anyPacket();
        ASSERT_EQ(0, _dm->requestDaxToServer(c.reqId, 2, packet,
                                             KU_AutoPtr<DaxCallback>(new Recorder(_log))));
        EXPECT_EQ(1u, _dm->pendingCount());
        EXPECT_EQ(c.key, pushdouble::sent.back().key);
        // The value is spelled differently from the "gzip" that requests carry, so this also
        // checks that its case does not matter.
        std::map<std::string, std::string> headers = {{"ZQ-S-ZIP", "GZip"}};
        std::string body = answerBody();
        _dm->onReceiveDaxResponse(c.key, headers, body);
        ASSERT_EQ(1u, _log.size());
        EXPECT_EQ("onDaxSuccess", _log.all()[0].op);
        EXPECT_EQ(c.answered, _log.all()[0].reqId);
        EXPECT_EQ("ResourceManager", _log.all()[0].detail);
        EXPECT_EQ(0u, _dm->pendingCount());
    }
    // The record left by the last case, "7x"; its headers and body show the form of a pushed
    // request.
    const pushdouble::Sent &s = pushdouble::sent.back();
    EXPECT_EQ("*/*", s.headers.at("Accept"));
    EXPECT_EQ("application/multipart-formdata", s.headers.at("Content-Type"));
    EXPECT_EQ("gzip", s.headers.at("ZQ-S-ZIP"));
    EXPECT_EQ(VessaCloudMgr::instance()->getXUA(), s.headers.at("X-UA2"));
    EXPECT_EQ(VessaCloudMgr::instance()->getGUID(), s.headers.at("X-GUID"));
    std::string inflated;
    EXPECT_TRUE(fakecloud::gzipInflate(s.body, inflated));
}

TEST_F(Routing, EveryPushRouteOutcomeLeavesThePendingMapEmpty)
{
    VessaCloudMgr::instance()->setEnableLongConn(true);
    pushdouble::reset(true, 0);
    std::map<std::string, std::string> plain;
    std::map<std::string, std::string> zipped = {{"ZQ-S-ZIP", "gzip"}};

    // Time-out or loss reported by the channel.
    ASSERT_EQ(0, send("5"));
    _dm->onReceiveDaxError(5, -3);
    // An answer that does not decode still ends the request, with -1.
    ASSERT_EQ(0, send("6"));
    std::string garbage = "\x00\x01";
    _dm->onReceiveDaxResponse(6, plain, garbage);
    ASSERT_EQ(0, send("8"));
    std::string rawMarkedZip = "not a gzip member";
    _dm->onReceiveDaxResponse(8, zipped, rawMarkedZip);
    // A second request under a pending key displaces the first, which fails
    // on the routing's worker, never on the sending thread.
    ASSERT_EQ(0, send("9"));
    // Checked without waiting: the first three failures must be in the log by the time the receive
    // calls return.
    ASSERT_EQ(3u, _log.size());
    // "09" has the same key as "9", so it takes over the pending place. The older request fails
    // under its own id, and the answer for key 9 then goes to the newer one.
    ASSERT_EQ(0, send("09"));
    ASSERT_TRUE(_log.waitFor(4));
    EXPECT_EQ("worker", _log.all()[3].detail);
    std::string body = answerBody();
    _dm->onReceiveDaxResponse(9, zipped, body);
    // Answers and errors for keys nobody waits for are dropped.
    _dm->onReceiveDaxResponse(1234, zipped, body);
    _dm->onReceiveDaxError(1234, -1);

    const std::vector<Outcome> outcomes = _log.all();
    ASSERT_EQ(5u, outcomes.size());
    EXPECT_EQ("onDaxFail", outcomes[0].op);
    EXPECT_EQ(-3, outcomes[0].code);
    EXPECT_EQ("5", outcomes[0].reqId);
    EXPECT_EQ("onDaxFail", outcomes[1].op);
    EXPECT_EQ(-1, outcomes[1].code);
    EXPECT_EQ("onDaxFail", outcomes[2].op);
    EXPECT_EQ(-1, outcomes[2].code);
    EXPECT_EQ("onDaxFail", outcomes[3].op); // the displaced "9"
    EXPECT_EQ(-1, outcomes[3].code);
    EXPECT_EQ("9", outcomes[3].reqId);
    EXPECT_EQ("onDaxSuccess", outcomes[4].op);
    EXPECT_EQ(0u, _dm->pendingCount());

    // A send the channel refuses is reported by the result only.
    pushdouble::reset(true, -1);
    EXPECT_EQ(-1, send("10"));
    dax::UniPacket unnamed;
    // A packet without a servant name cannot be encoded. The caller gets 255, nothing is left
    // pending and the callback is not called.
    EXPECT_EQ(255, _dm->requestDaxToServer("11", 0, unnamed,
                                           KU_AutoPtr<DaxCallback>(new Recorder(_log))));
    EXPECT_EQ(0u, _dm->pendingCount());
    EXPECT_EQ(5u, _log.size());
}

// At exit: requests on either route are refused before anything is called,
// and the failures of requests still pending are dropped, not delivered.
TEST_F(Routing, AfterShutdownRequestsAreRefusedAndFailuresDropped)
{
    VessaCloudMgr::instance()->setEnableLongConn(true);
    pushdouble::reset(true, 0);
    ASSERT_EQ(0, send("5"));
    ASSERT_EQ(0, send("6"));
    _dm->shutdown();
    EXPECT_TRUE(_dm->isStopping());

    EXPECT_EQ(-1, send("7"));
    VessaCloudMgr::instance()->setEnableLongConn(false);
    EXPECT_EQ(-1, send("8"));
    // Still the two requests sent before the shutdown; neither "7" nor "8" reached the channel.
    EXPECT_EQ(2u, pushdouble::sent.size());

    // Late reports still clear their pending entries, but the callbacks stay silent.
    _dm->onReceiveDaxError(5, -1);
    std::map<std::string, std::string> plain;
    std::string garbage = "\x00\x01";
    _dm->onReceiveDaxResponse(6, plain, garbage);
    EXPECT_EQ(0u, _dm->pendingCount());
    EXPECT_EQ(0u, _log.size());
    // A second shutdown (the destructor's) returns at once.
    _dm->shutdown();
}

TEST_F(Routing, HttpRouteWhenTheLongConnectionIsOffOrDown)
{
    for (int variant = 0; variant < 2; ++variant) {
        // Variant 0 has the switch on and the channel down, variant 1 the reverse. Either one
        // alone must keep the request off the push route.
        VessaCloudMgr::instance()->setEnableLongConn(variant == 0);
        pushdouble::reset(variant != 0, 0);
        dax::UniPacket packet = anyPacket();
        // Nothing listens on the test host: the engine reports later, the
        // push channel is not used.
        _dm->setModuleEnvType(2, 1);
        _dm->requestDaxToServer("h", 2, packet, KU_AutoPtr<DaxCallback>(new Recorder(_log)));
        EXPECT_TRUE(pushdouble::sent.empty());
    }
}

TEST_F(Routing, EndpointPerModule)
{
    resolver::reset({0, {{AF_INET, "10.1.2.3"}}});
    // Without a looked-up address the production host name itself is used.
    EXPECT_EQ("prod.example:8080", _dm->endpointFor(2));
    _dm->runDnsUpdate();
    ASSERT_TRUE(waitUntilLookupStops(*_dm));
    ASSERT_EQ("10.1.2.3", _dm->getResolvedAddress());
    // Module 1 now goes to the test host by name, even though an address is known; the looked-up
    // address serves production only.
    _dm->setModuleEnvType(1, 1);
    EXPECT_EQ("test.example:8080", _dm->endpointFor(1));
    EXPECT_EQ("10.1.2.3:8080", _dm->endpointFor(2));
    EXPECT_EQ("10.1.2.3:8080", _dm->endpointFor(0));
    _dm->setEnvType(1);
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ("test.example:8080", _dm->endpointFor(m));
    }
    _dm->onNetworkChanged(0); // forgets the address
    // A module setting made after setEnvType wins for that module, so module 2 is back on
    // production, by name because the address was just dropped.
    _dm->setModuleEnvType(2, 0);
    EXPECT_EQ("prod.example:8080", _dm->endpointFor(2));
}

TEST_F(Routing, LookupKeepsOnlyIpv4)
{
    struct Case {
        resolver::Answer answer;
        const char *address;
    } cases[] = {
        {{0, {{AF_INET6, "::1"}, {AF_INET, "127.0.0.9"}}}, "127.0.0.9"},
        {{0, {{AF_UNSPEC, ""}, {AF_INET, "10.0.0.1"}, {AF_INET, "10.0.0.2"}}}, "10.0.0.1"},
        {{0, {{AF_INET6, "2001:db8::1"}}}, ""},
        {{EAI_NONAME, {}}, ""},
    };
    CloudSettings s = CloudSettings::get();
    // No retries, so each case makes exactly one call, the failing ones included.
    s.dnsMaxRetries = 0;
    CloudSettings::set(s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        resolver::reset(c.answer);
        // Drops the address found by the previous case; with an address known, runDnsUpdate would
        // do nothing.
        _dm->onNetworkChanged(0);
        _dm->runDnsUpdate();
        ASSERT_TRUE(waitUntilLookupStops(*_dm));
        EXPECT_EQ(c.address, _dm->getResolvedAddress());
        EXPECT_EQ(1, resolver::callCount());
        EXPECT_EQ(std::string(*c.address ? c.address : "prod.example") + ":8080",
                  _dm->endpointFor(2));
    }
}

TEST_F(Routing, LookupLoopGivesUpAfterSixAttemptsAndCanStartAgain)
{
    _dm->runDnsUpdate();
    ASSERT_TRUE(waitUntilLookupStops(*_dm));
    EXPECT_EQ(6, resolver::callCount());
    EXPECT_EQ("", _dm->getResolvedAddress());
    _dm->runDnsUpdate();
    ASSERT_TRUE(waitUntilLookupStops(*_dm));
    // The counter is not reset in between: 6 calls from the first start and 6 from the second, so
    // each start gets its full number of attempts.
    EXPECT_EQ(12, resolver::callCount());
}

TEST_F(Routing, SecondStartWhileALookupRunsOrAnAddressIsKnownDoesNothing)
{
    resolver::reset({0, {{AF_INET, "10.9.9.9"}}});
    // The closed gate holds the first lookup inside the resolver, so the second start is sure to
    // meet a running one.
    resolver::setGate(true);
    _dm->runDnsUpdate();
    ASSERT_TRUE(resolver::waitForCalls(1));
    _dm->runDnsUpdate(); // only logs
    resolver::setGate(false);
    ASSERT_TRUE(waitUntilLookupStops(*_dm));
    EXPECT_EQ("10.9.9.9", _dm->getResolvedAddress());
    _dm->runDnsUpdate(); // address known
    EXPECT_FALSE(_dm->isDnsRunning());
    // One call for all three starts: the second met a running lookup, the third a known address.
    EXPECT_EQ(1, resolver::callCount());
}

TEST_F(Routing, LookupThreadOutlivingTheManagerTouchesNothing)
{
    CloudSettings s = CloudSettings::get();
    s.dnsMaxRetries = 1000000;
    // After its first failed attempt the thread would pause for a minute, so the manager is
    // destroyed during the lookup loop and not after it.
    s.dnsRetryIntervalMs = 60000;
    CloudSettings::set(s);
    _dm->runDnsUpdate();
    ASSERT_TRUE(resolver::waitForCalls(1));
    _dm.reset(); // the sleeping thread is woken and ends on its own
    // Sets the counter back to 0, so any lookup made after the manager has gone would show below.
    resolver::reset({0, {{AF_INET, "10.0.0.1"}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(0, resolver::callCount());
}

TEST_F(Routing, ConnectionFailuresWithin100MsAreIgnored)
{
    resolver::reset({0, {{AF_INET, "10.0.0.7"}}});
    struct Step {
        int64_t at;
        // The window runs from the last failure acted on. 1000100 is exactly 100 ms after 1000000
        // and still ignored, while 1000101 acts, so ignored failures do not extend the window. A
        // time before the last one is ignored too, and 1000300 acts, 199 ms after 1000101.
        bool acts;
    } steps[] = {{1000000, true}, {1000100, false}, {1000050, false},
                 {1000101, true}, {1000000, false}, {1000300, true}};
    int lookups = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        g_now = step.at;
        _dm->onConnectionFailure();
        ASSERT_TRUE(waitUntilLookupStops(*_dm));
        // An accepted failure looks the host up again although an address is known, unlike a plain
        // runDnsUpdate.
        if (step.acts) {
            ++lookups;
        }
        EXPECT_EQ(lookups, resolver::callCount());
        EXPECT_EQ("10.0.0.7", _dm->getResolvedAddress());
    }
}

TEST_F(Routing, PushedMessageBecomesStyledJson)
{
    dunvale::DelayedAIMessage msg;
    msg.scene = "alarm";
    msg.action = "add";
    msg.dataVersion = 3;
    msg.versionSummary = "v";
    msg.detail = "d";
    // Each byte becomes two lowercase hex digits, so 0x01 keeps its leading zero and the text is
    // "01ab". The cast is needed because 0xab does not fit a signed char in a braced list.
    msg.data = {0x01, static_cast<char>(0xab)};
    EXPECT_EQ("{\n"
              "   \"cmd\" : \"sync\",\n"
              "   \"msg\" : {\n"
              "      \"action\" : \"add\",\n"
              "      \"data\" : \"01ab\",\n"
              "      \"dataVersion\" : 3,\n"
              "      \"detail\" : \"d\",\n"
              "      \"scene\" : \"alarm\",\n"
              "      \"versionSummary\" : \"v\"\n"
              "   }\n"
              "}\n",
              DaxManager::pushMessageJson("sync", msg));
    // Empty data stays in the text as an empty string; the key is not left out.
    EXPECT_NE(
        std::string::npos,
        DaxManager::pushMessageJson("sync", dunvale::DelayedAIMessage()).find("\"data\" : \"\""));
}

TEST_F(Routing, PushedMessagesReachTheFacadeCallbackUntilItIsRemoved)
{
    struct Receiver : AILCSDK::IPushMessageCallback {
        void onReceivePushMessage(std::string &cmd, std::string &json) override
        {
            // Keeps the command and the first character of the JSON; a brace is enough to show
            // that an object arrived.
            got.push_back(cmd + "|" + json.substr(0, 1));
        }
        std::vector<std::string> got;
    };
    Receiver *receiver = new Receiver();
    // This handle keeps the receiver alive after the facade has let go of it, so its list can
    // still be read at the end.
    KU_AutoPtr<AILCSDK::IPushMessageCallback> keep(receiver);
    // The facade's callback is served by the shared instance, so this test does not use the
    // fixture's own manager.
    DaxManager *dm = DaxManager::getInstance();
    std::string cmd = "c1";
    dunvale::DelayedAIMessage msg;
    dm->onReceivePushData(cmd, msg); // nobody listens yet
    EXPECT_EQ(0, AILCSDK::setPushMessageCallback(keep));
    dm->onReceivePushData(cmd, msg);
    // An empty handle removes the callback. Of the three pushes only the middle one arrives.
    EXPECT_EQ(0, AILCSDK::setPushMessageCallback(KU_AutoPtr<AILCSDK::IPushMessageCallback>()));
    dm->onReceivePushData(cmd, msg);
    ASSERT_EQ(1u, receiver->got.size());
    EXPECT_EQ("c1|{", receiver->got[0]);
}
