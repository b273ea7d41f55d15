// Online recognition next to offline wake-up with the substitute engine: the
// session's audio also reaches the wake-up thread, and a wake word heard
// there cancels the session before the host hears of the word.
#include <string>
#include <thread>

#include "AILClientSDK.h"
#include "wakeup/wakeup_manager.h"
#include "wakeup_test_util.h"

using coretest::HostEvent;
using coretest::HostRecorder;
using wakeuptest::eventsOf;
using wakeuptest::waitForCmd;

namespace {

// Each test starts with wake-up already listening and an empty event recorder, so the events it
// counts are its own. Audio goes in through the online session or the wake-up input. Results come
// back from other threads, as host events in HostRecorder and as requests recorded by the fake
// cloud, so the tests poll both before they compare.
class VoiceWithWakeup : public wakeuptest::WakeupSdk {
  protected:
    static void SetUpTestSuite() { wakeuptest::preloadEngine(QWAKEUP_GOOD); }
    void SetUp() override
    {
        // The fake gets its answer before the base SetUp initialises the SDK against it.
        coretest::answerOpenSession(fake);
        WakeupSdk::SetUp();
        aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
        ASSERT_EQ(0, aisdkInitOfflineWakup(dir.path().c_str()));
        ASSERT_EQ(0, aisdkStartOfflineWakup(nullptr, 0, 0));
        // The started event arrives asynchronously. Without this wait it could land after the
        // clear below and spoil the test that expects exactly one event.
        ASSERT_TRUE(waitForCmd(AISDK_CMD_WAKEUP_STARTED, 1));
        HostRecorder::instance().clear();
    }
    void TearDown() override
    {
        // The results are ignored because a test may have ended its session already. Both cancels
        // come before the base TearDown, which then waits for the events they cause to die down.
        aisdkCancelOnlineVoice2Text();
        aisdkCancelOfflineWakeup();
        WakeupSdk::TearDown();
    }

    // Decodes the recorded getAnswerV2 requests afresh on each call; one whose "req" cannot be
    // decoded is skipped.
    std::vector<SmartService::AIRequestV2> requestsOfType(int type)
    {
        std::vector<SmartService::AIRequestV2> out;
        for (const fakecloud::Request &r : fake.requests()) {
            SmartService::AIRequestV2 req;
            if (r.function == "getAnswerV2" && r.get("req", req) &&
                req.stInputContent.iQueryType == type) {
                out.push_back(req);
            }
        }
        return out;
    }
    // Starts a session and feeds silence until the thread sends audio.
    void startStreaming()
    {
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(&_ud, 3, 0));
        const std::string silence(3200, '\0');
        // Gives up after 3000 pauses of 5 ms, about 15 seconds; the assertion after the loop tells
        // a timeout from success.
        for (int i = 0; i < 3000 && requestsOfType(2).empty(); ++i) {
            ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(silence.data(), 3200));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(requestsOfType(2).empty());
    }
    // Gives the position of the first such event, or -1 if there is none. Wait for the event
    // before comparing positions, as -1 would pass for the earliest.
    static int indexOf(int cmd)
    {
        const std::vector<HostEvent> all = HostRecorder::instance().events();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].cmd == cmd) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    int _ud = 0;
};

TEST_F(VoiceWithWakeup, AWakeWordInTheSessionAudioCancelsItBeforeTheWordIsReported)
{
    for (int session = 0; session < 2; ++session) {
        // Requests left from the first round would end the loop in startStreaming at once and
        // break the count of one type 3 request.
        fake.clear();
        HostRecorder::instance().clear();
        startStreaming();
        const std::string wake = "WAKE:hello";
        // The word goes into the session's input, not the wake-up input, so hearing it proves that
        // the audio is passed on.
        ASSERT_EQ(0,
                  aisdkInputOnlineVoice2TextAudioData(wake.data(), static_cast<int>(wake.size())));
        ASSERT_TRUE(waitForCmd(AISDK_CMD_WAKEUP_RECOGNIZED, 1)) << session;
        ASSERT_TRUE(waitForCmd(AISDK_CMD_VOICE_STOPPED, 1)) << session;
        EXPECT_LT(indexOf(AISDK_CMD_VOICE_STOPPED), indexOf(AISDK_CMD_WAKEUP_RECOGNIZED));
        const HostEvent stopped = eventsOf(AISDK_CMD_VOICE_STOPPED)[0];
        EXPECT_EQ(R"({"rc":0,"result":{"code":1,"data":""},"end":1,"debug":null})", stopped.data);
        EXPECT_EQ(&_ud, stopped.userData);
        // The closing request is sent independently of the host events, so it may still be on its
        // way when both have arrived.
        for (int i = 0; i < 3000 && requestsOfType(3).empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(1u, requestsOfType(3).size());
        EXPECT_EQ(6, requestsOfType(3)[0].stInputContent.iSessionEndType);
        // The session gave the wake-up input back, so the next one takes it.
    }
}

TEST_F(VoiceWithWakeup, AWakeWordWithoutASessionOnlyReachesTheHostAsTheWord)
{
    const std::string wake = "WAKE:hi";
    ASSERT_EQ(0, aisdkInputOfflineWakeupAudioData(wake.data(), static_cast<int>(wake.size())));
    ASSERT_TRUE(waitForCmd(AISDK_CMD_WAKEUP_RECOGNIZED, 1));
    // No event marks the absence of a stop, so a stray one gets 100 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(eventsOf(AISDK_CMD_VOICE_STOPPED).empty());
    EXPECT_EQ(1u, HostRecorder::instance().events().size());
}

} // namespace
