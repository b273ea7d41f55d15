// Display ownership: the admission rule, taking in one step, and the
// return-to-idle time-out in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kvx_splck.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"

using testsupport::VirtualClock;

namespace {

void set_owner(int value)
{
    KVX_CHRL_CLOCK_STATUS = value;
    KVX_CHRL_CLOCK_STATUS_PRE = value;
}

// Waits (real time) until the owner is `value`.
bool owner_becomes(int value)
{
    return testsupport::wait_until_real([&] { return KVX_CHRL_CLOCK_STATUS.load() == value; },
                                        std::chrono::seconds(5));
}

// Lets the timer thread reach its wait before time moves.
void settle(VirtualClock &clock)
{
    testsupport::wait_until_still([&] { return clock.sleepers(); }, 3, 500);
}

class Ownership : public ::testing::Test {
  protected:
    void SetUp() override
    {
        set_owner(0);
        ClearAlarmTimeout(TIMEOUT_EVENT_RETURN_IDLE, 0);
        ClearTIMEOUT_EVENT_Status(TIMEOUT_EVENT_NONE);
        WAKEUP_ON = 0;
    }
    void TearDown() override
    {
        ClearAlarmTimeout(TIMEOUT_EVENT_RETURN_IDLE, 0);
        ClearTIMEOUT_EVENT_Status(TIMEOUT_EVENT_NONE);
        set_owner(0);
    }
};

} // namespace

TEST_F(Ownership, AdmissionTable)
{
    struct {
        int owner, request, admitted;
    } cases[] = {
        // Same hundred (130 / 120 included): admitted both ways.
        {0, 22, 1},      {42, 41, 1},     {99, 5, 1},      {120, 130, 1}, {130, 120, 1},
        {130, 131, 1},   {131, 130, 1},   {1000, 200, -1}, {150, 109, 1}, {200, 150, -1},
        {1100, 170, -1}, {1101, 1100, 1}, {170, 1000, 1},  {100, 100, 1}, {109, 42, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.owner << " / " << c.request);
        set_owner(c.owner);
        EXPECT_EQ(KVX_CHRL_SPLCK_Check_Pass(c.request), c.admitted);
        EXPECT_EQ(kvx_splck_take(c.request, "test"), c.admitted);
        int now = c.admitted == 1 ? c.request : c.owner;
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), now);
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS_PRE.load(), now);
    }
}

TEST_F(Ownership, RacingTakersAreJudgedAgainstTheOwnerTheyReplace)
{
    // 200 and 1000 from an owner of 50: each is admitted alone, but 200 never
    // displaces 1000, so whatever the order the reset menu ends as owner.
    for (int round = 0; round < 300; ++round) {
        set_owner(50);
        std::atomic<int> go{0};
        int got200 = 0, got1000 = 0;
        std::thread a([&] {
            while (!go) {
            }
            got200 = kvx_splck_take(200, "a");
        });
        std::thread b([&] {
            while (!go) {
            }
            got1000 = kvx_splck_take(1000, "b");
        });
        go = 1;
        a.join();
        b.join();
        ASSERT_EQ(got1000, 1);
        ASSERT_TRUE(got200 == 1 || got200 == -1);
        ASSERT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 1000) << "round " << round;
    }
}

TEST_F(Ownership, ReturnIdleWhileIdleChangesNothing)
{
    ::testing::internal::CaptureStdout();
    _KVX_CHRL_SPLCK_ReturnIdle(0);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "___________________________________ _KVX_CHRL_SPLCK_ReturnIdle\r\n");
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);

    set_owner(41);
    ::testing::internal::CaptureStdout();
    _KVX_CHRL_SPLCK_ReturnIdle(0);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("End  _KVX_CHRL_SPLCK_ReturnIdle  KVX_CHRL_CLOCK_STATUS_PRE=41\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS_PRE.load(), 0);
}

TEST_F(Ownership, RearmingRestartsTheTimeOutAndTheProcessSurvivesIt)
{
    VirtualClock clock;
    ASSERT_EQ(kvx_splck_take(KVX_CHRL_STATUS_LAMP_SWITCH, "lamp"), 1);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    EXPECT_EQ(GetTIMEOUT_EVENT_Status(), TIMEOUT_EVENT_RETURN_IDLE);
    settle(clock);
    clock.advance(3000);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    settle(clock);
    clock.advance(4999);
    settle(clock);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_LAMP_SWITCH);
    clock.advance(1);
    // Back to idle 5 s after the second arming; no signal kills the process.
    EXPECT_TRUE(owner_becomes(0));
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS_PRE.load(), 0);
    EXPECT_EQ(GetTIMEOUT_EVENT_Status(), TIMEOUT_EVENT_NONE);

    // And it works again after an expiry.
    ASSERT_EQ(kvx_splck_take(KVX_CHRL_STATUS_PLAY_KEY, "play"), 1);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(3);
    settle(clock);
    clock.advance(3000);
    EXPECT_TRUE(owner_becomes(0));
}

TEST_F(Ownership, ANewOwnerCancelsThePendingTimeOut)
{
    VirtualClock clock;
    ASSERT_EQ(kvx_splck_take(KVX_CHRL_STATUS_LAMP_SWITCH, "lamp"), 1);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    ASSERT_EQ(kvx_splck_take(KVX_CHRL_STATUS_FN_MENU, "menu"), 1);
    settle(clock);
    clock.advance(60000);
    settle(clock);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_FN_MENU);
    // The same owner taking again keeps the time-out running.
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(10);
    kvx_splck_take(KVX_CHRL_STATUS_FN_MENU, "menu");
    settle(clock);
    clock.advance(10000);
    EXPECT_TRUE(owner_becomes(0));
}

TEST_F(Ownership, PendingEventRules)
{
    VirtualClock clock;
    // The host's event pending: arming the return to idle returns to idle at
    // once and arms nothing.
    set_owner(34);
    setAlarmTimeout(TIMEOUT_EVENT_HOST, 30);
    EXPECT_EQ(GetTIMEOUT_EVENT_Status(), TIMEOUT_EVENT_HOST);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(2);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_EQ(GetTIMEOUT_EVENT_Status(), TIMEOUT_EVENT_HOST);

    // A dialogue wake-up pending is cleared by the next arming.
    ClearTIMEOUT_EVENT_Status(TIMEOUT_EVENT_NONE);
    set_owner(38);
    WAKEUP_ON = 1;
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(2);
    EXPECT_EQ(WAKEUP_ON.load(), 0);
    EXPECT_EQ(GetTIMEOUT_EVENT_Status(), TIMEOUT_EVENT_RETURN_IDLE);
    settle(clock);
    clock.advance(2000);
    EXPECT_TRUE(owner_becomes(0));

    // Zero seconds cancels, as alarm(0) does.
    set_owner(38);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(0);
    settle(clock);
    clock.advance(60000);
    settle(clock);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 38);
}

TEST_F(Ownership, TimerLeftArmedDoesNotOutliveItsClock)
{
    {
        VirtualClock clock;
        set_owner(41);
        KVX_CHRL_SPLCK_ReturnToIdleTimeSet(3);
        settle(clock);
    } // the clock goes while the time-out is armed
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 41);
    VirtualClock clock;
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(1);
    settle(clock);
    clock.advance(1000);
    EXPECT_TRUE(owner_becomes(0));
}
