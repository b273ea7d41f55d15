// Host events: the fixed result and error texts, and their delivery by the
// callback thread (dropped before a callback exists, in order across
// threads, re-entrant hosts, prompt exit with events still queued).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/aisdk_callback_manager.h"
#include "core/base_ai_manager.h"
#include "core_test_util.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/subprocess.h"
#include "utils/aisdk_util.h"

using AISDK::BaseAIManager;
using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

// A manager that never started a request, as most of the SDK's are.
struct Raiser : BaseAIManager {
    // Plays the part of a request that was started: onCallback takes no user data itself, so its
    // events carry what is stored here. A Raiser that skips this call raises events with a null
    // pointer and length 0.
    void start(void *ud, int udl)
    {
        m_userData = ud;
        m_userDataLen = udl;
    }
};

TEST(HostEvents, AnEventRaisedBeforeTheCallbackIsLostAndTheSameOneAfterwardsArrives)
{
    // Must run before any test of this process installs the callback.
    Raiser raiser;
    // If this event were kept for later instead of dropped, it would arrive once the callback is
    // installed and make the count below 2.
    raiser.onCallback(6000, "early");
    HostRecorder::instance().clear();
    // The return value is nonzero on success.
    ASSERT_NE(0, aisdkSetCallback(&HostRecorder::callback));
    raiser.onCallback(6000, "late");
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    // One event is enough to end the wait above, so a wrongly kept "early" gets these 50 ms to
    // show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<HostEvent> events = HostRecorder::instance().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("late", events[0].data);
}

TEST(ResultTexts, GoldenTexts)
{
    // The texts are compared byte for byte, so key order and spacing count: the error text has a
    // space after "rc": and the result text has none. The type of the fourth argument picks the
    // overload: an integer gives wakeup_time, a floating value dConfidence, so 1.0 must keep its
    // decimal point. Confidence is written with six significant digits: 0.123456789 becomes
    // 0.123457.
    struct Case {
        std::string text;
        const char *expected;
    } cases[] = {
        {BaseAIManager::buildJsonResponse(0, 0, "abc", 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"abc"},"end":1,"debug":null})"},
        {BaseAIManager::buildJsonResponse(1, 0, "", 1, ""),
         R"({"rc":1,"result":{"code":0,"data":""},"end":1,"debug":null})"},
        {BaseAIManager::buildJsonResponse(0, 2, "x", 0, R"({"client":1})"),
         R"({"rc":0,"result":{"code":2,"data":"x"},"end":0,"debug":{"client":1}})"},
        {BaseAIManager::buildJsonResponse(0, 0, "hi", 1230, 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"hi","wakeup_time":1230},"end":1,"debug":null})"},
        {BaseAIManager::buildJsonResponse(0, 0, "t", 0.5, 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"t","dConfidence":0.5},"end":1,"debug":null})"},
        {BaseAIManager::buildJsonResponse(0, 0, "t", 1.0, 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"t","dConfidence":1},"end":1,"debug":null})"},
        {BaseAIManager::buildJsonResponse(0, 0, "t", 0.123456789, 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"t","dConfidence":0.123457},"end":1,"debug":null})"},
        {BaseAIManager::buildErrorResponse(5, "x"),
         R"({"rc": 1,"end": 1, "error":{"code": 5, "message": "x"}})"},
        // Quotes and backslashes from the cloud or the recognised text stay
        // inside their JSON strings; UTF-8 passes as it is.
        {BaseAIManager::buildJsonResponse(0, 0, "say \"hi\" \\ \xE4\xBD\xA0\n", 1, ""),
         R"({"rc":0,"result":{"code":0,"data":"say \"hi\" \\ )"
         "\xE4\xBD\xA0"
         R"(\n"},"end":1,"debug":null})"},
        {BaseAIManager::buildErrorResponse(-3, "bad \"key\""),
         R"({"rc": 1,"end": 1, "error":{"code": -3, "message": "bad \"key\""}})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, c.text);
    }
}

TEST(ResultTexts, CostTimesAndDebugText)
{
    // iStatus stays unset here, and the debug text below expects it as 0; the second entry sets 1,
    // so both values are covered.
    SmartService::CostTimeInfo asr;
    asr.eCostType = 1;
    asr.strCostName = "asr";
    asr.iCost = 35;
    SmartService::CostTimeInfo tts;
    tts.eCostType = 3;
    tts.strCostName = "t\"s";
    tts.iCost = 7;
    tts.iStatus = 1;
    // The bracketed text takes the name as it stands, with the quote unescaped, and leaves iStatus
    // out.
    EXPECT_EQ("[Cost type: 1, name: asr, cost time: 35][Cost type: 3, name: t\"s, cost time: 7]",
              BaseAIManager::parseCostTime({asr, tts}));
    // An empty list gives an empty text, not an empty pair of brackets.
    EXPECT_EQ("", BaseAIManager::parseCostTime({}));
    // The second argument becomes "client". The keys of an entry come out in alphabetical order,
    // not in the order the fields were set.
    EXPECT_EQ(
        R"({"client":120,"server":[{"eCostType":1,"iCost":35,"iStatus":0,"strCostName":"asr"}]})",
        AISDK::buildDebugLog({asr}, 120));
    // Here the quote in the name has to be escaped, as the text is JSON.
    EXPECT_EQ(
        R"({"client":0,"server":[{"eCostType":3,"iCost":7,"iStatus":1,"strCostName":"t\"s"}]})",
        AISDK::buildDebugLog({tts}, 0));
}

TEST(ResultTexts, CloudCodesMapToHostCodes)
{
    // Pairs of cloud code and expected host code: 0 stays 0, -99 has its own code 12, and the
    // other codes tried, negative or positive, fall together on 3.
    const int cases[][2] = {{0, 0}, {-99, 12}, {-1, 3}, {-3, 3}, {7, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(c[1], BaseAIManager::parseInternalRetValue(c[0])) << c[0];
    }
}

class Delivery : public ::testing::Test {
  protected:
    // Installing the recorder again also undoes a test that left another callback in place. An
    // event that arrives after the clear counts for the next test, so a test should wait for what
    // it raises.
    void SetUp() override
    {
        ASSERT_NE(0, aisdkSetCallback(&HostRecorder::callback));
        HostRecorder::instance().clear();
    }
};

TEST_F(Delivery, UserDataExtraBytesAndCommandZero)
{
    Raiser never;
    Raiser started;
    int tag = 0;
    started.start(&tag, 4);
    // Command 0 is swallowed. Had it been delivered, it would come first, and the index checks
    // below would be off by one.
    never.onCallback(0, "never delivered");
    never.onCallback(6001, "");
    // The third argument travels as extra bytes beside the text; the user data comes from start().
    started.onCallback(4000, "{}", std::string(3200, '\x7f'));
    // onException takes the user data from its own arguments, so the tag and 9 arrive although
    // this Raiser was never started.
    never.onException(2002, 5, "x", &tag, 9);
    ASSERT_TRUE(HostRecorder::instance().waitFor(3));
    const std::vector<HostEvent> e = HostRecorder::instance().events();
    ASSERT_EQ(3u, e.size());
    EXPECT_EQ(6001, e[0].cmd);
    EXPECT_EQ(nullptr, e[0].userData);
    EXPECT_EQ(0, e[0].userDataLen);
    EXPECT_TRUE(e[0].extraIsNull);
    EXPECT_EQ(0, e[0].dataLen);
    EXPECT_EQ(4000, e[1].cmd);
    EXPECT_EQ(&tag, e[1].userData);
    EXPECT_EQ(4, e[1].userDataLen);
    EXPECT_FALSE(e[1].extraIsNull);
    EXPECT_EQ(std::string(3200, '\x7f'), e[1].extra);
    EXPECT_EQ(2002, e[2].cmd);
    EXPECT_EQ(R"({"rc": 1,"end": 1, "error":{"code": 5, "message": "x"}})", e[2].data);
    EXPECT_EQ(&tag, e[2].userData);
    EXPECT_EQ(9, e[2].userDataLen);
}

TEST_F(Delivery, OrderIsKeptAcrossThreeProducerThreads)
{
    // A constant set from a literal, so the lambda below can read it without capturing it.
    const int kPerThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([t] {
            Raiser raiser;
            for (int i = 0; i < kPerThread; ++i) {
                // The command names the producer and the text its position: 6002 with "17" is the
                // 18th event of producer 2.
                raiser.onCallback(6000 + t, std::to_string(i));
            }
        });
    }
    for (std::thread &p : producers) {
        p.join();
    }
    ASSERT_TRUE(HostRecorder::instance().waitFor(3 * kPerThread));
    // The next number expected from each producer. The three streams may interleave freely; only
    // the order within each is checked. If 6001 came with "5" while next[1] is 4, an event was
    // lost or overtaken.
    int next[3] = {0, 0, 0};
    for (const HostEvent &e : HostRecorder::instance().events()) {
        const int t = e.cmd - 6000;
        ASSERT_EQ(std::to_string(next[t]), e.data) << "producer " << t;
        ++next[t];
    }
    // One after another, each after the previous one was queued.
    HostRecorder::instance().clear();
    const int cmds[] = {6000, 6001, 6003};
    for (int cmd : cmds) {
        // The join ends one thread before the next begins, which fixes the order of queueing
        // across threads and lets the delivery order be compared. The Raiser is a temporary and
        // may be gone before its event is delivered.
        std::thread([cmd] { Raiser().onCallback(cmd, ""); }).join();
    }
    ASSERT_TRUE(HostRecorder::instance().waitFor(3));
    const std::vector<HostEvent> e = HostRecorder::instance().events();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cmds[i], e[i].cmd);
    }
}

// Global because a plain function pointer cannot capture, and atomic because the callback thread
// writes it while the test thread reads it.
std::atomic<int> g_reentrantCalls(0);

// Records the event before raising another, so the recorder sees 6000 ahead of 6003. Only 6000
// leads to a new event; without that check the 6003 would raise the next one and the chain would
// not end.
void reentrantHost(int cmd, char *data, int len, void *ud, int udl, void *extra, int extraLen)
{
    HostRecorder::callback(cmd, data, len, ud, udl, extra, extraLen);
    if (cmd == 6000) {
        // Calls back into the SDK from the callback thread: raises an event,
        // reads a setting and installs the callback again.
        ++g_reentrantCalls;
        Raiser().onCallback(6003, "from the host");
        aisdkGetConfig(AISDK_CONFIG_AUDIO_FORMAT);
        aisdkSetCallback(&reentrantHost);
    }
}

TEST_F(Delivery, AHostCallbackThatCallsIntoTheSdkDoesNotDeadlock)
{
    ASSERT_NE(0, aisdkSetCallback(&reentrantHost));
    Raiser().onCallback(6000, "first");
    // A deadlocked callback thread would never record the second event, so the bounded wait turns
    // a hang into a failure.
    ASSERT_TRUE(HostRecorder::instance().waitFor(2, 10000));
    const std::vector<HostEvent> e = HostRecorder::instance().events();
    EXPECT_EQ(6000, e[0].cmd);
    EXPECT_EQ(6003, e[1].cmd);
    // The count was raised before 6003 was queued, so it is final by the time two events are
    // recorded.
    EXPECT_EQ(1, g_reentrantCalls.load());
}

TEST_F(Delivery, ASecondCallbackKeepsTheThreadsAndTakesLaterEvents)
{
    const int first = aisdkSetCallback(&HostRecorder::callback);
    // Static so that the lambda needs no capture: only a lambda without captures converts to the
    // function pointer aisdkSetCallback takes. The reset below serves repeated runs in one
    // process.
    static std::atomic<int> otherCalls(0);
    otherCalls = 0;
    const int second =
        aisdkSetCallback([](int, char *, int, void *, int, void *, int) { ++otherCalls; });
    EXPECT_NE(0, second);
    EXPECT_EQ(first, second);
    Raiser().onCallback(6000, "");
    // Polls for up to 3000 x 10 ms = 30 s and ends at the first call.
    for (int i = 0; i < 3000 && otherCalls.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(1, otherCalls.load());
    // The recorder stays empty, so the event went to the new callback alone and not to both.
    EXPECT_TRUE(HostRecorder::instance().events().empty());
}

// A slow host and thousands of queued events: exit stops after the event
// being delivered instead of draining the queue (100 s of deliveries). Runs
// in a fresh process of this program, so no earlier test owns the threads.
TEST(HostEventsExit, ExitWithQueuedEventsReturnsPromptly)
{
    // The child process inherits the variable, and without it the child test skips itself. It is
    // removed after the run, so the child test still skips in this process.
    setenv("ZV_EXIT_CHILD", "1", 1);
    const auto start = std::chrono::steady_clock::now();
    const testsupport::ProcessResult r =
        testsupport::run_self("HostEventsExitChild.QueueManyEventsThenExit");
    unsetenv("ZV_EXIT_CHILD");
    EXPECT_EQ(0, r.exit_code) << r.out;
    // The limit has to stay below the 100 s a full drain would take, yet leave ample time for
    // starting the process.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// Events raised on several threads while the exit stop deletes the callback
// threads: each one is queued to a live thread or dropped, never handed to a
// thread being deleted (the child's sanitizers would report that).
TEST(HostEventsExit, EventsRaisedWhileTheThreadsStopReachNoDeletedThread)
{
    setenv("ZV_EXIT_CHILD", "1", 1);
    const testsupport::ProcessResult r =
        testsupport::run_self("HostEventsExitChild.RaiseWhileStopping");
    unsetenv("ZV_EXIT_CHILD");
    EXPECT_EQ(0, r.exit_code) << r.out;
    // Some sanitizer reports, such as UBSan's by default, leave the exit code at 0, so the output
    // is searched as well.
    EXPECT_EQ(std::string::npos, r.out.find("Sanitizer")) << r.out;
    // A skipped child also exits with 0; only this line shows that the test body really ran.
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
}

TEST(HostEventsExitChild, RaiseWhileStopping)
{
    // In an ordinary run the shutdown below would take the callback threads away from the tests
    // that follow.
    if (getenv("ZV_EXIT_CHILD") == nullptr) {
        GTEST_SKIP()
            << "runs only as the child of EventsRaisedWhileTheThreadsStopReachNoDeletedThread";
    }
    aisdkSetCallback([](int, char *, int, void *, int, void *, int) {});
    std::atomic<bool> stop(false);
    std::atomic<int> raised(0);
    std::vector<std::thread> raisers;
    for (int i = 0; i < 4; ++i) {
        // The lambdas hold stop and raised by reference, so the threads must be joined before this
        // function returns.
        raisers.emplace_back([&] {
            Raiser raiser;
            while (!stop) {
                raiser.onCallback(6005, "{}");
                ++raised;
            }
        });
    }
    // The 2000 is the total of the four threads; it makes sure that raising is well under way when
    // the shutdown begins.
    while (raised < 2000) {
        std::this_thread::yield();
    }
    // The raisers are still running here, and stop is set only afterwards. The other order would
    // leave nothing to overlap with the shutdown.
    AICallbackManager::getInstance()->shutdown();
    stop = true;
    for (std::thread &t : raisers) {
        t.join();
    }
    // Later events are dropped.
    Raiser().onCallback(6005, "{}");
}

TEST(HostEventsExitChild, QueueManyEventsThenExit)
{
    // Run in the ordinary way, the exit below would end the whole program and cut off the
    // remaining tests.
    if (getenv("ZV_EXIT_CHILD") == nullptr) {
        GTEST_SKIP() << "runs only as the child of ExitWithQueuedEventsReturnsPromptly";
    }
    aisdkSetCallback([](int, char *, int, void *, int, void *, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    Raiser raiser;
    // Raising does not wait for delivery, so with 20 ms per callback nearly all 5000 events are
    // still queued at the exit.
    for (int i = 0; i < 5000; ++i) {
        raiser.onCallback(6005, "{}");
    }
    // exit() does not return to gtest, so no result line is printed and the parent goes by exit
    // code and time. Locals such as raiser are not destroyed.
    exit(0); // static destructors stop the callback threads
}

} // namespace
