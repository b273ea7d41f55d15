// Smart wake light in virtual time: the lamp ramp and pulsing, the music and
// its volume, the keys, and the hand-over to the alarm ring.
#include "mode_fixture.h"

namespace {

using kvx::Mode;
using modes::level_of;

// Each test starts with alarm 1's wake light on at brightness 100 and volume 90, and the player at
// 50. That 50 differs from both 0 and the ramp's end at 45, so a restored volume cannot be
// mistaken for either.
class WakeLightTest : public modes::ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        kvc_alarm a = alarm1();
        a.wakeup_light_on = 1;
        a.wakeup_brightness = 100;
        a.wakeup_volume = 90;
        set_alarm1(a);
        KVX_Player_VolumeSet(50);
    }

    void set_wakeup(int light_on, int brightness, int volume)
    {
        kvc_alarm a = alarm1();
        a.wakeup_light_on = static_cast<uint8_t>(light_on);
        a.wakeup_brightness = static_cast<uint8_t>(brightness);
        a.wakeup_volume = static_cast<uint8_t>(volume);
        set_alarm1(a);
    }

    void start_wake_light() { start(Mode::kWakeLight, &KVX_Mode_WakeUpAI, 1); }

    static size_t music_starts() { return player_sim::calls_named("MusicPlayer::Play").size(); }
};

TEST_F(WakeLightTest, LampReachesItsTargetAfterAHundredSecondsThenPulses)
{
    // Volume 0 switches the music off. With a target of 100 the ramp gains one level a second,
    // which is why the expected level below equals the second.
    set_wakeup(1, 100, 0);
    start_wake_light();
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_WAKE_LIGHT);
    run_for(105000);
    for (int second : {1, 10, 50, 99})
        EXPECT_NEAR(at(second * 1000).lamp, second, 1) << second;
    // The last sample before 100 s is at full level, and 50 ms later the lamp is already five
    // lower.
    EXPECT_EQ(at(99950).lamp, 100);
    EXPECT_EQ(at(100000).lamp, 95); // pulsing downwards
    EXPECT_TRUE(at(50000).lamp_on);
    EXPECT_FALSE(times_showing(" Wake up ").empty());
    // Volume 0: no music, even after three minutes.
    run_for(80000);
    // The two runs add up to 185 s, past the 180 s at which the next test sees music start.
    EXPECT_EQ(music_starts(), 0u);
    EXPECT_EQ(KVX_Player_VolumeGet(), 50);
    KVX_Trigger_JoinThreadWakeupAI();
    EXPECT_FALSE(running());
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    // The level reached is handed to the alarm.
    EXPECT_EQ(get_wake_up_1_time(), static_cast<long>(clock_.wall_ms() / 1000));
    EXPECT_LE(get_wake_up_1_lamp_brightness(), 100);
}

TEST_F(WakeLightTest, MusicFromThreeMinutesRisingToHalfTheVolume)
{
    set_wakeup(0, 100, 90);
    // Calls made during set-up are dropped, so the search for lamp calls below sees only what
    // happens from here on.
    zu_sim::clear_calls();
    start_wake_light();
    run_for(179000);
    EXPECT_EQ(music_starts(), 0u);
    EXPECT_EQ(KVX_Player_VolumeGet(), 0);
    // 179000 + 1100 = 180100 ms, just past three minutes.
    run_for(1100);
    EXPECT_EQ(music_starts(), 1u);
    run_for(60000);
    // The volume also climbs one step a second from 180 s: 20 at 200 s, and 45, half of 90, at 225
    // s. The samples at 230 s and 240 s therefore read the same.
    EXPECT_NEAR(at(200000).volume, 20, 1);
    EXPECT_EQ(at(230000).volume, 45);
    EXPECT_EQ(at(240000).volume, 45);
    // Wake-up light off: the lamp is never touched, nothing is handed over.
    for (const auto &c : zu_sim::calls())
        EXPECT_EQ(c.name.find("ZU_PWM_"), std::string::npos) << c.name;
    KVX_Trigger_JoinThreadWakeupAI();
    EXPECT_EQ(get_wake_up_1_time(), 0);
    EXPECT_EQ(KVX_Player_VolumeGet(), 50);
}

TEST_F(WakeLightTest, PlayEndsItAndLetsTheAlarmPassOnce)
{
    start_wake_light();
    run_for(2000);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_EQ(__atomic_load_n(&jump_this_alarm[1], __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(KVX_Clock_Tmp_AlarmWakeupAIMute_Get(1), 1);
    EXPECT_EQ(get_wake_up_1_time(), static_cast<long>(clock_.wall_ms() / 1000));
    // Two seconds at one level a second leave the lamp at 2, and that is the level handed over.
    EXPECT_EQ(get_wake_up_1_lamp_brightness(), 2);
}

TEST_F(WakeLightTest, OkEndsItAndTheAlarmStillRings)
{
    start_wake_light();
    run_for(2000);
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    // Unlike the play key, this key leaves both the skip flag and the mute mark at 0.
    EXPECT_EQ(__atomic_load_n(&jump_this_alarm[1], __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(KVX_Clock_Tmp_AlarmWakeupAIMute_Get(1), 0);
}

TEST_F(WakeLightTest, LampKeyLeavesTheLampOnAtTheUsersLevel)
{
    // The lamp is marked off beforehand, so the 1 read at the end must come from the key press.
    KVX_Clock_LampOn_Set(0, KVC_SRC_SYS);
    start_wake_light();
    run_for(2000);
    press(WHICH_KEY_ADD, KEY_VAL_LONG);
    // The ramp had reached 2, and the long press adds ten.
    EXPECT_EQ(level_of(zu_sim::lamp_pwm()), 12);
    run_for(3000); // the ramp stopped
    EXPECT_EQ(level_of(zu_sim::lamp_pwm()), 12);
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(zu_sim::lamp_on());
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
}

TEST_F(WakeLightTest, AlarmAfterTheWakeLightPulsesOnFromItsLevel)
{
    set_wakeup(1, 60, 0);
    {
        // The lock is released at the end of this block, before a ring thread starts.
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        alarmAlp[0] = kvc_alp_cell{};
        alarmAlp[0].count = 1;
        alarm_none = 0;
        which_alarm = 0;
    }
    start_wake_light();
    run_for(30000);
    const int reached = level_of(zu_sim::lamp_pwm());
    // The target is 60 here, yet 30 s still give 30: the target limits the ramp and does not
    // change its pace.
    EXPECT_NEAR(reached, 30, 1);
    // The scheduler stops the wake light and starts the alarm at once.
    KVX_Trigger_JoinAllThreads();
    EXPECT_EQ(get_wake_up_1_lamp_brightness(), reached);
    // The wake light's samples are dropped, so that at(0) below is the first sample of the alarm
    // ring.
    samples_.clear();
    start(Mode::kAlarm, &KVX_Mode_WakeupRing, 1);
    run_for(1000);
    // The alarm goes on from the level handed over, five more every 50 ms: from 30 it shows 35,
    // then 40.
    EXPECT_EQ(at(0).lamp, reached + 5);
    EXPECT_EQ(at(50).lamp, reached + 10);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

} // namespace
