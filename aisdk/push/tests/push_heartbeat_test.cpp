// The heartbeat against fake proxies with shortened intervals: the big then
// small heartbeat, server rotation on closes, the fall-back to HTTP and the
// way back, and the request id counters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/HeartBeatManager.h"
#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/UserInfo.h"
#include "fakepush/fake_push_config.h"
#include "fakepush/fake_push_proxy.h"
#include "testsupport/wait_real.h"
#include "util/BexStream.h"

namespace {

// Counts the reports without keeping their content. The counters are atomic because connection
// threads raise them while the test reads.
class RecordingHbObserver : public push::IHbDataObserver {
  public:
    void notifyPushResponse(char *, int) override { ++frames; }
    void onHBLongConnEstablished() override { ++established; }
    void onHBLongConnUnavailable() override { ++unavailable; }

    std::atomic<int> frames{0};
    std::atomic<int> established{0};
    std::atomic<int> unavailable{0};
};

// Unpacks one frame down to its request record. It serves both ways of sending, since the body of
// an HTTP post in short mode has the same framing as a frame on the connection.
Vexo::PushReq requestIn(const std::string &frame)
{
    const push::FrameView view = push::readFrame(frame);
    EXPECT_EQ(push::FrameView::PAYLOAD, view.kind);
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(view.payload.data(), view.payload.size());
    Vexo::PushReq req;
    req.readFrom(is);
    return req;
}

bool waitFor(const std::function<bool()> &ready)
{
    return testsupport::wait_until_real(ready, std::chrono::seconds(30));
}

class Heartbeat : public ::testing::Test {
  protected:
    void SetUp() override
    {
        _saved = push::PushSettings::get();
        push::PushConfig::getInstance()->setGuid("00112233445566778899aabbccddeeff");
        push::PushConfig::getInstance()->setXua("QV=3");
        push::PushConfig::getInstance()->netType = 0;
        // The observer is shared by all tests of this fixture, so the counts left by an earlier
        // one are cleared before it is registered.
        observer.frames = 0;
        observer.established = 0;
        observer.unavailable = 0;
        hb->setHbDataObserver(&observer);
    }
    void TearDown() override
    {
        // The heartbeat is stopped first, while the observer and the shortened settings are still
        // in place; the saved settings come back last.
        hb->switchHBMODE(push::HeartBeatManager::HB_MODE_IDLE);
        hb->setHbDataObserver(nullptr);
        push::PushSettings::set(_saved);
    }
    // The two intervals live in different places, the short one in PushConfig and the long one in
    // PushSettings. A test picks them far apart when it needs to see which one is in use.
    void useIntervals(int shortMs, int longMs)
    {
        push::PushConfig::getInstance()->hbIntervalMs = shortMs;
        push::PushSettings s = push::PushSettings::get();
        s.longIntervalMs = longMs;
        s.httpTimeoutMs = 1000;
        push::PushSettings::set(s);
    }
    void useServers(const std::vector<std::string> &servers)
    {
        // Stores the servers as the Wi-Fi list, which is the one looked up for the netType 0 set
        // in SetUp.
        push::UserInfo::getInstance()->savePushproxyWifiInfo("", servers);
    }

    push::HeartBeatManager *hb = push::HeartBeatManager::getInstance();
    // Connection threads may still report after a test ends: the observer
    // lives for the process.
    static RecordingHbObserver &sharedObserver()
    {
        static RecordingHbObserver *observer = new RecordingHbObserver;
        return *observer;
    }
    RecordingHbObserver &observer = sharedObserver();
    push::PushSettings _saved;
};

} // namespace

TEST_F(Heartbeat, FirstHeartbeatIsTheBigRequestThenTheSmallOneOnceAFrameCame)
{
    fakepush::FakePushProxy proxy;
    proxy.setEchoHeartbeats(true);
    useIntervals(300, 60000);
    useServers({proxy.address()});
    std::string frame = "x";
    EXPECT_FALSE(hb->doSendMsg2Svr(frame)); // no heartbeat has succeeded yet

    hb->startHeartBeat();
    ASSERT_TRUE(proxy.waitForFrames(1));
    const Vexo::PushReq big = requestIn(proxy.frames()[0]);
    EXPECT_EQ("QV=3", big.sXua);
    EXPECT_EQ(1, big.reserved3);
    EXPECT_EQ(1, big.reserved4);
    // The GUID set as 32 hex digits travels here as 16 raw bytes.
    EXPECT_EQ(16u, big.vGuid.size());
    EXPECT_EQ(1, observer.established.load());

    // A second start while running changes nothing.
    hb->startHeartBeat();
    ASSERT_TRUE(proxy.send(fakepush::FakePushProxy::replyFrame(Vexo::PushRsp())));
    // The small heartbeat is a single byte. It follows because a frame came from the server; the
    // big request would otherwise still be the one to send.
    ASSERT_TRUE(proxy.waitForFrames(2));
    EXPECT_EQ("\x01", proxy.frames()[1]);
    // The echo came: the next heartbeat waits for the long interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // The 900 ms of quiet are three short intervals, so a heartbeat still running at 300 ms would
    // have sent more. The single connection checked next also shows that the second start opened
    // none.
    EXPECT_EQ(2u, proxy.frames().size());
    EXPECT_EQ(1u, proxy.connectionCount());
    EXPECT_EQ(0, observer.unavailable.load());
    EXPECT_EQ(proxy.address(), hb->currentServer());
    // At least two frames reached the observer: the reply sent by the test and the echo of the
    // small heartbeat.
    EXPECT_GE(observer.frames.load(), 2);
}

TEST_F(Heartbeat, ClosedConnectionMovesToTheNextServerAndWrapsInLongMode)
{
    fakepush::FakePushProxy a, b;
    useIntervals(200, 60000);
    useServers({a.address(), b.address()});
    hb->startHeartBeat();
    ASSERT_TRUE(a.waitForFrames(1));
    a.dropConnections();
    ASSERT_TRUE(b.waitForConnections(1));
    ASSERT_TRUE(b.waitForFrames(1));
    EXPECT_EQ(push::HeartBeatManager::HB_MODE_LC, hb->mode());
    b.dropConnections();
    // With two servers the step after the last leads back to the first, so this is a's second
    // connection. The connections made are a, b, a, which gives the three established reports
    // awaited next.
    ASSERT_TRUE(a.waitForConnections(2));
    ASSERT_TRUE(waitFor([&] { return observer.established.load() >= 3; }));
    EXPECT_GE(observer.unavailable.load(), 2);
    EXPECT_EQ(push::HeartBeatManager::HB_MODE_LC, hb->mode());
    // Each new connection starts again with the big request.
    ASSERT_TRUE(a.waitForFrames(2));
    // Index 1 is a's second frame in all and the first on its new connection.
    EXPECT_EQ("QV=3", requestIn(a.frames()[1]).sXua);
}

TEST_F(Heartbeat, UnansweredHeartbeatFallsBackToHttpAndElevenAnswersReturnToLongMode)
{
    // A server that takes the connection but never answers a frame, and
    // answers HTTP posts with an empty push reply.
    fakepush::FakePushConfig server;
    useIntervals(100, 300);
    useServers({server.address()});
    hb->startHeartBeat();
    ASSERT_TRUE(waitFor([&] { return hb->mode() == push::HeartBeatManager::HB_MODE_SC; }));
    // One connection was enough: a heartbeat without an answer leads to short mode directly,
    // unlike a close, which moves on to the next server.
    EXPECT_EQ(1u, server.rawConnectionCount());
    EXPECT_GE(observer.unavailable.load(), 1);
    // Short mode posts the same big request.
    ASSERT_TRUE(server.waitForRequestsOf("", 1));
    const fakepush::ConfigRequest post = server.requestsOf("")[0];
    EXPECT_EQ("QV=3", requestIn(post.body).sXua);
    ASSERT_TRUE(waitFor([&] { return hb->mode() == push::HeartBeatManager::HB_MODE_LC; }));
    // The count is exact: the eleventh answer itself brings the return to long mode, and no
    // twelfth post follows. The connection awaited at the end is the one long mode then opens.
    EXPECT_EQ(11u, server.requestsOf("").size());
    EXPECT_GE(observer.frames.load(), 11);
    ASSERT_TRUE(waitFor([&] { return server.rawConnectionCount() >= 2; }));
}

TEST_F(Heartbeat, RefusedConnectsAreEachReportedThenShortModeBegins)
{
    // Two ports nothing listens on.
    uint16_t closed[2];
    {
        // Both proxies are alive at the same time, so their ports differ; at the closing brace
        // they are destroyed and the ports fall free.
        fakepush::FakePushProxy p1, p2;
        closed[0] = p1.port();
        closed[1] = p2.port();
    }
    useIntervals(100, 300);
    useServers({"127.0.0.1:" + std::to_string(closed[0]), "127.0.0.1:" + std::to_string(closed[1]),
                "no-port-here"});
    hb->startHeartBeat();
    ASSERT_TRUE(waitFor([&] { return hb->mode() == push::HeartBeatManager::HB_MODE_SC; }));
    // A refused connect may be noticed at once or by the socket client.
    EXPECT_GE(observer.unavailable.load(), 3);
}

TEST(HeartbeatIds, CountersCycleThroughTheirRanges)
{
    push::HeartBeatManager *hb = push::HeartBeatManager::getInstance();
    struct Case {
        // A pointer to the member function lets one loop check both counters.
        int (push::HeartBeatManager::*next)();
        int first, last;
    } cases[] = {{&push::HeartBeatManager::getHBReqId, 0, 99},
                 {&push::HeartBeatManager::getFBReqId, 100, 199}};
    for (const Case &c : cases) {
        // The counters belong to the process-wide manager and may stand anywhere in their range,
        // so the expected ids are worked out from the first one drawn.
        const int start = (hb->*c.next)();
        for (int i = 1; i <= 100; ++i) {
            const int id = (hb->*c.next)();
            EXPECT_GE(id, c.first);
            EXPECT_LE(id, c.last);
            // If the second counter starts at 198, i = 1 gives 100 + (98 + 1) % 100 = 199 and i =
            // 2 gives 100 + 100 % 100 = 100. At i = 100 the starting id comes round again.
            EXPECT_EQ(c.first + (start - c.first + i) % 100, id);
        }
    }
    // The dump starts with a line break and ends each byte with a comma. The byte 0xab checks that
    // a value above 0x7f still prints as two digits, without sign extension.
    EXPECT_EQ("\n0x01,0xab,", push::HeartBeatManager::str2hex("\x01\xab"));
}
