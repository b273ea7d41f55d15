// A late reply of an ended online recognition session that reaches the
// manager just as the host starts the next session. The reply is held on
// its own thread once its request was found pending, the next session is
// started, then the reply goes on: it must leave the new session alone, so
// that its stop still answers 0 and gives the cloud's final text of that
// session. The old reply is handed to the request's result interface
// directly, as the cloud layer's reply threads do; the fake cloud serves
// every other request.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core_test_util.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "voice/voice_online_manager.h"
#include "voice/voice_online_replies.h"

using AISDK::VoiceOnlineManager;
using coretest::AnswerGate;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

const int kPacket = 3200;
const int kOldLen = 1; // user-data length of the ended session's events
const int kNewLen = 2; // and of the next session's

SmartService::AIResponseV2 asrAnswer(const std::vector<std::string> &texts, bool final)
{
    SmartService::AIResponseV2 rsp;
    rsp.iStatus = 1;
    rsp.stParseContent.strSessionId = "s1";
    rsp.stParseContent.stAsrRsp.vecResult = texts;
    rsp.stParseContent.stAsrRsp.bFinalResult = final;
    return rsp;
}

// The cloud: every session is "s1", audio brings no text and the end of
// audio the final text "hello". The stream-init request that comes while a
// gate is armed waits at that gate, so the test answers it first.
class Cloud {
  public:
    explicit Cloud(fakecloud::FakeCloud &fake) : _fake(fake)
    {
        fake.setAnswer("WendralAIProxy", "getAnswerV2",
                       [this](const fakecloud::Request &r, dax::UniPacket &answer) {
                           SmartService::AIRequestV2 req;
                           r.get("req", req);
                           const int type = req.stInputContent.iQueryType;
                           std::shared_ptr<AnswerGate> gate;
                           if (type == 1) {
                               std::lock_guard<std::mutex> guard(_mutex);
                               gate.swap(_initGate);
                           }
                           if (gate) {
                               gate->hold();
                           }
                           answer.put("rsp", type == 3 ? asrAnswer({"hello"}, true)
                                                       : asrAnswer({}, false));
                           answer.put("", 0);
                       });
    }
    void holdNextInit(std::shared_ptr<AnswerGate> gate)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _initGate = std::move(gate);
    }
    bool sawAudio()
    {
        for (const fakecloud::Request &r : _fake.requests()) {
            SmartService::AIRequestV2 req;
            if (r.function == "getAnswerV2" && r.get("req", req) &&
                req.stInputContent.iQueryType == 2) {
                return true;
            }
        }
        return false;
    }

  private:
    fakecloud::FakeCloud &_fake;
    std::mutex _mutex; // guards _initGate
    std::shared_ptr<AnswerGate> _initGate;
};

// The ids of the voice requests recorded while it lives.
class RecordedRequests {
  public:
    RecordedRequests()
    {
        VoiceOnlineManager::setRequestRecordedHookForTests([this](const std::string &id) {
            std::lock_guard<std::mutex> guard(_mutex);
            _ids.push_back(id);
        });
    }
    ~RecordedRequests() { VoiceOnlineManager::setRequestRecordedHookForTests(nullptr); }
    std::vector<std::string> ids()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _ids;
    }

  private:
    std::mutex _mutex; // guards _ids
    std::vector<std::string> _ids;
};

// Opens a gate when the scope ends, whatever way it ends.
struct OpenAtExit {
    AnswerGate &gate;
    ~OpenAtExit() { gate.open(); }
};

std::vector<int> cmdsOf(const std::vector<HostEvent> &events, int userDataLen)
{
    std::vector<int> out;
    for (const HostEvent &e : events) {
        // Volume and the local start of speech depend on the audio fed.
        if (e.userDataLen == userDataLen && e.cmd != AISDK_CMD_VOICE_VOLUME &&
            e.cmd != AISDK_CMD_VOICE_SPEECH_START) {
            out.push_back(e.cmd);
        }
    }
    return out;
}

// Waits (generous bound: the suite also runs under qemu) for the final text
// of the session whose events carry userDataLen.
bool waitForResult(int userDataLen)
{
    for (size_t n = 1;; ++n) {
        for (const HostEvent &e : HostRecorder::instance().events()) {
            if (e.cmd == AISDK_CMD_VOICE_RESULT && e.userDataLen == userDataLen) {
                return true;
            }
        }
        if (!HostRecorder::instance().waitFor(n)) {
            return false;
        }
    }
}

TEST(VoiceLateReply, AReplyOfAnEndedSessionLeavesTheNextSessionAlone)
{
    testsupport::TempDir dir;
    fakecloud::FakeCloud fake;
    coretest::pointAt(fake, 30000, 3600000);
    coretest::refuseGuids(fake);
    Cloud cloud(fake);
    ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
    aisdkSetCallback(&HostRecorder::callback);
    // Only the host's calls and the cloud's answers end a session.
    aisdkSetConfig(AISDK_CONFIG_ONLINE_TIMEOUT, "0");
    aisdkSetConfig(AISDK_CONFIG_SILENCE_TIMEOUT, "0");
    VoiceOnlineManager *manager = VoiceOnlineManager::getInstance();
    int oldUserData = 0;
    int newUserData = 0;

    const struct {
        const char *what;
        bool answer; // else a transport failure
    } cases[] = {
        {"a final answer", true},
        {"a network time-out", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake.clear();
        HostRecorder::instance().clear();
        auto initGate = std::make_shared<AnswerGate>();
        OpenAtExit initOpens{*initGate};
        cloud.holdNextInit(initGate);

        // The old session sends its stream-init request; the cloud keeps it
        // until the late reply has been handed in.
        std::string oldId;
        {
            RecordedRequests recorded;
            ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&oldUserData, kOldLen, 0));
            ASSERT_EQ(1u, recorded.ids().size());
            oldId = recorded.ids()[0];
        }
        ASSERT_TRUE(initGate->waitHeld());
        ASSERT_EQ(0, aisdkCancelOnlineVoice2Text());

        AnswerGate replyGate;
        VoiceOnlineManager::setReplyMatchedHookForTests([&](const std::string &id) {
            if (id == oldId) {
                replyGate.hold();
            }
        });
        std::thread reply([&] {
            qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> result(
                new VessaStreamRecognizeCallbackV2(manager));
            if (c.answer) {
                SmartService::AIResponseV2 rsp = asrAnswer({"old"}, true);
                result->onResponseSuccess(0, rsp, oldId);
            } else {
                result->onResponseFail(-3, oldId);
            }
        });
        const bool held = replyGate.waitHeld();
        const int started = aisdkStartOnlineVoice2Text(&newUserData, kNewLen, 0);
        replyGate.open();
        reply.join();
        VoiceOnlineManager::setReplyMatchedHookForTests(nullptr);
        initGate->open();
        ASSERT_TRUE(held);
        ASSERT_EQ(0, started);

        // The new session streams once the cloud has opened it.
        const std::string pcm(kPacket, '\0');
        for (int i = 0; i < 3000 && !cloud.sawAudio(); ++i) {
            if (aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket) != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // 6000 (not started): the old reply ended the new session.
        const int stopped = aisdkStopOnlineVoice2Text();
        EXPECT_EQ(0, stopped);
        if (stopped != 0) {
            continue;
        }
        ASSERT_TRUE(waitForResult(kNewLen));

        const std::vector<HostEvent> events = HostRecorder::instance().events();
        EXPECT_EQ((std::vector<int>{AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_STOPPED}),
                  cmdsOf(events, kOldLen));
        EXPECT_EQ((std::vector<int>{AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SPEECH_END,
                                    AISDK_CMD_VOICE_RESULT}),
                  cmdsOf(events, kNewLen));
        for (const HostEvent &e : events) {
            if (e.cmd == AISDK_CMD_VOICE_RESULT) {
                EXPECT_EQ(0u, e.data.find(R"({"rc":0,"result":{"code":0,"data":"hello",)"))
                    << e.data;
            }
        }
    }
    coretest::settleGuidRequests(fake);
}

} // namespace
