// A host that ends while the SDK is busy: the SDK stops in order at exit,
// whatever its threads and the host's threads are doing. Each case runs in a
// child process of this program, against a fake cloud, and must end with
// status 0 and no sanitizer report.
#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CloudSettings.h"
#include "DaxManager.h"
#include "core/base_ai_manager.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "interface/aisdk_guard.h"
#include "interface/aisdk_shutdown.h"
#include "testsupport/subprocess.h"
#include "testsupport/tempdir.h"
#include "testsupport/wait_real.h"
#include "voice/voice_online_manager.h"
#include "voice/voice_settings.h"
#include "wakeup/wakeup_manager.h"
#include "wakeup_test_util.h"

using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

const char kCaseVariable[] = "ZV_SDK_EXIT_CASE";
const char kDirVariable[] = "ZV_SDK_EXIT_DIR";
const char kPassed[] = "[  PASSED  ] 1 test";

bool hasEvent(int cmd)
{
    for (const HostEvent &e : HostRecorder::instance().events()) {
        if (e.cmd == cmd) {
            return true;
        }
    }
    return false;
}

// Waits (real time, generous for the emulator) until the host got cmd.
bool waitForEvent(int cmd)
{
    for (size_t seen = 0; !hasEvent(cmd); ++seen) {
        if (!HostRecorder::instance().waitFor(seen + 1)) {
            return false;
        }
    }
    return true;
}

// The fake of a child: built before the SDK, so destroyed after it (it
// holds or answers requests while the SDK stops at exit).
fakecloud::FakeCloud &childFake()
{
    static fakecloud::FakeCloud fake;
    return fake;
}

// The SDK of a child initialised against its fake, which opens every
// recognition session and refuses GUIDs; uploads are plain PCM.
void initSdk(const std::string &dir, AISDKCallback callback)
{
    fakecloud::FakeCloud &fake = childFake();
    coretest::answerOpenSession(fake);
    coretest::refuseGuids(fake);
    coretest::pointAt(fake, 4000, 3600000);
    aisdkSetCallback(callback);
    ASSERT_EQ(0, aisdkInit(dir.c_str(), "key-1", "token-1"));
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "1");
}

// The substitute engine made visible, the wake-up engine set up and listening.
void startListening(const std::string &dir)
{
    wakeuptest::preloadEngine(QWAKEUP_GOOD);
    ASSERT_EQ(0, aisdkInitOfflineWakup(dir.c_str()));
    ASSERT_EQ(0, aisdkStartOfflineWakup(nullptr, 0, 0));
}

size_t voiceRequestsOfType(fakecloud::FakeCloud &fake, int type)
{
    size_t n = 0;
    for (const fakecloud::Request &r : fake.requests()) {
        SmartService::AIRequestV2 req;
        n += r.function == "getAnswerV2" && r.get("req", req) &&
             req.stInputContent.iQueryType == type;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Cloud requests outstanding at exit.

// The request outstanding at exit.
enum class Request {
    Guid,   // the GUID request init starts
    Speech, // aisdkText2Speech
    Text,   // aisdkOnlineText2Semantic
};

// When the host returns from main.
enum class Moment {
    FirstAttempt, // the request's first attempt has reached the cloud
    ResendWait,   // its resend has reached the cloud and is waited for
    AfterFailure, // it has failed (its error event or report went out)
};

struct ExitCase {
    Request request;
    Moment moment;
    bool release; // aisdkRelease() before returning
};

// Indexed by the enumerators above.
const char *const kRequestNames[] = {"Guid", "Speech", "Text"};
const char *const kRequestFunctions[] = {"pickGuid", "convertText2Speech", "getAnswerV2"};
const char *const kMomentNames[] = {"FirstAttempt", "ResendWait", "AfterFailure"};

std::string caseName(const ExitCase &c)
{
    return std::string(kRequestNames[static_cast<int>(c.request)]) +
           kMomentNames[static_cast<int>(c.moment)] + (c.release ? "Released" : "NotReleased");
}

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << caseName(c);
}

std::vector<ExitCase> allCases()
{
    std::vector<ExitCase> cases;
    for (Request r : {Request::Guid, Request::Speech, Request::Text}) {
        for (Moment m : {Moment::FirstAttempt, Moment::ResendWait, Moment::AfterFailure}) {
            for (bool release : {false, true}) {
                cases.push_back({r, m, release});
            }
        }
    }
    return cases;
}

// The host of one case, run in the child: it never gets an answer and
// returns from main (through the test runner) at the case's moment.
void runHost(const ExitCase &c, const std::string &dir)
{
    fakecloud::FakeCloud *fake = &childFake();
    fake->setMode(fakecloud::Mode::Silent);
    coretest::pointAt(*fake, 300, 3600000);
    if (c.request != Request::Guid) {
        // A device with a GUID sends no GUID request that could take the
        // retry thread from the request under test.
        std::ofstream(dir + "/AIGuid.txt") << "0123456789abcdef0123456789abcdef";
    }
    aisdkSetConfig(AISDK_CONFIG_REQ_TIMEOUT, "300");
    aisdkSetCallback(&HostRecorder::callback);
    ASSERT_EQ(0, aisdkInit(dir.c_str(), "key-1", "token-1"));

    static const char kText[] = "what time is it";
    const int len = static_cast<int>(sizeof kText - 1);
    if (c.request == Request::Speech) {
        ASSERT_EQ(0, aisdkText2Speech(kText, len, nullptr, 0));
    } else if (c.request == Request::Text) {
        ASSERT_EQ(0, aisdkOnlineText2Semantic(kText, len, nullptr, 0, 0));
    }

    const std::string function = kRequestFunctions[static_cast<int>(c.request)];
    switch (c.moment) {
    case Moment::FirstAttempt:
        ASSERT_TRUE(fake->waitForRequests(function, 1, 30000));
        break;
    case Moment::ResendWait:
        ASSERT_TRUE(fake->waitForRequests(function, 2, 30000));
        break;
    case Moment::AfterFailure:
        if (c.request == Request::Guid) {
            // A failed GUID request is reported to the cloud.
            ASSERT_TRUE(fake->waitForRequests("reportException", 1, 30000));
        } else {
            ASSERT_TRUE(waitForEvent(c.request == Request::Speech ? AISDK_CMD_TTS_ERROR
                                                                  : AISDK_CMD_TEXT_ERROR));
        }
        break;
    }
    if (c.release) {
        EXPECT_EQ(0, aisdkRelease());
    }
}

// ---------------------------------------------------------------------------
// A host thread that feeds audio while the process ends.

enum class Feed { Wakeup, Voice, Both };

// When the host ends.
enum class FeedMoment {
    Started, // listening and the session have started, audio is coming in
    Heard,   // the engine heard a wake word, the cloud got session audio
};

enum class Ending { Return, Exit };

struct FeedCase {
    Feed feed;
    FeedMoment moment;
    Ending ending;
    bool release;     // aisdkRelease() before ending
    bool wakeupFirst; // aisdkInitOfflineWakup is the host's first call
};

const char *const kFeedNames[] = {"Wakeup", "Voice", "Both"};
const char *const kFeedMomentNames[] = {"Started", "Heard"};
const char *const kEndingNames[] = {"Return", "Exit"};

std::string caseName(const FeedCase &c)
{
    return std::string("Feed") + kFeedNames[static_cast<int>(c.feed)] +
           kFeedMomentNames[static_cast<int>(c.moment)] + kEndingNames[static_cast<int>(c.ending)] +
           (c.release ? "Released" : "NotReleased") + (c.wakeupFirst ? "WakeupFirst" : "");
}

void PrintTo(const FeedCase &c, std::ostream *os)
{
    *os << caseName(c);
}

std::vector<FeedCase> allFeedCases()
{
    std::vector<FeedCase> cases;
    for (Feed f : {Feed::Wakeup, Feed::Voice, Feed::Both}) {
        for (FeedMoment m : {FeedMoment::Started, FeedMoment::Heard}) {
            for (Ending e : {Ending::Return, Ending::Exit}) {
                for (bool release : {false, true}) {
                    cases.push_back({f, m, e, release, false});
                }
            }
        }
    }
    // The wake-up manager built first, so destroyed last: its thread would
    // call the recognition manager after that one is gone.
    for (FeedMoment m : {FeedMoment::Started, FeedMoment::Heard}) {
        for (Ending e : {Ending::Return, Ending::Exit}) {
            cases.push_back({Feed::Both, m, e, false, true});
        }
    }
    return cases;
}

bool feedsWakeup(Feed f)
{
    return f != Feed::Voice;
}

bool feedsVoice(Feed f)
{
    return f != Feed::Wakeup;
}

// Trivially destructible: the feeding thread reads them until the end.
const char kSilence[3200] = {};
const char kWakeWord[] = "WAKE:hi";
std::atomic<int> g_chunksFed{0};

// The device's microphone thread: never stopped, it feeds the SDK every
// 5 ms, a wake word now and then, and opens a new session whenever the last
// one has ended (a wake word in the session audio cancels it).
void feedForever(Feed feed)
{
    for (unsigned n = 0;; ++n) {
        const bool wake = feedsWakeup(feed) && n % 10 == 9;
        const char *chunk = wake ? kWakeWord : kSilence;
        const int len = wake ? static_cast<int>(sizeof kWakeWord - 1) : sizeof kSilence;
        if (feedsWakeup(feed)) {
            aisdkInputOfflineWakeupAudioData(chunk, len);
        }
        if (feedsVoice(feed) && aisdkInputOnlineVoice2TextAudioData(chunk, len) == 6000) {
            aisdkStartOnlineVoice2Text(nullptr, 0, 0);
        }
        ++g_chunksFed;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Registered before the SDK's first call, so it runs after every static
// destructor of the SDK: calls made then must be refused without reaching a
// manager. The feeding thread goes on calling meanwhile.
void lateCalls()
{
    struct Row {
        const char *name;
        int got;
        int refused;
    } rows[] = {
        {"aisdkInputOfflineWakeupAudioData",
         aisdkInputOfflineWakeupAudioData(kSilence, sizeof kSilence), 3},
        {"aisdkInputOnlineVoice2TextAudioData",
         aisdkInputOnlineVoice2TextAudioData(kSilence, sizeof kSilence), 3},
        {"aisdkStartOfflineWakup", aisdkStartOfflineWakup(nullptr, 0, 0), 3},
        {"aisdkStartOnlineVoice2Text", aisdkStartOnlineVoice2Text(nullptr, 0, 0), 3},
        {"aisdkCancelOfflineWakeup", aisdkCancelOfflineWakeup(), 3},
        {"aisdkRelease", aisdkRelease(), 0},
    };
    bool refused = std::string(aisdkGetConfig(AISDK_CONFIG_AUDIO_FORMAT)).empty();
    for (const Row &r : rows) {
        if (r.got != r.refused) {
            printf("late call %s gave %d\n", r.name, r.got);
            refused = false;
        }
    }
    if (!refused) {
        fflush(stdout);
        _exit(1);
    }
    printf("late calls refused\n");
}

void runFeed(const FeedCase &c, const std::string &dir)
{
    atexit(lateCalls);
    fakecloud::FakeCloud *fake = &childFake();
    if (c.wakeupFirst) {
        wakeuptest::preloadEngine(QWAKEUP_GOOD);
        ASSERT_EQ(0, aisdkInitOfflineWakup(dir.c_str()));
    }
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &HostRecorder::callback));
    if (feedsWakeup(c.feed)) {
        ASSERT_NO_FATAL_FAILURE(startListening(dir));
        ASSERT_TRUE(waitForEvent(AISDK_CMD_WAKEUP_STARTED));
    }
    if (feedsVoice(c.feed)) {
        ASSERT_EQ(0, aisdkStartOnlineVoice2Text(nullptr, 0, 0));
    }
    std::thread(feedForever, c.feed).detach();

    if (c.moment == FeedMoment::Started) {
        ASSERT_TRUE(testsupport::wait_until_real([] { return g_chunksFed >= 3; }));
    } else {
        if (feedsWakeup(c.feed)) {
            ASSERT_TRUE(waitForEvent(AISDK_CMD_WAKEUP_RECOGNIZED));
        }
        if (feedsVoice(c.feed)) {
            ASSERT_TRUE(
                testsupport::wait_until_real([fake] { return voiceRequestsOfType(*fake, 2) > 0; }));
        }
    }
    if (c.release) {
        EXPECT_EQ(0, aisdkRelease());
    }
    if (c.ending == Ending::Exit && !::testing::Test::HasFailure()) {
        exit(0);
    }
}

// ---------------------------------------------------------------------------
// The stop called by hand.

// Delayed tasks wait here, in a time that never passes, until cancelled.
class FrozenSteps {
  public:
    FrozenSteps()
    {
        AISDK::CoreSettings s = AISDK::CoreSettings::get();
        s.futureTaskSleep = [this](int64_t, const std::atomic<bool> &cancelled) {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_waiting;
            _cv.notify_all();
            while (!cancelled) {
                // A cancel sets the flag without a notify: look again soon.
                _cv.wait_for(lock, std::chrono::milliseconds(2));
            }
            --_waiting;
            _cv.notify_all();
        };
        AISDK::CoreSettings::set(s);
    }
    int waiting()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _waiting;
    }
    bool waitWaiting(int n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(30), [&] { return _waiting == n; });
    }

  private:
    std::mutex _mutex; // guards _waiting
    std::condition_variable _cv;
    int _waiting = 0;
};

// The exit stop called by hand, with the three delayed tasks pending: it
// returns once they have ended, and the SDK takes no work afterwards.
void runStop(const std::string &dir)
{
    wakeuptest::preloadEngine(QWAKEUP_GOOD);
    // Never destroyed: a task left running would wait in it until the end.
    static FrozenSteps *steps = new FrozenSteps();
    fakecloud::FakeCloud *fake = &childFake();
    // The GUID request fails at once (and arms its retry); the rest is held.
    fake->setModeChooser([](const fakecloud::Request &r) {
        return r.function == "pickGuid" ? fakecloud::Mode::CloseAtOnce : fakecloud::Mode::Silent;
    });
    coretest::pointAt(*fake, 300, 10000); // the device-information report waits
    aisdkSetCallback(&HostRecorder::callback);
    ASSERT_EQ(0, aisdkInit(dir.c_str(), "key-1", "token-1"));
    ASSERT_EQ(0, aisdkSetAccount(1, "app", "open", "refresh", "access", "yb", 7200, 1));
    ASSERT_TRUE(steps->waitWaiting(3)); // report, GUID retry, token refresh

    AISDK::stopAtExit();
    EXPECT_EQ(0, steps->waiting());
    static const char kText[] = "what time is it";
    EXPECT_EQ(3, aisdkText2Speech(kText, static_cast<int>(sizeof kText - 1), nullptr, 0));
    EXPECT_EQ(0, aisdkSetCallback(&HostRecorder::callback));
    // A wake-up init that was already inside when the stop began (called
    // here past the exported door) gets its engine but no thread.
    EXPECT_EQ(3, AISDK::WakeupManager::getInstance()->init(dir.c_str()));
}

// Every exported call made once the stop has begun returns at once with
// what it returns when its body fails, reaching no manager. The recognition
// and wake-up threads have ended before the stop returns.
void runRefusals(const std::string &dir)
{
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &HostRecorder::callback));
    ASSERT_NO_FATAL_FAILURE(startListening(dir));
    ASSERT_TRUE(waitForEvent(AISDK_CMD_WAKEUP_STARTED));
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(nullptr, 0, 0));
    ASSERT_EQ(0, aisdkInputOnlineVoice2TextAudioData(kSilence, sizeof kSilence));

    // The parent finds both threads' last lines between these two.
    printf("stop begins\n");
    fflush(stdout);
    AISDK::stopAtExit();
    printf("stop returned\n");
    fflush(stdout);

    static const char kText[] = "what time is it";
    const int len = static_cast<int>(sizeof kText - 1);
    static const char kJson[] = "{\"query\":\"x\"}";
    const int jsonLen = static_cast<int>(sizeof kJson - 1);
    int ud = 0;
    char *out = nullptr;
    int outLen = 0;
    AISDKAccount account;
    struct Row {
        const char *name;
        std::function<int()> call;
        int refused;
    } rows[] = {
        {"aisdkInit", [&] { return aisdkInit(dir.c_str(), "key-1", "token-1"); }, 3},
        {"aisdkFullInit", [&] { return aisdkFullInit(dir.c_str(), nullptr, "k", "t"); }, 3},
        {"aisdkRelease", [] { return aisdkRelease(); }, 0},
        {"aisdkSetCallback", [] { return aisdkSetCallback(&HostRecorder::callback); }, 0},
        {"aisdkOnlineText2Semantic",
         [&] { return aisdkOnlineText2Semantic(kText, len, &ud, 1, 0); }, 3},
        {"aisdkOnlineText2SemanticEx",
         [&] { return aisdkOnlineText2SemanticEx(kText, len, nullptr, 0, nullptr, 0, &ud, 1, 0); },
         3},
        {"aisdkComplexSemantic2Semantic",
         [&] { return aisdkComplexSemantic2Semantic(kJson, jsonLen, &ud, 1, 0); }, 3},
        {"aisdkReqMusic", [&] { return aisdkReqMusic(kText, len, &ud, 1); }, 3},
        {"aisdkReqFM", [&] { return aisdkReqFM(kText, len, 1, &ud, 1); }, 3},
        {"aisdkReqResouceUrl", [&] { return aisdkReqResouceUrl(kJson, jsonLen, &ud, 1); }, 3},
        {"aisdkUploadSemanticGrammar", [&] { return aisdkUploadSemanticGrammar(kJson, &ud, 1); },
         3},
        {"aisdkCancelText2Semantic", [] { return aisdkCancelText2Semantic(); }, 3},
        {"aisdkCancelSemanticByUserData", [&] { return aisdkCancelSemanticByUserData(&ud); }, 3},
        {"aisdkCancelSemanticByType", [] { return aisdkCancelSemanticByType(1); }, 3},
        {"aisdkStartOnlineVoice2Text", [&] { return aisdkStartOnlineVoice2Text(&ud, 1, 0); }, 3},
        {"aisdkInputOnlineVoice2TextAudioData",
         [] { return aisdkInputOnlineVoice2TextAudioData(kSilence, sizeof kSilence); }, 3},
        {"aisdkStopOnlineVoice2Text", [] { return aisdkStopOnlineVoice2Text(); }, 3},
        {"aisdkCancelOnlineVoice2Text", [] { return aisdkCancelOnlineVoice2Text(); }, 3},
        {"aisdkText2Speech", [&] { return aisdkText2Speech(kText, len, &ud, 1); }, 3},
        {"aisdkText2SpeechEx", [&] { return aisdkText2SpeechEx(1, kText, len, &ud, 1); }, 3},
        {"aisdkStr2bin", [&] { return aisdkStr2bin("4142", 4, &out, &outLen); }, 2},
        {"aisdkCancelText2Speech", [] { return aisdkCancelText2Speech(); }, 3},
        {"aisdkCancelText2SpeechByUserData", [&] { return aisdkCancelText2SpeechByUserData(&ud); },
         3},
        {"aisdkInitOfflineWakup", [&] { return aisdkInitOfflineWakup(dir.c_str()); }, 3},
        {"aisdkStartOfflineWakup", [&] { return aisdkStartOfflineWakup(&ud, 1, 0); }, 3},
        {"aisdkInputOfflineWakeupAudioData",
         [] { return aisdkInputOfflineWakeupAudioData(kSilence, sizeof kSilence); }, 3},
        {"aisdkCancelOfflineWakeup", [] { return aisdkCancelOfflineWakeup(); }, 3},
        {"aisdkSetAccount",
         [] { return aisdkSetAccount(1, "app", "open", "refresh", "access", "yb", 7200, 0); }, 3},
        {"aisdkGetAccount", [&] { return aisdkGetAccount(&account); }, 2},
        {"aisdkGetAccountClientId", [&] { return aisdkGetAccountClientId(&out); }, -1},
        {"aisdkSetAccountByClientId",
         [] { return aisdkSetAccountByClientId("ZQOPEN|app|open|access|refresh|yb|7200", 0); }, 3},
        {"aisdkReportRelation", [&] { return aisdkReportRelation(kJson, &ud, 1); }, 3},
        {"aisdkRecvSendDeviceInfo", [] { return aisdkRecvSendDeviceInfo("sn-2", "pid-2"); }, 9},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.refused, r.call()) << r.name;
    }
    EXPECT_EQ(nullptr, out);
    EXPECT_STREQ("", aisdkGetConfig(AISDK_CONFIG_AUDIO_FORMAT));
    // The calls without a result return as well.
    aisdkSetConfig(AISDK_CONFIG_AUDIO_FORMAT, "4");
    aisdkSetXUA("p", "v", "d", "1.0", "pkg", "dev");
    aisdkClearAccount();
    aisdkReportMediaStarted("m");
    aisdkReportMediaStopped("m", 1);
    aisdkReportMediaFinished("m", 1);
    aisdkReportError("m", "1", "s", "n", 1, 1, "x", "y");
    aisdkReportClientState(kJson, &ud, 1);
    EXPECT_EQ(0, AISDK::ExportGate::inside());
}

// ---------------------------------------------------------------------------
// An event raised while the cloud layer stops.

std::atomic<bool> g_lookupHolding{false};
std::atomic<int> g_pushReachedHost{-1}; // -1 not yet known, 0 no, 1 yes

// The address lookup holds the cloud layer's stop (it waits for lookups to
// end) until the stop has begun there; then a pushed message is handed to
// the transport, as the push channel's receiving thread hands it, and the
// lookup waits for the host to get it.
int holdingLookup(const char *, const char *, const struct addrinfo *, struct addrinfo **)
{
    g_lookupHolding = true;
    if (!testsupport::wait_until_real([] { return DaxManager::getInstance()->isStopping(); })) {
        return EAI_AGAIN;
    }
    std::string cmd = "alarm_sync";
    dunvale::DelayedAIMessage message;
    message.scene = "alarm";
    message.action = "update";
    DaxManager::getInstance()->onReceivePushData(cmd, message);
    g_pushReachedHost = waitForEvent(AISDK_CMD_PUSH_MESSAGE) ? 1 : 0;
    return EAI_AGAIN;
}

void runPushDuringCloudStop(const std::string &dir)
{
    CloudSettings s = CloudSettings::get();
    s.getAddrInfo = holdingLookup;
    s.dnsExitWaitMs = 120000; // longer than the lookup's own wait for the host
    CloudSettings::set(s);
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &HostRecorder::callback));
    ASSERT_TRUE(testsupport::wait_until_real([] { return g_lookupHolding.load(); }));
    AISDK::stopAtExit();
    EXPECT_EQ(1, g_pushReachedHost.load());
}

// ---------------------------------------------------------------------------
// A call blocked inside the SDK when the stop begins.

// A command of the test's own: the host callback stops the session again.
const int kStopAgain = 9001;
std::atomic<bool> g_lateStopReturned{false};

// Raises kStopAgain, as any manager raises its events.
struct StopAgainAsker : AISDK::BaseAIManager {};

void stoppingHost(int cmd, char *data, int len, void *ud, int udl, void *extra, int extraLen)
{
    HostRecorder::callback(cmd, data, len, ud, udl, extra, extraLen);
    if (cmd == kStopAgain) {
        aisdkStopOnlineVoice2Text();
    }
}

// A second hand stop while the final result is awaited waits for a reply
// that the idle recognition thread never sends, here for an hour. It is made
// once the first has returned, from a host thread or from the host callback.
// The stop ends that wait and lets the call leave before it goes on.
void runBlockedCall(const std::string &dir, bool fromCallback)
{
    AISDK::VoiceSettings v = AISDK::VoiceSettings::get();
    v.exchangeWaitMs = 3600000;
    AISDK::VoiceSettings::set(v);
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &stoppingHost));
    fakecloud::FakeCloud *fake = &childFake();
    ASSERT_EQ(0, aisdkStartOnlineVoice2Text(nullptr, 0, 0));
    ASSERT_TRUE(testsupport::wait_until_real([fake] {
        aisdkInputOnlineVoice2TextAudioData(kSilence, sizeof kSilence);
        return voiceRequestsOfType(*fake, 2) > 0;
    }));
    ASSERT_EQ(0, aisdkStopOnlineVoice2Text());
    if (fromCallback) {
        StopAgainAsker().onCallback(kStopAgain, "");
    } else {
        std::thread([] { aisdkStopOnlineVoice2Text(); }).detach();
    }
    ASSERT_TRUE(testsupport::wait_until_real([] { return AISDK::ExportGate::inside() == 1; }));
    AISDK::stopAtExit();
    EXPECT_EQ(0, AISDK::ExportGate::inside());
    // A call that passed the door just before it shut may reach the thread
    // only once the thread has ended (made here past the door): its
    // exchange does not wait either.
    std::thread([] {
        AISDK::VoiceOnlineManager::getInstance()->stop();
        g_lateStopReturned = true;
    }).detach();
    EXPECT_TRUE(testsupport::wait_until_real([] { return g_lateStopReturned.load(); }));
    if (::testing::Test::HasFailure()) {
        // A call still waiting inside would hold the static destructors up.
        fflush(stdout);
        _exit(1);
    }
}

// ---------------------------------------------------------------------------
// Host callbacks at exit.

// The host ends the process from inside its callback, on the SDK's callback
// thread, while its microphone thread feeds the wake-up engine.
void exitingHost(int cmd, char *data, int len, void *ud, int udl, void *extra, int extraLen)
{
    HostRecorder::callback(cmd, data, len, ud, udl, extra, extraLen);
    if (cmd == AISDK_CMD_WAKEUP_RECOGNIZED && !::testing::Test::HasFailure()) {
        exit(0);
    }
}

void runExitInCallback(const std::string &dir)
{
    atexit(lateCalls);
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &exitingHost));
    ASSERT_NO_FATAL_FAILURE(startListening(dir));
    std::thread(feedForever, Feed::Wakeup).detach();
    // The process ends on the callback thread; this bound only turns a
    // fault into a failure.
    std::this_thread::sleep_for(std::chrono::minutes(2));
    FAIL() << "the host callback did not end the process";
}

std::mutex *g_stuckMutex = new std::mutex(); // never destroyed: the callback waits on it
std::condition_variable *g_stuck = new std::condition_variable();
std::atomic<bool> g_callbackStuck{false};

// The host callback waits, for a minute, for something that comes only
// after the exit (as a host waiting for its own main thread would).
void stuckHost(int cmd, char *, int, void *, int, void *, int)
{
    if (cmd != AISDK_CMD_WAKEUP_STARTED) {
        return;
    }
    std::unique_lock<std::mutex> lock(*g_stuckMutex);
    g_callbackStuck = true;
    g_stuck->wait_for(lock, std::chrono::seconds(60));
    printf("host callback returned\n");
}

void runStuckCallback(const std::string &dir)
{
    atexit(lateCalls);
    AISDK::CoreSettings s = AISDK::CoreSettings::get();
    s.exitWaitMs = 200;
    AISDK::CoreSettings::set(s);
    ASSERT_NO_FATAL_FAILURE(initSdk(dir, &stuckHost));
    ASSERT_NO_FATAL_FAILURE(startListening(dir));
    ASSERT_TRUE(testsupport::wait_until_real([] { return g_callbackStuck.load(); }));
}

// ---------------------------------------------------------------------------
// The children and their parents.

struct Child {
    std::string name;
    std::function<void(const std::string &dir)> run;
};

std::vector<Child> children()
{
    std::vector<Child> all;
    for (const ExitCase &c : allCases()) {
        all.push_back({caseName(c), [c](const std::string &dir) { runHost(c, dir); }});
    }
    for (const FeedCase &c : allFeedCases()) {
        all.push_back({caseName(c), [c](const std::string &dir) { runFeed(c, dir); }});
    }
    all.push_back({"Stop", runStop});
    all.push_back({"Refusals", runRefusals});
    all.push_back({"PushDuringCloudStop", runPushDuringCloudStop});
    all.push_back({"BlockedHostCall", [](const std::string &d) { runBlockedCall(d, false); }});
    all.push_back({"BlockedCallbackCall", [](const std::string &d) { runBlockedCall(d, true); }});
    all.push_back({"ExitInCallback", runExitInCallback});
    all.push_back({"StuckCallback", runStuckCallback});
    return all;
}

// Runs one case in a child of this program; it must end with status 0, no
// sanitizer report and every marker in its output.
std::string expectCleanChild(const std::string &name, const std::vector<std::string> &markers)
{
    testsupport::TempDir dir;
    setenv(kCaseVariable, name.c_str(), 1);
    setenv(kDirVariable, dir.path().c_str(), 1);
    const testsupport::ProcessResult r = testsupport::run_self("SdkExitChild.*");
    unsetenv(kCaseVariable);
    unsetenv(kDirVariable);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Sanitizer")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("runtime error")) << r.out;
    for (const std::string &m : markers) {
        EXPECT_NE(std::string::npos, r.out.find(m)) << m << "\n" << r.out;
    }
    return r.out;
}

class SdkExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SdkExit, EndsWithStatusZeroAndNoSanitizerReport)
{
    expectCleanChild(caseName(GetParam()), {kPassed});
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkExit, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<ExitCase> &info) {
                             return caseName(info.param);
                         });

// The stop ran at exit, before the static destructors: calls made after
// them were refused. (The detector's lines may split the test runner's
// summary, so the status alone tells that the child passed.)
class SdkExitWhileFeeding : public ::testing::TestWithParam<FeedCase> {};

TEST_P(SdkExitWhileFeeding, EndsWithStatusZeroAndRefusesLateCalls)
{
    expectCleanChild(caseName(GetParam()), {"late calls refused"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkExitWhileFeeding, ::testing::ValuesIn(allFeedCases()),
                         [](const ::testing::TestParamInfo<FeedCase> &info) {
                             return caseName(info.param);
                         });

TEST(SdkStop, EndsTheDelayedTasksThenRefusesWork)
{
    expectCleanChild("Stop", {kPassed});
}

TEST(SdkStop, RefusesEveryCallOnceItBeginsAndJoinsTheAudioThreadsFirst)
{
    const std::string out = expectCleanChild("Refusals", {kPassed});
    const size_t begins = out.find("stop begins");
    const size_t returned = out.find("stop returned");
    for (const char *last :
         {"OnlineRecognizeThread::run() exit", "WakeupRecognizeThread::run() exit"}) {
        const size_t at = out.find(last);
        EXPECT_TRUE(begins < at && at < returned) << last << "\n" << out;
    }
}

TEST(SdkStop, AnEventRaisedWhileTheCloudLayerStopsReachesTheHost)
{
    expectCleanChild("PushDuringCloudStop", {kPassed});
}

TEST(SdkStop, EndsTheWaitOfACallBlockedInsideTheSdkAndLetsItLeave)
{
    for (const char *caller : {"BlockedHostCall", "BlockedCallbackCall"}) {
        SCOPED_TRACE(caller);
        expectCleanChild(caller, {kPassed});
    }
}

TEST(SdkExitFromCallback, EndsWithStatusZeroAndRefusesLateCalls)
{
    expectCleanChild("ExitInCallback", {"late calls refused"});
}

TEST(SdkExitFromCallback, AHostCallbackThatDoesNotReturnDoesNotHoldTheExit)
{
    const std::string out = expectCleanChild("StuckCallback", {"late calls refused"});
    EXPECT_EQ(std::string::npos, out.find("host callback returned")) << out;
}

TEST(SdkExitChild, Run)
{
    const char *name = getenv(kCaseVariable);
    const char *dir = getenv(kDirVariable);
    if (name == nullptr || dir == nullptr) {
        GTEST_SKIP() << "runs only as the child of an SdkExit or SdkStop case";
    }
    for (const Child &c : children()) {
        if (c.name == name) {
            c.run(dir);
            return;
        }
    }
    FAIL() << "unknown case " << name;
}

} // namespace
