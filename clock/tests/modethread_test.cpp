// Mode-thread helper: start, stop, join and exit flags, driven by test threads.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvx_modethread.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"

namespace {

using kvx::Mode;
using kvx::ModeThread;
using testsupport::wait_until_real;

std::atomic<int> g_seen_arg{-1};
std::atomic<int> g_body_runs{0};

// A ring stand-in: clears its flag, rings in 50 ms steps until stopped, sets
// its flag at the end, as the ring threads do.
template <Mode M> void *ringing_body(void *arg)
{
    ModeThread &self = kvx::mode_thread(M);
    g_seen_arg = arg ? *static_cast<uint8_t *>(arg) : 0;
    self.clr_exit();
    while (self.exit_flag() == 0)
        self.step_sleep(50);
    self.set_exit();
    return nullptr;
}

// Ends at once by itself, half of the time through pthread_exit.
void *short_ring(void *)
{
    ModeThread &self = kvx::mode_thread(Mode::kBedtime);
    self.clr_exit();
    int run = ++g_body_runs;
    self.set_exit();
    if (run % 2)
        pthread_exit(nullptr);
    return nullptr;
}

// Sleeps in plain nanosleep, as a ring written against the system clock does.
void *nanosleeping_ring(void *)
{
    ModeThread &self = kvx::mode_thread(Mode::kSleepAid);
    self.clr_exit();
    while (self.exit_flag() == 0) {
        struct timespec ts = {30, 0};
        nanosleep(&ts, nullptr);
    }
    self.set_exit();
    return nullptr;
}

class ModeThreadTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        for (int i = 0; i < kvx::kModeCount; ++i)
            kvx::mode_thread(static_cast<Mode>(i)).reset();
    }
    testsupport::VirtualClock clock_;
};

TEST_F(ModeThreadTest, ArgumentIsCopiedAndStopWakesTheStepSleep)
{
    ModeThread &alarm = kvx::mode_thread(Mode::kAlarm);
    EXPECT_EQ(getAlarmThreadExitStatus(), 1);
    uint8_t number = 2;
    ASSERT_EQ(alarm.start(&ringing_body<Mode::kAlarm>, true, number), 0);
    number = 7; // the caller's variable changes; the thread keeps its copy
    ASSERT_TRUE(wait_until_real([] { return getAlarmThreadExitStatus() == 0; }));
    EXPECT_EQ(g_seen_arg.load(), 2);
    // Still running: a second start is refused.
    EXPECT_EQ(alarm.start(&ringing_body<Mode::kAlarm>, true, 1), 1);
    // Virtual time never moves: only the stop can end the step sleep.
    EXPECT_EQ(alarm.stop_and_join(), 0);
    EXPECT_FALSE(alarm.started());
    EXPECT_EQ(getAlarmThreadExitStatus(), 1);
}

TEST_F(ModeThreadTest, StoppingTheAlarmLeavesARunningReminderAlone)
{
    ModeThread &reminder = kvx::mode_thread(Mode::kReminder);
    ModeThread &alarm = kvx::mode_thread(Mode::kAlarm);
    ASSERT_EQ(reminder.start(&ringing_body<Mode::kReminder>), 0);
    ASSERT_TRUE(wait_until_real([] { return getRemderThreadExitStatus() == 0; }));
    ASSERT_EQ(alarm.start(&ringing_body<Mode::kAlarm>, true, 1), 0);
    ASSERT_TRUE(wait_until_real([] { return getAlarmThreadExitStatus() == 0; }));

    EXPECT_EQ(alarm.stop_and_join(), 0);
    EXPECT_EQ(getAlarmThreadExitStatus(), 1);
    EXPECT_EQ(getRemderThreadExitStatus(), 0);
    EXPECT_TRUE(reminder.started());
    EXPECT_EQ(reminder.stop_and_join(), 0);
}

TEST_F(ModeThreadTest, StopBeforeTheThreadBeginsIsNotLost)
{
    static std::atomic<bool> go{false};
    go = false;
    struct Body {
        static void *run(void *)
        {
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ModeThread &self = kvx::mode_thread(Mode::kWakeLight);
            self.clr_exit(); // must not undo the stop asked for meanwhile
            while (self.exit_flag() == 0)
                self.step_sleep(50);
            self.set_exit();
            return nullptr;
        }
    };
    ModeThread &wake = kvx::mode_thread(Mode::kWakeLight);
    ASSERT_EQ(wake.start(&Body::run), 0);
    std::thread stopper([&] { wake.stop_and_join(); });
    ASSERT_TRUE(wait_until_real([&] { return wake.stop_requested(); }));
    go = true;
    stopper.join();
    EXPECT_FALSE(wake.started());
}

TEST_F(ModeThreadTest, RingsThatEndByThemselvesAreAllJoined)
{
    ModeThread &bedtime = kvx::mode_thread(Mode::kBedtime);
    int started_before = kvx::mode_threads_started_total();
    int joined_before = kvx::mode_threads_joined_total();
    for (int ring = 0; ring < 100; ++ring) {
        ASSERT_TRUE(wait_until_real([&] {
            int rc = bedtime.start(&short_ring);
            return rc == 0;
        })) << "ring "
            << ring;
    }
    // The last run is joined by a reap once it has ended, or by the stop.
    ASSERT_TRUE(wait_until_real([&] { return bedtime.reap() || !bedtime.started(); }));
    EXPECT_EQ(kvx::mode_threads_started_total() - started_before, 100);
    EXPECT_EQ(kvx::mode_threads_joined_total() - joined_before, 100);
    EXPECT_EQ(g_body_runs.load(), 100);
}

TEST_F(ModeThreadTest, SignalCutsAPlainNanosleepShort)
{
    ModeThread &aid = kvx::mode_thread(Mode::kSleepAid);
    ASSERT_EQ(aid.start(&nanosleeping_ring), 0);
    ASSERT_TRUE(wait_until_real([] { return getHelpSleepThreadExitStatus() == 0; }));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(aid.stop_and_join(), 0);
    // Far below the 30 s sleep, even under an emulator.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
}

TEST_F(ModeThreadTest, ExitFlagFamiliesReachTheirOwnThreadOnly)
{
    struct Family {
        void (*set)(void);
        void (*clr)(void);
        uint8_t (*get)(void);
        void (*signal)(int);
        Mode mode;
    };
    const Family families[] = {
        {setAlarmThreadExitStatus, clrAlarmThreadExitStatus, getAlarmThreadExitStatus,
         signalAlarmCallback, Mode::kAlarm},
        {setBedTimeRemindThreadExitStatus, clrBedTimeRemindThreadExitStatus,
         getBedTimeRemindThreadExitStatus, signalBedTimeRemindCallback, Mode::kBedtime},
        {setRemderThreadExitStatus, clrRemderThreadExitStatus, getRemderThreadExitStatus,
         signalRemderCallback, Mode::kReminder},
        {setWakeUpThreadExitStatus, clrWakeUpThreadExitStatus, getWakeUpThreadExitStatus,
         signalWakeUpCallback, Mode::kWakeLight},
        {setHelpSleepThreadExitStatus, clrHelpSleepThreadExitStatus, getHelpSleepThreadExitStatus,
         signalHelpSleepCallback, Mode::kSleepAid},
    };
    for (const Family &f : families) {
        for (const Family &g : families)
            g.clr();
        f.set();
        for (const Family &g : families)
            EXPECT_EQ(g.get(), &g == &f ? 1 : 0);
        f.clr();
        EXPECT_EQ(f.get(), 0);
        f.signal(SIGUSR1);
        EXPECT_EQ(kvx::mode_thread(f.mode).exit_flag(), 1);
    }
}

} // namespace
