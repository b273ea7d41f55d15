// Bedtime reminder and cloud reminder in virtual time.
#include "mode_fixture.h"

namespace {

using kvx::Mode;

// ---- bedtime reminder ----

class BedtimeTest : public modes::ModeTest {
  protected:
    // The base set-up runs first, then the alarm is read, changed in three fields and written
    // back, so its other fields keep the fixture's values. Level 35 and volume 8 are the state
    // from before the ring that the tests expect to find again; the voice volume of 40 differs
    // from 8 so that the switch can be seen.
    void SetUp() override
    {
        ModeTest::SetUp();
        kvc_alarm a = alarm1();
        a.sleep_light_on = 1;
        a.sleep_volume = 40;
        a.sleep_voice_id = 7;
        set_alarm1(a);
        KVX_Clock_LampBrightness_Set(35, KVC_SRC_SYS);
        KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
        KVX_Player_VolumeSet(8);
    }

    void start_bedtime() { start(Mode::kBedtime, &KVX_Mode_SleepRing, 1); }

    // The file name follows from sleep_voice_id 7 in SetUp, so the two must change together. It is
    // a running count: a voice played twice would give 2.
    static size_t voice_plays() { return player_calls_with("/sys/7.mp3"); }
};

TEST_F(BedtimeTest, VoiceAfterSevenSecondsEndAfterFifteenLampBack)
{
    start_bedtime();
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_BEDTIME_RING);
    // Stops 100 ms short of seven seconds to catch a voice that comes early. The volume must still
    // be 8 here, since 40 is applied only along with the voice.
    run_for(6900);
    EXPECT_EQ(voice_plays(), 0u);
    EXPECT_EQ(KVX_Player_VolumeGet(), 8);
    run_for(100);
    EXPECT_EQ(voice_plays(), 1u);
    EXPECT_EQ(KVX_Player_VolumeGet(), 40);
    // The lamp pulses by 10 between 0 and 100.
    EXPECT_EQ(at(0).lamp, 10);
    // One step of 10 falls every 50 ms: 10 at 0 ms, then nine more steps reach 100 at 450 ms, and
    // the next one turns back down to 90 at 500 ms.
    EXPECT_EQ(at(450).lamp, 100);
    EXPECT_EQ(at(500).lamp, 90);
    EXPECT_TRUE(at(500).lamp_on);
    EXPECT_FALSE(times_showing("bedtime 1").empty());
    // 6900 + 100 + 7800 ms makes 14.8 s, still inside the ring; the next 200 ms reach the end at
    // 15 s.
    run_for(7800);
    EXPECT_TRUE(running());
    run_for(200);
    ASSERT_TRUE(ended());
    EXPECT_EQ(voice_plays(), 1u);
    // The pulse moves in multiples of 10, so a level of 35 cannot be a leftover of it and must
    // have been restored.
    EXPECT_EQ(modes::level_of(zu_sim::lamp_pwm()), 35);
    EXPECT_TRUE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_Player_VolumeGet(), 8);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
}

TEST_F(BedtimeTest, PlayAfterThreeSecondsEndsBeforeTheVoice)
{
    start_bedtime();
    run_for(3000);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    // Goes well past the seven-second mark, so a voice that was still pending after the key press
    // would be counted.
    run_for(10000);
    EXPECT_EQ(voice_plays(), 0u);
    EXPECT_EQ(modes::level_of(zu_sim::lamp_pwm()), 35);
    EXPECT_TRUE(zu_sim::lamp_on());
}

TEST_F(BedtimeTest, DecreaseTwiceFromEightMutes)
{
    start_bedtime();
    press(WHICH_KEY_DEC, KEY_VAL_SHORT);
    // One press takes off 5. The second would go from 3 to -2 and stops at 0, which the display
    // shows as a word instead of a number.
    EXPECT_EQ(KVX_Player_VolumeGet(), 3);
    EXPECT_FALSE(times_showing("vol     3").empty());
    press(WHICH_KEY_DEC, KEY_VAL_SHORT);
    EXPECT_EQ(KVX_Player_VolumeGet(), 0);
    EXPECT_FALSE(times_showing("vol  mute").empty());
    EXPECT_EQ(KVX_Clock_SleepAidVolume_Get(), 0);
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

TEST_F(BedtimeTest, StopRequestOfTheAssistantEndsAndIsCleared)
{
    start_bedtime();
    run_for(1000);
    sleepExitflag = 1;
    // The ring has 100 ms to notice the flag, and it must lower the flag itself on the way out.
    run_for(100);
    ASSERT_TRUE(ended());
    EXPECT_EQ(sleepExitflag.load(), 0);
}

TEST_F(BedtimeTest, LampOffSettingLeavesTheLampAlone)
{
    kvc_alarm a = alarm1();
    a.sleep_light_on = 0;
    set_alarm1(a);
    // SetUp has already set the lamp, so its calls are dropped here and the loop below sees only
    // what this ring writes.
    zu_sim::clear_calls();
    start_bedtime();
    run_for(15100);
    ASSERT_TRUE(ended());
    // The voice does not depend on the lamp setting.
    EXPECT_EQ(voice_plays(), 1u);
    // Only the restoration writes a level: the one from before.
    for (const auto &c : zu_sim::calls_named("ZU_PWM_SetLampBrightness"))
        EXPECT_EQ(c.args, std::to_string(modes::pwm_of(35)));
}

// ---- cloud reminder ----

struct Spoken {
    std::string text;
    int len;
    std::string user_data;
};
std::mutex g_spoken_mutex;
std::vector<Spoken> g_spoken; // guarded by g_spoken_mutex

// Both buffers are copied by the lengths passed in, so neither needs a terminator and the record
// does not depend on the caller's memory afterwards.
int record_speech(const char *text, int len, void *ud, int udl)
{
    std::lock_guard<std::mutex> lock(g_spoken_mutex);
    g_spoken.push_back({std::string(text, static_cast<size_t>(len)), len,
                        std::string(static_cast<const char *>(ud), static_cast<size_t>(udl))});
    return 0;
}

// The speech is recorded; the other SDK calls answer as an SDK without a
// network would.
const kvx::AssistantSdk k_sdk = {record_speech, [](const char *, int) { return 0; },
                                 [](int) { return ""; },
                                 [](const char *, int, void *, int, int) { return 0; }};

class ReminderTest : public modes::ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        kvx::set_assistant_sdk(&k_sdk);
        // The record is global and outlives a test, so it is emptied before each one.
        std::lock_guard<std::mutex> lock(g_spoken_mutex);
        g_spoken.clear();
    }

    // The whole cell is replaced, so no field of an earlier reminder stays behind. The lock is
    // released on return, before a caller starts the ring.
    static void set_reminder(const std::string &note)
    {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        alarm_global = kvc_ozm_cell{};
        alarm_global.sNote = note;
    }

    // Returns a copy made under the lock, so a caller can walk it while the ring adds more.
    static std::vector<Spoken> spoken()
    {
        std::lock_guard<std::mutex> lock(g_spoken_mutex);
        return g_spoken;
    }

    void start_reminder() { start(Mode::kReminder, &KVX_RemderRing); }
};

TEST_F(ReminderTest, SpeaksTheNoteTwiceThenRingsToTheMinute)
{
    set_reminder("开会");
    start_reminder();
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_REMINDER_RING);
    run_for(2000);
    EXPECT_TRUE(spoken().empty());
    // The first sentence falls between 2.0 and 2.2 s after the start.
    run_for(200);
    ASSERT_EQ(spoken().size(), 1u);
    run_for(10000);
    auto said = spoken();
    ASSERT_EQ(said.size(), 2u);
    for (const Spoken &s : said) {
        EXPECT_EQ(s.text, "开会的时间到了");
        // The length counts bytes without a terminator: seven characters of three bytes each make
        // 21.
        EXPECT_EQ(s.len, 21);
        EXPECT_EQ(s.user_data, "CHRONELUME");
    }
    // This reaches 52.2 s, with the ring still on; the 8 s further down pass the full minute at
    // 60.2 s.
    run_for(40000);
    EXPECT_TRUE(running());
    EXPECT_FALSE(times_showing(" Remder  ").empty());
    run_for(8000);
    ASSERT_TRUE(ended());
    // The rest of the minute adds no third sentence.
    EXPECT_EQ(spoken().size(), 2u);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
}

// The fixed ending is five characters, 15 bytes. With a limit of 199 bytes that leaves 184 for the
// note, which is where the cases below put their edges.
TEST_F(ReminderTest, AnnouncementFitsAndCutsOnACharacter)
{
    struct Case {
        const char *name;
        std::string note;
        std::string expected_note;
    } cases[] = {
        {"short", "开会", "开会"},
        {"184 bytes fit exactly", std::string(184, 'a'), std::string(184, 'a')},
        {"185 bytes lose one", std::string(185, 'a'), std::string(184, 'a')},
        // 61 three-byte characters are 183 bytes; the 62nd would end at 186.
        {"Chinese cut before a character",
         [] {
             // 70 characters are 210 bytes, more than the 184 available. 61 of them take 183, and
             // the one byte left over stays unused, for 198 bytes in all.
             std::string s;
             for (int i = 0; i < 70; ++i)
                 s += "会";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 61; ++i)
                 s += "会";
             return s;
         }()},
        {"empty note", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kvx::reminder_announcement(c.note);
        EXPECT_LE(text.size(), 199u);
        EXPECT_EQ(text, c.expected_note + "的时间到了");
    }
}

TEST_F(ReminderTest, LongNoteIsSpokenCutToValidText)
{
    std::string note;
    for (int i = 0; i < 100; ++i)
        note += "会";
    set_reminder(note);
    start_reminder();
    // Long enough for the first sentence but not for the second, so exactly one is recorded.
    run_for(2200);
    ASSERT_EQ(spoken().size(), 1u);
    const std::string text = spoken()[0].text;
    EXPECT_LE(text.size(), 199u);
    // Every character here takes three bytes, so a cut inside one would leave a remainder.
    EXPECT_EQ(text.size() % 3, 0u); // whole three-byte characters only
    EXPECT_EQ(text.substr(text.size() - 15), "的时间到了");
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

TEST_F(ReminderTest, ListRebuiltDuringTheAnnouncementChangesNothing)
{
    set_reminder("吃药");
    start_reminder();
    // Neither sentence has been spoken at 1 s, so both can only match if the ring took its own
    // copy of the note at the start.
    run_for(1000);
    // The assistant's fresh list arrives while the reminder rings.
    set_reminder("另一个提醒");
    kvx::lists_clear_for_tests();
    run_for(6000);
    auto said = spoken();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].text, "吃药的时间到了");
    EXPECT_EQ(said[1].text, "吃药的时间到了");
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

TEST_F(ReminderTest, WakeWordAndStopRequestEndIt)
{
    struct Case {
        const char *name;
        std::atomic<uint8_t> *flag;
    } cases[] = {{"wake word", &SPEAK_START}, {"stop request", &remderExitflag}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_reminder("开会");
        start_reminder();
        run_for(1000);
        *c.flag = 1;
        run_for(100);
        ASSERT_TRUE(ended());
        // The ring lowers the flag that ended it. For the wake word this also means that the
        // second case starts with that flag down.
        EXPECT_EQ(c.flag->load(), 0);
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    }
}

// ---- a stop said to the assistant ----

class StopRingTest : public ReminderTest {
  protected:
    // These globals outlive the test, so they are put back before the base class tears down.
    void TearDown() override
    {
        kvx::control_reset_for_tests();
        WAKEUP_ON = 0;
        ReminderTest::TearDown();
    }
};

// "Stop" during an alarm raises every ring's stop flag; the rings that did
// not run then must still ring in full when their time comes.
TEST_F(StopRingTest, StopDuringAnAlarmLeavesTheNextRingsWhole)
{
    set_cloud_alarm(5, 1);
    start(Mode::kAlarm, &KVX_Mode_WakeupRing, 1);
    run_for(2000);
    KVX_Control_WakeUp(); // the wake word during the ring
    KVX_Control_StopRing();
    run_for(100);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    // Left raised for rings that were not running.
    EXPECT_EQ(sleepExitflag.load(), 1);
    EXPECT_EQ(remderExitflag.load(), 1);
    SPEAK_STEP = 6; // the assistant's answer has ended

    // This fixture does not derive from BedtimeTest, so the voice and its volume have to be set
    // here again.
    kvc_alarm a = alarm1();
    a.sleep_volume = 40;
    a.sleep_voice_id = 7;
    set_alarm1(a);
    start(Mode::kBedtime, &KVX_Mode_SleepRing, 1);
    // The stop flag is still up from the alarm. A ring that obeyed it would end within about 100
    // ms and never reach the voice at seven seconds.
    run_for(7100);
    EXPECT_EQ(player_calls_with("/sys/7.mp3"), 1u);
    EXPECT_TRUE(running());
    run_for(8000);
    ASSERT_TRUE(ended());

    set_reminder("开会");
    start(Mode::kReminder, &KVX_RemderRing);
    // Both sentences are out by 7 s, so the old stop flag did not cut the reminder short either.
    run_for(7000);
    EXPECT_EQ(spoken().size(), 2u);
    EXPECT_TRUE(running());
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

} // namespace
