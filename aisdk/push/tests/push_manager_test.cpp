// The push manager: its state machine and worker, frames from the push
// servers (pushed commands, acknowledgements, encrypted payloads) and the
// tunnel's pending requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/PushChannel_standin.h"
#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/PushManager.h"
#include "native/LongConnMgr.h"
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
    }
    void onReceiveDaxError(unsigned int reqId, int code) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        errors.push_back(std::to_string(reqId) + " " + std::to_string(code));
        changed.notify_all();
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

// Collects the stand-ins' calls until `n` have come.
std::vector<std::string> callsUntil(std::vector<std::string> &seen, size_t n)
{
    testsupport::wait_until_real(
        [&] {
            const auto more = push::takeStandinCalls();
            seen.insert(seen.end(), more.begin(), more.end());
            return seen.size() >= n;
        },
        std::chrono::seconds(30));
    return seen;
}

size_t indexOf(const std::vector<std::string> &v, const std::string &s)
{
    return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

// A long connection to a fake proxy that the stand-in heartbeat sends on.
class ProxyLink {
  public:
    ProxyLink() : _callback(new push::SocketAsyncCallback)
    {
        std::string host = "127.0.0.1";
        push::LongConnMgr::getInstance()->DoConnect(host, proxy.port(), _callback);
        proxy.waitForConnections(1);
    }
    ~ProxyLink() { push::LongConnMgr::getInstance()->DoClose(); }
    // The n-th frame the device sent (from 0).
    std::string frame(size_t n)
    {
        proxy.waitForFrames(n + 1);
        const auto frames = proxy.frames();
        return n < frames.size() ? frames[n] : std::string();
    }

    fakepush::FakePushProxy proxy;

  private:
    qif::KU_AutoPtr<qif::KU_SocketAsync::RequestCallback> _callback;
};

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

TEST(PushManager, StateMachineQueuesItsCommandsInOrder)
{
    push::PushSettings settings = push::PushSettings::get();
    settings.configRetryMs = 20;
    push::PushSettings::set(settings);
    push::PushManager *mgr = push::PushManager::getInstance();
    mgr->init();
    push::takeStandinCalls();
    std::vector<std::string> seen;

    // The all-zero GUID is not a GUID yet.
    mgr->setGuid(push::PushConfig::defaultGuid);
    mgr->setXua("QV=3");
    EXPECT_EQ(push::PushManager::PUSH_STATE_IDLE, mgr->state());
    mgr->setGuid(kGuid);
    EXPECT_EQ(push::PushManager::PUSH_STATE_GET_CONFIG, mgr->state());
    EXPECT_EQ(std::vector<std::string>{"getConfig"}, callsUntil(seen, 1));
    // Outside the idle state a new GUID is only stored.
    mgr->setGuid("ffeeddccbbaa99887766554433221100");
    EXPECT_EQ(push::PushManager::PUSH_STATE_GET_CONFIG, mgr->state());

    seen.clear();
    mgr->onConfigComplete();
    EXPECT_EQ(push::PushManager::PUSH_STATE_CONNECTING, mgr->state());
    EXPECT_EQ((std::vector<std::string>{"register", "startHeartBeat"}), callsUntil(seen, 2));

    mgr->onHBLongConnEstablished();
    EXPECT_EQ(push::PushManager::PUSH_STATE_CONNECTED, mgr->state());
    EXPECT_TRUE(mgr->isLongConnAvailable());

    // A new network type restarts the channel: token released and
    // heartbeat idle before the list is fetched again.
    seen.clear();
    mgr->setNetworkType(3);
    callsUntil(seen, 3);
    ASSERT_EQ(3u, seen.size());
    EXPECT_LT(indexOf(seen, "unregister"), indexOf(seen, "getConfig"));
    EXPECT_LT(indexOf(seen, "hbMode 0"), indexOf(seen, "getConfig"));
    mgr->setNetworkType(3);

    // An unknown environment keeps the stored one but still restarts.
    seen.clear();
    mgr->setEnvType(2);
    EXPECT_EQ(0, push::PushConfig::getInstance()->envType.load());
    callsUntil(seen, 3);
    mgr->setEnvType(1);
    mgr->setEnvType(1);
    EXPECT_EQ(1, push::PushConfig::getInstance()->envType.load());
    callsUntil(seen, 6);

    // Each network problem waits, then fetches the list again.
    seen.clear();
    mgr->onFindSysNetProblem();
    mgr->onCanntConnectAnySvr();
    mgr->onFindSysNetProblem();
    EXPECT_EQ(push::PushManager::PUSH_STATE_CONFIG_RETRY, mgr->state());
    EXPECT_EQ(std::vector<std::string>(3, "getConfig"), callsUntil(seen, 3));
}

TEST(PushManager, PushedCommandReachesTheObserverAndBothMessagesAreAcknowledged)
{
    push::PushManager *mgr = push::PushManager::getInstance();
    mgr->init();
    push::PushConfig::getInstance()->setGuid(kGuid);
    RecordingObserver observer;
    mgr->setObserver(&observer);
    ProxyLink link;

    deliver(frameOf(0x01, replyWith({message("app.a", 11, 3, true, "sync", "alarm"),
                                     message("app.b", 12, 1, true)})));
    {
        std::lock_guard<std::mutex> guard(observer.mutex);
        ASSERT_EQ(1u, observer.pushed.size());
        EXPECT_EQ("sync", observer.pushed[0].cmd);
        EXPECT_EQ("alarm", observer.pushed[0].msg.scene);
        EXPECT_EQ(0x80000001u, observer.pushed[0].msg.dataVersion);
        EXPECT_EQ("{\"token\":\"secret\"}", observer.pushed[0].msg.detail);
    }
    const std::string ack = link.frame(0);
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
    mgr->setObserver(nullptr);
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

TEST(PushManager, TunnelRequestsFailInSendingOrderWhenTheConnectionIsLost)
{
    push::PushManager *mgr = push::PushManager::getInstance();
    mgr->setReqTimeout(60000);
    mgr->init();
    RecordingObserver observer;
    mgr->setObserver(&observer);
    std::map<std::string, std::string> headers{{"Content-Type", "x"}};
    std::string body = "b";
    EXPECT_EQ(-1, mgr->asyncSendDaxReq(1, headers, body)); // no long connection

    ProxyLink link;
    mgr->onHBLongConnEstablished();
    size_t sent = 0;
    for (unsigned id : {7u, 3u, 9u}) {
        std::map<std::string, std::string> h{{"H", std::to_string(id)}};
        ASSERT_EQ(0, mgr->asyncSendDaxReq(id, h, body));
        EXPECT_TRUE(h.empty()); // the headers moved into the request
        const push::FrameView view = push::readFrame(link.frame(sent++));
        const Vexo::PushReq req = decodeBare<Vexo::PushReq>(view.payload);
        EXPECT_EQ(id, req.uReqId);
        EXPECT_EQ("b", req.sBody);
    }
    // A reply is delivered and takes its request off the pending list.
    Vexo::PushRsp rsp;
    rsp.uReqId = 3;
    rsp.mHeaders["Reply"] = "1";
    rsp.sBody = "answer";
    deliver(frameOf(0x01, encodeBare(rsp)));

    mgr->onHBLongConnUnavailable();
    EXPECT_FALSE(mgr->isLongConnAvailable());
    std::lock_guard<std::mutex> guard(observer.mutex);
    EXPECT_EQ(std::vector<std::string>{"3 Reply answer"}, observer.replies);
    EXPECT_EQ((std::vector<std::string>{"7 -1", "9 -1"}), observer.errors);
    mgr->setObserver(nullptr);
}

TEST(PushManager, UnansweredTunnelRequestTimesOut)
{
    push::PushManager *mgr = push::PushManager::getInstance();
    mgr->setReqTimeout(200);
    mgr->init();
    RecordingObserver observer;
    mgr->setObserver(&observer);
    ProxyLink link;
    mgr->onHBLongConnEstablished();
    std::map<std::string, std::string> headers{{"H", "1"}};
    std::string body = "b";
    ASSERT_EQ(0, mgr->asyncSendDaxReq(42, headers, body));
    EXPECT_EQ(std::vector<std::string>{"42 -3"}, observer.waitErrors(1));
    mgr->onHBLongConnUnavailable();
    mgr->setObserver(nullptr);
}
