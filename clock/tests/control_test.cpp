// Control interface: the night window, volume steps, the brightness guard,
// the factory-reset menu, the dialogue hooks and the assistant SDK calls.
#include <string.h>

#include "control_fixture.h"
#include "kvx_key.h"
#include "kvx_mode.h"
#include "kvx_player.h"

namespace {

// Monday 26 November 2018, 00:00 UTC.
constexpr time_t kMonday = 1543190400;

using clock_probe::played;
using clock_probe::shown_info;

// Sets alarm 1 per row and asks about all 24 hours of one Monday. Without an alarm due that day
// the night runs from 23 to 6. A bedtime due today moves its start and a wake-up due today moves
// its end, and the end hour itself still counts as night.
TEST_F(ControlTest, NightWindowOverAlarmsAndHours)
{
    struct Case {
        const char *name;
        std::function<void(kvc_alarm &)> alarm1;
        std::vector<int> night; // hours that are night
    };
    // Turns off both halves of an alarm, so that neither its bedtime nor its wake-up shapes the
    // window.
    auto off = [](kvc_alarm &a) { a.wakeup_on = 0, a.sleep_on = 0; };
    const Case cases[] = {
        {"both off: 23 to 6", off, {23, 0, 1, 2, 3, 4, 5, 6}},
        {"bedtime 22:30 every day, wake-up 7",
         [](kvc_alarm &a) {
             // Bits 1 to 7 of `repeat` are the days, so 0xFE is every day. A bedtime of 22:30
             // makes 23 the first night hour: 22 is expected to be day even though it is probed at
             // 22:59.
             a.sleep_on = 1, a.sleep_hour = 22, a.sleep_min = 30, a.repeat = 0xFE;
             a.wakeup_on = 1, a.wakeup_hour = 7;
         },
         {23, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"bedtime 21:00 every day, wake-up off",
         [](kvc_alarm &a) {
             // A bedtime on the full hour includes that hour, so the night starts at 21. With the
             // wake-up off, the end stays at 6.
             a.sleep_on = 1, a.sleep_hour = 21, a.sleep_min = 0, a.repeat = 0xFE, a.wakeup_on = 0;
         },
         {21, 22, 23, 0, 1, 2, 3, 4, 5, 6}},
        {"wake-up 8 today",
         [](kvc_alarm &a) { a.sleep_on = 0, a.wakeup_on = 1, a.wakeup_hour = 8, a.repeat = 0x02; },
         {23, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"wake-up 8 not today (Monday)",
         [](kvc_alarm &a) { a.sleep_on = 0, a.wakeup_on = 1, a.wakeup_hour = 8, a.repeat = 0x04; },
         {23, 0, 1, 2, 3, 4, 5, 6}},
        {"bedtime not today falls back to the wake-up",
         [](kvc_alarm &a) {
             // 0x80 leaves out Monday, which is bit 1 (0x02). Bedtime and wake-up share this mask,
             // so neither is due and the window is the plain 23 to 6.
             a.sleep_on = 1, a.sleep_hour = 20, a.repeat = 0x80, a.wakeup_on = 1, a.wakeup_hour = 9;
         },
         {23, 0, 1, 2, 3, 4, 5, 6}},
    };
    // Alarm 2 is silenced once for all rows, so the window depends on alarm 1 alone.
    edit_alarm(2, off);
    for (const auto &c : cases) {
        edit_alarm(1, c.alarm1);
        for (int hour = 0; hour < 24; ++hour) {
            // Probes the last minute of each hour. Hour 22 becomes 82740 seconds after midnight,
            // that is 22:59.
            clock.set_wall(kMonday + hour * 3600 + 59 * 60);
            const bool night = std::find(c.night.begin(), c.night.end(), hour) != c.night.end();
            EXPECT_EQ(IsDeepnight(), night ? 1 : 0) << c.name << " at " << hour;
        }
    }
}

// A step is 5, up for direction 1 and down for 0, and the result is held between 5 and 100. While
// music plays the step starts from the player's volume, otherwise from the stored one: 92 playing
// gives 97, and 3 stopped gives 5.
TEST_F(ControlTest, VolumeStepsStoreAndSound)
{
    struct Case {
        bool playing;
        int player_volume;
        int sys_volume;
        int direction;
        int stored;
        // The denied sound is expected only while music plays and the volume is already at its
        // end, 100 going up or 5 going down. With nothing playing, a step up at 100 still sounds
        // accepted.
        bool accepted_sound;
    };
    const Case cases[] = {
        {false, 50, 3, 0, 5, true},     {false, 50, 50, 0, 45, true}, {false, 50, 97, 1, 100, true},
        {false, 50, 100, 1, 100, true}, {true, 92, 10, 1, 97, true},  {true, 95, 10, 1, 100, true},
        {true, 100, 10, 1, 100, false}, {true, 5, 10, 0, 5, false},   {true, 9, 10, 0, 5, true},
        {true, 40, 10, 0, 35, true},
    };
    // Prompts sound only in this state, and the test recognises the outcome by the prompt played.
    KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, KVC_SRC_SYS);
    for (const auto &c : cases) {
        player_sim::reset();
        player_sim::set_music_playing(c.playing);
        KVX_Player_VolumeSet(c.player_volume);
        // The playing rows store 10 here, far from the player's volume, so a step computed from
        // the wrong source gives a visibly wrong result.
        KVX_Clock_SysVolume_Set(c.sys_volume, KVC_SRC_SYS);
        // Clears what the set-up calls recorded, so that the prompt found afterwards comes from
        // the step itself.
        player_sim::clear_calls();
        KVX_Control_SetSoundVolume(c.direction, 0);
        const std::string what = std::to_string(c.playing) + "/" + std::to_string(c.player_volume) +
                                 "/" + std::to_string(c.sys_volume) + "/" +
                                 std::to_string(c.direction);
        EXPECT_EQ(KVX_Clock_SysVolume_Get(), c.stored) << what;
        EXPECT_TRUE(played(c.accepted_sound ? "btn-release" : "btn_denied")) << what;
    }
}

TEST_F(ControlTest, BrightnessChangesWithin800MsAreDropped)
{
    // Stored directly, not through the control call, so it does not start the 800 ms interval and
    // the change to 60 is accepted at once.
    KVX_Clock_LampBrightness_Set(40, KVC_SRC_SYS);
    EXPECT_EQ(KVX_Control_LampBrightnessSet(60, KVC_SRC_KEY), 0);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 60);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_LAMP_BRIGHTNESS);
    clock.advance(500);
    // 500 ms after the accepted change this one is dropped, yet it still answers 0. The stored
    // brightness is what shows the difference.
    EXPECT_EQ(KVX_Control_LampBrightnessSet(80, KVC_SRC_KEY), 0);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 60);
    // 500 + 300 is exactly 800 ms since the accepted change, and that is enough. The dropped
    // attempt must not restart the interval, or only 300 ms would have passed here.
    clock.advance(300);
    KVX_Control_LampBrightnessSet(30, KVC_SRC_KEY);
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 30);
    // Letting go plays the direction of the last change once.
    player_sim::clear_calls();
    EXPECT_EQ(KVX_Control_LampBrightnessSetEnd(), 0);
    EXPECT_TRUE(played("set_light_down"));
    player_sim::clear_calls();
    // The first call used up the pending direction, so a second one stays silent.
    KVX_Control_LampBrightnessSetEnd();
    EXPECT_TRUE(clock_probe::prompts().empty());
}

TEST_F(ControlTest, LampSwitchLeavesAnUnchangedLampAndTheScreenAlone)
{
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    // The lamp is already on, so the call succeeds without taking the display.
    EXPECT_EQ(KVX_Control_SetLamp(1, KVC_SRC_KEY), 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_IDLE);
    EXPECT_EQ(KVX_Control_SetLamp(0, KVC_SRC_KEY), 0);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_LAMP_SWITCH);
    EXPECT_EQ(shown_info(), clock_probe::as_shown("LIGHT OFF", true));
    // A ring owns the display: refused, nothing changed.
    kvx_splck_take_forced(KVX_CHRL_STATUS_ALARM_RING, "test");
    EXPECT_EQ(KVX_Control_SetLamp(1, KVC_SRC_KEY), -1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
}

TEST_F(ControlTest, ScreenContrastPromptsUnlessTheAutomationAsks)
{
    KVX_Clock_ScreenContrast_Set(2, KVC_SRC_SYS);
    EXPECT_EQ(KVX_Control_SetScreenContrast(1, KVC_SRC_KEY), 0);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 1);
    EXPECT_TRUE(played("set_screen_down"));
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_IDLE); // given back
    player_sim::clear_calls();
    // With the automation as its source the contrast still changes, but no prompt is played.
    KVX_Control_SetScreenContrast(3, KVC_SRC_AUTOCTRL);
    EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), 3);
    EXPECT_TRUE(clock_probe::prompts().empty());
}

TEST_F(ControlTest, ResetMenuWalkedToResetAllRebootsThroughTheRunner)
{
    // A recognisable value: it must be gone after a reset and still be there after a cancel.
    KVX_Clock_LampBrightness_Set(33, KVC_SRC_SYS);
    KVX_Control_ResetFactoryStatusInit();
    kvx_splck_take_forced(KVX_CHRL_STATUS_RESET_MENU, "test");
    // A call without a key moves the menu along. The first one enters it and plays the ready
    // prompt.
    KVX_Control_Reset_Clock(0, 0, 0);
    EXPECT_TRUE(played("reset_ready"));
    // ADD twice: CANCEL, then RESET ALL again.
    KVX_Control_Reset_Clock(0, WHICH_KEY_ADD, KEY_VAL_SHORT);
    EXPECT_EQ(shown_info(), clock_probe::as_shown("CANCEL", true));
    KVX_Control_Reset_Clock(0, WHICH_KEY_ADD, KEY_VAL_SHORT);
    EXPECT_EQ(shown_info(), clock_probe::as_shown("RESET ALL", true));
    // OK only settles the choice; no command may have run yet. The next call without a key carries
    // it out.
    KVX_Control_Reset_Clock(0, WHICH_KEY_OK, KEY_VAL_SHORT);
    EXPECT_TRUE(commands.taken().empty());
    // Run under with_time, so that any waiting before the reboot passes in virtual time.
    with_time([] { return KVX_Control_Reset_Clock(0, 0, 0); });
    ASSERT_EQ(commands.taken().size(), 1u);
    EXPECT_EQ(commands.taken()[0], std::vector<std::string>{"reboot"});
    EXPECT_NE(KVX_Clock_LampBrightness_Get(), 33); // the settings were reset
}

TEST_F(ControlTest, ResetMenuCancelGivesTheDisplayBack)
{
    KVX_Clock_LampBrightness_Set(33, KVC_SRC_SYS);
    KVX_Control_ResetFactoryStatusInit();
    kvx_splck_take_forced(KVX_CHRL_STATUS_RESET_MENU, "test");
    KVX_Control_Reset_Clock(0, 0, 0);
    // The menu starts on RESET ALL, and one step with DEC reaches CANCEL.
    KVX_Control_Reset_Clock(0, WHICH_KEY_DEC, KEY_VAL_SHORT);
    KVX_Control_Reset_Clock(0, WHICH_KEY_OK, KEY_VAL_SHORT);
    // Cancelling also takes effect in the call after OK. It returns the display to idle, runs no
    // command and leaves the brightness at 33.
    KVX_Control_Reset_Clock(0, 0, 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_IDLE);
    EXPECT_TRUE(commands.taken().empty());
    EXPECT_EQ(KVX_Clock_LampBrightness_Get(), 33);
}

// The hooks are called in the order of one spoken exchange, and SPEAK_STEP must count from 1 to 7
// along the way. The lamp is lit on wake-up and goes out when the speaker falls silent.
TEST_F(ControlTest, DialogueHooksWalkTheSteps)
{
    KVX_Control_WakeUp();
    EXPECT_EQ(SPEAK_STEP.load(), 1u);
    EXPECT_EQ(WAKEUP_ON.load(), 1);
    EXPECT_TRUE(zu_sim::lamp_on());
    KVX_Control_AudioStart();
    EXPECT_EQ(SPEAK_STEP.load(), 2u);
    KVX_Control_VadStop();
    EXPECT_EQ(SPEAK_STEP.load(), 3u);
    EXPECT_FALSE(zu_sim::lamp_on());
    KVX_Control_TTSInit(0);
    EXPECT_EQ(SPEAK_STEP.load(), 4u);
    EXPECT_EQ(request_lamp.load(), 1);
    unsigned char chunk[4] = {1, 2, 3, 4};
    KVX_Control_TTSPlay(chunk, 4);
    EXPECT_EQ(SPEAK_STEP.load(), 5u);
    KVX_Control_TTSDeInit();
    EXPECT_EQ(SPEAK_STEP.load(), 6u);
    EXPECT_EQ(SPEAK_OVER.load(), 2);
    // Only the flag is checked after an argument of 1. An argument of 0 then closes the exchange,
    // with step 7 and the flag cleared.
    KVX_Control_SessionEnd(1);
    EXPECT_EQ(isSessionEnd.load(), 1);
    KVX_Control_SessionEnd(0);
    EXPECT_EQ(SPEAK_STEP.load(), 7u);
    EXPECT_EQ(isSessionEnd.load(), 0);
}

TEST_F(ControlTest, ReminderResultSavesOnlyTheReminder)
{
    const std::string text = "{\"domain\":\"reminder_v2\",\"intent\":\"add\"}";
    // One result must produce the reminder file and no clock file, so the domain decides which of
    // the two is saved.
    KVX_Control_NLPResult(text.c_str());
    EXPECT_EQ(SPEAK_OVER.load(), 1);
    EXPECT_TRUE(kvx::file_exists(kvx::data_path("config-remder-user-ozm.json")));
    EXPECT_FALSE(kvx::file_exists(kvx::data_path("config-clock-user-ozm.json")));
    // The kept text starts at the second character, without the opening brace.
    EXPECT_EQ(std::string(alarmIntent), text.substr(1));
}

TEST_F(ControlTest, AlarmListQueryIsTheFixed104Bytes)
{
    KVX_Control_AlarmList_Get();
    const auto calls = sdk().taken();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "aisdkComplexSemantic2Semantic");
    // Compared byte for byte, so the spaces inside the slots key are part of the expected text.
    const std::string expected = "{\"service\": \"alarm\",\"operation\": \"check\",\"query\": \""
                                 "\xE6\x9F\xA5\xE7\x9C\x8B\xE9\x97\xB9\xE9\x92\x9F"
                                 "\",\"session_complete\": true,\" slots \": []}";
    // Checks the literal itself, so a slip while editing it shows up here and not as a wrong
    // query.
    EXPECT_EQ(expected.size(), 104u);
    EXPECT_EQ(calls[0].text, expected);
    EXPECT_TRUE(calls[0].null_user_data);
    EXPECT_EQ(calls[0].a, 0);
    EXPECT_EQ(calls[0].flags, 0);
}

TEST_F(ControlTest, SpeechCarriesTheClockTagAndEmptyTextIsRefused)
{
    sdk().result = 0;
    EXPECT_EQ(KVX_Control_TipsPlay("good night"), 0);
    EXPECT_EQ(KVX_Control_TipsPlay(""), -1);
    EXPECT_EQ(KVX_Control_TipsPlay(nullptr), -1);
    const auto calls = sdk().taken();
    // Only one call was recorded, so empty and null texts were refused before reaching the SDK.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "aisdkText2Speech");
    EXPECT_EQ(calls[0].text, "good night");
    EXPECT_EQ(calls[0].user_data, "CHRONELUME");
}

TEST_F(ControlTest, GuidIsCopiedAndAccountTypeIsZero)
{
    std::string guid = "0123456789abcdef";
    sdk().config = guid.c_str();
    const char *got = KVX_Control_GetConfigByGUID(0);
    // Written into the same buffer whose address the SDK handed out; a result that merely pointed
    // there would now begin with X.
    guid[0] = 'X'; // the SDK's text changes; the clock's copy does not
    EXPECT_STREQ(got, "0123456789abcdef");
    // A null from the SDK must reach callers as an empty string, never as null.
    sdk().config = nullptr;
    EXPECT_STREQ(KVX_Control_GetConfigByGUID(0), "");
    sdk().config = "";
    EXPECT_STREQ(KVC_CMD_GuidGet(), "");
    KVX_Control_SetAccountByClientId("a,b,c", 7);
    const auto calls = sdk().taken();
    // Three reads of the identifier, one of them through the command, and then the account call at
    // index 3.
    ASSERT_EQ(calls.size(), 4u);
    // The SDK is asked for item 15, although the caller passed 0.
    EXPECT_EQ(calls[0].a, 15);
    EXPECT_EQ(calls[3].name, "aisdkSetAccountByClientId");
    EXPECT_EQ(calls[3].text, "a,b,c");
    // The caller passed 7 as the type, but 0 is what must arrive.
    EXPECT_EQ(calls[3].a, 0);
}

TEST_F(ControlTest, StopRingSetsTheThreeExitFlags)
{
    KVX_Control_StopRing();
    EXPECT_EQ(alarmExitFlag.load(), 1);
    EXPECT_EQ(remderExitflag.load(), 1);
    EXPECT_EQ(sleepExitflag.load(), 1);
}

// Each row starts from 50. Type 1 adds 10, 2 takes 10 away, 3 uses the given value, 4 goes to 100
// and 6 to 0. The unknown type 9 ignores its 77 and leaves 50.
TEST_F(ControlTest, AdjustTypes)
{
    struct Case {
        int type, value, expected;
    };
    const Case cases[] = {{3, 42, 42}, {4, 0, 100}, {5, 0, 50}, {6, 0, 0},
                          {1, 0, 60},  {2, 0, 40},  {9, 77, 50}};
    for (const auto &c : cases) {
        KVX_Clock_LampBrightness_Set(50, KVC_SRC_SYS);
        // Moves past the 800 ms brightness interval; without it the next row's change would be
        // dropped.
        clock.advance(1000);
        KVX_Control_LampBrightnessAdjust(c.value, KVC_SRC_CMD, c.type);
        EXPECT_EQ(KVX_Clock_LampBrightness_Get(), c.expected) << "type " << c.type;
    }
}

// Steps up (type 1) and down (type 2) stay within the range: lamp 0..100 in
// tens, screen contrast 0..4 in ones.
TEST_F(ControlTest, AdjustStepsStopAtTheEnds)
{
    struct Case {
        const char *name;
        bool lamp;
        int from, type, expected;
    } cases[] = {
        {"lamp 100 up", true, 100, 1, 100}, {"lamp 95 up", true, 95, 1, 100},
        {"lamp 90 up", true, 90, 1, 100},   {"lamp 0 down", true, 0, 2, 0},
        {"lamp 5 down", true, 5, 2, 0},     {"lamp 10 down", true, 10, 2, 0},
        {"screen 4 up", false, 4, 1, 4},    {"screen 3 up", false, 3, 1, 4},
        {"screen 0 down", false, 0, 2, 0},  {"screen 1 down", false, 1, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int press = 0; press < 2; ++press) { // a second step at the end stays there
            // The start value is stored only before the first press, so the second continues from
            // where the first ended. Lamp 95 goes to 100, not 105, and then stays there.
            if (press == 0) {
                if (c.lamp)
                    KVX_Clock_LampBrightness_Set(c.from, KVC_SRC_SYS);
                else
                    KVX_Clock_ScreenContrast_Set(c.from, KVC_SRC_SYS);
            }
            clock.advance(1000);
            if (c.lamp) {
                KVX_Control_LampBrightnessAdjust(0, KVC_SRC_CMD, c.type);
                EXPECT_EQ(KVX_Clock_LampBrightness_Get(), c.expected);
            } else {
                KVX_Control_ScreenContrastAdjust(0, KVC_SRC_CMD, c.type);
                EXPECT_EQ(KVX_Clock_ScreenContrast_Get(), c.expected);
            }
        }
    }
}

} // namespace
