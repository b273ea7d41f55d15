// The push manager: its state machine and worker, frames from the push
// servers (pushed commands, acknowledgements, encrypted payloads) and the
// tunnel's pending requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/PushManager.h"
#include "core/RegisterManager.h"
#include "fakepush/fake_push_config.h"
#include "fakepush/fake_push_proxy.h"
#include "testsupport/wait_real.h"
#include "util/BexException.h"
#include "util/BexStream.h"
#include "util/ku_tea.h"

namespace {

const std::string kGuid = "00112233445566778899aabbccddeeff";

template <typename T> std::string encodeBare(const T &record)
{
    const std::vector<char> bytes = qif::bexSerialize2(record);
    return std::string(bytes.begin(), bytes.end());
}

template <typename T> T decodeBare(const std::string &bytes)
{
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes.data(), bytes.size());
    T record;
    record.readFrom(is);
    return record;
}

// A received frame: short or 16-bit form, any type byte.
std::string frameOf(unsigned char type, const std::string &payload)
{
    std::string frame;
    const size_t len = payload.size() + 2;
    if (len <= 254) {
        frame.push_back(static_cast<char>(len));
    } else {
        frame += "\xFF";
        frame.push_back(static_cast<char>((len + 2) >> 8));
        frame.push_back(static_cast<char>((len + 2) & 0xFF));
    }
    frame.push_back(static_cast<char>(type));
    return frame + payload;
}

class RecordingObserver : public push::PushDataObserver {
  public:
    struct Data {
        std::string cmd;
        dunvale::DelayedAIMessage msg;
    };
    void onReceivePushData(std::string &cmd, dunvale::DelayedAIMessage &msg) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        pushed.push_back({cmd, msg});
    }
    void onReceiveDaxResponse(unsigned int reqId, std::map<std::string, std::string> &headers,
                              std::string &body) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        replies.push_back(std::to_string(reqId) + " " + headers.begin()->first + " " + body);
        changed.notify_all();
    }
    void onReceiveDaxError(unsigned int reqId, int code) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        errors.push_back(std::to_string(reqId) + " " + std::to_string(code));
        changed.notify_all();
    }
    bool waitReplies(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return replies.size() >= n; });
    }
    std::vector<std::string> waitErrors(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return errors.size() >= n; });
        return errors;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Data> pushed;         // guarded by mutex
    std::vector<std::string> replies; // guarded by mutex
    std::vector<std::string> errors;  // guarded by mutex
};

std::string replyWith(const std::vector<Vexo::PushData> &messages);

// The channel against a fake configuration server and a fake push proxy,
// with the heartbeat's short interval cut down.
class Channel : public ::testing::Test {
  protected:
    void SetUp() override
    {
        _saved = push::PushSettings::get();
        push::PushSettings s = _saved;
        fakepush::FakePushConfig::pointAt(s, config.port());
        s.configRetryMs = 50;
        s.scanIntervalMs = 100;
        s.minScanGapMs = 50;
        push::PushSettings::set(s);
        push::PushConfig::getInstance()->hbIntervalMs = 2000;
        config.setWifiProxies({proxy.address()});
        config.setToken("tok-1");
        proxy.setEchoHeartbeats(true);
    }
    void TearDown() override
    {
        mgr->setObserver(nullptr);
        push::PushSettings::set(_saved);
    }

    // Starts the channel and waits until the long connection is up and its
    // first heartbeat answered.
    void bringUp()
    {
        mgr->init();
        mgr->setObserver(&observer);
        restart();
        ASSERT_TRUE(proxy.waitForFrames(1));
        ASSERT_TRUE(testsupport::wait_until_real([&] { return mgr->isLongConnAvailable(); },
                                                 std::chrono::seconds(30)));
        ASSERT_TRUE(proxy.send(frameOfReply(replyWith({}))));
    }
    // Starts the channel, or restarts it when an earlier test of this
    // process left it running (both environments name the fake server).
    void restart()
    {
        if (mgr->state() == push::PushManager::PUSH_STATE_IDLE) {
            mgr->setXua("QV=3");
            mgr->setGuid(kGuid);
        } else {
            mgr->setEnvType(1 - push::PushConfig::getInstance()->envType);
        }
    }
    static std::string frameOfReply(const std::string &payload);
    // The n-th frame the device sent (from 0).
    std::string frame(size_t n)
    {
        proxy.waitForFrames(n + 1);
        const auto frames = proxy.frames();
        return n < frames.size() ? frames[n] : std::string();
    }

    push::PushManager *mgr = push::PushManager::getInstance();
    fakepush::FakePushConfig config;
    fakepush::FakePushProxy proxy;
    // Connection threads may still report after a test ends: each test's
    // observer lives for the process.
    RecordingObserver &observer = *kept(new RecordingObserver);
    push::PushSettings _saved;

    static RecordingObserver *kept(RecordingObserver *observer)
    {
        static std::vector<std::unique_ptr<RecordingObserver>> all;
        all.emplace_back(observer);
        return observer;
    }
};

std::string Channel::frameOfReply(const std::string &payload)
{
    return frameOf(0x01, payload);
}

Vexo::PushData message(const std::string &appId, int id, int type, bool feedback,
                       const std::string &cmd = "", const std::string &scene = "")
{
    Vexo::PushData data;
    data.sAppId = appId;
    data.iMsgId = id;
    data.cMsgType = type;
    data.bNeedFeedBack = feedback ? 1 : 0;
    if (type == 3) {
        dunvale::DelayedAIMessage ai;
        ai.scene = scene;
        ai.action = "add";
        ai.dataVersion = 0x80000001u;
        ai.detail = "{\"token\":\"secret\"}";
        Vexo::CmdMsg msg;
        msg.iCmdId = 9;
        msg.sCmd = cmd;
        const std::string param = encodeBare(ai);
        msg.vCmdParam.assign(param.begin(), param.end());
        const std::string bytes = encodeBare(msg);
        data.vMsgData.assign(bytes.begin(), bytes.end());
    }
    return data;
}

std::string replyWith(const std::vector<Vexo::PushData> &messages)
{
    Vexo::PushRsp rsp;
    rsp.iInterval = 270;
    rsp.vPushData = messages;
    return encodeBare(rsp);
}

void deliver(const std::string &frame)
{
    std::string copy = frame;
    push::PushManager::getInstance()->notifyPushResponse(&copy[0], static_cast<int>(copy.size()));
}

} // namespace

TEST_F(Channel, StateMachineFetchesRegistersConnectsAndRestarts)
{
    // The all-zero GUID is not a GUID yet.
    mgr->init();
    mgr->setObserver(&observer);
    mgr->setGuid(push::PushConfig::defaultGuid);
    mgr->setXua("QV=3");
    EXPECT_EQ(push::PushManager::PUSH_STATE_IDLE, mgr->state());
    EXPECT_EQ(0u, config.requests().size());

    // List, token, then the long connection, whose first heartbeat is the
    // big request.
    mgr->setGuid(kGuid);
    ASSERT_TRUE(config.waitForRequestsOf("getIpList", 1));
    ASSERT_TRUE(config.waitForRequestsOf("getToken", 1));
    ASSERT_TRUE(proxy.waitForFrames(1));
    ASSERT_TRUE(testsupport::wait_until_real(
        [&] { return mgr->state() == push::PushManager::PUSH_STATE_CONNECTED; },
        std::chrono::seconds(30)));
    EXPECT_TRUE(mgr->isLongConnAvailable());
    const push::FrameView first = push::readFrame(frame(0));
    ASSERT_EQ(push::FrameView::PAYLOAD, first.kind);
    const Vexo::PushReq hb = decodeBare<Vexo::PushReq>(first.payload);
    EXPECT_EQ("QV=3", hb.sXua);
    EXPECT_EQ(16u, hb.vGuid.size());
    EXPECT_EQ(0, hb.cId);
    EXPECT_TRUE(hb.mHeaders.empty());
    // Outside the idle state a new GUID is only stored.
    mgr->setGuid("ffeeddccbbaa99887766554433221100");
    EXPECT_EQ(push::PushManager::PUSH_STATE_CONNECTED, mgr->state());

    // A new network type restarts the channel: the token is released, the
    // connection closed, and the list fetched again (no list for type 3:
    // no heartbeat).
    ASSERT_TRUE(testsupport::wait_until_real(
        [&] { return push::RegisterManager::getInstance()->hasToken(); },
        std::chrono::seconds(30)));
    mgr->setNetworkType(3);
    EXPECT_FALSE(mgr->isLongConnAvailable());
    ASSERT_TRUE(config.waitForRequestsOf("disableToken", 1));
    EXPECT_EQ("tok-1",
              config.requestsOf("disableToken")[0].get<Vexo::UnregisteTokenReq>("stReq").sToken);
    // Each list that comes is followed by a token request.
    ASSERT_TRUE(config.waitForRequestsOf("getIpList", 2));
    ASSERT_TRUE(config.waitForRequestsOf("getToken", 2));
    mgr->setNetworkType(3);
    // An unknown environment keeps the stored one but still restarts.
    mgr->setEnvType(2);
    EXPECT_EQ(0, push::PushConfig::getInstance()->envType.load());
    ASSERT_TRUE(config.waitForRequestsOf("getIpList", 3));
    ASSERT_TRUE(config.waitForRequestsOf("getToken", 3));

    // A list reply that does not decode brings a new fetch after the pause;
    // the good one then connects again.
    config.scriptRawReplies({"abc"}, "getIpList");
    mgr->setNetworkType(0);
    ASSERT_TRUE(config.waitForRequestsOf("getIpList", 5));
    ASSERT_TRUE(proxy.waitForConnections(2));
    ASSERT_TRUE(testsupport::wait_until_real([&] { return mgr->isLongConnAvailable(); },
                                             std::chrono::seconds(30)));
    // A token is asked for after every list that came.
    EXPECT_TRUE(config.waitForRequestsOf("getToken", 4));
    EXPECT_EQ(push::PushManager::PUSH_STATE_CONNECTED, mgr->state());
}

TEST_F(Channel, PushedCommandReachesTheObserverAndBothMessagesAreAcknowledged)
{
    bringUp();
    ASSERT_TRUE(proxy.send(frameOf(0x01, replyWith({message("app.a", 11, 3, true, "sync", "alarm"),
                                                    message("app.b", 12, 1, true)}))));
    ASSERT_TRUE(testsupport::wait_until_real(
        [&] {
            std::lock_guard<std::mutex> guard(observer.mutex);
            return !observer.pushed.empty();
        },
        std::chrono::seconds(30)));
    {
        std::lock_guard<std::mutex> guard(observer.mutex);
        ASSERT_EQ(1u, observer.pushed.size());
        EXPECT_EQ("sync", observer.pushed[0].cmd);
        EXPECT_EQ("alarm", observer.pushed[0].msg.scene);
        EXPECT_EQ(0x80000001u, observer.pushed[0].msg.dataVersion);
        EXPECT_EQ("{\"token\":\"secret\"}", observer.pushed[0].msg.detail);
    }
    const std::string ack = frame(1);
    const push::FrameView view = push::readFrame(ack);
    ASSERT_EQ(push::FrameView::PAYLOAD, view.kind);
    EXPECT_EQ(push::kFrameTypeRequest, view.type);
    const Vexo::PushReq req = decodeBare<Vexo::PushReq>(view.payload);
    ASSERT_EQ(2u, req.vFeedBackInfo.size());
    EXPECT_EQ("app.a", req.vFeedBackInfo[0].sAppId);
    EXPECT_EQ(11, req.vFeedBackInfo[0].iMsgId);
    EXPECT_EQ("app.b", req.vFeedBackInfo[1].sAppId);
    EXPECT_EQ(12, req.vFeedBackInfo[1].iMsgId);
    EXPECT_EQ(100, static_cast<unsigned char>(req.cId));
    EXPECT_EQ(16u, req.vGuid.size());
}

TEST(PushManager, FramesWithoutMessagesOrWithABadLengthDeliverNothing)
{
    push::PushManager *mgr = push::PushManager::getInstance();
    RecordingObserver observer;
    mgr->setObserver(&observer);
    deliver("\x01");                             // heartbeat echo
    deliver(frameOf(0x01, replyWith({})));       // answer to a heartbeat
    deliver(std::string("\x04\x01\x0C\x1C", 4)); // smallest reply: tags 0 and 1, zero
    std::string bad = frameOf(0x01, replyWith({message("a", 1, 3, false, "c")}));
    bad[0] = static_cast<char>(bad[0] + 1); // declared length off by one
    deliver(bad);
    // Headers without a body are pushed data, not a tunnel reply.
    Vexo::PushRsp rsp;
    rsp.mHeaders["k"] = "v";
    deliver(frameOf(0x01, encodeBare(rsp)));
    std::lock_guard<std::mutex> guard(observer.mutex);
    EXPECT_TRUE(observer.pushed.empty());
    EXPECT_TRUE(observer.replies.empty());
    mgr->setObserver(nullptr);
}

TEST(PushManager, EncryptedPayloadsNeedTheConfiguredKey)
{
    push::PushManager *mgr = push::PushManager::getInstance();
    RecordingObserver observer;
    mgr->setObserver(&observer);
    const std::string key = "0123456789abcdef";
    std::string sealed;
    const std::string plain = replyWith({message("a", 1, 3, false, "sync", "alarm")});
    ASSERT_EQ(1,
              ZQTeaHelper::TeaEncrypt(key, plain.data(), static_cast<int>(plain.size()), sealed));
    const std::string frame = frameOf(push::kFrameTypeEncrypted, sealed);

    // No key configured: the frame is dropped.
    push::PushSettings settings = push::PushSettings::get();
    settings.daxEncryptKey.clear();
    push::PushSettings::set(settings);
    deliver(frame);
    // A wrong key is a decode error, never a plain parse.
    settings.daxEncryptKey = "fedcba9876543210";
    push::PushSettings::set(settings);
    EXPECT_THROW(deliver(frame), qif::BexDecodeException);
    {
        std::lock_guard<std::mutex> guard(observer.mutex);
        EXPECT_TRUE(observer.pushed.empty());
    }
    settings.daxEncryptKey = key;
    push::PushSettings::set(settings);
    deliver(frame);
    {
        std::lock_guard<std::mutex> guard(observer.mutex);
        ASSERT_EQ(1u, observer.pushed.size());
        EXPECT_EQ("alarm", observer.pushed[0].msg.scene);
    }
    // A type-1 payload is decoded unchanged, key or not.
    deliver(frameOf(0x01, plain));
    std::lock_guard<std::mutex> guard(observer.mutex);
    EXPECT_EQ(2u, observer.pushed.size());
    mgr->setObserver(nullptr);
}

TEST_F(Channel, TunnelRequestsFailInSendingOrderWhenTheConnectionIsLost)
{
    mgr->setReqTimeout(60000);
    std::map<std::string, std::string> headers{{"Content-Type", "x"}};
    std::string body = "b";
    mgr->init();
    // No long connection (an earlier test's proxy is gone).
    ASSERT_TRUE(testsupport::wait_until_real([&] { return !mgr->isLongConnAvailable(); },
                                             std::chrono::seconds(30)));
    EXPECT_EQ(-1, mgr->asyncSendDaxReq(1, headers, body));
    EXPECT_EQ(0u, proxy.frames().size());

    bringUp();
    size_t sent = 1;
    for (unsigned id : {7u, 3u, 0xFFFFFFFFu}) {
        std::map<std::string, std::string> h{{"H", std::to_string(id)}};
        ASSERT_EQ(0, mgr->asyncSendDaxReq(id, h, body));
        EXPECT_TRUE(h.empty()); // the headers moved into the request
        const push::FrameView view = push::readFrame(frame(sent++));
        const Vexo::PushReq req = decodeBare<Vexo::PushReq>(view.payload);
        EXPECT_EQ(id, req.uReqId);
        EXPECT_EQ("b", req.sBody);
        EXPECT_EQ(std::to_string(id), req.mHeaders.at("H"));
        EXPECT_EQ("QV=3", req.sXua);
    }
    // A reply is delivered and takes its request off the pending list.
    Vexo::PushRsp rsp;
    rsp.uReqId = 3;
    rsp.mHeaders["Reply"] = "1";
    rsp.sBody = "answer";
    ASSERT_TRUE(proxy.send(frameOf(0x01, encodeBare(rsp))));
    ASSERT_TRUE(observer.waitReplies(1));

    proxy.dropConnections();
    EXPECT_EQ((std::vector<std::string>{"7 -1", "4294967295 -1"}), observer.waitErrors(2));
    EXPECT_FALSE(mgr->isLongConnAvailable());
    std::lock_guard<std::mutex> guard(observer.mutex);
    EXPECT_EQ(std::vector<std::string>{"3 Reply answer"}, observer.replies);
    EXPECT_EQ(2u, observer.errors.size());
}

TEST_F(Channel, UnansweredTunnelRequestTimesOutOnceWithinTheTimeOutPlusOneSecond)
{
    mgr->setReqTimeout(300);
    bringUp();
    std::map<std::string, std::string> headers{{"H", "1"}};
    std::string body = "b";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, mgr->asyncSendDaxReq(42, headers, body));
    EXPECT_EQ(std::vector<std::string>{"42 -3"}, observer.waitErrors(1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    EXPECT_LE(elapsed, std::chrono::milliseconds(1300));
    // A late reply is still delivered; no second error comes.
    Vexo::PushRsp rsp;
    rsp.uReqId = 42;
    rsp.mHeaders["Late"] = "1";
    rsp.sBody = "x";
    ASSERT_TRUE(proxy.send(frameOf(0x01, encodeBare(rsp))));
    ASSERT_TRUE(observer.waitReplies(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard<std::mutex> guard(observer.mutex);
    EXPECT_EQ(1u, observer.errors.size());
}
