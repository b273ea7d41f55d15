/*
 * Runs a sensor loop that samples room light and two presence sensors about once a second and
 * steers the lamp, its brightness and the screen contrast. Each pass packs light, presence and
 * lamp state into one word, which goes first through AutoCtlPIR for the lamp decision, then
 * through AutoCtlLight for the two levels. Both work on s_auto_ctl_proc, which holds a copy of the
 * settings plus the "active" flags. The KVX_AutoCtrl* calls report manual changes: they count as
 * presence and may clear active flags, which AutoCtlPIR sets again once nobody is there.
 */
#include "kvx_autoctrl.h"

#include <stdio.h>

#include "chronelume.h"
#include "kvx_chronelume_control.h"
#include "kvx_main.h"
#include "zu_bsp.h"

// The exported record keeps the board's layout (46 bytes, natural alignment).
static_assert(sizeof(std::atomic<uint16_t>) == 2 && alignof(std::atomic<uint16_t>) == 2, "");
static_assert(sizeof(std::atomic<uint8_t>) == 1, "");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(kvx_auto_ctl_proc_t, lamp_off_speed) == 30, "");
static_assert(offsetof(kvx_auto_ctl_proc_t, people) == 32, "");
static_assert(offsetof(kvx_auto_ctl_proc_t, manual_up) == 36, "");
static_assert(offsetof(kvx_auto_ctl_proc_t, manual_brightness) == 38, "");
static_assert(offsetof(kvx_auto_ctl_proc_t, auto_lamp_brightness_enable) == 40, "");
static_assert(offsetof(kvx_auto_ctl_proc_t, lamp_switch_active) == 45, "");
#pragma GCC diagnostic pop
static_assert(sizeof(kvx_auto_ctl_proc_t) == 46, "");

extern "C" {
kvx_auto_ctl_proc_t s_auto_ctl_proc;
// Second source of the night flag beside g_night; AutoCtlNightWindow overwrites it only when the
// computed night state flips.
std::atomic<uint8_t> force_sleep{0};
}

namespace kvx {

namespace {

// A pass runs on one turn in ten; the short turns let the loop notice a cleared run flag within
// about 100 ms instead of a full second.
constexpr int kTurnsPerPass = 10;
constexpr unsigned kTurnMs = 100;
// Switch-off delays (seconds) by lamp_off_speed 1..4; inside the night window 15.
constexpr uint32_t kOffDelay[4] = {15, 30, 90, 180};
constexpr uint32_t kNightOffDelay = 15;
constexpr uint32_t kLastOldCode = 0xA0191387;
constexpr int kDefaultBedtime = 82800; // 23:00
constexpr int kDefaultWakeup = 25200;  // 07:00
// Indexed by the weekday number and tested against an alarm's repeat mask. Day 0 sits in the top
// bit, days 1 to 6 in bits 1 to 6; bit 0 is not used.
constexpr uint8_t kTodayBit[7] = {0x80, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// Sensor thread only: the two sensors, the light samples, the pass counter.
PirSensor g_pir[2];
// Health values last handed to the settings, kept so that write_health calls a setter only on a
// change and not on each pass.
int g_broken_written[2];
int g_stable_written[2];
int g_votes[2][2]; // [pass - 1, pass - 2][sensor]
bool g_strong = false;
uint16_t g_light_samples[3];
int g_light_count = 0;
uint16_t g_light = 0; // L
uint32_t g_tick = 0;

// Shared with the other modules' calls.
std::atomic<uint8_t> g_presence{0};
std::atomic<uint32_t> g_absence{0}; // passes without presence
// Written by AutoCtlPIR so that a manual lamp change can be judged against the light of the latest
// pass.
std::atomic<uint32_t> g_last_word{0};
std::atomic<uint16_t> g_last_lamp{KVX_AUTO_NO_CHANGE};
std::atomic<uint16_t> g_last_screen{KVX_AUTO_NO_CHANGE};
std::atomic<uint8_t> g_night{0};

// Scales 0..3 V to 0..100 and cuts off the fraction: 1.5 V gives 50, 3 V or more gives 100.
uint16_t light_sample(double volts)
{
    double level = volts * 100.0 / 3.0;
    // The negated test also sends NaN to 0, which a plain "level <= 0.0" would let through to the
    // cast.
    if (!(level > 0.0))
        return 0;
    return level >= 100.0 ? 100 : static_cast<uint16_t>(level);
}

// Light is in the low 16 bits, presence in the next 8, the lamp state in the top 8: 0x01010028
// reads as light 40, presence 1, lamp 1.
uint16_t word_light(uint32_t word)
{
    return static_cast<uint16_t>(word & 0xFFFF);
}
uint8_t word_presence(uint32_t word)
{
    return static_cast<uint8_t>((word >> 16) & 0xFF);
}
uint8_t word_lamp(uint32_t word)
{
    return static_cast<uint8_t>(word >> 24);
}

// 1 lets the automation act on all three outputs, 0 suspends it; the enable settings are separate
// and stay as they are.
void set_active_flags(uint8_t value)
{
    s_auto_ctl_proc.lamp_brightness_active = value;
    s_auto_ctl_proc.screen_contrast_active = value;
    s_auto_ctl_proc.lamp_switch_active = value;
}

int seconds_of(int hour, int minute)
{
    return hour * 3600 + minute * 60;
}

void write_health(int index, int broken, int stable)
{
    if (broken != g_broken_written[index]) {
        if (index == 0)
            KVX_Clock_Pir1BrokenSet(broken, KVC_SRC_AUTOCTRL);
        else
            KVX_Clock_Pir2BrokenSet(broken, KVC_SRC_AUTOCTRL);
        g_broken_written[index] = broken;
    }
    if (stable != g_stable_written[index]) {
        if (index == 0)
            KVX_Clock_Pir1StabililtySet(stable, KVC_SRC_AUTOCTRL);
        else
            KVX_Clock_Pir2StabililtySet(stable, KVC_SRC_AUTOCTRL);
        g_stable_written[index] = stable;
    }
}

// Brings the loop's own state to a known start. The reload has to come before the active flags are
// set, since they are copied from the enable fields it fills.
void start_loop()
{
    g_broken_written[0] = KVX_Clock_Pir1BrokenGet() != 0;
    g_broken_written[1] = KVX_Clock_Pir2BrokenGet() != 0;
    g_stable_written[0] = KVX_Clock_Pir1StabililtyGet() != 0;
    g_stable_written[1] = KVX_Clock_Pir2StabililtyGet() != 0;
    for (int i = 0; i < 2; ++i)
        g_pir[i].start(g_broken_written[i], g_stable_written[i]);
    for (auto &pass : g_votes)
        pass[0] = pass[1] = 0;
    g_strong = false;
    g_light_count = 0;
    g_light = 0;
    g_tick = 0;
    KVX_Autoctrl_Reload();
    s_auto_ctl_proc.lamp_brightness_active = s_auto_ctl_proc.auto_lamp_brightness_enable.load();
    s_auto_ctl_proc.screen_contrast_active = s_auto_ctl_proc.auto_screen_contrast_enable.load();
    s_auto_ctl_proc.lamp_switch_active = s_auto_ctl_proc.auto_lamp_enable.load();
}

void run_pass()
{
    double volts = 0.0;
    ZU_ADC_ReadLightSensor(&volts);
    const uint16_t sample = light_sample(volts);
    int states[2] = {0, 0};
    ZU_PIR_GetStatusByIndex(0, &states[0]);
    ZU_PIR_GetStatusByIndex(1, &states[1]);
    // Health goes first because vote() reads the broken and stable flags that it updates.
    KVX_Autoctrl_PirHealth(states[0], states[1], 0);
    KVX_Autoctrl_PirHealth(states[0], states[1], 1);

    // Read before the reload below replaces lamp_on, so the votes see the lamp state stored
    // earlier, normally at the end of the previous pass.
    const bool lamp_was_on = s_auto_ctl_proc.lamp_on != 0;
    int votes[2];
    for (int i = 0; i < 2; ++i)
        votes[i] = g_pir[i].vote(states[i], g_tick, lamp_was_on, g_strong);

    // The night flag used here was computed in an earlier pass; this pass refreshes it only later,
    // inside AutoCtlPIR.
    const int threshold =
        autoctrl_presence_threshold(KVX_GetSleepTimeFlag() != 0, KVX_Clock_DeviceCode_Get());
    uint8_t presence = 0;
    // A strong sign from either sensor means presence at once, without the vote sum, and is used
    // up here so that it counts for one pass.
    if (g_strong) {
        g_strong = false;
        presence = 1;
    } else {
        // Adds both sensors over three passes, so 0 to 6. One sensor voting in two of them gives
        // 2, enough for a threshold of 2 but not of 3. With threshold 1, a single vote holds
        // presence for three passes.
        int sum =
            votes[0] + votes[1] + g_votes[0][0] + g_votes[0][1] + g_votes[1][0] + g_votes[1][1];
        presence = sum >= threshold ? 1 : 0;
    }
    // The older row must be filled before the newer one is overwritten.
    g_votes[1][0] = g_votes[0][0];
    g_votes[1][1] = g_votes[0][1];
    g_votes[0][0] = votes[0];
    g_votes[0][1] = votes[1];

    const int lamp = KVX_Clock_LampOn_Get();
    KVX_Autoctrl_Reload();

    g_light_samples[g_light_count++] = sample;
    // The light value is the mean of three samples and changes on each third pass; it stays 0
    // until the first three are in.
    if (g_light_count == 3) {
        g_light = static_cast<uint16_t>(
            (g_light_samples[0] + g_light_samples[1] + g_light_samples[2]) / 3);
        g_light_count = 0;
    }

    // AutoCtlPIR must run before AutoCtlLight: it refreshes the night flag and may set the active
    // flags that AutoCtlLight reads.
    const uint32_t word = KVX_AUTO_WORD(g_light, presence, static_cast<uint32_t>(lamp));
    const int decision = AutoCtlPIR(word);
    const kvx_auto_light_t values = AutoCtlLight({KVX_AUTO_NO_CHANGE, KVX_AUTO_NO_CHANGE}, word);
    g_last_screen = values.screen;
    g_last_lamp = values.lamp;

    if (values.lamp != KVX_AUTO_NO_CHANGE && (lamp == 1 || decision == 1) &&
        values.lamp != KVX_Clock_LampBrightness_Get() && s_auto_ctl_proc.lamp_brightness_active)
        KVX_Control_LampBrightnessSet(values.lamp, KVC_SRC_AUTOCTRL);
    // A decision of 2 means leave the lamp alone.
    if (decision != 2 && decision != KVX_Clock_LampOn_Get() && s_auto_ctl_proc.lamp_switch_active)
        KVX_Control_SetLamp(decision, KVC_SRC_AUTOCTRL);
    if (values.screen != KVX_AUTO_NO_CHANGE && values.screen != KVX_Clock_ScreenContrast_Get() &&
        s_auto_ctl_proc.screen_contrast_active)
        KVX_Control_SetScreenContrast(values.screen, KVC_SRC_AUTOCTRL);
    // Read again because the calls above may have switched the lamp; the next pass takes this as
    // its earlier lamp state.
    s_auto_ctl_proc.lamp_on = static_cast<uint8_t>(KVX_Clock_LampOn_Get());
    ++g_tick;
}

} // namespace

// All windows start as marked, so a sensor has to show enough empty windows before it can count as
// stable. The two flags passed in hold only until the first health() call works them out anew.
void PirSensor::start(bool broken, bool stable)
{
    *this = PirSensor();
    broken_ = broken;
    stable_ = stable;
    for (uint32_t &mark : marks_)
        mark = 1;
    marks_sum_ = kWindows;
}

// Takes one sample per call and updates both flags. The ring and window lengths count calls, so
// they match real time only at the loop's pace of one call per pass.
void PirSensor::health(int state)
{
    const uint8_t seen = state != 0 ? 1 : 0;
    // Running counts: the sample overwritten leaves the hour, the one written
    // kRecent samples ago leaves the last ten minutes (both modulo the ring).
    hour_count_ += seen - history_[pos_];
    // Adding kHistory before the subtraction keeps the index from going negative. Both counts must
    // read the ring before the new sample is stored at pos_.
    recent_count_ += seen - history_[(pos_ + kHistory - kRecent) % kHistory];
    history_[pos_] = seen;
    // Broken means presence in a tenth of the hour's samples or in every one of the recent ones,
    // more than is believed of a real person.
    broken_ = hour_count_ >= kHistory / 10 || recent_count_ >= kRecent;
    pos_ = (pos_ + 1) % kHistory;

    // The window is full, so the ring moves to the next one. The sum is taken before that window's
    // old mark is cleared, so the old mark still counts in this call.
    if (window_count_ >= kWindowCount) {
        window_count_ = 0;
        window_ = (window_ + 1) % kWindows;
        marks_sum_ = 0;
        for (uint32_t mark : marks_)
            marks_sum_ += static_cast<int>(mark);
        marks_[window_] = 0;
    } else {
        ++window_count_;
        if (seen)
            marks_[window_] = 1;
        marks_sum_ = 0;
        for (uint32_t mark : marks_)
            marks_sum_ += static_cast<int>(mark);
    }
    // Below 38.4 of 48 windows with presence.
    stable_ = marks_sum_ * 10 < kWindows * 8;
}

// Returns 1 if this sensor speaks for presence in this pass, and may set strong, which it never
// clears. A broken sensor has no say, and a stable one is believed on a single sample.
int PirSensor::vote(int state, uint32_t tick, bool lamp_on, bool &strong)
{
    if (broken_)
        return 0;
    if (stable_) {
        if (state == 0)
            return 0;
        if (lamp_on)
            strong = true;
        return 1;
    }
    // A sensor that is not stable must repeat itself. With the lamp off, positive samples at ticks
    // 5, 6 and 7 vote 0, 1, 1 and turn strong at tick 7; with the lamp on, strong comes at tick 6.
    int vote = 0;
    if (state > 0) {
        if (!latch_) {
            latch_ = true;
            run_start_ = tick;
        } else if (run_start_ != tick) {
            vote = 1;
        }
        ++consecutive_;
        if (consecutive_ > 2 || (consecutive_ == 2 && lamp_on))
            strong = true;
        if (pending_)
            vote = 1;
        return vote;
    }
    // A run that ended at tick t leaves pending set through t+1, so a new run starting at t+1 or
    // t+2 votes with its first sample. A second further empty sample, at t+2, drops it.
    if (latch_) {
        pending_ = true;
        run_end_ = tick;
    } else if (tick - run_end_ > 1) {
        pending_ = false;
    }
    latch_ = false;
    consecutive_ = 0;
    run_start_ = tick;
    return 0;
}

// Votes needed for presence: 1 by day, more at night. The device code is read as hex; a null or
// unreadable one becomes 0 and so falls in the older range that needs 3.
int autoctrl_presence_threshold(bool night, const char *device_code)
{
    if (!night)
        return 1;
    unsigned int code = 0;
    if (!device_code || sscanf(device_code, "%x", &code) != 1)
        code = 0;
    return code <= kLastOldCode ? 3 : 2;
}

} // namespace kvx

using kvx::g_absence;
using kvx::g_presence;

extern "C" {

// Blocks until g_chronelume_thread_run_flag is cleared, then releases the sensors. The first pass
// runs at once, on turn 0.
void KVX_Autoctrl_Listener(void)
{
    ZU_PIR_Init();
    kvx::start_loop();
    for (unsigned turn = 0; g_chronelume_thread_run_flag; ++turn) {
        if (turn % kvx::kTurnsPerPass == 0)
            kvx::run_pass();
        kvx_msleep(kvx::kTurnMs);
    }
    ZU_PIR_Deinit();
}

// Copies the settings into the shared record. The active flags, people and the manual_ fields are
// left alone, so a manual override outlives the reload done in each pass.
void KVX_Autoctrl_Reload(void)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    p.lamp_brightness_day = static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessDayGet());
    p.lamp_brightness_night = static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessNightGet());
    p.screen_brightness_day = static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessDayGet());
    p.screen_brightness_night = static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessNightGet());
    p.lamp_brightness_day_enable =
        static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessDayEnableGet());
    p.lamp_brightness_night_enable =
        static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessNightEnableGet());
    p.screen_brightness_day_enable =
        static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessDayEnableGet());
    p.screen_brightness_night_enable =
        static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessNightEnableGet());
    p.lamp_off_speed = static_cast<uint16_t>(KVX_Clock_LampOffSpeed_Get());
    p.lamp_on_loaded = static_cast<uint8_t>(KVX_Clock_LampOn_Get());
    p.lamp_on = static_cast<uint8_t>(KVX_Clock_LampOn_Get());
    p.auto_lamp_brightness_enable = static_cast<uint8_t>(KVX_Clock_AutoLampBrightnessEnable_Get());
    p.auto_screen_contrast_enable = static_cast<uint8_t>(KVX_Clock_AutoScreenContrastEnable_Get());
    p.auto_lamp_enable = static_cast<uint8_t>(KVX_Clock_AutoLampEnable_Get());
    p.lamp_on_lux = static_cast<uint16_t>(KVX_Clock_LampOnLuxGet());
    p.lamp_off_lux = static_cast<uint16_t>(KVX_Clock_LampOffLuxGet());
    p.lamp_auto_brightness_dark_threshold =
        static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessDarkThresholdGet());
    p.lamp_auto_brightness_low_threshold =
        static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessLowThresholdGet());
    p.lamp_auto_brightness_high_threshold =
        static_cast<uint16_t>(KVX_Clock_LampAutoBrightnessHighThresholdGet());
    p.screen_auto_brightness_low_threshold =
        static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessLowThresholdGet());
    p.screen_auto_brightness_high_threshold =
        static_cast<uint16_t>(KVX_Clock_ScreenAutoBrightnessHighThresholdGet());
}

int KVX_GetSleepTimeFlag(void)
{
    return (kvx::g_night || force_sleep) ? 1 : 0;
}

// Treats a user action as a person in the room and restarts the absence count, so the switch-off
// delay begins anew.
int KVX_AutoCtrlSetPepole(void)
{
    g_presence = 1;
    g_absence = 0;
    s_auto_ctl_proc.people = 1;
    return 1;
}

// Keeps the lamp automation running if the manual switch suits the light, and suspends it if not.
// Switching off below the low threshold or on above the high one clears the flag; in between, both
// limits included, either choice leaves it set.
int KVX_AutoCtrlLampAutoEnableTempCheck(int on)
{
    KVX_AutoCtrlSetPepole();
    const uint16_t light = kvx::word_light(kvx::g_last_word);
    if (light < s_auto_ctl_proc.lamp_auto_brightness_low_threshold)
        s_auto_ctl_proc.lamp_switch_active = on == 1 ? 1 : 0;
    else if (light <= s_auto_ctl_proc.lamp_auto_brightness_high_threshold)
        s_auto_ctl_proc.lamp_switch_active = 1;
    else
        s_auto_ctl_proc.lamp_switch_active = on == 0 ? 1 : 0;
    return 0;
}

// Suspends automatic brightness and notes whether the user went above or below the last automatic
// value. AutoCtlLight takes 2 off the countdown per pass, so 30 lasts 15 passes before it weighs a
// return to automatic.
int KVX_AutoCtrlLampBrightnessSet(int brightness)
{
    s_auto_ctl_proc.lamp_brightness_active = 0;
    KVX_AutoCtrlLampAutoEnableTempCheck(1);
    s_auto_ctl_proc.manual_brightness = static_cast<uint16_t>(brightness);
    const int last = kvx::g_last_lamp;
    if (brightness != last) {
        s_auto_ctl_proc.manual_countdown = 30;
        s_auto_ctl_proc.manual_up = brightness > last ? 1 : 0;
    }
    return 0;
}

// A manual contrast counts only as a sign of presence; screen_contrast_active stays as it is.
int KVX_AutoCtrlScreenBrightnessSet(int contrast)
{
    (void)contrast;
    return KVX_AutoCtrlSetPepole();
}

// Suspends all three automations while someone is present; AutoCtlPIR sets the flags again when
// the absence delay has run out.
int KVX_AutoCtrlDisableTempSet(void)
{
    kvx::set_active_flags(0);
    return KVX_AutoCtrlSetPepole();
}

// Returns 1 for lamp on, 0 for off, 2 for no change. It counts one absence step per call, so an
// extra call shortens the switch-off delay.
int AutoCtlPIR(uint32_t word)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    kvx::g_last_word = word;
    if (kvx::word_presence(word)) {
        g_presence = 1;
        g_absence = 0;
    } else {
        ++g_absence;
    }
    // A speed outside 1..4 has no delay of its own: the nearest one.
    int speed = p.lamp_off_speed;
    speed = speed < 1 ? 1 : speed > 4 ? 4 : speed;
    uint32_t delay = kvx::kOffDelay[speed - 1];
    // This call also refreshes g_night, which AutoCtlLight and the next pass's vote threshold rely
    // on.
    if (AutoCtlNightWindow())
        delay = kvx::kNightOffDelay;

    int decision;
    // Presence is held until the delay is used up: at speed 2 the lamp decision survives 29 empty
    // passes and becomes off on the 30th. The overrides end here too, so the next arrival meets
    // the automation.
    if (g_absence >= delay) {
        g_presence = 0;
        p.people = 0;
        decision = 0;
        kvx::set_active_flags(1);
    } else {
        p.people = g_presence.load();
        // Reached when no presence has been recorded yet but the delay has not run out, as just
        // after the start.
        if (p.people != 1) {
            decision = 0;
            kvx::set_active_flags(1);
        } else if (!p.lamp_switch_active) {
            decision = 2;
        } else {
            const uint16_t light = kvx::word_light(word);
            // The gap between the two limits keeps the lamp from flickering. With 20 and 40, light
            // 20 gives on, 30 no change, 41 off.
            decision = light <= p.lamp_on_lux ? 1 : light > p.lamp_off_lux ? 0 : 2;
        }
    }
    // Checked last so that presence, absence and the flags stay up to date even while the
    // automatic lamp is disabled.
    return p.auto_lamp_enable ? decision : 2;
}

// Picks lamp brightness and screen contrast, with KVX_AUTO_NO_CHANGE where nothing should be set.
// Both incoming values of pair are replaced.
kvx_auto_light_t AutoCtlLight(kvx_auto_light_t pair, uint32_t word)
{
    kvx_auto_ctl_proc_t &p = s_auto_ctl_proc;
    const bool night = KVX_GetSleepTimeFlag() != 0;
    const uint16_t light = kvx::word_light(word);

    if (p.manual_countdown) {
        // The field is unsigned, so a remaining 1 goes to 0 instead of wrapping round.
        p.manual_countdown = p.manual_countdown >= 2 ? p.manual_countdown - 2 : 0;
        if (p.manual_countdown == 0) {
            const uint16_t manual = p.manual_brightness;
            // Automatic brightness returns only if the user's change went towards the light value.
            // With manual 80 and light 30, a lowered lamp returns to automatic and a raised one
            // stays manual; equal values change nothing.
            if (manual > light)
                p.lamp_brightness_active = p.manual_up == 0 ? 1 : 0;
            else if (manual < light)
                p.lamp_brightness_active = p.manual_up == 1 ? 1 : 0;
        }
    }

    pair.lamp = KVX_AUTO_NO_CHANGE;
    // A lamp that is off gets no brightness, and its manual override ends, so the automation
    // applies when it is next on.
    if (!kvx::word_lamp(word)) {
        p.lamp_brightness_active = 1;
    } else if (p.auto_lamp_brightness_enable == 1 && p.lamp_brightness_active == 1) {
        if (night) {
            pair.lamp = p.lamp_brightness_night_enable ? p.lamp_brightness_night.load() : 50;
        } else if (p.lamp_brightness_day_enable) {
            // A fixed day level takes precedence over the light thresholds tested below.
            pair.lamp = p.lamp_brightness_day;
        } else if (light <= p.lamp_auto_brightness_dark_threshold) {
            pair.lamp = 50;
        } else if (light < p.lamp_auto_brightness_low_threshold) {
            if (p.lamp_on == 0)
                pair.lamp = 100;
        } else if (light > p.lamp_auto_brightness_low_threshold &&
                   light < p.lamp_auto_brightness_high_threshold) {
            pair.lamp = 100;
        }
    }

    pair.screen = KVX_AUTO_NO_CHANGE;
    if (p.auto_screen_contrast_enable) {
        if (p.screen_contrast_active == 1) {
            // Between the two limits the contrast stays as it is, which avoids jumping back and
            // forth between 2 and 4.
            if (light >= p.screen_auto_brightness_high_threshold)
                pair.screen = 4;
            else if (light < p.screen_auto_brightness_low_threshold)
                pair.screen = 2;
        }
    } else {
        // With automatic contrast off, the configured night or day level applies whatever the
        // light.
        pair.screen = night ? p.screen_brightness_night : p.screen_brightness_day;
    }
    return pair;
}

// Works out from the clock and both alarms whether it is night, returns 1 or 0, and stores the
// result in g_night.
int AutoCtlNightWindow(void)
{
    ZU_Priv_Time_t t{};
    ZU_GetSysTime(&t);
    const int now = kvx::seconds_of(t.hour, t.minute) + t.second;
    const kvc_alarm a[2] = {KVX_Clock_Alarm1_Get(), KVX_Clock_Alarm2_Get()};

    int result;
    // Here each alarm has both its times on or both off, so each can be judged as a complete
    // window of its own.
    if (a[0].wakeup_on == a[0].sleep_on && a[1].wakeup_on == a[1].sleep_on) {
        // A weekday outside 0..6 gives an empty mask, which matches no alarm and leads to the
        // default window.
        const uint8_t today = (t.weekday >= 0 && t.weekday < 7) ? kvx::kTodayBit[t.weekday] : 0;
        result = 0;
        int counted = 0;
        for (const kvc_alarm &alarm : a) {
            if (!alarm.wakeup_on || !(alarm.repeat & today))
                continue;
            ++counted;
            if (kvx::in_night_window(kvx::seconds_of(alarm.sleep_hour, alarm.sleep_min),
                                     kvx::seconds_of(alarm.wakeup_hour, alarm.wakeup_min), now))
                result = 1;
        }
        // No alarm applies today, so the default night holds, with 23:00:00 and 07:00:00 both
        // still counted as night.
        if (counted == 0)
            result = (now >= 25201 && now <= 82799) ? 0 : 1;
    } else {
        // At least one alarm has only one time on, so the gaps are filled. With just a bedtime of
        // 22:00 in one and just a wake-up of 06:30 in the other, both windows become 22:00 to
        // 06:30. The repeat days play no part here.
        int bedtime[2], wakeup[2];
        for (int i = 0; i < 2; ++i) {
            // Without its own time an alarm takes the other's, or the default.
            const kvc_alarm &own = a[i];
            const kvc_alarm &other = a[1 - i];
            if (own.sleep_on)
                bedtime[i] = kvx::seconds_of(own.sleep_hour, own.sleep_min);
            else if (other.sleep_on)
                bedtime[i] = kvx::seconds_of(other.sleep_hour, other.sleep_min);
            else
                bedtime[i] = kvx::kDefaultBedtime;
            if (own.wakeup_on)
                wakeup[i] = kvx::seconds_of(own.wakeup_hour, own.wakeup_min);
            else if (other.wakeup_on)
                wakeup[i] = kvx::seconds_of(other.wakeup_hour, other.wakeup_min);
            else
                wakeup[i] = kvx::kDefaultWakeup;
        }
        result = (kvx::in_night_window(bedtime[0], wakeup[0], now) ||
                  kvx::in_night_window(bedtime[1], wakeup[1], now))
                     ? 1
                     : 0;
    }
    // Copying only on a flip lets a force_sleep stored elsewhere last until the next change. With
    // the default window, a 1 stored at 15:00 stays through the flip at 23:00 and is cleared after
    // 07:00.
    if (result != kvx::g_night.exchange(static_cast<uint8_t>(result)))
        force_sleep = static_cast<uint8_t>(result);
    return result;
}

// Feeds one sample to the sensor chosen by index and saves changed health flags; any other index
// returns -1. Each call advances that sensor's history, and g_pir has no lock, so call it on the
// sensor thread, once per sensor and pass.
int KVX_Autoctrl_PirHealth(int state0, int state1, int index)
{
    if (index != 0 && index != 1)
        return -1;
    kvx::PirSensor &pir = kvx::g_pir[index];
    pir.health(index == 0 ? state0 : state1);
    kvx::write_health(index, pir.broken(), pir.stable());
    return 0;
}

} // extern "C"
