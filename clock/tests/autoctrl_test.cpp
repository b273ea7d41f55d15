// Light and presence automation: sensor health and votes, the presence
// threshold, the switch-off delays, the night window, the light values, and
// the whole loop through an evening and a night in virtual time.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kvx_autoctrl.h"
#include "kvx_main.h"
#include "kvx_screen.h"
#include "alarm_days.h"
#include "settings_fixture.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

namespace {

class AutoctrlTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_sim::reset();
        zu_sim::start_recording();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        KVX_Clock_Alarm1_Set(alarm_off());
        KVX_Clock_Alarm2_Set(alarm_off());
        force_sleep = 0;
        clock.set_wall(monday(12, 0));
        AutoCtlNightWindow(); // the day's result, so the night flag starts clear
        force_sleep = 0;
        // Nobody seen for a while.
        s_auto_ctl_proc.lamp_off_speed = 1;
        for (int pass = 0; pass < 15; ++pass)
            AutoCtlPIR(KVX_AUTO_WORD(0, 0, 0));
    }

    void TearDown() override
    {
        stop_loop();
        // The lamp and contrast changes start display threads; end them here.
        kvx::screen_reset();
        SettingsTest::TearDown();
    }

    // The sensor thread: its first pass runs at once, then one per second.
    void start_loop()
    {
        g_chronelume_thread_run_flag = 1;
        const int before = clock.sleepers();
        ASSERT_EQ(pthread_create(&loop_, nullptr, run_loop, this), 0);
        running_ = true;
        ASSERT_TRUE(testsupport::wait_until_real([&] { return clock.sleepers() > before; }));
    }

    void stop_loop()
    {
        if (!running_)
            return;
        g_chronelume_thread_run_flag = 0;
        clock.advance(100);
        pthread_join(loop_, nullptr);
        running_ = false;
    }

    // The lamp and contrast changes start display threads of their own (colon
    // blink, idle time-out) that sleep in virtual time too; every 100 ms step
    // waits until the loop has finished its turn and sleeps towards the next,
    // however slow the thread runs (sanitizers, emulated board, loaded host).
    void passes(int n)
    {
        for (int step = 0; step < 10 * n; ++step) {
            clock.advance(100);
            ASSERT_TRUE(testsupport::wait_until_real(
                [&] { return clock.asleep_for_later(loop_id_.load()); }));
            testsupport::wait_until_still([&] { return clock.sleepers(); }, 3, 500);
        }
    }

    static void *run_loop(void *self)
    {
        static_cast<AutoctrlTest *>(self)->loop_id_ = std::this_thread::get_id();
        KVX_Autoctrl_Listener();
        return nullptr;
    }

    std::atomic<std::thread::id> loop_id_{};

    pthread_t loop_{};
    bool running_ = false;
};

// ---- sensor health ----

TEST(PirHealth, BrokenAtAFullTenthOfTheHourAndBackBelowIt)
{
    kvx::PirSensor pir;
    pir.start(false, false);
    // One sample in ten with presence: 359 in the hour is fine, 360 is not.
    for (int i = 0; i < 3590; ++i) {
        pir.health(i % 10 == 0);
        ASSERT_FALSE(pir.broken()) << i;
    }
    for (int i = 3590; i < 3600; ++i)
        pir.health(i % 10 == 0);
    EXPECT_EQ(pir.hour_count(), 360);
    EXPECT_TRUE(pir.broken());
    // The oldest presence sample leaves the hour: working again.
    pir.health(0);
    EXPECT_EQ(pir.hour_count(), 359);
    EXPECT_FALSE(pir.broken());
}

TEST(PirHealth, TenMinutesOfPresenceBreakItUntilTheHourClears)
{
    kvx::PirSensor pir;
    pir.start(false, false);
    for (int i = 0; i < 599; ++i)
        pir.health(1);
    EXPECT_EQ(pir.recent_count(), 599);
    pir.health(1);
    EXPECT_EQ(pir.recent_count(), 600);
    EXPECT_TRUE(pir.broken());
    // Ten minutes of quiet empty the recent window, but the hour still holds
    // 600 presences; it recovers once fewer than 360 remain.
    int quiet = 0;
    while (pir.broken()) {
        pir.health(0);
        ++quiet;
        ASSERT_LT(quiet, 3600);
    }
    EXPECT_EQ(pir.recent_count(), 0);
    EXPECT_EQ(pir.hour_count(), 359);
    EXPECT_EQ(quiet, 3600 - 359);
}

TEST(PirHealth, TheTenMinuteWindowWrapsAroundTheRing)
{
    kvx::PirSensor pir;
    pir.start(false, false);
    for (int i = 0; i < 3500; ++i)
        pir.health(0);
    // 100 presences at the end of the ring and 200 at its start.
    for (int i = 0; i < 300; ++i)
        pir.health(1);
    EXPECT_EQ(pir.recent_count(), 300);
    EXPECT_EQ(pir.hour_count(), 300);
    for (int i = 0; i < 300; ++i)
        pir.health(0);
    EXPECT_EQ(pir.recent_count(), 300);
    for (int i = 0; i < 300; ++i)
        pir.health(0);
    EXPECT_EQ(pir.recent_count(), 0);
}

TEST(PirHealth, WindowsSpan301SamplesAndStabilityNeedsTenQuietOnes)
{
    kvx::PirSensor pir;
    pir.start(false, true);
    pir.health(0);
    // Every window starts marked: unstable from the first sample on.
    EXPECT_FALSE(pir.stable());
    for (int i = 1; i < 301; ++i)
        pir.health(0);
    EXPECT_EQ(pir.marks(), 48); // the closing sample sums before it clears
    pir.health(0);
    EXPECT_EQ(pir.marks(), 47);
    for (int i = 302; i < 3010; ++i)
        pir.health(0);
    EXPECT_EQ(pir.marks(), 39);
    EXPECT_FALSE(pir.stable());
    pir.health(0);
    EXPECT_EQ(pir.marks(), 38);
    EXPECT_TRUE(pir.stable());
    // A presence marks the current window again.
    pir.health(1);
    EXPECT_EQ(pir.marks(), 39);
    EXPECT_FALSE(pir.stable());
}

TEST_F(AutoctrlTest, TheFirstPassOverwritesAStoredHealth)
{
    KVX_Clock_Pir1StabililtySet(1, KVC_SRC_CMD);
    KVX_Clock_Pir2BrokenSet(1, KVC_SRC_CMD);
    start_loop();
    EXPECT_EQ(KVX_Clock_Pir1StabililtyGet(), 0);
    EXPECT_EQ(KVX_Clock_Pir2BrokenGet(), 0);
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_Init").size(), 1u);
    stop_loop();
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_Deinit").size(), 1u);
}

// ---- votes ----

TEST(PirVotes, DebounceOfOneSensor)
{
    struct Case {
        const char *name;
        bool broken, stable, lamp;
        std::vector<int> states;
        std::string votes;  // one digit per pass
        std::string strong; // '1' where the pass finds certain presence
    } cases[] = {
        {"unstable: one pass is no vote", false, false, false, {1, 0, 0}, "000", "000"},
        {"unstable: two passes in a row", false, false, false, {1, 1}, "01", "00"},
        {"unstable: the third pass is certain", false, false, false, {1, 1, 1}, "011", "001"},
        {"unstable with the lamp on: the second", false, false, true, {1, 1}, "01", "01"},
        {"a run right after a run votes at once", false, false, false, {1, 0, 1}, "001", "000"},
        {"one quiet pass keeps the pending vote",
         false,
         false,
         false,
         {1, 0, 0, 1},
         "0001",
         "0000"},
        {"two quiet passes clear it", false, false, false, {1, 0, 0, 0, 1}, "00000", "00000"},
        {"stable: every presence votes", false, true, false, {1, 0, 1}, "101", "000"},
        {"stable with the lamp on is certain", false, true, true, {1, 0}, "10", "10"},
        {"broken never votes", true, true, true, {1, 1, 1}, "000", "000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kvx::PirSensor pir;
        pir.start(c.broken, c.stable);
        std::string votes, strong;
        for (size_t tick = 0; tick < c.states.size(); ++tick) {
            bool certain = false;
            votes += std::to_string(
                pir.vote(c.states[tick], static_cast<uint32_t>(tick), c.lamp, certain));
            strong += certain ? '1' : '0';
        }
        EXPECT_EQ(votes, c.votes);
        EXPECT_EQ(strong, c.strong);
    }
}

TEST(PresenceThreshold, ByDayOneVoteAtNightByDeviceCode)
{
    struct Case {
        bool night;
        const char *code;
        int votes;
    } cases[] = {
        {false, "a0191387", 1}, {false, "ffffffff", 1}, {true, "a0191387", 3},
        {true, "a0191386", 3},  {true, "a0191388", 2},  {true, "A019157C", 2},
        {true, "not hex", 3},   {true, "", 3},          {true, nullptr, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kvx::autoctrl_presence_threshold(c.night, c.code), c.votes)
            << c.night << " " << (c.code ? c.code : "(null)");
}

// ---- switch decision ----

TEST_F(AutoctrlTest, SwitchOffDelaysBySpeedAndInsideTheNightWindow)
{
    struct Case {
        const char *name;
        int speed;
        time_t at;
        int passes;
    } cases[] = {
        {"speed 1", 1, monday(12, 0), 15},
        {"speed 2", 2, monday(12, 0), 30},
        {"speed 3", 3, monday(12, 0), 90},
        {"speed 4", 4, monday(12, 0), 180},
        {"speed 3 at night", 3, monday(2, 0), 15},
        {"speed 0 reads as 1", 0, monday(12, 0), 15},
        {"speed 9 reads as 4", 9, monday(12, 0), 180},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.set_wall(c.at);
        s_auto_ctl_proc.auto_lamp_enable = 1;
        s_auto_ctl_proc.lamp_switch_active = 1;
        s_auto_ctl_proc.lamp_on_lux = 20;
        s_auto_ctl_proc.lamp_off_lux = 60;
        s_auto_ctl_proc.lamp_off_speed = static_cast<uint16_t>(c.speed);
        KVX_AutoCtrlSetPepole();
        const uint32_t dark_nobody = KVX_AUTO_WORD(10, 0, 1);
        int pass = 1;
        for (; pass < c.passes; ++pass)
            ASSERT_EQ(AutoCtlPIR(dark_nobody), 1) << pass;
        EXPECT_EQ(AutoCtlPIR(dark_nobody), 0);
        EXPECT_EQ(s_auto_ctl_proc.people.load(), 0);
        EXPECT_EQ(s_auto_ctl_proc.lamp_switch_active.load(), 1);
    }
}

TEST_F(AutoctrlTest, SwitchDecisionByLightLevel)
{
    s_auto_ctl_proc.auto_lamp_enable = 1;
    s_auto_ctl_proc.lamp_off_speed = 1;
    s_auto_ctl_proc.lamp_on_lux = 20;
    s_auto_ctl_proc.lamp_off_lux = 60;
    struct Case {
        uint16_t light;
        int switch_active, auto_enable, decision;
    } cases[] = {
        {20, 1, 1, 1}, {21, 1, 1, 2}, {60, 1, 1, 2}, {61, 1, 1, 0},
        {10, 0, 1, 2}, {10, 1, 0, 2}, {80, 1, 0, 2},
    };
    for (const Case &c : cases) {
        s_auto_ctl_proc.lamp_switch_active = static_cast<uint8_t>(c.switch_active);
        s_auto_ctl_proc.auto_lamp_enable = static_cast<uint8_t>(c.auto_enable);
        EXPECT_EQ(AutoCtlPIR(KVX_AUTO_WORD(c.light, 1, 0)), c.decision) << c.light;
    }
}

// ---- night window ----

TEST_F(AutoctrlTest, NightWindowTable)
{
    const std::vector<NightCase> cases = {
        {"no alarm: 22:59:59", alarm_off(), alarm_off(), 22, 59, 59, 0},
        {"no alarm: 23:00:00", alarm_off(), alarm_off(), 23, 0, 0, 1},
        {"no alarm: 07:00:00", alarm_off(), alarm_off(), 7, 0, 0, 1},
        {"no alarm: 07:00:01", alarm_off(), alarm_off(), 7, 0, 1, 0},
        {"across midnight: bedtime", alarm_with(1, 6, 30, 1, 22, 30), alarm_off(), 22, 30, 0, 1},
        {"across midnight: wake-up", alarm_with(1, 6, 30, 1, 22, 30), alarm_off(), 6, 30, 0, 1},
        {"across midnight: after", alarm_with(1, 6, 30, 1, 22, 30), alarm_off(), 6, 31, 0, 0},
        {"across midnight: noon", alarm_with(1, 6, 30, 1, 22, 30), alarm_off(), 12, 0, 0, 0},
        {"same day window: inside", alarm_with(1, 5, 0, 1, 1, 0), alarm_off(), 3, 0, 0, 1},
        {"same day window: outside", alarm_with(1, 5, 0, 1, 1, 0), alarm_off(), 12, 0, 0, 0},
        {"bedtime equals wake-up", alarm_with(1, 7, 0, 1, 7, 0), alarm_off(), 12, 0, 0, 1},
        {"either alarm's window", alarm_with(1, 6, 0, 1, 22, 0), alarm_with(1, 14, 0, 1, 13, 0), 13,
         30, 0, 1},
        {"not today: the default window", alarm_with(1, 9, 0, 1, 8, 0, 0x80), alarm_off(), 8, 30, 0,
         0},
        {"today's bit counts", alarm_with(1, 9, 0, 1, 8, 0, kMondayBit), alarm_off(), 8, 30, 0, 1},
        {"wake-up only: default bedtime", alarm_with(1, 7, 30, 0, 0, 0), alarm_off(), 7, 15, 0, 1},
        {"wake-up only: after it", alarm_with(1, 7, 30, 0, 0, 0), alarm_off(), 8, 0, 0, 0},
        {"wake-up only: 23:00", alarm_with(1, 7, 30, 0, 0, 0), alarm_off(), 23, 0, 0, 1},
        {"bedtime of the other alarm", alarm_with(1, 7, 0, 0, 0, 0), alarm_with(0, 0, 0, 1, 21, 0),
         21, 30, 0, 1},
    };
    expect_nights(clock, cases, AutoCtlNightWindow);
}

TEST_F(AutoctrlTest, TheNightFlagFollowsTheWindowAndTheForcedSleepAid)
{
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 0);
    clock.set_wall(monday(23, 30));
    EXPECT_EQ(AutoCtlNightWindow(), 1);
    EXPECT_EQ(force_sleep.load(), 1);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 1);
    clock.set_wall(monday(8, 0));
    EXPECT_EQ(AutoCtlNightWindow(), 0);
    EXPECT_EQ(force_sleep.load(), 0);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 0);
    // The forced sleep aid alone makes it night; an unchanged window leaves it.
    force_sleep = 1;
    EXPECT_EQ(AutoCtlNightWindow(), 0);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 1);
}

// ---- light values ----

TEST_F(AutoctrlTest, LampAndScreenValues)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    p.lamp_auto_brightness_dark_threshold = 10;
    p.lamp_auto_brightness_low_threshold = 30;
    p.lamp_auto_brightness_high_threshold = 70;
    p.screen_auto_brightness_low_threshold = 20;
    p.screen_auto_brightness_high_threshold = 60;
    p.lamp_brightness_day = 80;
    p.lamp_brightness_night = 25;
    p.screen_brightness_day = 3;
    p.screen_brightness_night = 1;
    p.manual_countdown = 0;
    struct Case {
        const char *name;
        bool night;
        int day_enable, night_enable, auto_screen, lamp_on_before;
        uint16_t light;
        int lamp;
        uint16_t lamp_value, screen_value;
    } cases[] = {
        {"dark", false, 0, 0, 1, 0, 10, 1, 50, 2},
        {"dim, lamp was off", false, 0, 0, 1, 0, 20, 1, 100, KVX_AUTO_NO_CHANGE},
        {"dim, lamp was on", false, 0, 0, 1, 1, 20, 1, KVX_AUTO_NO_CHANGE, KVX_AUTO_NO_CHANGE},
        {"at the low threshold", false, 0, 0, 1, 0, 30, 1, KVX_AUTO_NO_CHANGE, KVX_AUTO_NO_CHANGE},
        {"between low and high", false, 0, 0, 1, 0, 50, 1, 100, KVX_AUTO_NO_CHANGE},
        {"bright", false, 0, 0, 1, 0, 70, 1, KVX_AUTO_NO_CHANGE, 4},
        {"learned day value", false, 1, 0, 1, 0, 50, 1, 80, KVX_AUTO_NO_CHANGE},
        {"night without a learned value", true, 1, 0, 1, 0, 50, 1, 50, KVX_AUTO_NO_CHANGE},
        {"learned night value", true, 1, 1, 1, 0, 50, 1, 25, KVX_AUTO_NO_CHANGE},
        {"lamp off: no lamp value", false, 0, 0, 1, 0, 10, 0, KVX_AUTO_NO_CHANGE, 2},
        {"screen by day without automatic contrast", false, 0, 0, 0, 0, 50, 1, 100, 3},
        {"screen at night without automatic contrast", true, 0, 0, 0, 0, 50, 1, 50, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        force_sleep = c.night ? 1 : 0;
        p.auto_lamp_brightness_enable = 1;
        p.lamp_brightness_active = 1;
        p.screen_contrast_active = 1;
        p.auto_screen_contrast_enable = static_cast<uint8_t>(c.auto_screen);
        p.lamp_brightness_day_enable = static_cast<uint16_t>(c.day_enable);
        p.lamp_brightness_night_enable = static_cast<uint16_t>(c.night_enable);
        p.lamp_on = static_cast<uint8_t>(c.lamp_on_before);
        kvx_auto_light_t v = AutoCtlLight({0, 0}, KVX_AUTO_WORD(c.light, 1, c.lamp));
        EXPECT_EQ(v.lamp, c.lamp_value);
        EXPECT_EQ(v.screen, c.screen_value);
    }
}

TEST_F(AutoctrlTest, AManualBrightnessPausesTheAutomaticOneFor15Passes)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    struct Case {
        const char *name;
        uint16_t manual, light;
        int up;
        int active_after;
    } cases[] = {
        {"raised above the light level stays paused", 80, 40, 1, 0},
        {"raised below the light level resumes", 30, 40, 1, 1},
        {"lowered below the light level stays paused", 30, 40, 0, 0},
        {"lowered above the light level resumes", 80, 40, 0, 1},
        {"equal leaves it paused", 40, 40, 1, 0},
    };
    p.auto_lamp_brightness_enable = 1;
    p.lamp_brightness_day_enable = 1;
    p.lamp_brightness_day = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        p.manual_countdown = 30;
        p.manual_up = static_cast<uint8_t>(c.up);
        p.manual_brightness = c.manual;
        p.lamp_brightness_active = 0;
        const uint32_t word = KVX_AUTO_WORD(c.light, 1, 1);
        for (int pass = 1; pass < 15; ++pass) {
            EXPECT_EQ(AutoCtlLight({0, 0}, word).lamp, KVX_AUTO_NO_CHANGE) << pass;
            ASSERT_EQ(p.lamp_brightness_active.load(), 0) << pass;
        }
        const uint16_t lamp = AutoCtlLight({0, 0}, word).lamp;
        EXPECT_EQ(p.manual_countdown.load(), 0);
        EXPECT_EQ(p.lamp_brightness_active.load(), c.active_after);
        EXPECT_EQ(lamp, c.active_after ? 60 : KVX_AUTO_NO_CHANGE);
    }
    // With the lamp off the automation takes the brightness back.
    p.lamp_brightness_active = 0;
    AutoCtlLight({0, 0}, KVX_AUTO_WORD(40, 1, 0));
    EXPECT_EQ(p.lamp_brightness_active.load(), 1);
}

TEST_F(AutoctrlTest, HooksOfChangesMadeByHand)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    p.lamp_auto_brightness_low_threshold = 30;
    p.lamp_auto_brightness_high_threshold = 70;
    struct Case {
        uint16_t light;
        int on;
        int switch_active;
    } cases[] = {
        {10, 1, 1}, {10, 0, 0}, {30, 0, 1}, {70, 1, 1}, {71, 1, 0}, {71, 0, 1},
    };
    for (const Case &c : cases) {
        AutoCtlPIR(KVX_AUTO_WORD(c.light, 0, 0)); // the last decision word
        p.people = 0;
        KVX_AutoCtrlLampAutoEnableTempCheck(c.on);
        EXPECT_EQ(p.lamp_switch_active.load(), c.switch_active) << c.light << " " << c.on;
        EXPECT_EQ(p.people.load(), 1);
    }
    // The sleep aid clears the three flags; absence sets them again.
    p.lamp_off_speed = 1;
    KVX_AutoCtrlDisableTempSet();
    EXPECT_EQ(p.lamp_brightness_active.load(), 0);
    EXPECT_EQ(p.screen_contrast_active.load(), 0);
    EXPECT_EQ(p.lamp_switch_active.load(), 0);
    for (int pass = 0; pass < 15; ++pass)
        AutoCtlPIR(KVX_AUTO_WORD(50, 0, 0));
    EXPECT_EQ(p.lamp_brightness_active.load(), 1);
    EXPECT_EQ(p.screen_contrast_active.load(), 1);
    EXPECT_EQ(p.lamp_switch_active.load(), 1);
    EXPECT_EQ(KVX_AutoCtrlScreenBrightnessSet(3), 1);
    EXPECT_EQ(p.people.load(), 1);
}

// ---- the loop ----

double volts_for(int level)
{
    return (level + 0.5) * 3.0 / 100.0;
}

TEST_F(AutoctrlTest, FirstLightMeanAtTheThirdPass)
{
    KVX_Clock_ScreenContrast_Set(3, KVC_SRC_CMD);
    KVX_Clock_AutoScreenContrastEnable_Set(1, KVC_SRC_CMD);
    KVX_Clock_ScreenAutoBrightnessLowThresholdSet(20, KVC_SRC_CMD);
    KVX_Clock_ScreenAutoBrightnessHighThresholdSet(60, KVC_SRC_CMD);
    zu_sim::set_light_volts(volts_for(90));
    start_loop();
    // Level 0 until the first mean: dark, so contrast 2.
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 2);
    passes(1);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 2);
    passes(1);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 4);
}

TEST_F(AutoctrlTest, AnEveningAndANightInVirtualTime)
{
    // Monday evening, both alarms off: the night runs 23:00 to 07:00.
    clock.set_wall(monday(19, 0));
    KVX_Clock_AutoLampEnable_Set(1, KVC_SRC_CMD);
    KVX_Clock_AutoLampBrightnessEnable_Set(1, KVC_SRC_CMD);
    KVX_Clock_AutoScreenContrastEnable_Set(1, KVC_SRC_CMD);
    KVX_Clock_LampOffSpeed_Set(1, KVC_SRC_CMD);
    KVX_Clock_LampOnLuxSet(45, KVC_SRC_CMD);
    KVX_Clock_LampOffLuxSet(60, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessDarkThresholdSet(5, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessLowThresholdSet(30, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessHighThresholdSet(70, KVC_SRC_CMD);
    KVX_Clock_ScreenAutoBrightnessLowThresholdSet(50, KVC_SRC_CMD);
    KVX_Clock_ScreenAutoBrightnessHighThresholdSet(60, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessDayEnableSet(0, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessNightEnableSet(1, KVC_SRC_CMD);
    KVX_Clock_LampAutoBrightnessNightSet(20, KVC_SRC_CMD);
    KVX_Clock_LampOnNoBrightness_Set(0, KVC_SRC_SYS);

    ASSERT_STREQ(KVX_Clock_DeviceCode_Get(), "a0f7c0de"); // two votes at night

    // Daylight, nobody in while the first light mean forms.
    zu_sim::set_light_volts(volts_for(80));
    start_loop();
    passes(2);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 4);

    // Somebody at the desk: too bright for the lamp.
    zu_sim::set_pir(0, 1);
    zu_sim::set_pir(1, 1);
    passes(3);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);

    // Dusk: the lamp comes on once the mean follows, then takes the level for
    // dim light.
    zu_sim::set_light_volts(volts_for(40));
    passes(3);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    EXPECT_TRUE(zu_sim::lamp_on());
    passes(1);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 100);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 2);

    // The room empties: the last two passes' votes still count, then off
    // after 15 s without presence (speed 1).
    zu_sim::set_pir(0, 0);
    zu_sim::set_pir(1, 0);
    passes(16);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    passes(1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    EXPECT_FALSE(zu_sim::lamp_on());

    // Back: an unstable sensor needs two passes in a row.
    zu_sim::set_pir(0, 1);
    passes(1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    passes(1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);

    // A brightness set by hand below the light level pauses the automatic
    // one, also after its countdown.
    passes(1);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 100);
    KVX_Clock_LampBrightness_Set(30, KVC_SRC_KEY);
    EXPECT_EQ(s_auto_ctl_proc.lamp_brightness_active.load(), 0);
    EXPECT_EQ(s_auto_ctl_proc.manual_countdown.load(), 30);
    EXPECT_EQ(s_auto_ctl_proc.manual_up.load(), 0);
    passes(16);
    EXPECT_EQ(s_auto_ctl_proc.manual_countdown.load(), 0);
    EXPECT_EQ(s_auto_ctl_proc.lamp_brightness_active.load(), 0);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 30);

    // Late evening: the night window opens at 23:00.
    clock.set_wall(monday(22, 59, 58));
    passes(1);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 0);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 50);
    passes(2);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 1);
    EXPECT_EQ(force_sleep.load(), 1);
    // The settings now read their night values.
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 30);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 20);

    // Asleep: with two votes needed, one pass of the history still counts,
    // then the lamp goes off after the night delay.
    zu_sim::set_pir(0, 0);
    passes(15);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    passes(1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);

    // A turn in bed (one pass of one sensor) wakes nothing at night.
    zu_sim::set_pir(1, 1);
    passes(1);
    zu_sim::set_pir(1, 0);
    passes(3);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);

    // Morning: the window closes after 07:00:00.
    clock.set_wall(monday(6, 59, 58) + 86400);
    passes(2);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 1);
    passes(2);
    EXPECT_EQ(KVX_GetSleepTimeFlag(), 0);
    EXPECT_EQ(force_sleep.load(), 0);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 50);
}

} // namespace
