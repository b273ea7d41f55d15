// Sleep aid: the ramp parameters, and whole runs in virtual time.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "mode_fixture.h"

namespace {

using kvx::Mode;

TEST(SleepAidParameters, StepsAndChangesForARamp)
{
    struct Case {
        const char *name;
        int change_ms, step_ms, start, end;
        int result, steps, change;
    } cases[] = {
        {"lamp 80 to 30 in a second: -3 every step", 1000, 50, 80, 30, 0, 1, -3},
        {"volume 60 to 40 in a second: -1 every step", 1000, 50, 60, 40, 0, 1, -1},
        {"29 to 10: fewer changes than steps", 1000, 50, 29, 10, 0, 1, -1},
        {"10 to 15: one every fourth step", 1000, 50, 10, 15, 0, 4, 1},
        {"10 to 50 in 1.5 s: +2 every step", 1500, 50, 10, 50, 0, 1, 2},
        {"100 to 0 in 10 s", 10000, 50, 100, 0, 0, 2, -1},
        {"an even split", 1000, 50, 0, 40, 0, 1, 2},
        {"equal ends", 1000, 50, 30, 30, 0, 0, 0},
        {"change time below the step time", 40, 50, 0, 10, -1, 7, 7},
        {"step time of zero", 1000, 0, 0, 10, -1, 7, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto *fn : {&get_lamp_brightness_changed_parameter, &get_volume_changed_parameter}) {
            int steps = 7, change = 7;
            EXPECT_EQ(fn(c.change_ms, c.step_ms, c.start, c.end, &steps, &change), c.result);
            EXPECT_EQ(steps, c.steps);
            EXPECT_EQ(change, c.change);
        }
    }
    int out = 0;
    EXPECT_EQ(get_lamp_brightness_changed_parameter(1000, 50, 0, 10, nullptr, &out), -2);
    EXPECT_EQ(get_volume_changed_parameter(1000, 50, 0, 10, &out, nullptr), -2);
}

class SleepAidTest : public modes::ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        KVX_Clock_SleepAidTime_Set(1, KVC_SRC_SYS);
        KVX_Clock_SleepAidLampBright_Set(30, KVC_SRC_SYS);
        KVX_Clock_LampBrightness_Set(80, KVC_SRC_SYS);
        KVX_Clock_SleepAidVolume_Set(40, KVC_SRC_SYS);
        KVX_Clock_SysVolume_Set(60, KVC_SRC_SYS);
        KVX_Clock_SleepAidMode_Set(0, KVC_SRC_SYS);
        KVX_Clock_ScreenContrast_Set(3, KVC_SRC_SYS);
        KVX_Clock_SleepAidBrightness_Set(1, KVC_SRC_SYS);
        KVX_Player_VolumeSet(60);
    }

    void start_aid() { start(Mode::kSleepAid, &KVX_Mode_SleepAid); }

    // A bedtime of alarm 1 `minutes` after now, every day.
    void bedtime_in(int minutes)
    {
        time_t at = static_cast<time_t>(clock_.wall_ms() / 1000) + minutes * 60;
        struct tm tm {};
        gmtime_r(&at, &tm);
        kvc_alarm a = alarm1();
        a.sleep_on = 1;
        a.repeat = 254;
        a.sleep_hour = static_cast<uint8_t>(tm.tm_hour);
        a.sleep_min = static_cast<uint8_t>(tm.tm_min);
        set_alarm1(a);
    }
};

TEST_F(SleepAidTest, LampComesDownThenBreathesThenEverythingFades)
{
    start_aid();
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_SLEEP_AID);
    run_for(61000);
    ASSERT_TRUE(ended());
    // 80 to 29 in 17 steps of -3.
    std::vector<int> lamp;
    for (const auto &s : samples_)
        if (lamp.empty() || lamp.back() != s.lamp)
            lamp.push_back(s.lamp);
    ASSERT_GE(lamp.size(), 17u);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(lamp[static_cast<size_t>(i)], 80 - 3 * (i + 1)) << i;
    // The player gets 60 % of the aid volume, which falls from 60 to 40.
    EXPECT_EQ(at(1100).volume, 40 * 6 / 10);
    for (const auto &s : samples_) {
        if (s.ms >= 1000 && s.ms < 49000) {
            EXPECT_GE(s.lamp, 10) << s.ms;
            EXPECT_LE(s.lamp, 50) << s.ms;
        }
    }
    int low = 100, high = 0;
    for (const auto &s : samples_)
        if (s.ms >= 2000 && s.ms < 49000) {
            low = std::min(low, s.lamp);
            high = std::max(high, s.lamp);
        }
    EXPECT_EQ(low, 10);
    EXPECT_EQ(high, 50);
    // The last 10 s fade lamp and sound to 0.
    int last_lamp = 100, last_volume = 100;
    for (const auto &s : samples_)
        if (s.ms >= 59000 && s.ms <= 60000) {
            last_lamp = std::min(last_lamp, s.lamp);
            last_volume = std::min(last_volume, s.volume);
        }
    EXPECT_EQ(last_lamp, 0);
    EXPECT_EQ(last_volume, 0);
    EXPECT_GT(at(50500).volume, 0);
    // Not a night: the volume comes back and the lamp goes off.
    EXPECT_EQ(KVX_Player_VolumeGet(), 60);
    EXPECT_FALSE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_FALSE(times_showing("    1 Min").empty());
}

TEST_F(SleepAidTest, PausingMovesTheEndLater)
{
    start_aid();
    run_for(5000);
    ASSERT_EQ(KVX_Player_GetStatus(), KVX_PLAYER_LIST_PLAYING);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    EXPECT_EQ(KVX_Player_GetStatus(), KVX_PLAYER_LIST_PAUSED);
    run_for(30000);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    EXPECT_EQ(KVX_Player_GetStatus(), KVX_PLAYER_LIST_PLAYING);
    run_for(50000); // 85 s in: the 60 s are not over yet
    EXPECT_TRUE(running());
    run_for(7000);
    ASSERT_TRUE(ended());
}

TEST_F(SleepAidTest, VolumeZeroPlaysNothingAndRestoresTheVolume)
{
    KVX_Clock_SleepAidVolume_Set(0, KVC_SRC_SYS);
    start_aid();
    run_for(1000);
    EXPECT_EQ(KVX_Player_VolumeGet(), 0);
    EXPECT_TRUE(player_sim::play_list().empty());
    run_for(60500);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_Player_VolumeGet(), 60);
}

TEST_F(SleepAidTest, EndingOnTimeBeforeABedtimeEntersTheNightMode)
{
    bedtime_in(30);
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    testing::internal::CaptureStdout();
    start_aid();
    run_for(1000);
    KVX_Trigger_SleepAidMode(); // the scheduler's look-ahead
    EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), 1);
    run_for(60000);
    ASSERT_TRUE(ended());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("enter night mode."), std::string::npos);
    EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), 0);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    EXPECT_FALSE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 1); // the sleep-aid brightness
    EXPECT_EQ(KVX_Player_VolumeGet(), 0);         // faded out, not restored
}

TEST_F(SleepAidTest, EndingEarlyForgetsTheBedtimeAndRestores)
{
    bedtime_in(30);
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    start_aid();
    run_for(1000);
    KVX_Trigger_SleepAidMode();
    ASSERT_EQ(KVX_TriggerGetNextInSleepMode(), 1);
    run_for(4000);
    press(WHICH_KEY_OK, KEY_VAL_LONG);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), 0);
    EXPECT_EQ(KVX_Player_VolumeGet(), 60);
    EXPECT_FALSE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1); // no night mode
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 3);
}

TEST_F(SleepAidTest, HoldingFnClimbsTheLampAndStoresIt)
{
    start_aid();
    run_for(2000);
    int level = modes::level_of(zu_sim::lamp_pwm());
    for (int i = 0; i < 9; ++i)
        press(WHICH_KEY_FN, KEY_VAL_LONG);
    EXPECT_EQ(modes::level_of(zu_sim::lamp_pwm()), level + 10);
    EXPECT_EQ(KVX_Clock_SleepAidLampBright_Get(), level + 10);
    // The breathing stopped for good.
    run_for(3000);
    EXPECT_EQ(modes::level_of(zu_sim::lamp_pwm()), level + 10);
    press(WHICH_KEY_OK, KEY_VAL_LONG);
    ASSERT_TRUE(ended());
}

// The scheduler's look-ahead sees the aid still running, and its store of
// the flag would land after the aid has given the display back and cleared
// the flag. The store must not outlive the aid: else the next aid that ends
// on time would enter the night mode for a bedtime it never saw.
TEST_F(SleepAidTest, BedtimeSeenAsTheAidEndsDoesNotOutliveIt)
{
    bedtime_in(30);
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    start_aid();
    run_for(1000);

    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false, go_on = false; // guarded by mutex
    kvx::trigger_set_look_ahead_pause([&] {
        std::unique_lock<std::mutex> lock(mutex);
        paused = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go_on; });
    });
    std::thread scheduler([] { KVX_Trigger_SleepAidMode(); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return paused; });
    }
    // The user ends the aid between the look-ahead's look and its store: the
    // aid's end either waits for the store or runs through.
    const int waits = kvx::trigger_sleep_mode_waits();
    press(WHICH_KEY_OK, KEY_VAL_LONG);
    EXPECT_TRUE(testsupport::wait_until_real([&] {
        return kvx::trigger_sleep_mode_waits() > waits || kvx::mode_thread(Mode::kSleepAid).reap();
    }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        go_on = true;
    }
    changed.notify_all();
    scheduler.join();
    kvx::trigger_set_look_ahead_pause(nullptr);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_TriggerGetNextInSleepMode(), 0);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);

    // The next aid, with no bedtime ahead, ends on time: no night mode.
    kvc_alarm a = alarm1();
    a.sleep_on = 0;
    set_alarm1(a);
    start_aid();
    run_for(61000);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    EXPECT_EQ(KVX_Player_VolumeGet(), 60);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 3);
}

} // namespace
