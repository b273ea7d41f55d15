// Stand-alone sensor loop: the light mean, the light value, one automation
// step at a time, the night test and the lamp stepper.
#include <math.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "kvx_main.h"
#include "kvx_sensor.h"
#include "alarm_days.h"
#include "settings_fixture.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

namespace {

// Calls the light and lamp steps directly with chosen voltages, presence flags and wall times,
// then compares the lamp state and the pulse value held by zu_sim. The expected pulse value comes
// from pwm_of, which cuts to a whole number: brightness 0 gives 600 and 10 gives 644. The light
// ring, the nobody counter and the stepper level live on between calls, so the order of calls
// within a test matters. Only the last test runs the real loop, on its own thread under virtual
// time.
unsigned pwm_of(int brightness)
{
    return static_cast<unsigned>(pow(brightness, static_cast<double>(1.65f)) + 600);
}

class SensorLoopTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        // The base set-up comes first, since KVX_Clock_Init needs the test's own data folder and
        // identity store in place.
        SettingsTest::SetUp();
        zu_sim::reset();
        zu_sim::start_recording();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        // With both alarms off the night runs from 23:00 to 07:00, so the noon set below counts as
        // day and the 23:30 of a later case as night.
        KVX_Clock_Alarm1_Set(alarm_with(0, 7, 0, 0, 22, 0));
        KVX_Clock_Alarm2_Set(alarm_with(0, 7, 0, 0, 22, 0));
        clock.set_wall(monday(12, 0));
    }
};

TEST(SensorLight, TheMeanRisesOverTheFirstTenSamples)
{
    // Whatever came before leaves the ring after ten samples.
    for (int i = 0; i < 10; ++i)
        KVX_Sensor_ComputeLightMean(0.0);
    // The function returns the sum of the ten places, hence the division: after the third 2.0 it
    // returns 6.0, a mean of 0.6.
    for (int i = 1; i <= 10; ++i)
        EXPECT_DOUBLE_EQ(KVX_Sensor_ComputeLightMean(2.0) / 10, 0.2 * i) << i;
    // The new sample pushes out the oldest one: nine times 2.0 plus 0.5 is 18.5.
    EXPECT_DOUBLE_EQ(KVX_Sensor_ComputeLightMean(0.5), 18.5);
}

TEST(SensorLight, LightValueOfAVoltage)
{
    struct Case {
        double volts;
        int value;
    } cases[] = {{0.0, 0}, {-1.0, 0}, {0.5, 15}, {1.0, 30}, {0.01, 1}, {8.5, 255}, {9.0, 14}};
    // The values follow 30 per volt. 0.01 V gives 0.3 and still counts as 1, and 9.0 V gives 270,
    // which wraps at 256 to 14.
    for (const Case &c : cases)
        EXPECT_EQ(KVX_Sensor_GetLightLux(c.volts), c.value) << c.volts;
}

TEST_F(SensorLoopTest, NightTestFromTheTwoAlarms)
{
    // An alarm 2 that is on makes no night by itself: with alarm 1 off, or not repeating today,
    // 23:30 counts as day. With only a wake-up at 7:00 the night starts 16 hours later, at 23:00,
    // so 22:30 is still day.
    const std::vector<NightCase> cases = {
        {"no alarm: 23:00:01", alarm_with(0, 0, 0, 0, 0, 0), alarm_with(0, 0, 0, 0, 0, 0), 23, 0, 1,
         1},
        {"no alarm: 06:59:59", alarm_with(0, 0, 0, 0, 0, 0), alarm_with(0, 0, 0, 0, 0, 0), 6, 59,
         59, 1},
        {"no alarm: noon", alarm_with(0, 0, 0, 0, 0, 0), alarm_with(0, 0, 0, 0, 0, 0), 12, 0, 0, 0},
        {"only alarm 2 on: never", alarm_with(0, 0, 0, 0, 0, 0), alarm_with(1, 7, 0, 1, 22, 0), 23,
         30, 0, 0},
        {"not today", alarm_with(1, 7, 0, 1, 22, 0, 0x80), alarm_with(1, 7, 0, 1, 22, 0), 23, 30, 0,
         0},
        {"across midnight: late", alarm_with(1, 7, 0, 1, 22, 0), alarm_with(1, 7, 0, 1, 22, 0), 23,
         30, 0, 1},
        {"across midnight: early", alarm_with(1, 7, 0, 1, 22, 0), alarm_with(1, 7, 0, 1, 22, 0), 6,
         30, 0, 1},
        {"across midnight: noon", alarm_with(1, 7, 0, 1, 22, 0), alarm_with(1, 7, 0, 1, 22, 0), 12,
         0, 0, 0},
        {"same day window: inside", alarm_with(1, 5, 0, 1, 1, 0), alarm_with(1, 5, 0, 1, 1, 0), 3,
         0, 0, 1},
        {"same day window: afternoon", alarm_with(1, 5, 0, 1, 1, 0), alarm_with(1, 5, 0, 1, 1, 0),
         15, 0, 0, 0},
        {"wake-up only: 16 hours after it", alarm_with(1, 7, 0, 0, 0, 0),
         alarm_with(1, 7, 0, 0, 0, 0), 23, 30, 0, 1},
        {"wake-up only: evening", alarm_with(1, 7, 0, 0, 0, 0), alarm_with(1, 7, 0, 0, 0, 0), 22,
         30, 0, 0},
    };
    expect_nights(clock, cases, KVX_Sensor_IsSleepTime);
}

// The lamp on by day, nobody there: off at the step after the limit.
TEST_F(SensorLoopTest, SwitchOffAfterTheLimitWithoutPresence)
{
    struct Case {
        const char *name;
        int speed;
        time_t at;
        int off_at_step;
    } cases[] = {
        {"speed 2 by day", 2, monday(12, 0), 62},
        {"speed 1 by day", 1, monday(12, 0), 17},
        {"at night", 2, monday(23, 30), 17},
    };
    KVX_Clock_AutoLampEnable_Set(1, KVC_SRC_CMD);
    // The 1.0 used below is a light value of 30, between these limits of 20 and 60, so light alone
    // switches nothing and only the missing presence can.
    KVX_Clock_LampOnLuxSet(20, KVC_SRC_CMD);
    KVX_Clock_LampOffLuxSet(60, KVC_SRC_CMD);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.set_wall(c.at);
        KVX_Clock_LampOffSpeed_Set(c.speed, KVC_SRC_CMD);
        KVX_Clock_LampOn_Set(1, KVC_SRC_AUTOCTRL);
        KVX_Clock_Tmp_ClockLampOn_Set(-1);
        // Without this step the count left by the previous case would carry over and the lamp
        // would go off too early.
        KVX_Sensor_LampAutoControl(1.0, 1); // somebody there: counter 0
        int step = 1;
        for (; step < c.off_at_step; ++step) {
            KVX_Sensor_LampAutoControl(1.0, 0);
            ASSERT_EQ(KVX_Clock_LampOn_Get(), 1) << step;
        }
        KVX_Sensor_LampAutoControl(1.0, 0);
        EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
        EXPECT_EQ(g_nobody_state.load(), 1);
        // Switching off automatically must not leave the mark of a switch by hand, which would
        // keep the lamp from coming on again.
        EXPECT_EQ(KVX_Clock_Tmp_ClockLampOn_Get(), -1);
    }
}

TEST_F(SensorLoopTest, DarkSwitchesOnAndSetsFixedLevels)
{
    KVX_Clock_AutoLampEnable_Set(1, KVC_SRC_CMD);
    KVX_Clock_LampOnLuxSet(20, KVC_SRC_CMD);
    KVX_Clock_LampOffLuxSet(60, KVC_SRC_CMD);
    KVX_Clock_LampOnNoBrightness_Set(0, KVC_SRC_SYS);
    KVX_Clock_Tmp_ClockLampOn_Set(-1);
    // Very dark by day: on at 40 with contrast 2.
    KVX_Sensor_LampAutoControl(0.05, 1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    EXPECT_EQ(zu_sim::lamp_pwm(), pwm_of(40));
    EXPECT_EQ(zu_sim::contrast(), 1); // level 2 of the normal table
    // Dusk by day (c = 15): on at full brightness, contrast 4.
    KVX_Sensor_LampAutoControl(0.5, 1);
    EXPECT_EQ(zu_sim::lamp_pwm(), pwm_of(100));
    EXPECT_EQ(zu_sim::contrast(), 3);
    // Too bright: off at once.
    KVX_Sensor_LampAutoControl(2.5, 1);
    // 2.5 is a light value of 75, above the off limit of 60, and it switches off even with
    // somebody there.
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    // A lamp switched by hand is never switched on.
    KVX_Clock_LampOn_Set(0, KVC_SRC_KEY);
    KVX_Sensor_LampAutoControl(0.05, 1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    // Without automatic switching nothing happens.
    KVX_Clock_Tmp_ClockLampOn_Set(-1);
    // The mark of the switch by hand was cleared just before, so only this setting can keep the
    // lamp off.
    KVX_Clock_AutoLampEnable_Set(0, KVC_SRC_CMD);
    KVX_Sensor_LampAutoControl(0.05, 1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
}

TEST_F(SensorLoopTest, TheStepperRisesHoldsAndNeverGoesBelowZero)
{
    KVX_Clock_LampOn_Set(1, KVC_SRC_AUTOCTRL);
    std::vector<unsigned> applied;
    for (int i = 0; i < 5; ++i) {
        KVX_Sensor_SleepLampControl(1);
        applied.push_back(zu_sim::lamp_pwm());
    }
    // A rising call applies the level first and then adds 10, so five calls apply 0 to 40 and
    // leave 50.
    EXPECT_EQ(applied,
              (std::vector<unsigned>{pwm_of(0), pwm_of(10), pwm_of(20), pwm_of(30), pwm_of(40)}));
    // Level 50 now: held for 15 calls, then down in steps of 10.
    for (int i = 0; i < 15; ++i)
        KVX_Sensor_SleepLampControl(0);
    EXPECT_EQ(zu_sim::lamp_pwm(), pwm_of(40)); // nothing new applied while held
    // The sixteenth call lowers 50 to 40, the level already applied, so only the lamp state can be
    // checked here.
    KVX_Sensor_SleepLampControl(0);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 1);
    KVX_Sensor_SleepLampControl(0);
    EXPECT_EQ(zu_sim::lamp_pwm(), pwm_of(30));
    KVX_Sensor_SleepLampControl(0); // 20: dark
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    // Further calls keep the level at 0: the next rise starts from 0 again.
    KVX_Sensor_SleepLampControl(0);
    KVX_Sensor_SleepLampControl(-1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    KVX_Clock_LampOn_Set(1, KVC_SRC_AUTOCTRL);
    KVX_Sensor_SleepLampControl(1);
    // A level left at 10 would give 644 here instead of 600. Below zero, pow with this broken
    // exponent has no real result.
    EXPECT_EQ(zu_sim::lamp_pwm(), pwm_of(0));
}

TEST_F(SensorLoopTest, TheLoopReadsPresenceOnceASecondAfterItsFirstSleep)
{
    g_chronelume_thread_run_flag = 1;
    pthread_t loop;
    const int before = clock.sleepers();
    ASSERT_EQ(pthread_create(
                  &loop, nullptr,
                  [](void *) -> void * {
                      KVX_Sensor_Listener();
                      return nullptr;
                  },
                  nullptr),
              0);
    // The loop must be asleep before virtual time moves, or the first advance could pass without
    // waking it.
    ASSERT_TRUE(testsupport::wait_until_real([&] { return clock.sleepers() > before; }));
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_GetStatus").size(), 0u);
    clock.advance(100);
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_GetStatus").size(), 1u);
    EXPECT_EQ(zu_sim::calls_named("ZU_ADC_ReadLightSensor").size(), 1u);
    clock.advance(2000);
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_GetStatus").size(), 3u);
    // Light is read every 100 ms and presence on every tenth pass: 2000 ms add 20 reads to the
    // first light read and 2 to the first presence read.
    EXPECT_EQ(zu_sim::calls_named("ZU_ADC_ReadLightSensor").size(), 21u);
    // The flag is cleared before the last advance, so the woken loop sees it and ends; otherwise
    // the join would wait forever.
    g_chronelume_thread_run_flag = 0;
    clock.advance(100);
    pthread_join(loop, nullptr);
    EXPECT_EQ(zu_sim::calls_named("ZU_PIR_Deinit").size(), 1u);
}

} // namespace
