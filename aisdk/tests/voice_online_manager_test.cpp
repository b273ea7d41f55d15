// Online recognition against the fake cloud: the host's event sequences for
// normal, stopped, cancelled, timed-out and failed sessions, the audio the
// cloud receives, full-mode answers, dump files and the volume scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "voice/voice_online_manager.h"
#include "voice/voice_settings.h"

using AISDK::VoiceOnlineManager;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

// Runs whole recognition sessions through the host API and compares the events the host gets and
// the requests the cloud gets. Audio goes from feedUntil into the API, the manager's thread sends
// it in getAnswerV2 requests, the fake cloud answers them from the current script in answerFor,
// and the resulting events land in the shared HostRecorder. Requests are told apart by iQueryType:
// 1 opens the stream, 2 carries audio, 3 ends it, 5 asks for the answer and 4 for its further
// pieces. Time-outs follow the clock g_now, which tests move by hand.
const int kPacket = 3200;

// The time-out clock: process-wide, as a late answer may read it after its
// test has ended.
std::atomic<int64_t> g_now{5000000};

// A recognition answer of the cloud.
SmartService::AIResponseV2 asrAnswer(const std::string &session,
                                     const std::vector<std::string> &texts, bool final,
                                     double confidence = 0.5)
{
    SmartService::AIResponseV2 rsp;
    rsp.iStatus = 1;
    rsp.stParseContent.strSessionId = session;
    rsp.stParseContent.stAsrRsp.vecResult = texts;
    rsp.stParseContent.stAsrRsp.bFinalResult = final;
    rsp.stParseContent.stAsrRsp.dValue7 = confidence;
    return rsp;
}

// One piece of a full-mode answer: speech and whether more follows.
SmartService::AIResponseV2 speechAnswer(const std::string &session, const std::string &speech,
                                        bool more, const std::string &answerText = "")
{
    SmartService::AIResponseV2 rsp;
    rsp.stParseContent.strSessionId = session;
    rsp.stTTSRsp.vTTSData.assign(speech.begin(), speech.end());
    rsp.stTTSRsp.iStatus = more ? 1 : 0;
    rsp.stReturnData.iTTSWordType = 3;
    rsp.stReturnData.mReturnTexts[3] = answerText;
    return rsp;
}

// packetRet is sent beside the response rather than in it, so a script can make the whole answer
// count as failed while rsp looks normal.
struct Answer {
    SmartService::AIResponseV2 rsp;
    int packetRet = 0;
};

// Answers a request; the index counts requests of the same query type.
typedef std::function<Answer(const SmartService::AIRequestV2 &req, int index)> Script;

// The usual cloud: opens stream "s1", answers audio without text, and
// gives the final text "hello" to the end of audio.
Answer plainCloud(const SmartService::AIRequestV2 &req, int)
{
    // Opening and audio share the default branch, so requests before the end are answered with
    // session s1 and no text. The final hello comes for the end of audio alone.
    switch (req.stInputContent.iQueryType) {
    case 3:
        return {asrAnswer("s1", {"hello"}, true), 0};
    default:
        return {asrAnswer("s1", {}, false), 0};
    }
}

// Gives each test its own fake cloud and directory, while the recorder and the settings are shared
// by the process and therefore put in order around each test. Requests may be answered while the
// test body runs, so script, counts and gate are used under _mutex.
class VoiceOnline : public ::testing::Test {
  protected:
    void SetUp() override
    {
        AISDK::VoiceSettings settings;
        // Real time does not count for the time-outs: they see g_now, which stands still until a
        // test calls advance.
        settings.nowMs = [] { return g_now.load(); };
        AISDK::VoiceSettings::set(settings);
        coretest::pointAt(fake, 4000, 3600000);
        coretest::refuseGuids(fake);
        // The script has to be in place before the handler below can run, since calling an empty
        // std::function throws.
        setScript(plainCloud);
        fake.setAnswer("WendralAIProxy", "getAnswerV2",
                       [this](const fakecloud::Request &r, dax::UniPacket &answer) {
                           SmartService::AIRequestV2 req;
                           r.get("req", req);
                           Answer a = answerFor(req);
                           answer.put("rsp", a.rsp);
                           answer.put("", a.packetRet);
                       });
        // Init first: the callback thread's first log line must not race
        // with the logger's creation.
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        aisdkSetCallback(&HostRecorder::callback);
        // Tests change these values, so they are set again here and no test inherits another's.
        // Format 4 uploads Speex units and 1 uploads PCM; the time-outs are in milliseconds and
        // the packet size in bytes.
        for (const auto &kv :
             std::vector<std::pair<int, const char *>>{{AISDK_CONFIG_AUDIO_FORMAT, "4"},
                                                       {AISDK_CONFIG_ONLINE_TIMEOUT, "10000"},
                                                       {AISDK_CONFIG_SILENCE_TIMEOUT, "10000"},
                                                       {AISDK_CONFIG_VOLUME_REPORT, "0"},
                                                       {AISDK_CONFIG_SAVE_SPEECH, "0"},
                                                       {AISDK_CONFIG_LOCAL_VAD_END, "0"},
                                                       {AISDK_CONFIG_AUDIO_PACKET_SIZE, "3200"}}) {
            aisdkSetConfig(kv.first, kv.second);
        }
        HostRecorder::instance().clear();
    }
    void TearDown() override
    {
        // The order matters: a closed gate would hold answers for up to 30 s, so it is opened
        // first. The cancel then ends a session the test left running, and once its events have
        // settled, the app key, which the failure tests empty, and the default settings are put
        // back.
        openGate();
        aisdkCancelOnlineVoice2Text();
        settleEvents();
        coretest::settleGuidRequests(fake);
        AILCSDK::setAppKey("key-1");
        AISDK::VoiceSettings::set(AISDK::VoiceSettings());
    }

    // Until no host event has arrived for a while: none may be delivered
    // while the recorder is destroyed at exit.
    static void settleEvents(int quietMs = 300)
    {
        // By default 30 looks 10 ms apart must find the same number of events; a new one starts
        // the count again. There is no upper bound, so it relies on events coming to an end.
        size_t seen = HostRecorder::instance().events().size();
        for (int quiet = 0; quiet < quietMs; quiet += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t now = HostRecorder::instance().events().size();
            if (now != seen) {
                seen = now;
                quiet = 0;
            }
        }
    }

  public:
    // Public because the failure cases reach it through a VoiceOnline reference, where a derived
    // test class may not use protected members.
    void setScript(Script script)
    {
        // Clearing the counts lets each script see index 0 for its first request of a type, even
        // in the middle of a test.
        std::lock_guard<std::mutex> guard(_mutex);
        _script = script;
        _counts.clear();
    }
    Answer answerFor(const SmartService::AIRequestV2 &req)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The lock is released during the wait, so openGate can get in. After 30 s the request is
        // answered even with the gate closed, which keeps a forgotten gate from hanging the run.
        _gateCv.wait_for(lock, std::chrono::seconds(30), [this] { return _gateOpen; });
        // Counted after the gate, so held requests get their index in the order they pass it.
        const int index = _counts[req.stInputContent.iQueryType]++;
        // The script runs with _mutex held. Scripts therefore run one at a time and must not call
        // setScript, closeGate or openGate, which take the same non-recursive lock.
        return _script(req, index);
    }

  protected:
    void closeGate()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _gateOpen = false;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _gateOpen = true;
        _gateCv.notify_all();
    }
    static void advance(int64_t ms) { g_now += ms; }

    // The stream requests the fake has seen, in arrival order.
    std::vector<SmartService::AIRequestV2> streamRequests()
    {
        std::vector<SmartService::AIRequestV2> out;
        for (const fakecloud::Request &r : fake.requests()) {
            SmartService::AIRequestV2 req;
            if (r.function == "getAnswerV2" && r.get("req", req)) {
                out.push_back(req);
            }
        }
        return out;
    }
    std::vector<SmartService::AIRequestV2> requestsOfType(int type)
    {
        std::vector<SmartService::AIRequestV2> out;
        for (const SmartService::AIRequestV2 &r : streamRequests()) {
            if (r.stInputContent.iQueryType == type) {
                out.push_back(r);
            }
        }
        return out;
    }
    bool waitForRequestOfType(int type, size_t n = 1)
    {
        // Looks every 10 ms for about 30 s, then answers false instead of failing, so callers wrap
        // it in an assertion.
        for (int i = 0; i < 3000; ++i) {
            if (requestsOfType(type).size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<HostEvent> voiceEvents()
    {
        std::vector<HostEvent> out;
        for (const HostEvent &e : HostRecorder::instance().events()) {
            if (e.cmd != AISDK_CMD_VOICE_VOLUME) {
                out.push_back(e);
            }
        }
        return out;
    }
    static std::vector<int> cmds()
    {
        std::vector<int> out;
        for (const HostEvent &e : voiceEvents()) {
            out.push_back(e.cmd);
        }
        return out;
    }
    static bool hasCmd(int cmd)
    {
        for (const HostEvent &e : voiceEvents()) {
            if (e.cmd == cmd) {
                return true;
            }
        }
        return false;
    }
    static bool waitForCmd(int cmd)
    {
        for (int i = 0; i < 3000; ++i) {
            if (hasCmd(cmd)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    static HostEvent eventOf(int cmd)
    {
        // Takes the first match. With none it returns an event whose cmd is 0, so a caller can
        // poll on cmd instead of testing for absence.
        for (const HostEvent &e : voiceEvents()) {
            if (e.cmd == cmd) {
                return e;
            }
        }
        return HostEvent{0, "", 0, nullptr, 0, true, ""};
    }

    // Feeds packets (silence unless given) until the thread has taken audio and until
    // done() holds or the session has ended.
    int feedUntil(const std::function<bool()> &done,
                  const std::string &silence = std::string(kPacket, '\0'))
    {
        const int bytes = static_cast<int>(silence.size());
        int fed = 0;
        for (int i = 0; i < 3000; ++i) {
            // Taken before the packet goes in, so that a request sent at once is noticed. The wait
            // below then lasts about 200 ms a packet at most, 40 times 5 ms.
            const size_t before = fake.requestCount();
            // A refused packet means that the session has ended, which for several tests is the
            // expected way out; the caller checks the cause.
            if (aisdkInputOnlineVoice2TextAudioData(silence.data(), bytes) != 0) {
                return fed;
            }
            fed += bytes;
            // Paced by the thread's requests, so that a slow thread (the
            // board's emulator) never falls far behind the feed.
            for (int w = 0; w < 40 && fake.requestCount() == before && !done(); ++w) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (done()) {
                return fed;
            }
        }
        ADD_FAILURE() << "feeding never finished";
        return fed;
    }
    // Starts a session and waits until the cloud has opened the stream and
    // the thread sends audio.
    void startStreaming(int flags = 0)
    {
        // An ASSERT leaves this helper but not the test that called it, so the test goes on after
        // a failed start. &_ud and 7 are the user data that events must bring back.
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, flags));
        feedUntil([this] { return !requestsOfType(2).empty(); });
    }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    int _ud = 0;
    std::mutex _mutex; // guards the script, its counts and the gate
    std::condition_variable _gateCv;
    Script _script;
    std::map<int, int> _counts;
    bool _gateOpen = true;
};

// The exact JSON of the started event; end is 0 because the session goes on.
const std::string kStarted = R"({"rc":0,"result":{"code":0,"data":""},"end":0,"debug":null})";

TEST_F(VoiceOnline, ANormalSessionGivesStartTextsAndTheFinalText)
{
    // Audio request 0 gets a partial text, later ones the final one. Each text raises two events:
    // the first partial brings the speech start before itself, the final one brings the speech end
    // before the result.
    setScript([](const SmartService::AIRequestV2 &req, int index) -> Answer {
        if (req.stInputContent.iQueryType == 1) {
            return {asrAnswer("s1", {}, false), 0};
        }
        if (index == 0) {
            return {asrAnswer("s1", {"hel"}, false, 0.25), 0};
        }
        return {asrAnswer("s1", {"hello"}, true, 0.75), 0};
    });
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 0));
    feedUntil([] { return hasCmd(AISDK_CMD_VOICE_RESULT); });
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SPEECH_START,
                                       AISDK_CMD_VOICE_PARTIAL_RESULT, AISDK_CMD_VOICE_SPEECH_END,
                                       AISDK_CMD_VOICE_RESULT};
    EXPECT_EQ(expected, cmds());
    const std::vector<HostEvent> events = voiceEvents();
    EXPECT_EQ(kStarted, events[0].data);
    // The speech start has no text of its own but carries the confidence of the partial text that
    // caused it.
    EXPECT_EQ(R"({"rc":0,"result":{"code":0,"data":"","dConfidence":0.25},"end":0,"debug":null})",
              events[1].data);
    EXPECT_EQ(
        R"({"rc":0,"result":{"code":0,"data":"hel","dConfidence":0.25},"end":0,"debug":null})",
        events[2].data);
    // Compared up to the debug object, whose content is not checked; end is now 1.
    EXPECT_EQ(
        0u,
        events[4].data.find(
            R"({"rc":0,"result":{"code":0,"data":"hello","dConfidence":0.75},"end":1,"debug":{)"))
        << events[4].data;
    for (const HostEvent &e : events) {
        EXPECT_EQ(&_ud, e.userData);
        EXPECT_EQ(7, e.userDataLen);
    }
    // The session is over: audio is refused, and the cloud's stream was
    // opened once with the cloud's end-of-speech detection.
    const std::string pcm(kPacket, '\0');
    // 6000 is the return code for a call without a running session. It is unrelated to the started
    // event, which has the same number in the event lists below.
    EXPECT_EQ(6000, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    const std::vector<SmartService::AIRequestV2> inits = requestsOfType(1);
    ASSERT_EQ(1u, inits.size());
    EXPECT_TRUE(inits[0].stRequestParam.stVoiceMeta.bUseCloudVad);
    EXPECT_EQ(2, inits[0].stRequestParam.iAnswerMode);
    for (const SmartService::AIRequestV2 &r : requestsOfType(2)) {
        EXPECT_EQ("s1", r.stInputContent.sSessionId);
    }
}

TEST_F(VoiceOnline, StopBeforeTheStreamOpensEndsTheSessionWithoutARequest)
{
    // With the answer to the opening held back, the stream is not open yet, so the speech end and
    // the empty result have to come from the stop itself.
    closeGate();
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 0));
    const std::string pcm(kPacket, '\0');
    EXPECT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    EXPECT_EQ(0, aisdkStopOnlineVoice2Text());
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SPEECH_END,
                                       AISDK_CMD_VOICE_RESULT};
    ASSERT_TRUE(HostRecorder::instance().waitFor(3));
    EXPECT_EQ(expected, cmds());
    EXPECT_EQ(0u, voiceEvents()[2].data.find(R"({"rc":0,"result":{"code":0,"data":""},"end":1,)"));
    EXPECT_EQ(6000, aisdkStopOnlineVoice2Text());
    // The stream's late opening is dropped: no thread, no more events.
    openGate();
    // Nothing should happen here, so there is no event to wait for; the pause gives the released
    // answer time to be handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(expected, cmds());
    EXPECT_TRUE(requestsOfType(2).empty());
    EXPECT_TRUE(requestsOfType(3).empty());
}

// The burst uses the byte 0x11 so that it can be told from the zeros startStreaming has fed. 20
// packets of 3200 bytes are 64000 such bytes, and exactly that many must arrive in the audio
// requests together.
TEST_F(VoiceOnline, AHandStopSendsEveryByteAndTheEndOfAudioWithPcmUpload)
{
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
    startStreaming();
    // A burst, so that packets are still queued at the thread at the stop.
    const std::string pcm(kPacket, '\x11');
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    }
    ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    EXPECT_NE(std::string::npos, eventOf(AISDK_CMD_VOICE_RESULT).data.find(R"("data":"hello")"));
    // The detector may hear the burst as speech: its 6001 comes from the
    // thread and may land anywhere before the result.
    std::vector<int> all = cmds();
    all.erase(std::remove(all.begin(), all.end(), AISDK_CMD_VOICE_SPEECH_START), all.end());
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SPEECH_END,
                                       AISDK_CMD_VOICE_RESULT};
    EXPECT_EQ(expected, all);
    // Every packet the thread took was a whole one, and none was lost.
    size_t burst = 0;
    int expectedOrder = 0;
    int expectedOffset = 0;
    // Requests travel on connections of their own: arrival order may differ.
    std::vector<SmartService::AIRequestV2> sent = requestsOfType(2);
    std::sort(sent.begin(), sent.end(),
              [](const SmartService::AIRequestV2 &a, const SmartService::AIRequestV2 &b) {
                  return a.stInputContent.iOrder < b.stInputContent.iOrder;
              });
    for (const SmartService::AIRequestV2 &r : sent) {
        const std::vector<char> &audio = r.stInputContent.vContents.at(0).vData;
        // One request may carry several packets, so the size is a multiple of 3200 and not
        // necessarily 3200 itself.
        EXPECT_GE(audio.size(), static_cast<size_t>(kPacket));
        EXPECT_EQ(0u, audio.size() % kPacket);
        EXPECT_EQ(expectedOrder++, r.stInputContent.iOrder);
        // The offset is the sum of the sizes before it: requests of 3200, 6400 and 3200 bytes have
        // the offsets 0, 3200 and 9600 and the orders 0, 1 and 2.
        EXPECT_EQ(expectedOffset, r.stInputContent.iOffset);
        expectedOffset += static_cast<int>(audio.size());
        for (char c : audio) {
            burst += c == '\x11';
        }
    }
    EXPECT_EQ(20u * kPacket, burst);
    const std::vector<SmartService::AIRequestV2> ends = requestsOfType(3);
    ASSERT_EQ(1u, ends.size());
    EXPECT_EQ(0, ends[0].stInputContent.iSessionEndType);
    // The end request continues the same numbering: it takes the next order, and its offset is the
    // total of the audio sent.
    EXPECT_EQ(expectedOrder, ends[0].stInputContent.iOrder);
    EXPECT_EQ(expectedOffset, ends[0].stInputContent.iOffset);
}

TEST_F(VoiceOnline, SpeexUploadSendsEncodedPacketsAndTheLeftover)
{
    startStreaming();
    const std::string pcm(kPacket, '\0');
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    }
    ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    ASSERT_TRUE(waitForRequestOfType(3));
    for (const SmartService::AIRequestV2 &r : requestsOfType(2)) {
        const std::vector<char> &audio = r.stInputContent.vContents.at(0).vData;
        ASSERT_FALSE(audio.empty());
        // Units of one length byte and one frame, never raw PCM.
        EXPECT_NE(audio.size() % kPacket, 0u);
        size_t at = 0;
        // The walk must land exactly on the end. A unit cut in two by a packet border would carry
        // it past the size.
        while (at < audio.size()) {
            at += 1 + static_cast<unsigned char>(audio[at]);
        }
        EXPECT_EQ(audio.size(), at);
    }
}

TEST_F(VoiceOnline, CancelAWakeWordAndReleaseEndTheStreamWithTheirReasons)
{
    struct Case {
        const char *what;
        std::function<void()> end;
        // What the end request must state: 1 for a cancel and also for a release, 6 for a wake
        // word.
        int endType;
        std::vector<int> tail; // the events after 6000
        // The code in the JSON of the stopped event, 0 for the host's cancel and 1 for the wake
        // word. -1 marks the release, which sends the host no event.
        int stoppedCode;
    } cases[] = {
        {"cancel",
         [] { EXPECT_EQ(0, aisdkCancelOnlineVoice2Text()); },
         1,
         {AISDK_CMD_VOICE_STOPPED},
         0},
        {"wake word",
         [] {
             std::string word = "hi";
             VoiceOnlineManager::getInstance()->onWakeupRecognized(word, 0);
         },
         6,
         {AISDK_CMD_VOICE_STOPPED},
         1},
        {"release", [] { EXPECT_EQ(0, aisdkRelease()); }, 1, {}, -1},
    };
    for (const Case &c : cases) {
        fake.clear();
        setScript(plainCloud);
        HostRecorder::instance().clear();
        startStreaming();
        c.end();
        ASSERT_TRUE(waitForRequestOfType(3)) << c.what;
        EXPECT_EQ(c.endType, requestsOfType(3)[0].stInputContent.iSessionEndType) << c.what;
        std::vector<int> expected = {AISDK_CMD_VOICE_STARTED};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(expected, cmds()) << c.what;
        if (c.stoppedCode >= 0) {
            EXPECT_EQ("{\"rc\":0,\"result\":{\"code\":" + std::to_string(c.stoppedCode) +
                          ",\"data\":\"\"},\"end\":1,\"debug\":null}",
                      eventOf(AISDK_CMD_VOICE_STOPPED).data)
                << c.what;
        }
        const std::string pcm(kPacket, '\0');
        EXPECT_EQ(6000, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket)) << c.what;
        // The thread stopped with the session: the next one runs as usual.
        fake.clear();
        // After a release too, a session starts without a new init. The recorder is not cleared
        // here, which works because no tail above contains the result event waited for.
        setScript(plainCloud);
        startStreaming();
        ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
        EXPECT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT)) << c.what;
    }
}

// The clock is moved 5001 ms, one past the limit, and the next audio call notices it. That call
// still returns 0 and the one after it 6000. Without text there is nothing to count from, so the
// third case goes on.
TEST_F(VoiceOnline, TheSessionTimeOutCountsFromTheLastNewText)
{
    struct Case {
        bool fullMode;
        bool text;
        std::vector<int> tail; // after 6000
        int endType;           // -1: no time-out
    } cases[] = {
        {false, true, {6001, 6004, 6002, 6003}, 0},
        {true, true, {6001, 6004, 6009}, 3},
        {false, false, {}, -1},
    };
    aisdkSetConfig(AISDK_CONFIG_ONLINE_TIMEOUT, "5000");
    for (const Case &c : cases) {
        fake.clear();
        HostRecorder::instance().clear();
        // Copied out and captured by value, because the fixture keeps the script after the test
        // body has returned.
        const bool text = c.text;
        setScript([text](const SmartService::AIRequestV2 &req, int) -> Answer {
            if (req.stInputContent.iQueryType == 2 && text) {
                return {asrAnswer("s1", {"part"}, false), 0};
            }
            return {asrAnswer("s1", {}, false), 0};
        });
        startStreaming(c.fullMode ? 1 : 0);
        if (c.text) {
            ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_PARTIAL_RESULT));
        }
        // The same text again does not move the reference.
        advance(5001);
        const std::string pcm(kPacket, '\0');
        EXPECT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
        std::vector<int> expected = {AISDK_CMD_VOICE_STARTED};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        if (c.endType < 0) {
            // The session goes on: the next audio is still taken.
            EXPECT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
            ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_STARTED));
            EXPECT_EQ(expected, cmds());
            aisdkCancelOnlineVoice2Text();
            continue;
        }
        // The time-out's events are queued before the input returns; they
        // reach the host in order, the last one after the others.
        ASSERT_TRUE(waitForCmd(c.tail.back())) << c.fullMode;
        ASSERT_TRUE(waitForRequestOfType(3));
        std::vector<int> seen = cmds();
        // Repeated partial texts may come before the time-out.
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        EXPECT_EQ(expected, seen) << c.fullMode;
        EXPECT_EQ(c.endType, requestsOfType(3)[0].stInputContent.iSessionEndType);
        if (!c.fullMode) {
            // The time-out turns the last partial text into the result; full mode gives no result,
            // hence the condition.
            EXPECT_EQ(0u, eventOf(AISDK_CMD_VOICE_RESULT)
                              .data.find(R"({"rc":0,"result":{"code":0,"data":"part"},"end":1,)"));
        }
        EXPECT_EQ(6000, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    }
}

// Flag 1 asks for full mode (answer mode 0), 2 turns the cloud's end-of-speech detection off, 4
// gives session command 3 and 8 gives 1. With both set, 12, the 4 wins.
TEST_F(VoiceOnline, StartFlagsShapeTheStreamInitRequest)
{
    struct Case {
        int flags;
        bool cloudVad;
        int sessionCmd;
        int answerMode;
    } cases[] = {
        {0, true, 0, 2}, {1, true, 0, 0}, {2, false, 0, 2},
        {4, true, 3, 2}, {8, true, 1, 2}, {12, true, 3, 2},
    };
    closeGate();
    for (const Case &c : cases) {
        fake.clear();
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, c.flags));
        openGate();
        ASSERT_TRUE(waitForRequestOfType(1)) << c.flags;
        closeGate();
        const SmartService::AIRequestV2 init = requestsOfType(1)[0];
        EXPECT_EQ(c.cloudVad, init.stRequestParam.stVoiceMeta.bUseCloudVad) << c.flags;
        EXPECT_EQ(c.sessionCmd, init.stRequestParam.sSemanticMeta.iSessionCmd) << c.flags;
        EXPECT_EQ(c.answerMode, init.stRequestParam.iAnswerMode) << c.flags;
        EXPECT_EQ(0, aisdkCancelOnlineVoice2Text());
    }
    openGate();
}

// Flag 2 replaces the configured 5000 ms by 120000. At 5001 ms the session goes on; the second
// step of 115000 brings the total to 120001, one past the limit.
TEST_F(VoiceOnline, WithoutCloudEndOfSpeechTheSessionTimeOutIsTwoMinutes)
{
    aisdkSetConfig(AISDK_CONFIG_ONLINE_TIMEOUT, "5000");
    setScript([](const SmartService::AIRequestV2 &req, int) -> Answer {
        return {asrAnswer("s1",
                          req.stInputContent.iQueryType == 2 ? std::vector<std::string>{"part"}
                                                             : std::vector<std::string>{},
                          false),
                0};
    });
    startStreaming(2);
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_PARTIAL_RESULT));
    const std::string pcm(kPacket, '\0');
    advance(5001);
    EXPECT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    EXPECT_FALSE(hasCmd(AISDK_CMD_VOICE_RESULT));
    advance(120000 - 5000);
    EXPECT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    EXPECT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    EXPECT_EQ(6000, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
}

// The limit is checked when an answer comes in, so moving the clock to 3001 ms is not enough and
// feeding must go on. The end type is 2, and neither a speech end nor a result is raised.
TEST_F(VoiceOnline, SilenceWithoutTextEndsTheSessionOnTheNextAnswer)
{
    aisdkSetConfig(AISDK_CONFIG_SILENCE_TIMEOUT, "3000");
    startStreaming();
    advance(3001);
    feedUntil([] { return hasCmd(AISDK_CMD_VOICE_SILENCE_TIMEOUT); });
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_SILENCE_TIMEOUT));
    ASSERT_TRUE(waitForRequestOfType(3));
    EXPECT_EQ(2, requestsOfType(3)[0].stInputContent.iSessionEndType);
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SILENCE_TIMEOUT};
    EXPECT_EQ(expected, cmds());
    EXPECT_EQ(R"({"rc":0,"result":{"code":0,"data":""},"end":1,"debug":null})",
              eventOf(AISDK_CMD_VOICE_SILENCE_TIMEOUT).data);
}

TEST_F(VoiceOnline, FailuresEndTheSessionWithOneErrorEvent)
{
    struct Case {
        const char *what;
        std::function<void(VoiceOnline &)> fail;
        // Code 5 stands for a request that could not be sent, 10 for a bad answer. In the server
        // error case the message is the server's own; the failed packet gets a fixed text.
        std::string error;
    } cases[] = {
        {"refused audio request", [](VoiceOnline &) { AILCSDK::setAppKey(""); },
         R"({"rc": 1,"end": 1, "error":{"code": 5, "message": " send audio data failed! ret: -99"}})"},
        {"server error",
         [](VoiceOnline &t) {
             t.setScript([](const SmartService::AIRequestV2 &, int) -> Answer {
                 Answer a{asrAnswer("s1", {}, false), 0};
                 a.rsp.stStatus.iRet = 42;
                 a.rsp.stStatus.strMsg = "busy";
                 return a;
             });
         },
         R"({"rc": 1,"end": 1, "error":{"code": 10, "message": "busy"}})"},
        {"failed answer",
         [](VoiceOnline &t) {
             t.setScript([](const SmartService::AIRequestV2 &, int) -> Answer {
                 return {asrAnswer("s1", {}, false), 1};
             });
         },
         R"({"rc": 1,"end": 1, "error":{"code": 10, "message": "server response error"}})"},
    };
    for (const Case &c : cases) {
        fake.clear();
        setScript(plainCloud);
        HostRecorder::instance().clear();
        startStreaming();
        c.fail(*this);
        feedUntil([] { return hasCmd(AISDK_CMD_VOICE_ERROR); });
        ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_ERROR)) << c.what;
        // Leaves time for a second error event, which would break the comparison below.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_ERROR};
        EXPECT_EQ(expected, cmds()) << c.what;
        EXPECT_EQ(c.error, eventOf(AISDK_CMD_VOICE_ERROR).data) << c.what;
        const std::string pcm(kPacket, '\0');
        EXPECT_EQ(6000, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket)) << c.what;
        AILCSDK::setAppKey("key-1");
    }
}

TEST_F(VoiceOnline, AStreamInitThatCannotBeSentGivesCodeFive)
{
    AILCSDK::setAppKey("");
    // The start itself succeeds; that nothing could be sent is reported by the error event.
    EXPECT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 0));
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_ERROR};
    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    EXPECT_EQ(expected, cmds());
    EXPECT_EQ(
        R"({"rc": 1,"end": 1, "error":{"code": 5, "message": " send start recognize request failed! ret: -99"}})",
        eventOf(AISDK_CMD_VOICE_ERROR).data);
    EXPECT_EQ(6000, aisdkStopOnlineVoice2Text());
}

// In the tails 4000 is a piece of speech, 2000 the answer's text and 6010 the end of the answer.
// The text follows the first piece, and 6010 is raised just before the last piece. With a single
// piece first and last coincide, so 6010 comes before both.
TEST_F(VoiceOnline, FullModeDeliversTheAnswerAfterTheFinalText)
{
    struct Case {
        int chunks; // speech pieces of the answer
        std::vector<int> tail;
    } cases[] = {
        {3, {6003, 4000, 2000, 4000, 6010, 4000}},
        {1, {6003, 6010, 4000, 2000}},
    };
    for (const Case &c : cases) {
        fake.clear();
        HostRecorder::instance().clear();
        const int chunks = c.chunks;
        setScript([chunks](const SmartService::AIRequestV2 &req, int index) -> Answer {
            switch (req.stInputContent.iQueryType) {
            case 2:
                return {asrAnswer("s1", {"weather"}, index > 0), 0};
            case 5:
                return {speechAnswer("s1", "chunk0", chunks > 1, "say \"sunny\""), 0};
            case 4:
                // Pieces are asked for by iOrder. Of 3, order 1 says more follows since 2 < 3, and
                // order 2 is the last; order 0 came with the type 5 answer.
                return {speechAnswer("s1", "chunk" + std::to_string(req.stInputContent.iOrder),
                                     req.stInputContent.iOrder + 1 < chunks),
                        0};
            default:
                return {asrAnswer("s1", {}, false), 0};
            }
        });
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 1));
        feedUntil([] { return hasCmd(AISDK_CMD_VOICE_RESULT); });
        for (int i = 0; i < 3000 && eventOf(AISDK_CMD_VOICE_ANSWER_END).cmd == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // 6010 comes before the last piece, so the loop above can end before everything is in; the
        // pause lets the rest arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<int> seen;
        bool afterResult = false;
        for (const HostEvent &e : voiceEvents()) {
            afterResult = afterResult || e.cmd == AISDK_CMD_VOICE_RESULT;
            if (afterResult) {
                seen.push_back(e.cmd);
            }
        }
        EXPECT_EQ(c.tail, seen) << chunks;
        std::vector<HostEvent> speech;
        for (const HostEvent &e : voiceEvents()) {
            if (e.cmd == AISDK_CMD_TTS_DATA) {
                speech.push_back(e);
            }
        }
        ASSERT_EQ(static_cast<size_t>(chunks), speech.size());
        for (int i = 0; i < chunks; ++i) {
            const bool last = i + 1 == chunks;
            EXPECT_EQ("chunk" + std::to_string(i), speech[i].extra);
            // Each piece repeats the answer's text, though the type 4 answers came without one:
            // the session keeps it from the first answer. Code and end are 1 on the last piece
            // alone.
            EXPECT_EQ(std::string(R"({"rc":0,"result":{"code":)") + (last ? "1" : "0") +
                          R"(,"data":"say \"sunny\""},"end":)" + (last ? "1" : "0"),
                      speech[i].data.substr(0, speech[i].data.find(",\"debug\"")));
        }
        // Here end is 0, unlike in a plain session, because the answer still follows.
        EXPECT_EQ(
            0u,
            eventOf(AISDK_CMD_VOICE_RESULT)
                .data.find(
                    R"({"rc":0,"result":{"code":0,"data":"weather","dConfidence":0.5},"end":0,)"));
        EXPECT_EQ(R"({"rc":0,"result":{"code":0,"data":""},"end":0,"debug":null})",
                  eventOf(AISDK_CMD_VOICE_ANSWER_END).data);
        // The answer was asked for once, then chunk by chunk.
        EXPECT_EQ(1u, requestsOfType(5).size());
        EXPECT_EQ(static_cast<size_t>(chunks - 1), requestsOfType(4).size());
        EXPECT_EQ(0, requestsOfType(1)[0].stRequestParam.iAnswerMode);
    }
}

// The final text of a full-mode session has raised the end of speech; a
// host stop while the answer is still awaited raises it no second time.
TEST_F(VoiceOnline, AStopAfterTheFinalTextOfAFullModeSessionRaisesNoSecondSpeechEnd)
{
    setScript([this](const SmartService::AIRequestV2 &req, int index) -> Answer {
        switch (req.stInputContent.iQueryType) {
        case 2:
            // The answer is held until the host has stopped (called with
            // the script's lock held); audio sent before the final text
            // was handled is answered after it.
            if (index == 0) {
                // Set directly, because closeGate would lock _mutex a second time. This answer has
                // already passed the gate and goes out; later requests, the one for the answer
                // included, wait.
                _gateOpen = false;
            }
            return {asrAnswer("s1", {"weather"}, true), 0};
        case 5:
            return {speechAnswer("s1", "chunk0", false, "sunny"), 0};
        default:
            return {asrAnswer("s1", {}, false), 0};
        }
    });
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 1));
    feedUntil([] { return hasCmd(AISDK_CMD_VOICE_RESULT); });
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    // Returns 0, not 6000: a full-mode session lasts beyond its result while the answer is
    // awaited.
    EXPECT_EQ(0, aisdkStopOnlineVoice2Text());
    openGate();
    // The answer's last event comes after anything the stop raised.
    ASSERT_TRUE(waitForCmd(AISDK_CMD_TEXT_RESULT));
    // No speech start is listed, as the first text is already the final one.
    const std::vector<int> expected = {AISDK_CMD_VOICE_STARTED, AISDK_CMD_VOICE_SPEECH_END,
                                       AISDK_CMD_VOICE_RESULT,  AISDK_CMD_VOICE_ANSWER_END,
                                       AISDK_CMD_TTS_DATA,      AISDK_CMD_TEXT_RESULT};
    EXPECT_EQ(expected, cmds());
}

// The scale does not rise all the way: 16383 gives 41 but 16384 gives 32, the same as -32768 and
// 12767.
TEST_F(VoiceOnline, VolumeEventsFollowTheScale)
{
    struct Case {
        int16_t sample;
        int volume;
    } cases[] = {{0, 0},      {29, 0},      {30, 0},    {12767, 32}, {16383, 41},
                 {16384, 32}, {-32768, 32}, {6398, 15}, {6399, 16}};
    for (const Case &c : cases) {
        const char bytes[2] = {static_cast<char>(c.sample & 0xff),
                               static_cast<char>((c.sample >> 8) & 0xff)};
        EXPECT_EQ(c.volume, VoiceOnlineManager::calculateVolume(bytes, 2)) << c.sample;
    }
    // The mean is truncated at every sample: 1600 samples of 12767 give
    // 7 per sample, a mean of 11200.
    std::string pcm;
    // 12767 / 1600 is 7.98 and is cut to 7, and 7 * 1600 is 11200. So a level that gives 32 as one
    // sample gives 28 here.
    for (int i = 0; i < 1600; ++i) {
        pcm += static_cast<char>(12767 & 0xff);
        pcm += static_cast<char>(12767 >> 8);
    }
    EXPECT_EQ(28, VoiceOnlineManager::calculateVolume(pcm.data(), static_cast<int>(pcm.size())));
    // The flag true reads the first byte as the high one, false as the low one.
    EXPECT_EQ(0x1234, VoiceOnlineManager::getInt16_t("\x12\x34", 2, true));
    EXPECT_EQ(0x3412, VoiceOnlineManager::getInt16_t("\x12\x34", 2, false));

    aisdkSetConfig(AISDK_CONFIG_VOLUME_REPORT, "1");
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 0));
    ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), static_cast<int>(pcm.size())));
    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    const HostEvent volume = HostRecorder::instance().events()[1];
    EXPECT_EQ(AISDK_CMD_VOICE_VOLUME, volume.cmd);
    EXPECT_EQ(R"({"rc":0,"result":{"code":0,"data":"28"},"end":0,"debug":null})", volume.data);
    EXPECT_EQ(&_ud, volume.userData);
}

// The dump files this process holds open in dir.
std::vector<std::string> openFilesIn(const std::string &dir)
{
    std::vector<std::string> out;
    std::error_code ec;
    // Each entry under /proc/self/fd is a link to what the descriptor has open. One can close
    // between listing and reading, and the error_code form then skips it where the other would
    // throw.
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const std::string path = std::filesystem::read_symlink(fd.path(), linkError).string();
        if (!linkError && path.find(dir) == 0 && path.find(".pcm") != std::string::npos) {
            out.push_back(path);
        }
    }
    return out;
}

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> out;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        out.push_back(entry.path().filename().string());
    }
    return out;
}

// The three sound files sit along the audio's way, so their sizes may shrink but not grow from
// origin to internal to send. Switching the setting off mid-session closes the files but keeps
// what was written.
TEST_F(VoiceOnline, DumpFilesHoldTheSessionAudioAndCloseWhenSwitchedOffMidSession)
{
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
    aisdkSetConfig(AISDK_CONFIG_SAVE_SPEECH, "1");
    startStreaming();
    EXPECT_FALSE(openFilesIn(dir.path()).empty());
    aisdkSetConfig(AISDK_CONFIG_SAVE_SPEECH, "0");
    ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
    ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_RESULT));
    // The files may be closed after the result event has arrived, so this waits for it, up to
    // about 3 s.
    for (int i = 0; i < 300 && !openFilesIn(dir.path()).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(openFilesIn(dir.path()).empty());
    std::map<std::string, std::string> dumps;
    for (const std::string &name : filesIn(dir.path())) {
        for (const char *suffix : {"_origin.pcm", "_internal.pcm", "_send.pcm", "_map.txt"}) {
            const std::string s(suffix);
            // The size check comes first because a name shorter than the suffix would make the
            // subtraction wrap.
            if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
                dumps[s] = dir.read(name);
                // Local time to the second, then the milliseconds modulo 10000.
                EXPECT_LE(15u, name.find_first_not_of("0123456789")) << name;
                // The leading digits are 14 for the date and time plus 1 to 4 for the
                // milliseconds, which are not padded: 15 to 18 in all.
                EXPECT_GE(18u, name.find_first_not_of("0123456789")) << name;
            }
        }
    }
    ASSERT_EQ(4u, dumps.size());
    // PCM upload: the thread's packets went out unchanged, until the switch.
    EXPECT_FALSE(dumps["_send.pcm"].empty());
    EXPECT_EQ(0u, dumps["_send.pcm"].size() % kPacket);
    EXPECT_LE(dumps["_send.pcm"].size(), dumps["_internal.pcm"].size());
    EXPECT_LE(dumps["_internal.pcm"].size(), dumps["_origin.pcm"].size());
    EXPECT_NE(std::string::npos, dumps["_map.txt"].find(", sessionId:s1\n"));
}

// Twice the packet of the other tests: two input calls of 3200 bytes fill one request. No audio
// request may be shorter, including the last before the end.
TEST_F(VoiceOnline, ThePacketSizeSettingTakesEffectAtOnce)
{
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
    aisdkSetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE, "6400");
    startStreaming(0);
    const std::string pcm(kPacket, '\0');
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(pcm.data(), kPacket));
    }
    ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
    ASSERT_TRUE(waitForRequestOfType(3));
    for (const SmartService::AIRequestV2 &r : requestsOfType(2)) {
        EXPECT_GE(r.stInputContent.vContents.at(0).vData.size(), 6400u);
    }
}

// "What time is it", 16 kHz mono: about 0.6 s of room noise, the words,
// then silence (see voice_codec_test.cpp).
std::string spokenFixture()
{
    std::ifstream in(std::string(VOICE_FIXTURES) + "/what_time_is_it_16k.raw", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With key 6010 on, the detector's end of speech acts like a host stop: speech end, result and an
// end request of type 0. With it off the same audio still raises 6001, but the session runs on
// until the cancel at the end of the loop.
TEST_F(VoiceOnline, TheLocalDetectorStartsSpeechAndWithKey6010EndsIt)
{
    struct Case {
        const char *localVadEnd;
        std::vector<int> expected;
        bool endOfAudio;
    } cases[] = {
        {"1", {6000, 6001, 6002, 6003}, true},
        {"0", {6000, 6001}, false},
    };
    const std::string pcm = spokenFixture();
    ASSERT_GT(pcm.size(), 20u * kPacket);
    // The first 100 ms come before the words, so feeding them until the stream opens gives the
    // detector no speech.
    const std::string noise = pcm.substr(0, kPacket);
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
    for (const Case &c : cases) {
        fake.clear();
        HostRecorder::instance().clear();
        aisdkSetConfig(AISDK_CONFIG_LOCAL_VAD_END, c.localVadEnd);
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 7, 0));
        // Room noise until the thread streams, then the phrase.
        feedUntil([this] { return !requestsOfType(2).empty(); }, noise);
        // One packet per request, so that the detector hears 100 ms at a
        // time however slow the thread is.
        for (size_t at = 0; at + kPacket <= pcm.size() && !hasCmd(AISDK_CMD_VOICE_SPEECH_END);
             at += kPacket) {
            const size_t sent = requestsOfType(2).size();
            // The session can end between the loop's check and this call, in which case the packet
            // is refused.
            if (aisdkInputOnlineVoice2TextAudioData(pcm.data() + at, kPacket) != 0) {
                break;
            }
            for (int i = 0; i < 2000 && requestsOfType(2).size() == sent &&
                            !hasCmd(AISDK_CMD_VOICE_SPEECH_END);
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        ASSERT_TRUE(waitForCmd(c.expected.back())) << c.localVadEnd;
        if (c.endOfAudio) {
            ASSERT_TRUE(waitForRequestOfType(3));
            EXPECT_EQ(0, requestsOfType(3)[0].stInputContent.iSessionEndType);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_TRUE(requestsOfType(3).empty());
        }
        EXPECT_EQ(c.expected, cmds()) << c.localVadEnd;
        // 40 characters reach past the closing brace of result, so the text is empty and has no
        // dConfidence, unlike a speech start raised by a cloud text.
        EXPECT_EQ(kStarted.substr(0, 40), eventOf(AISDK_CMD_VOICE_SPEECH_START).data.substr(0, 40));
        aisdkCancelOnlineVoice2Text();
    }
}

} // namespace
