/*
 * Drives the clock's settings model through its setters and getters and checks what gets stored,
 * whether the user settings file is written, and what reaches the simulated board and the light
 * automation. Before a test the fixture zeroes the shared counters, installs a double for the
 * automation, resets the simulated board and then calls KVX_Clock_Init. Tests flip the shared
 * night flag to choose between day and night values, and read the double's counters to see whether
 * a change was reported. Saving shows in two ways: the file reappears after being deleted, or
 * values return after restart() and another KVX_Clock_Init.
 */
#include <unistd.h>

#include <functional>
#include <vector>

#include "kvx_settings.h"
#include "kvx_splck.h"
#include "settings_fixture.h"
#include "zu_sim.h"

// The light automation as the setters see it: the night flag and the calls
// they make.
namespace automation {
std::atomic<int> night{0};
std::atomic<int> lamp_brightness_calls{0};
std::atomic<int> screen_calls{0};
std::atomic<int> lamp_enable_calls{0};

// Filled by position, so the order of the lambdas matters: the night query, then the lamp switch,
// the lamp brightness and the screen. Swapping two of the callbacks would still compile, as they
// share one signature, but would count calls under the wrong name.
const kvx::SettingsAutomation k_double = {
    [] { return night.load(); },
    [](int) {
        ++lamp_enable_calls;
        return 0;
    },
    [](int) {
        ++lamp_brightness_calls;
        return 0;
    },
    [](int) {
        ++screen_calls;
        return 1;
    },
};
} // namespace automation

namespace {

class SettingsModelTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The counters and the night flag are globals that outlive a test, so they start from zero
        // here; otherwise a test would inherit the calls of the one before.
        automation::night = 0;
        automation::lamp_brightness_calls = 0;
        automation::screen_calls = 0;
        automation::lamp_enable_calls = 0;
        kvx::set_settings_automation(&automation::k_double);
        zu_sim::reset();
        zu_sim::start_recording();
        ASSERT_EQ(KVX_Clock_Init(), 0);
    }

    void TearDown() override
    {
        // Detach the double before the base fixture tears down, so the model no longer calls into
        // it from then on.
        kvx::set_settings_automation(nullptr);
        SettingsTest::TearDown();
    }

    bool saved() const { return dir.exists(kvx::k_user_settings_file); }
    // Deletes the file so that a later saved() can only mean a write made after this call. If
    // there is no file, unlink fails and the result is ignored.
    void forget_saves() { unlink(dir.file(kvx::k_user_settings_file).c_str()); }
};

// One row of the setter table: `set` is called with `in`, `get` must then return `stored`, and
// `saves` tells whether the settings file must exist afterwards.
struct SetterCase {
    const char *name;
    std::function<int(int)> set;
    std::function<int()> get;
    int in;
    int stored;
    bool saves;
};

// Expands to two initializers separated by a comma, so one use fills both `set` and `get` of a
// SetterCase. The source is fixed to KVC_SRC_CMD; setters with another signature need their
// lambdas written out.
#define PLAIN(setter, getter) [](int v) { return setter(v, KVC_SRC_CMD); }, [] { return getter(); }

TEST_F(SettingsModelTest, SettersStoreAndSaveAsTheirKindSays)
{
    // The rows pin down differences that look like slips but are relied on here. Percentages are
    // cut at 100 from above only, so 150 becomes 100 while -5 stays. The hot switch takes any
    // tested nonzero value as 1, but sensor upload and OTA mute turn 2 into 0. The screen sleep
    // hour comes back as an unsigned byte, so -1 reads as 255.
    const std::vector<SetterCase> cases = {
        {"lux capped at 100", PLAIN(KVX_Clock_LampOnLuxSet, KVX_Clock_LampOnLuxGet), 150, 100,
         true},
        {"negative lux passes", PLAIN(KVX_Clock_LampOnLuxSet, KVX_Clock_LampOnLuxGet), -5, -5,
         true},
        {"off lux capped", PLAIN(KVX_Clock_LampOffLuxSet, KVX_Clock_LampOffLuxGet), 101, 100, true},
        {"threshold capped",
         PLAIN(KVX_Clock_ScreenAutoBrightnessLowThresholdSet,
               KVX_Clock_ScreenAutoBrightnessLowThresholdGet),
         127, 100, true},
        {"day lamp capped",
         PLAIN(KVX_Clock_LampAutoBrightnessDaySet, KVX_Clock_LampAutoBrightnessDayGet), 120, 100,
         true},
        {"hot switch 2 -> 1", PLAIN(KVX_Clock_HotEnable_Set, KVX_Clock_HotEnable_Get), 2, 1, true},
        {"hot switch -1 -> 1", PLAIN(KVX_Clock_HotEnable_Set, KVX_Clock_HotEnable_Get), -1, 1,
         true},
        {"24 hours 2 -> 1", PLAIN(KVX_Clock_Hour24_Set, KVX_Clock_Hour24_Get), 2, 1, true},
        {"chime 0 stays 0", PLAIN(KVX_Clock_TellHourEnable_Set, KVX_Clock_TellHourEnable_Get), 0, 0,
         true},
        {"auto date 5 -> 1", PLAIN(KVX_Clock_AutoDateEnable_Set, KVX_Clock_AutoDateEnable_Get), 5,
         1, true},
        {"sensor upload 2 -> 0, unsaved",
         PLAIN(KVX_Clock_SensorUploadEnableSet, KVX_Clock_SensorUploadEnableGet), 2, 0, false},
        {"sensor upload 1 -> 1, unsaved",
         PLAIN(KVX_Clock_SensorUploadEnableSet, KVX_Clock_SensorUploadEnableGet), 1, 1, false},
        {"screen sleep 3 -> 1, unsaved",
         PLAIN(KVX_Clock_ScreenSleepEnableSet, KVX_Clock_ScreenSleepEnableGet), 3, 1, false},
        {"screen sleep hour read unsigned",
         PLAIN(KVX_Clock_ScreenSleepStartHourSet, KVX_Clock_ScreenSleepStartHourGet), -1, 255,
         false},
        {"sleep-aid time keeps negatives",
         PLAIN(KVX_Clock_SleepAidTime_Set, KVX_Clock_SleepAidTime_Get), -3, -3, true},
        {"sleep-aid volume unchanged",
         PLAIN(KVX_Clock_SleepAidVolume_Set, KVX_Clock_SleepAidVolume_Get), 120, 120, true},
        {"pir broken unchanged", PLAIN(KVX_Clock_Pir2BrokenSet, KVX_Clock_Pir2BrokenGet), 7, 7,
         true},
        {"wifi state unsaved", PLAIN(KVX_Clock_StatusWifi_Set, KVX_Clock_StatusWifi_Get), 1, 1,
         false},
        {"ota mute 2 -> 0", [](int v) { return KVX_Clock_OtaMute_Set(static_cast<uint8_t>(v)); },
         [] { return KVX_Clock_OtaMute_Get(); }, 2, 0, true},
        {"ota mute 1 -> 1", [](int v) { return KVX_Clock_OtaMute_Set(static_cast<uint8_t>(v)); },
         [] { return KVX_Clock_OtaMute_Get(); }, 1, 1, true},
        {"voice prompts off",
         [](int v) {
             return KVX_Clock_Sys_Voice_Mute_Set(static_cast<sys_mute_e>(v), KVC_SRC_KEY);
         },
         [] { return KVX_Clock_Sys_Voice_Mute_Get(); }, 0, 0, true},
        {"bt volume unsaved", PLAIN(KVX_Clock_BtVolume_Set, KVX_Clock_BtVolume_Get), 33, 33, false},
        {"sleep index unsaved",
         [](int v) { return KVX_Clock_SleepIdx_Set(static_cast<uint8_t>(v)); },
         [] { return KVX_Clock_SleepIdx_Get(); }, 200, 200, false},
        {"volume enable saved",
         [](int v) { return KVX_Clock_SysVolumeEnable_Set(static_cast<int8_t>(v)); },
         [] { return KVX_Clock_SysVolumeEnable_Get(); }, 1, 1, true},
    };
    // The rows share one model without a reset between them. The second hot switch row therefore
    // stores 1 over 1 and still expects a file, so a setter may not skip the save because the
    // value is unchanged.
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.name);
        forget_saves();
        c.set(c.in);
        EXPECT_EQ(c.get(), c.stored);
        // Checked straight after the setter with no waiting, so the save has to be finished when
        // the setter returns.
        EXPECT_EQ(saved(), c.saves);
    }
}

TEST_F(SettingsModelTest, StoredValuesSurviveARestartAsTheyWereSet)
{
    // Negative values are the risky ones for a round trip: written or read as an unsigned byte, -5
    // would come back as 251.
    KVX_Clock_LampOnLuxSet(-5, KVC_SRC_CMD);
    KVX_Clock_SleepAidTime_Set(-3, KVC_SRC_CMD);
    KVX_Clock_LampOffSpeed_Set(-100, KVC_SRC_CMD);
    restart();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), -5);
    EXPECT_EQ(KVX_Clock_SleepAidTime_Get(), -3);
    EXPECT_EQ(KVX_Clock_LampOffSpeed_Get(), -100);
}

TEST_F(SettingsModelTest, LampBrightnessByHandIsLearnedForThePartOfTheDay)
{
    struct Case {
        const char *name;
        int night;
        kvc_src src;
        // What the getters must report after the call: the learned day value and its switch, the
        // learned night value and its switch, and how often the automation was told.
        int day, day_enable, night_value, night_enable, automation_calls;
    };
    const Case cases[] = {
        {"by key at night", 1, KVC_SRC_KEY, 100, 0, 40, 1, 1},
        {"by the automation at night", 1, KVC_SRC_AUTOCTRL, 100, 0, 50, 0, 0},
        {"by command by day", 0, KVC_SRC_CMD, 40, 1, 50, 0, 1},
        {"by the automation by day", 0, KVC_SRC_AUTOCTRL, 100, 0, 50, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the values that the rows expect for the untouched part of the day: 100 and 50,
        // both switched off. Without it the night value 40 learned in the first row would still be
        // there in the second, which expects 50.
        ASSERT_EQ(KVX_Clock_Reset(), 0);
        automation::night = c.night;
        automation::lamp_brightness_calls = 0;
        zu_sim::clear_calls();
        EXPECT_EQ(KVX_Clock_LampBrightness_Set(40, c.src), 0);
        EXPECT_EQ(zu_sim::lamp_pwm(), 1039u); // the lamp follows in every case
        // The brightness getter looks at the night flag too, so the flag goes back to day before
        // the stored day value is read.
        automation::night = 0;
        EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 40); // the day value
        EXPECT_EQ(KVX_Clock_LampAutoBrightnessDayGet(), c.day);
        EXPECT_EQ(KVX_Clock_LampAutoBrightnessDayEnableGet(), c.day_enable);
        EXPECT_EQ(KVX_Clock_LampAutoBrightnessNightGet(), c.night_value);
        EXPECT_EQ(KVX_Clock_LampAutoBrightnessNightEnableGet(), c.night_enable);
        // A change made by the automation itself is not reported back to it; by key or command it
        // is reported once.
        EXPECT_EQ(automation::lamp_brightness_calls.load(), c.automation_calls);
    }
}

TEST_F(SettingsModelTest, ScreenContrastByHandIsLearnedLikeTheLamp)
{
    automation::night = 1;
    KVX_Clock_ScreenContrast_Set(4, KVC_SRC_KEY);
    // The setting and the board's level differ: 4 is stored and learned, while the board receives
    // 3.
    EXPECT_EQ(zu_sim::contrast(), 3);
    EXPECT_EQ(KVX_Clock_ScreenAutoBrightnessNightGet(), 4);
    EXPECT_EQ(KVX_Clock_ScreenAutoBrightnessNightEnableGet(), 1);
    EXPECT_EQ(KVX_Clock_ScreenAutoBrightnessDayEnableGet(), 0);
    EXPECT_EQ(automation::screen_calls.load(), 1);

    // The automation's own change takes effect but teaches nothing: the learned night value stays
    // 4 and the call count stays 1. It is still night here, and the contrast getter returns the 1
    // just set, not the night value.
    KVX_Clock_ScreenContrast_Set(1, KVC_SRC_AUTOCTRL);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 1);
    EXPECT_EQ(KVX_Clock_ScreenAutoBrightnessNightGet(), 4);
    EXPECT_EQ(automation::screen_calls.load(), 1);
}

TEST_F(SettingsModelTest, NightValuesAreReturnedAtNight)
{
    KVX_Clock_LampAutoBrightnessNightSet(20, KVC_SRC_CMD);
    automation::night = 1;
    KVX_Clock_SysVolume_Set(15, KVC_SRC_CMD); // stored as the night volume
    automation::night = 0;
    // Set as the automation, so that 70 is stored as the current brightness without being learned
    // as a day value.
    KVX_Clock_LampBrightness_Set(70, KVC_SRC_AUTOCTRL);
    KVX_Clock_SysVolume_Set(60, KVC_SRC_CMD);

    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 70);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 60);
    automation::night = 1;
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 20); // even right after a day value
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 15);
}

TEST_F(SettingsModelTest, LampSwitchDrivesTheLampAndTellsTheAutomationUnlessItSetIt)
{
    _KVX_Clock_Tmp_Init();
    KVX_Clock_LampBrightness_Set(20, KVC_SRC_AUTOCTRL);
    // Placed after the brightness call, so the final saved() check covers the two switch calls
    // alone.
    forget_saves();
    // The result is 1 here and again when switching off below, so it does not tell the lamp's
    // state; the getter does. The input 2 is stored as 1.
    EXPECT_EQ(KVX_Clock_LampOn_Set(2, KVC_SRC_KEY), 1);
    EXPECT_TRUE(zu_sim::lamp_on());
    EXPECT_EQ(zu_sim::lamp_pwm(), 740u);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    EXPECT_EQ(KVX_Clock_Tmp_ClockLampOn_Get(), 1);
    EXPECT_EQ(automation::lamp_enable_calls.load(), 1);

    EXPECT_EQ(KVX_Clock_LampOn_Set(0, KVC_SRC_AUTOCTRL), 1);
    EXPECT_FALSE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_Clock_Tmp_ClockLampOn_Get(), 1); // only a hand sets it
    EXPECT_EQ(automation::lamp_enable_calls.load(), 1);
    EXPECT_FALSE(saved());
}

TEST_F(SettingsModelTest, FocusBelow256HandsTheScreenBack)
{
    KVX_CHRL_CLOCK_STATUS = 42;
    KVX_CHRL_CLOCK_STATUS_PRE = 42;
    // 300 is not below 256, so the owner 42 stays; the 5 that follows clears both the owner and
    // the previous owner to 0.
    KVX_Clock_Set_Focus(300);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 42);
    EXPECT_EQ(KVX_Clock_Get_Focus(), 300);
    KVX_Clock_Set_Focus(5);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS_PRE.load(), 0);
    EXPECT_EQ(KVX_Clock_Get_Focus(), 5);
    // Both getters read the same focus: one gives it as 16 unsigned bits, where -2 is 0xfffe, the
    // other keeps the sign.
    KVX_Clock_Focus_Set(-2);
    EXPECT_EQ(KVX_Clock_Get_Focus(), 0xfffe);
    EXPECT_EQ(KVX_Clock_Focus_Get(), -2);
}

TEST_F(SettingsModelTest, TemporaryFlagsAreAddressedByAlarmIndex)
{
    _KVX_Clock_Tmp_Init();
    KVX_Clock_Tmp_AlarmWakeupRingMute_Set(2, 1);
    EXPECT_EQ(KVX_Clock_Tmp_AlarmWakeupRingMute_Get(2), 1);
    EXPECT_EQ(KVX_Clock_Tmp_Alarm2WakeupRingMute_Get(), 1);
    EXPECT_EQ(KVX_Clock_Tmp_Alarm1WakeupRingMute_Get(), 0);
    // Index 3 names no alarm, and the call must leave the flags of both alarms alone instead of
    // falling through to one of them.
    KVX_Clock_Tmp_AlarmSleepRingMute_Set(3, 1);
    EXPECT_EQ(KVX_Clock_Tmp_Alarm1SleepRingMute_Get(), 0);
    EXPECT_EQ(KVX_Clock_Tmp_Alarm2SleepRingMute_Get(), 0);
    KVX_Clock_Tmp_Alarm1WakeupAIMute_Set(1);
    EXPECT_EQ(KVX_Clock_Tmp_AlarmWakeupAIMute_Get(1), 1);
    _KVX_Clock_Tmp_Init(); // a second call changes nothing
    EXPECT_EQ(KVX_Clock_Tmp_AlarmWakeupAIMute_Get(1), 1);
}

TEST_F(SettingsModelTest, AlarmChangedComparesFieldByField)
{
    const kvc_alarm base = KVX_Clock_Alarm1_Get();
    kvc_alarm moved = base;
    moved.wakeup_min += 1;
    moved.snooze -= 1; // same sum, different alarm
    EXPECT_EQ(KVX_Clock_AlarmChanged(base, moved), 1);
    EXPECT_EQ(KVX_Clock_AlarmChanged(base, base), 0);
    kvc_alarm lights = base;
    // Flipping the bit guarantees a difference whatever the default is. A change in the light
    // switch or ring id alone is not seen by this comparison, so callers cannot use it to detect
    // one.
    lights.wakeup_light_on ^= 1;
    lights.ring_id = 999;
    EXPECT_EQ(KVX_Clock_AlarmChanged(base, lights), 0); // not compared
}

// Two numberings live side by side: KVX_Clock_Alarm_Get and KVX_Clock_Alarm_Set count from 1,
// KVX_Clock_Get_Alarm counts from 0. Only alarm 2 is moved to 6, so a mix-up shows as a 6 or 7 in
// the wrong place.
TEST_F(SettingsModelTest, AlarmsAreAddressedByTheirIndexes)
{
    kvc_alarm a = KVX_Clock_Alarm_Get(2);
    a.wakeup_hour = 6;
    EXPECT_EQ(KVX_Clock_Alarm_Set(2, a, KVC_SRC_CMD), 0);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().wakeup_hour, 6);
    EXPECT_EQ(KVX_Clock_Get_Alarm(1).wakeup_hour, 6); // 0 is alarm 1 here
    EXPECT_EQ(KVX_Clock_Get_Alarm(0).wakeup_hour, 7);
    EXPECT_EQ(KVX_Clock_Alarm_Get(1).wakeup_hour, 7);
}

TEST_F(SettingsModelTest, MusicSyncTakesIdsIntoTheAlarmsAndMissingOnesBecomeZero)
{
    json_error_t err;
    // The config leaves out wakeup2_ring_id and sleep2_voice_id on purpose; both must end up as 0
    // in alarm 2.
    json_t *music = json_loads(
        R"({"config":{"wakeup1_ring_id":145,"wakeup1_voice_id":122,"sleep1_voice_id":132,)"
        R"("wakeup2_voice_id":123,"tell_hour_id":125},"list":[{"id":1000,"url":"http://x/a.mp3"}]})",
        0, &err);
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(KVX_Clock_MusicSyncSet(music), 0);
    // The caller drops its reference right after the sync, so the model has to keep the document
    // alive by itself for KVX_Clock_Music_Get below.
    json_decref(music);
    EXPECT_EQ(KVX_Clock_Alarm1_Get().ring_id, 145);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().ring_id, 0);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().voice_id, 123);
    EXPECT_EQ(json_array_size(json_object_get(KVX_Clock_Music_Get(), "list")), 1u);

    // And the next start reads them back from the saved document.
    restart();
    KVX_Clock_Init();
    EXPECT_EQ(KVX_Clock_Alarm1_Get().sleep_voice_id, 132);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().ring_id, 0);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().sleep_voice_id, 0);
    jansson_t *out = nullptr;
    EXPECT_EQ(KVX_Clock_MusicSyncUpload(&out), KVX_Clock_Music_Get());
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(out, "config"), "tell_hour_id")),
              125);
}

TEST_F(SettingsModelTest, FixedTablesAndTextSettings)
{
    EXPECT_EQ(KVX_Clock_Ring_Idx_Get()[0], 141);
    EXPECT_EQ(KVX_Clock_Ring_Idx_Get()[9], 150);
    EXPECT_EQ(KVX_Clock_Music_Idx_Get()[2], 133);
    EXPECT_EQ(KVX_Clock_Music_Idx_Get()[3], 0);

    // 40 characters go in and the first 32 come back, which is the longest SSID that Wi-Fi allows.
    KVX_Clock_Ssid_Set("0123456789012345678901234567890123456789");
    EXPECT_STREQ(KVX_Clock_Ssid_Get(), "01234567890123456789012345678901");
    forget_saves();
    EXPECT_EQ(KVX_Clock_ServerHost_Set("clock.example"), 0);
    EXPECT_TRUE(saved());
    EXPECT_STREQ(KVX_Clock_ServerHost_Get(), "clock.example");
    EXPECT_STREQ(KVX_Clock_PCB_Version_Get(), "VR5T8_A0_001_V21_1");
    EXPECT_EQ(KVX_Clock_SysVersion_Get(), 100);
}

} // namespace
