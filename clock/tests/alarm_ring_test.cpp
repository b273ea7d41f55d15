// Alarm ring in virtual time: volume and lamp ramps, the hand-over from the
// wake light, snoozes, keys, and what is restored at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "mode_fixture.h"

namespace {

using kvx::Mode;
using modes::kStart;
using modes::level_of;

// Every test starts from alarm 1 with volume 30 and lamp 60 as the ramps' targets, and a cloud
// entry that plays song 5 and snoozes for 1 minute. Tests change these before start_alarm when
// they need other values.
class AlarmRingTest : public modes::ModeTest {
  protected:
    void SetUp() override
    {
        ModeTest::SetUp();
        KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, KVC_SRC_SYS); // prompts play
        // The record is read, changed and stored whole, so fields not named here keep their
        // values.
        kvc_alarm a = alarm1();
        a.wakeup_volume = 30;
        a.wakeup_light_on = 1;
        a.wakeup_brightness = 60;
        set_alarm1(a);
        set_cloud_alarm(5, 1);
    }

    // The last argument is the alarm number; 1 and 2 are the ones that ring.
    void start_alarm() { start(Mode::kAlarm, &KVX_Mode_WakeupRing, 1); }
};

TEST_F(AlarmRingTest, VolumeRisesEverySecondAndLampEveryTwoSeconds)
{
    start_alarm();
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_ALARM_RING);
    EXPECT_EQ(player_sim::play_list().size(), 1u);
    EXPECT_NE(player_sim::play_list().at(0).find("/sys/5.mp3"), std::string::npos);
    run_for(40000);
    for (int second : {1, 5, 10, 20, 30, 39}) {
        SCOPED_TRACE(second);
        modes::Sample s = at(second * 1000);
        // One step a second up to 30: second 20 gives 20, second 39 still 30. The lamp takes half
        // as many steps, 10 and 19 at those seconds. Both may be off by one, as a sample can fall
        // on either side of a step.
        EXPECT_NEAR(s.volume, std::min(second, 30), 1);
        EXPECT_NEAR(s.lamp, second / 2, 1);
        EXPECT_TRUE(s.lamp_on);
    }
    // The volume stops at the alarm's wake-up volume.
    run_for(5000);
    EXPECT_EQ(at(44000).volume, 30);
    // The alarm blinks once a second with its icon and text.
    auto texts = times_showing(" Alarm1  ");
    // 45 seconds at one blink a second give about 45 images; 40 leaves room at the edges.
    ASSERT_GE(texts.size(), 40u);
    EXPECT_NEAR(static_cast<double>(texts[1] - texts[0]), 1000, 50);
    for (const auto &image : shown())
        if (shows_text(image, " Alarm1  ")) {
            EXPECT_TRUE(shows_icon(image, KVX_ICON_ALARM1));
            break;
        }
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_FALSE(zu_sim::lamp_on());
}

TEST_F(AlarmRingTest, WakeLightJustBeforeLetsTheLampPulseOn)
{
    struct Case {
        const char *name;
        long ended_before; // seconds before the alarm
        bool pulses;
    } cases[] = {{"2 s before", 2, true}, {"4 s before", 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Samples pile up over the cases, and the lookups by time and the extremes below must see
        // this alarm's only.
        samples_.clear();
        set_wake_up_1_lamp_brightness(40);
        // The hand-over time is in whole seconds of the wall clock. An end 2 seconds back still
        // counts as just before the alarm, 4 seconds back does not.
        set_wake_up_1_time(static_cast<long>(clock_.wall_ms() / 1000) - c.ended_before);
        start_alarm();
        run_for(3000);
        if (c.pulses) {
            // The lamp moves by 5 every 50 ms: 45, 50, 55, 60, then back down to 55. A full swing
            // between 60 and 0 and back takes 24 steps or 1.2 seconds, so the 3 seconds run cover
            // both ends.
            EXPECT_EQ(at(0).lamp, 45); // upwards from the handed-over level
            EXPECT_EQ(at(50).lamp, 50);
            EXPECT_EQ(at(150).lamp, 60); // the wake-up brightness
            EXPECT_EQ(at(200).lamp, 55);
            int low = 100, high = 0;
            for (const auto &s : samples_) {
                low = std::min(low, s.lamp);
                high = std::max(high, s.lamp);
            }
            EXPECT_EQ(low, 0);
            EXPECT_EQ(high, 60);
        } else {
            // Without the hand-over the ordinary ramp starts at 0 and makes its first step after 2
            // seconds.
            EXPECT_EQ(at(0).lamp, 0);
            EXPECT_EQ(at(2100).lamp, 1);
        }
        // The alarm has to end before the next case can start another.
        press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
        ASSERT_TRUE(ended());
    }
}

TEST_F(AlarmRingTest, ThreeSkipsAfterSnoozesEndTheAlarmWithItsPrompt)
{
    start_alarm();
    run_for(1000);
    press(WHICH_KEY_OK, KEY_VAL_SHORT); // first ring skipped: snooze 1
    // Each pass begins in snooze number `ring` and ends by skipping the ring after it. The skips
    // in passes 1 and 2 start snoozes 2 and 3; the one in pass 3 finds the snoozes used up and
    // ends the alarm. That makes four OK presses and three snooze prompts.
    for (int ring = 1; ring <= 3; ++ring) {
        SCOPED_TRACE(ring);
        EXPECT_TRUE(running());
        EXPECT_EQ(player_calls_with("alarm_snooze"), static_cast<size_t>(ring));
        run_for(61000); // the snooze minute, then ringing again
        EXPECT_EQ(at(elapsed()).lamp_on, true);
        EXPECT_EQ(player_calls_with("alarm_stop"), 0u);
        press(WHICH_KEY_OK, KEY_VAL_SHORT);
    }
    ASSERT_TRUE(ended());
    EXPECT_EQ(player_calls_with("alarm_snooze"), 3u);
    EXPECT_EQ(player_calls_with("alarm_stop"), 1u);
    EXPECT_EQ(alarmExitFlag.load(), 0);
    EXPECT_EQ(getAlarmThreadExitStatus(), 1);
}

TEST_F(AlarmRingTest, SnoozeCountsTheMinutesDownAndPlayEndsIt)
{
    set_cloud_alarm(5, 5);
    start_alarm();
    run_for(500);
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    const int64_t snooze_start = elapsed();
    // One second short of the 5 minutes, so the countdown has reached its last minute and the
    // alarm is still snoozing.
    run_for(299000);
    std::vector<int> minutes;
    for (const auto &image : shown()) {
        if (image.ms < snooze_start)
            continue;
        for (int m = 1; m <= 5; ++m) {
            char text[16];
            snprintf(text, sizeof(text), "   %2d MIN", m);
            // A minute is noted only when it differs from the last one noted, so repeated images
            // count once, while a number that came back would show as an extra entry.
            if (shows_text(image, text) && (minutes.empty() || minutes.back() != m))
                minutes.push_back(m);
        }
    }
    EXPECT_EQ(minutes, (std::vector<int>{5, 4, 3, 2, 1}));
    EXPECT_TRUE(running());
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_EQ(player_calls_with("alarm_stop"), 1u);
}

TEST_F(AlarmRingTest, VolumeTheUserChoseBecomesTheSystemVolume)
{
    start_alarm();
    // Fourteen steps of 5 from the silent start of the ramp give 70, well above the alarm's own
    // 30.
    for (int i = 0; i < 14; ++i)
        press(WHICH_KEY_ADD, KEY_VAL_SHORT);
    EXPECT_EQ(KVX_Player_VolumeGet(), 70);
    auto held = times_showing("vol    70");
    EXPECT_FALSE(held.empty());
    run_for(3000); // the ramp stopped with the key
    EXPECT_EQ(KVX_Player_VolumeGet(), 70);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    // The level chosen by key outlives the alarm instead of being put back.
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 70);
}

TEST_F(AlarmRingTest, VolumeUntouchedComesBack)
{
    // Player and stored volume start out equal. The ramp pulls the player down to about 5 in the 5
    // seconds run, so 35 at the end shows that it was restored.
    KVX_Player_VolumeSet(35);
    KVX_Clock_SysVolume_Set(35, KVC_SRC_SYS);
    start_alarm();
    run_for(5000);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_Player_VolumeGet(), 35);
}

TEST_F(AlarmRingTest, VolumeAndLampStopAtTheTopInEveryRing)
{
    start_alarm();
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    run_for(60500); // ringing again after the snooze minute
    // 25 steps of 5 would add 125, so the limit is reached from any starting level.
    for (int i = 0; i < 25; ++i)
        press(WHICH_KEY_ADD, KEY_VAL_SHORT);
    EXPECT_EQ(KVX_Player_VolumeGet(), 100);
    // Long presses of ADD move the lamp, short ones the volume.
    for (int i = 0; i < 12; ++i)
        press(WHICH_KEY_ADD, KEY_VAL_LONG);
    EXPECT_EQ(level_of(zu_sim::lamp_pwm()), 100);
    // Going through all samples also catches a value that passed 100 for a moment and was then
    // pulled back.
    for (const auto &s : samples_) {
        EXPECT_LE(s.volume, 100);
        EXPECT_LE(s.lamp, 100);
    }
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 100);
}

// The ramp ends off the steps of 5 (98); ADD from there stops at 100 in each
// phase of the alarm, and 100 is what the system volume becomes.
TEST_F(AlarmRingTest, AddFromAVolumeOffTheStepsStopsAtTheTop)
{
    // The ramp adds 1 a second, so it stands at 98 after 98.5 seconds. A plain step of 5 from
    // there would give 103.
    kvc_alarm a = alarm1();
    a.wakeup_volume = 98;
    set_alarm1(a);
    // In the last case the alarm is skipped after 1 second, snoozes for 60 seconds and ramps again
    // from 0, hence 60000 + 98500. In the second case the volume is changed 1 second into the
    // snooze.
    struct Case {
        const char *name;
        int64_t skip_after_ms; // OK short after this long (-1: never)
        int64_t add_after_ms;  // then ADD after this long
    } cases[] = {
        {"first ring", -1, 98500},
        {"snoozing", 98500, 1000},
        {"ringing after the snooze", 1000, 60000 + 98500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        samples_.clear();
        {
            // Images left from the case before would satisfy the search for "vol   100" below.
            std::lock_guard<std::mutex> lock(shown_mutex_);
            shown_.clear();
        }
        // The case before leaves 100 here, which would let the final check pass without the alarm
        // storing anything.
        KVX_Clock_SysVolume_Set(50, KVC_SRC_SYS);
        start_alarm();
        if (c.skip_after_ms >= 0) {
            run_for(c.skip_after_ms);
            press(WHICH_KEY_OK, KEY_VAL_SHORT);
        }
        run_for(c.add_after_ms);
        EXPECT_EQ(KVX_Player_VolumeGet(), 98);
        press(WHICH_KEY_ADD, KEY_VAL_SHORT);
        EXPECT_EQ(KVX_Player_VolumeGet(), 100);
        EXPECT_FALSE(times_showing("vol   100").empty());
        for (const auto &s : samples_)
            EXPECT_LE(s.volume, 100) << s.ms;
        press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
        ASSERT_TRUE(ended());
        EXPECT_EQ(KVX_Clock_SysVolume_Get(), 100);
    }
}

// Volume 0 means that no song is started at all, and the light switch wins over the brightness of
// 60 still in the record. The alarm runs all the same and needs its key to end.
TEST_F(AlarmRingTest, SilentAlarmWithoutLightTouchesNeitherMusicNorLamp)
{
    kvc_alarm a = alarm1();
    a.wakeup_volume = 0;
    a.wakeup_light_on = 0;
    set_alarm1(a);
    start_alarm();
    run_for(10000);
    EXPECT_TRUE(player_sim::play_list().empty());
    for (const auto &s : samples_)
        EXPECT_FALSE(s.lamp_on);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

TEST_F(AlarmRingTest, BluetoothPlaybackIsHandedOverAndBack)
{
    // The module's serial line: a pseudo-terminal whose other end the test
    // reads.
    int module = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(module, 0);
    // The other end of a pseudo-terminal can be opened only after these two calls.
    ASSERT_EQ(grantpt(module), 0);
    ASSERT_EQ(unlockpt(module), 0);
    kvx::BtSettings line;
    line.device = ptsname(module);
    int held = open(line.device.c_str(), O_RDWR | O_NOCTTY); // keeps the line up
    ASSERT_GE(held, 0);
    // The line must be set before the player turns to Bluetooth, so that the commands go to the
    // pseudo-terminal.
    kvx::set_bt_settings(line);
    KVX_Clock_BtVolume_Set(12, KVC_SRC_SYS);
    KVX_Player_Play_Bt(2); // the module plays
    ASSERT_EQ(KVX_Player_GetStatus(), KVX_PLAYER_BT_PLAYING);
    testing::internal::CaptureStdout();
    start_alarm();
    run_for(2000);
    // Drops the routing done when the alarm took over, so that only the calls made at its end are
    // left.
    zu_sim::clear_calls();
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("set continue bt flag"), std::string::npos);
    EXPECT_NE(out.find("set bt play."), std::string::npos);
    std::vector<std::string> routes;
    for (const auto &c : zu_sim::calls())
        if (c.name == "ZU_SetBtPlay" || c.name == "ZU_SetIcPlay")
            routes.push_back(c.name);
    ASSERT_FALSE(routes.empty());
    // Only the last switch counts: other routes may be set on the way, but the sound must end up
    // with the module.
    EXPECT_EQ(routes.back(), "ZU_SetBtPlay");
    // With the line held open, a blocking read would wait forever once everything sent has been
    // read; now it fails and ends the loop.
    fcntl(module, F_SETFL, O_NONBLOCK);
    std::string sent;
    char buf[256];
    for (ssize_t n; (n = read(module, buf, sizeof buf)) > 0;)
        sent.append(buf, static_cast<size_t>(n));
    EXPECT_NE(sent.find("AT+VOL=12"), std::string::npos) << sent;
    close(held);
    close(module);
}

TEST_F(AlarmRingTest, RingsTheEntryAsItWasWhenItStarted)
{
    start_alarm();
    // The scheduler asks for a fresh list at once; the new one arrives
    // while the alarm rings.
    set_cloud_alarm(9, 7);
    // The record of the first ring is dropped, so the song checked below is the one played after
    // the snooze.
    player_sim::clear_calls();
    press(WHICH_KEY_OK, KEY_VAL_SHORT);
    // Had the alarm taken up the new entry, it would still be in a snooze of 7 minutes here and
    // would play song 9 afterwards.
    run_for(60500); // snooze of the original entry: 1 minute
    ASSERT_FALSE(player_sim::play_list().empty());
    EXPECT_NE(player_sim::play_list().back().find("/sys/5.mp3"), std::string::npos);
    press(WHICH_KEY_PLAY, KEY_VAL_SHORT);
    ASSERT_TRUE(ended());
}

TEST_F(AlarmRingTest, StopRequestOfTheSchedulerEndsAndRestores)
{
    KVX_Clock_LampOn_Set(0, KVC_SRC_SYS);
    start_alarm();
    run_for(3000);
    // The call itself ends the alarm and waits for it, so no key is pressed and the state can be
    // checked right away.
    EXPECT_EQ(KVX_Trigger_JoinThreadWakeupRing(), 0);
    EXPECT_EQ(getAlarmThreadExitStatus(), 1);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_FALSE(zu_sim::lamp_on());
    EXPECT_EQ(alarmExitFlag.load(), 0);
}

TEST_F(AlarmRingTest, NumberOtherThanOneOrTwoRingsNothing)
{
    // The mode ends by itself, without a key, and leaves no ring status behind.
    start(Mode::kAlarm, &KVX_Mode_WakeupRing, 3);
    ASSERT_TRUE(ended());
    EXPECT_TRUE(player_sim::play_list().empty());
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
}

} // namespace
