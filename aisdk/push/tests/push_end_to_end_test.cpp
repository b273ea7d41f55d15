// The SDK's cloud requests over the push channel, end to end: the channel
// fetches its list from the fake configuration server, holds a long
// connection to the fake proxy, and a text request travels that connection;
// with the proxy gone requests go over HTTP to the fake cloud, and every
// request gets exactly one outcome.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "core/PushConfig.h"
#include "core/PushManager.h"
#include "fakecloud/fake_cloud.h"
#include "fakepush/fake_push_config.h"
#include "fakepush/fake_push_proxy.h"
#include "records/DialogueAnswer.h"
#include "testsupport/tempdir.h"
#include "testsupport/wait_real.h"

namespace {

// On success code is the ret passed to the callback and text the status message, which tells the
// tunnel from HTTP. On failure code is the error and text stays empty.
struct Outcome {
    std::string op;
    int code;
    std::string text;
};

// Keeps a list for each request id instead of the latest outcome, so a second outcome for the same
// request is not hidden. The running total lets a test wait without knowing which request finishes
// first.
class Outcomes {
  public:
    void add(const std::string &id, const Outcome &o)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _byId[id].push_back(o);
        ++_count;
        _changed.notify_all();
    }
    // Here n is the total since the fixture was built, not the number of new outcomes: the first
    // test waits for 1, then 2, then 3. The result is false when the time runs out.
    bool waitFor(size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _count >= n; });
    }
    std::vector<Outcome> of(const std::string &id)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // Looking up an unknown id adds an empty list for it, so a request without outcomes gives
        // an empty result. The total is not affected.
        return _byId[id];
    }
    size_t count()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _count;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, std::vector<Outcome>> _byId; // guarded by _mutex
    size_t _count = 0;                                 // guarded by _mutex
};

// One object is made for each request, all writing to the same log. It holds a reference, so the
// log must still exist when a callback arrives.
struct TextResult : AILCSDK::AIResponseV2Callback {
    explicit TextResult(Outcomes &log) : log(log) {}
    void onResponseSuccess(int ret, SmartService::AIResponseV2 &r, const std::string &id) override
    {
        log.add(id, {"success", ret, r.stStatus.strMsg});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add(id, {"fail", code, ""});
    }
    Outcomes &log;
};

// Answers a tunnelled text request as the cloud would, through the proxy.
bool answerText(const Vexo::PushReq &req, Vexo::PushRsp &rsp, const std::string &message)
{
    // The attributes are the same as in the HTTP answer prepared in SetUp, so the message alone
    // shows which way a reply travelled.
    return fakepush::FakePushProxy::answerAsCloud(req, rsp, [&](dax::UniPacket &answer) {
        SmartService::AIResponseV2 text;
        text.stStatus.strMsg = message;
        answer.put("rsp", text);
        answer.put("", 0);
    });
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cloud.setAnswer("WendralAIProxy", "getAnswerV2",
                        [](const fakecloud::Request &, dax::UniPacket &answer) {
                            SmartService::AIResponseV2 rsp;
                            rsp.stStatus.strMsg = "via-http";
                            answer.put("rsp", rsp);
                            answer.put("", 0);
                        });
        CloudSettings c = CloudSettings::get();
        c.productionHost = "127.0.0.1";
        c.testHost = "127.0.0.1";
        c.port = cloud.port();
        c.httpTimeoutMs = 2000;
        c.retryAnswerWaitMs = 0;
        CloudSettings::set(c);
        push::PushSettings s = push::PushSettings::get();
        fakepush::FakePushConfig::pointAt(s, config.port());
        s.scanIntervalMs = 100;
        s.minScanGapMs = 50;
        push::PushSettings::set(s);
        push::PushConfig::getInstance()->hbIntervalMs = 2000;
        // Held through a pointer so that a test can destroy the proxy midway. It has to exist
        // before the configuration server is given its address below.
        proxy.reset(new fakepush::FakePushProxy());
        proxy->setEchoHeartbeats(true);
        config.setWifiProxies({proxy->address()});
        config.setToken("tok");
    }

    // Brings the channel up with the given request time-out and returns once the connection is
    // usable. The long connection and the time-out are set before the channel starts or restarts.
    void start(int reqTimeoutMs)
    {
        AILCSDK::setEnableLongConn(true);
        AILCSDK::setReqTimeout(reqTimeoutMs);
        // The push manager outlives each test, so this branch depends on what ran before. The
        // other branch needs a real change of environment, and 1 - envType gives it: 0 becomes 1
        // and 1 becomes 0.
        if (push::PushManager::getInstance()->state() == push::PushManager::PUSH_STATE_IDLE) {
            AILCSDK::init(dir.path());
            AILCSDK::setXUA("zv-ua");
            AILCSDK::setAppKey("key-1");
            AILCSDK::setAccessToken("token-1");
            AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
        } else {
            // An earlier test of this process left the channel running:
            // restart it (both environments name the fakes).
            AILCSDK::setEnvType(1 - push::PushConfig::getInstance()->envType);
        }
        // The order follows the channel's own: the first heartbeat reaches the proxy, the manager
        // reports the connection as available, and then the empty reply below answers that
        // heartbeat.
        ASSERT_TRUE(proxy->waitForFrames(1));
        ASSERT_TRUE(testsupport::wait_until_real(
            [] { return push::PushManager::getInstance()->isLongConnAvailable(); },
            std::chrono::seconds(30)));
        Vexo::PushRsp none;
        ASSERT_TRUE(proxy->send(fakepush::FakePushProxy::replyFrame(none)));
    }

    // Returns what reqText returns: 0 means accepted, with the outcome to come through the log.
    // Any other value means refused, and then no callback is expected.
    int sendText(const std::string &id)
    {
        std::vector<SmartService::AISDKContent> contents;
        return AILCSDK::reqText(id, "what time is it",
                                qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback>(new TextResult(log)),
                                0, {}, 0, contents, SmartAssistant::Semantic());
    }

    fakecloud::FakeCloud cloud;
    fakepush::FakePushConfig config;
    std::unique_ptr<fakepush::FakePushProxy> proxy;
    testsupport::TempDir dir;
    Outcomes log;
};

} // namespace

TEST_F(EndToEnd, TextRequestTravelsTheLongConnectionThenHttpOnceTheProxyIsGone)
{
    proxy->setTunnelAnswerer([](const Vexo::PushReq &req, Vexo::PushRsp &rsp) {
        return answerText(req, rsp, "via-tunnel");
    });
    // Ten seconds is far longer than these exchanges take, so request 102 ends through the lost
    // connection and not through its time-out.
    start(10000);
    ASSERT_EQ(0, sendText("101"));
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_EQ(1u, log.of("101").size());
    EXPECT_EQ("success", log.of("101")[0].op);
    EXPECT_EQ("via-tunnel", log.of("101")[0].text);
    // The message shows the tunnel was used; the zero shows the request was not also sent over
    // HTTP.
    EXPECT_EQ(0u, cloud.requestCount());

    // Sent on the tunnel, then the connection goes: -1, no second try.
    proxy->setTunnelAnswerer(nullptr);
    const size_t framesBefore = proxy->frames().size();
    ASSERT_EQ(0, sendText("102"));
    // The request has to be on the connection before the proxy goes. If it were destroyed sooner,
    // 102 could be refused or take the HTTP way and would not end in -1.
    ASSERT_TRUE(proxy->waitForFrames(framesBefore + 1));
    proxy.reset();
    ASSERT_TRUE(log.waitFor(2));
    ASSERT_EQ(1u, log.of("102").size());
    EXPECT_EQ("fail", log.of("102")[0].op);
    EXPECT_EQ(-1, log.of("102")[0].code);
    // The connection already counts as unavailable when the failure of 102 has been reported, and
    // the next send relies on this to go over HTTP.
    EXPECT_FALSE(push::PushManager::getInstance()->isLongConnAvailable());

    ASSERT_EQ(0, sendText("103"));
    ASSERT_TRUE(log.waitFor(3));
    ASSERT_EQ(1u, log.of("103").size());
    EXPECT_EQ("via-http", log.of("103")[0].text);
    // One request at the cloud is 103 alone; a second try of 102 would make it 2.
    EXPECT_EQ(1u, cloud.requestCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(3u, log.count());
}

TEST_F(EndToEnd, EveryRequestGetsExactlyOneOutcomeWhileTheConnectionDrops)
{
    std::atomic<int> answered{0};
    // The order of the conditions matters: odd ids stop at the first one, and the counter goes up
    // only after an answer was built. The comparison with 0 just turns the new count into true.
    proxy->setTunnelAnswerer([&](const Vexo::PushReq &req, Vexo::PushRsp &rsp) {
        // Every other request is left to its time-out or the loss.
        return req.uReqId % 2 == 0 && answerText(req, rsp, "via-tunnel") && ++answered > 0;
    });
    start(1000);
    std::atomic<size_t> accepted{0};
    std::mutex refusedMutex;
    std::vector<std::string> refused; // guarded by refusedMutex
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Each thread has its own hundred, so ids never collide: the fourth send of thread
                // 2 is 1200 + 3 = 1203.
                const std::string id = std::to_string(1000 + t * 100 + i);
                // A send that meets the drop is refused: its result is its
                // only outcome.
                if (sendText(id) == 0) {
                    ++accepted;
                } else {
                    std::lock_guard<std::mutex> guard(refusedMutex);
                    refused.push_back(id);
                }
                // One thread drops the connections once, after its fifth send, while the others
                // run their own loops with short pauses, so sends can fall before, during and
                // after the drop.
                if (t == 0 && i == 4) {
                    proxy->dropConnections();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // After the joins accepted is final, and refused can be read below without its mutex.
    for (std::thread &s : senders) {
        s.join();
    }
    // Of the 40 sends more than half must be accepted; otherwise a run that refused nearly
    // everything would satisfy the checks below.
    EXPECT_GT(accepted.load(), 20u);
    EXPECT_GT(answered.load(), 0);
    ASSERT_TRUE(log.waitFor(accepted, 60000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The pause was longer than the 1000 ms request time-out, so a second outcome caused by a
    // time-out would be in by now. An equal total, at most one outcome per id and none for refused
    // ids together mean exactly one for each accepted request.
    EXPECT_EQ(accepted.load(), log.count());
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_LE(log.of(std::to_string(1000 + t * 100 + i)).size(), 1u);
        }
    }
    for (const std::string &id : refused) {
        EXPECT_TRUE(log.of(id).empty()) << id;
    }
}
