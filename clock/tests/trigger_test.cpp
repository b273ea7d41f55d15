// Trigger scheduler: time-of-day helpers, list checks and icons, and whole
// scenarios of the scheduler loop in virtual time with test threads in place
// of the ring threads.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_main.h"
#include "kvx_modethread.h"
#include "kvx_settings_files.h"
#include "kvx_splck.h"
#include "kvx_storage.h"
#include "kvx_trigger.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"

namespace {

using kvx::Mode;

// Monday 26 November 2018, 00:00 UTC.
constexpr time_t kMonday = 1543190400;

time_t at(int hour, int minute, int second = 0)
{
    return kMonday + hour * 3600 + minute * 60 + second;
}

struct TzUtc {
    TzUtc()
    {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

// ---- time of day ----

TEST(TimeOfDay, MomentsAheadOfNow)
{
    TzUtc tz;
    struct Case {
        const char *name;
        int now_hour, now_min, now_sec;
        int hour, minute;
        int in_sleep;
    } cases[] = {
        {"23:55 to 00:10 is 900 s ahead, tomorrow", 23, 55, 0, 0, 10, 1},
        {"22:45 to 23:30", 22, 45, 0, 23, 30, 1},
        {"22:15 to 23:30 is more than an hour", 22, 15, 0, 23, 30, 0},
        {"22:30:00 to 23:30 is exactly an hour", 22, 30, 0, 23, 30, 0},
        {"22:30:01 to 23:30", 22, 30, 1, 23, 30, 1},
        {"the moment itself", 7, 0, 0, 7, 0, 1},
        {"a moment already past", 7, 0, 1, 7, 0, 0},
        {"00:30 to 23:50 is not tomorrow", 0, 30, 0, 23, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Monday 26 November 2018.
        testsupport::VirtualClock clock(1543190400 + c.now_hour * 3600 + c.now_min * 60 +
                                        c.now_sec);
        EXPECT_EQ(_KVX_Trigger_ShouldTriggerInSleep(c.hour, c.minute), c.in_sleep);
    }

    testsupport::VirtualClock clock(1543190400 + 23 * 3600 + 55 * 60);
    EXPECT_EQ(_KVX_Trigger_ShouldTriggerSeconds(0, 10, 901), 1);
    EXPECT_EQ(_KVX_Trigger_ShouldTriggerSeconds(0, 10, 900), 0);
    clock.set_wall(1543190400 + 6 * 3600 + 50 * 60 + 1);
    EXPECT_EQ(_KVX_Trigger_ShouldTriggerSeconds(7, 0, 600), 1);
}

TEST(TimeOfDay, TodaysBitOfTheRepeatMask)
{
    TzUtc tz;
    const uint8_t bits[7] = {0x80, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40}; // Sunday first
    for (int wday = 0; wday < 7; ++wday) {
        // 25 November 2018 is a Sunday.
        testsupport::VirtualClock clock(1543104000 + wday * 86400 + 12 * 3600);
        EXPECT_EQ(_KVX_Trigger_ShouldTriggerToday(254), bits[wday]) << wday;
        EXPECT_EQ(_KVX_Trigger_ShouldTriggerToday(static_cast<uint8_t>(~bits[wday])), 0) << wday;
        EXPECT_EQ(_KVX_Trigger_ShouldTriggerToday(0x01), 0) << wday;
    }
}

// ---- lists, icons and scenarios ----

kvc_alp_cell alarm_at(time_t start, bool enable = true, bool wakeup_ai = true)
{
    kvc_alp_cell cell;
    cell.lStart = static_cast<int32_t>(start);
    cell.enable = enable ? 1 : 0;
    cell.wakeup_ai = wakeup_ai ? 1 : 0;
    return cell;
}

kvc_ozm_cell reminder_at(time_t start, const std::string &note)
{
    kvc_ozm_cell cell;
    cell.lStart = static_cast<int32_t>(start);
    cell.sNote = note;
    return cell;
}

void set_alarms(const std::vector<kvc_alp_cell> &cells)
{
    std::lock_guard<std::mutex> lock(kvx::lists_mutex());
    for (size_t i = 0; i < KVX_LIST_CELLS; ++i) {
        alarmAlp[i] = i < cells.size() ? cells[i] : kvc_alp_cell{};
        alarmAlp[i].count = static_cast<uint32_t>(cells.size());
    }
    alarm_none = cells.empty() ? 1 : 0;
}

void set_reminders(const std::vector<kvc_ozm_cell> &cells)
{
    std::lock_guard<std::mutex> lock(kvx::lists_mutex());
    for (size_t i = 0; i < KVX_LIST_CELLS; ++i) {
        remderOzm[i] = i < cells.size() ? cells[i] : kvc_ozm_cell{};
        remderOzm[i].count = static_cast<uint32_t>(cells.size());
    }
    remder_none = cells.empty() ? 1 : 0;
}

// What the test threads saw: "start <mode> <arg> @hh:mm:ss", "end <mode> @...".
std::mutex g_events_mutex;
std::vector<std::string> g_events; // guarded by g_events_mutex

std::string clock_text(time_t t)
{
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[16];
    snprintf(text, sizeof(text), "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

void record(const std::string &what, time_t when)
{
    std::lock_guard<std::mutex> lock(g_events_mutex);
    g_events.push_back(what + " @" + clock_text(when));
}

std::vector<std::string> events()
{
    std::lock_guard<std::mutex> lock(g_events_mutex);
    return g_events;
}

// The wake light's flag, read as the scheduler reads it.
uint8_t jump(int index)
{
    return __atomic_load_n(&jump_this_alarm[index], __ATOMIC_ACQUIRE);
}

// Virtual milliseconds each test ring lasts by itself (0: until stopped).
std::atomic<int> g_ring_length_ms[kvx::kModeCount];
// Rings that have begun (counted like the helper's started total) and
// rings that have ended.
std::atomic<int> g_rings_begun{0};
std::atomic<int> g_rings_ended{0};
// Set by the test wake light: the user ended it and cancelled the alarm.
std::atomic<bool> g_wake_light_jumps{false};

const char *mode_name(Mode mode)
{
    static const char *const names[] = {"alarm", "bedtime", "reminder", "wake", "aid"};
    return names[static_cast<int>(mode)];
}

template <Mode M> void *test_ring(void *arg)
{
    kvx::ModeThread &self = kvx::mode_thread(M);
    self.clr_exit();
    std::string name = mode_name(M);
    int length = g_ring_length_ms[static_cast<int>(M)];
    if (length < 0) { // ends at once, without ever sleeping
        ++g_rings_begun;
        self.set_exit();
        ++g_rings_ended;
        return nullptr;
    }
    time_t began = kvx::wall_seconds();
    record("start " + name + " " + (arg ? std::to_string(*static_cast<uint8_t *>(arg)) : "-"),
           began);
    ++g_rings_begun;
    int waited = 0;
    for (; self.exit_flag() == 0 && (length == 0 || waited < length); waited += 50)
        self.step_sleep(50);
    if (M == Mode::kWakeLight && g_wake_light_jumps)
        kvx::trigger_jump_alarm(1);
    // A ring that ended by itself did so at the end of its length; reading
    // the clock now could see time that moved on without it.
    bool stopped = self.exit_flag() == 1;
    record("end " + name, stopped ? kvx::wall_seconds() : began + waited / 1000);
    self.set_exit();
    ++g_rings_ended;
    return nullptr;
}

class TriggerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        kvx::set_data_dir(dir_.path());
        kvx::settings_forget_for_tests();
        kvx::lists_clear_for_tests();
        kvx::trigger_reset();
        kvx::trigger_set_body(Mode::kAlarm, &test_ring<Mode::kAlarm>);
        kvx::trigger_set_body(Mode::kBedtime, &test_ring<Mode::kBedtime>);
        kvx::trigger_set_body(Mode::kReminder, &test_ring<Mode::kReminder>);
        kvx::trigger_set_body(Mode::kWakeLight, &test_ring<Mode::kWakeLight>);
        kvx::trigger_set_body(Mode::kSleepAid, &test_ring<Mode::kSleepAid>);
        for (auto &length : g_ring_length_ms)
            length = 0;
        g_wake_light_jumps = false;
        g_rings_begun = kvx::mode_threads_started_total();
        g_rings_ended = kvx::mode_threads_started_total();
        std::lock_guard<std::mutex> lock(g_events_mutex);
        g_events.clear();
        KVX_CHRL_CLOCK_STATUS = 0;
    }

    void TearDown() override
    {
        stop_listener();
        kvx::trigger_reset();
        for (int i = 0; i < kvx::kModeCount; ++i)
            kvx::trigger_set_body(static_cast<Mode>(i), nullptr);
        kvx::lists_clear_for_tests();
        kvx::settings_forget_for_tests();
        KVX_CHRL_CLOCK_STATUS = 0;
    }

    void start_listener()
    {
        g_chronelume_thread_run_flag = 1;
        listener_ = std::thread(&KVX_Trigger_Listener);
        // Time moves only once the loop sleeps on the virtual clock.
        testsupport::wait_until_real([&] { return clock_.sleepers() >= 1; });
    }

    void stop_listener()
    {
        if (!listener_.joinable())
            return;
        g_chronelume_thread_run_flag = 0;
        clock_.advance(2000);
        listener_.join();
    }

    // Jumps the wall clock to `when` and lets `seconds` of virtual time run in
    // 50 ms steps. Before each step the scheduler loop and every ring wait on
    // the clock again: a thread that is slow (a new ring, or a loop on a busy
    // machine) never sees time run past it.
    void run_from(time_t when, int seconds)
    {
        clock_.set_wall(when);
        for (int step = 0; step < seconds * 20; ++step) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                int begun = g_rings_begun.load();
                int alive = begun - g_rings_ended.load();
                if (begun >= kvx::mode_threads_started_total() && clock_.sleepers() >= 1 + alive)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            clock_.advance(50);
        }
    }

    // A ring that lasts a given time may lag behind virtual time on a busy
    // machine (a thread that is slow to sleep again is not waited for long):
    // keep time moving until it has done what the test waits for.
    bool advance_until(const std::function<bool()> &ready)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            clock_.advance(50);
        }
        return true;
    }

    TzUtc tz_;
    testsupport::TempDir dir_;
    testsupport::VirtualClock clock_{at(6, 0)};
    std::thread listener_;
};

TEST_F(TriggerTest, IconsStandForTheWholeList)
{
    clock_.set_wall(at(12, 0));
    const time_t now = at(12, 0);
    struct Case {
        const char *name;
        std::vector<time_t> alarms;
        int icon;
    } cases[] = {
        {"empty list", {}, 0},
        {"an alarm 20 hours ahead", {now + 20 * 3600}, 1},
        {"an alarm 30 hours ahead", {now + 30 * 3600}, 0},
        {"an alarm in the past", {now - 60}, 0},
        {"20 h ahead, then 30 h ahead", {now + 20 * 3600, now + 30 * 3600}, 1},
        {"30 h ahead, then 20 h ahead", {now + 30 * 3600, now + 20 * 3600}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<kvc_alp_cell> cells;
        for (time_t t : c.alarms)
            cells.push_back(alarm_at(t));
        set_alarms(cells);
        ICON_ALARM = 1 - c.icon;
        EXPECT_EQ(KVX_Trigger_Ozm_alarm(), 0);
        EXPECT_EQ(ICON_ALARM.load(), c.icon);
    }

    struct ReminderCase {
        const char *name;
        std::vector<kvc_ozm_cell> cells;
        int sleep_icon;
        int remder_icon;
    } reminders[] = {
        {"empty", {}, 0, 0},
        {"bedtime 20 h ahead", {reminder_at(now + 20 * 3600, "睡觉了")}, 1, 0},
        {"bedtime 30 h ahead", {reminder_at(now + 30 * 3600, "就寝")}, 0, 0},
        {"plain, three days ahead", {reminder_at(now + 3 * 86400, "买牛奶")}, 0, 1},
        {"plain, past", {reminder_at(now - 1, "买牛奶")}, 0, 0},
        {"plain ahead, then plain past",
         {reminder_at(now + 600, "开会"), reminder_at(now - 600, "买牛奶")},
         0,
         1},
        {"a note of one byte less than a bedtime word",
         {reminder_at(now + 600, std::string("睡觉").substr(0, 3))},
         0,
         1},
    };
    for (const ReminderCase &c : reminders) {
        SCOPED_TRACE(c.name);
        set_reminders(c.cells);
        EXPECT_EQ(KVX_Trigger_Ozm_remder(3), 0);
        EXPECT_EQ(ICON_SLEEP.load(), c.sleep_icon);
        EXPECT_EQ(ICON_REMDER.load(), c.remder_icon);
    }
}

TEST_F(TriggerTest, WakeLightAlarmDisabledAlarmBedtimeAndReminderInOneMorning)
{
    set_alarms({alarm_at(at(7, 0)), alarm_at(at(7, 5), false), alarm_at(at(7, 20), true, false),
                alarm_at(at(7, 25), true, false)});
    set_reminders({reminder_at(at(7, 10), "睡觉时间"), reminder_at(at(7, 15), "买牛奶")});
    testing::internal::CaptureStdout();
    start_listener();

    run_from(at(6, 49, 58), 5); // wake light 599 s before the alarm
    run_from(at(6, 59, 57), 5); // the alarm takes over from the wake light
    run_from(at(7, 4, 57), 5);  // a disabled alarm rings nothing
    run_from(at(7, 9, 57), 5);  // bedtime reminder (the plain check lets it pass)
    run_from(at(7, 14, 57), 5); // plain reminder: the bedtime ring stops first
    run_from(at(7, 19, 57), 5); // an alarm while the reminder rings
    run_from(at(7, 24, 57), 5); // and another: the first alarm is stopped
    stop_listener();
    std::string out = testing::internal::GetCapturedStdout();

    std::vector<std::string> expected = {
        "start wake 1 @06:50:01",     "end wake @07:00:00",        "start alarm 1 @07:00:00",
        "end alarm @07:10:00",        "start bedtime 1 @07:10:00", "end bedtime @07:15:00",
        "start reminder - @07:15:00", "start alarm 1 @07:20:00",   "end alarm @07:25:00",
        "start alarm 1 @07:25:00",
    };
    std::vector<std::string> seen = events();
    // Shut-down ends the last alarm; the reminder is never stopped by the scheduler.
    ASSERT_GE(seen.size(), expected.size());
    seen.resize(expected.size());
    EXPECT_EQ(seen, expected);
    EXPECT_NE(out.find("```no alarm continue"), std::string::npos);
    EXPECT_NE(out.find("------------------------ KVX_Mode_WakeupRing-1"), std::string::npos);
    EXPECT_NE(out.find("------------------------ KVX_Mode_SleepRing-1"), std::string::npos);
    EXPECT_NE(out.find("remder ring"), std::string::npos);
    EXPECT_TRUE(kvx::mode_thread(Mode::kReminder).started());
    EXPECT_EQ(getRemderThreadExitStatus(), 0);
    EXPECT_EQ(which_alarm.load(), 3);
}

TEST_F(TriggerTest, EndedWakeLightLetsTheAlarmPassOnceButNotTheReminder)
{
    set_alarms({alarm_at(at(7, 0))});
    set_reminders({reminder_at(at(6, 55), "开会")});
    g_ring_length_ms[static_cast<int>(Mode::kWakeLight)] = 2000; // the user ends it
    g_ring_length_ms[static_cast<int>(Mode::kReminder)] = 1000;
    g_wake_light_jumps = true;
    testing::internal::CaptureStdout();
    start_listener();

    run_from(at(6, 49, 58), 6);
    EXPECT_TRUE(advance_until([] { return jump(1) == 1; })) << testing::PrintToString(events());
    run_from(at(6, 54, 58), 4); // the reminder rings and leaves the flag alone
    EXPECT_TRUE(advance_until([] { return events().size() >= 4; }))
        << testing::PrintToString(events());
    EXPECT_EQ(jump(1), 1);
    run_from(at(6, 59, 58), 4); // the alarm passes once
    stop_listener();
    std::string out = testing::internal::GetCapturedStdout();

    std::vector<std::string> expected = {
        "start wake 1 @06:50:01",
        "end wake @06:50:03",
        "start reminder - @06:55:00",
        "end reminder @06:55:01",
    };
    EXPECT_EQ(events(), expected);
    EXPECT_NE(out.find("jump this alarm[1]\r"), std::string::npos);
    EXPECT_EQ(jump(1), 0);
}

TEST_F(TriggerTest, PlainReminderStopsTheOtherModesFirst)
{
    set_reminders({reminder_at(at(22, 10), "关窗")});
    kvx::trigger_set_body(Mode::kSleepAid, &test_ring<Mode::kSleepAid>);
    KVX_Trigger_CreateThreadSleepAid();
    ASSERT_TRUE(kvx::mode_thread(Mode::kSleepAid).started());
    testing::internal::CaptureStdout();
    start_listener();
    run_from(at(22, 9, 58), 4);
    stop_listener();
    testing::internal::GetCapturedStdout();
    std::vector<std::string> seen = events();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "end aid @22:10:00");
    EXPECT_EQ(seen[2], "start reminder - @22:10:00");
    EXPECT_FALSE(kvx::mode_thread(Mode::kSleepAid).started());
}

TEST_F(TriggerTest, SkipOfAnAlarmThatWentAwayDoesNotSkipAnother)
{
    set_alarms({alarm_at(at(7, 0))});
    g_ring_length_ms[static_cast<int>(Mode::kWakeLight)] = 2000; // the user ends it
    g_wake_light_jumps = true;
    testing::internal::CaptureStdout();
    start_listener();
    run_from(at(6, 49, 58), 6);
    EXPECT_TRUE(advance_until([] { return jump(1) == 1; })) << testing::PrintToString(events());
    // The 07:00 alarm is deleted; another one is set for 07:30.
    set_alarms({alarm_at(at(7, 30), true, false)});
    run_from(at(7, 29, 58), 4);
    stop_listener();
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> seen = events();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[2], "start alarm 1 @07:30:00");
    EXPECT_EQ(out.find("jump this alarm[1]\r"), std::string::npos);
    EXPECT_EQ(jump(1), 0);
}

TEST_F(TriggerTest, HundredRingsLeaveNoThreadUnjoined)
{
    std::vector<kvc_ozm_cell> cells;
    for (int i = 0; i < 100; ++i)
        cells.push_back(reminder_at(at(8, 0) + 3 * i, "提醒" + std::to_string(i)));
    set_reminders(cells);
    g_ring_length_ms[static_cast<int>(Mode::kReminder)] = -1;
    int started = kvx::mode_threads_started_total();
    int joined = kvx::mode_threads_joined_total();
    testing::internal::CaptureStdout();
    start_listener();
    run_from(at(7, 59, 59), 3 * 100 + 3);
    stop_listener();
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(kvx::mode_threads_started_total() - started, 100);
    // All but the last ring were joined when the next one started.
    EXPECT_EQ(kvx::mode_threads_joined_total() - joined, 99);
    KVX_Trigger_RemderRing();
    EXPECT_EQ(kvx::mode_threads_joined_total() - joined, 100);
    EXPECT_FALSE(kvx::mode_thread(Mode::kReminder).started());
}

TEST_F(TriggerTest, JoinOperationsStopOnlyTheirOwnThread)
{
    kvx::trigger_set_body(Mode::kSleepAid, &test_ring<Mode::kSleepAid>);
    KVX_Trigger_CreateThreadSleepAid();
    ASSERT_TRUE(kvx::mode_thread(Mode::kSleepAid).started());
    // A second create while it runs starts nothing.
    KVX_Trigger_CreateThreadSleepAid();
    EXPECT_EQ(KVX_Trigger_JoinThreadWakeupRing(), 1);
    EXPECT_TRUE(kvx::mode_thread(Mode::kSleepAid).started());
    testing::internal::CaptureStdout();
    KVX_Trigger_JoinAllThreads();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(kvx::mode_thread(Mode::kSleepAid).started());
    EXPECT_NE(out.find("----------pthread------------KVX_Trigger_JoinThreadSleepAid----------------"
                       "-----in---\r\n"),
              std::string::npos);
    EXPECT_NE(out.find("----------pthread------------KVX_Trigger_JoinAllThreads--------------------"
                       "-out---\r\n"),
              std::string::npos);
    std::vector<std::string> expected = {"start aid - @06:00:00", "end aid @06:00:00"};
    EXPECT_EQ(events(), expected);
}

TEST_F(TriggerTest, BedtimeLookAheadWhileTheSleepAidRuns)
{
    KVX_Clock_Init();
    kvc_alarm alarm = KVX_Clock_Alarm1_Get();
    alarm.sleep_on = 1;
    alarm.repeat = 254;
    alarm.sleep_hour = 23;
    alarm.sleep_min = 30;
    KVX_Clock_Alarm1_Set(alarm);
    kvc_alarm other = KVX_Clock_Alarm2_Get();
    other.sleep_on = 0;
    KVX_Clock_Alarm2_Set(other);

    struct Case {
        const char *name;
        int owner;
        time_t now;
        int flag;
    } cases[] = {
        {"sleep aid at 22:15", 150, at(22, 15), 0},
        {"idle at 22:45", 0, at(22, 45), 0},
        {"sleep aid at 22:45", 150, at(22, 45), 1},
    };
    testing::internal::CaptureStdout();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvx::trigger_reset();
        KVX_CHRL_CLOCK_STATUS = c.owner;
        clock_.set_wall(c.now);
        EXPECT_EQ(KVX_Trigger_SleepAidMode(), 0);
        EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), c.flag);
    }
    // The sleep aid ends on time: the flag is taken and the sleep mode starts.
    KVX_Trigger_AidModeEndCallback();
    EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("g_trigger_next_in_sleep_mode---1"), std::string::npos) << out;
}

} // namespace
