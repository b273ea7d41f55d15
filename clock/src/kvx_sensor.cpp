/*
 * Samples the light sensor every 100 ms, keeps a running mean of ten samples, and on each tenth
 * turn decides from that mean and the presence state whether to switch or dim the lamp and the
 * screen. A lamp state set by hand blocks the light rules until a stretch without presence has run
 * out. The night check, taken from the two alarms, dims the lamp and fixes the length of that
 * stretch. A separate stepper fades the lamp by one level per call with its own level; both paths
 * switch the lamp as the automation source, so their switching does not count as a hand setting.
 */
#include "kvx_sensor.h"

#include <math.h>
#include <time.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_autoctrl.h"
#include "kvx_main.h"
#include "kvx_time.h"
#include "zu_bsp.h"

extern "C" {
std::atomic<uint8_t> g_nobody_state{0};
std::atomic<uint8_t> g_nobody_counter{0};
std::atomic<uint8_t> g_keep_state_counter{0};
}

namespace {

constexpr int kRing = 10;
constexpr int kTurnsPerStep = 10;
constexpr unsigned kTurnMs = 100;
// Indexed by tm_wday, where 0 is Sunday: Sunday is 0x80, Monday 0x02 and Saturday 0x40, so a
// repeat value of 254 covers all seven days.
constexpr uint8_t kTodayBit[7] = {0x80, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};

// The light ring is fed by the loop's thread and may be read by an outside
// caller's; one mutex keeps ring, sum and count together.
std::mutex g_light_mutex;
double g_ring[kRing]; // guarded by g_light_mutex
double g_sum = 0.0;   // guarded by g_light_mutex
uint32_t g_count = 0; // guarded by g_light_mutex
double g_mean = 0.0;  // guarded by g_light_mutex

// Lamp stepper, called from one outside thread at a time.
std::mutex g_stepper_mutex;
uint8_t g_level = 0;   // guarded by g_stepper_mutex
bool g_active = false; // guarded by g_stepper_mutex

double mean()
{
    std::lock_guard<std::mutex> lock(g_light_mutex);
    return g_mean;
}

// Today's local date at hour:minute:second (mktime rolls hours over).
time_t today_at(const struct tm &now, int hour, int minute, int second)
{
    struct tm t = now;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return mktime(&t);
}

// An hour of 24 or more rolls into the next day: a wake-up at 8 without a bedtime starts the
// window at hour 24, the coming midnight. The end takes the current second, so throughout the end
// minute it equals now.
bool in_alarm_window(const kvc_alarm &a, const struct tm &local, time_t now)
{
    // Without a bedtime the window starts 16 hours after the wake-up; without
    // a wake-up it ends 16 hours before the bedtime.
    const time_t start = a.sleep_on ? today_at(local, a.sleep_hour, a.sleep_min, 0)
                                    : today_at(local, a.wakeup_hour + 16, a.wakeup_min, 0);
    const time_t end = a.wakeup_on ? today_at(local, a.wakeup_hour, a.wakeup_min, local.tm_sec)
                                   : today_at(local, a.sleep_hour - 16, a.sleep_min, local.tm_sec);
    return kvx::in_night_window(start, end, now);
}

} // namespace

extern "C" {

void KVX_Sensor_Listener(void)
{
    ZU_PIR_Init();
    double volts = 0.0;
    int state = 0;
    for (unsigned turn = 0; g_chronelume_thread_run_flag; ++turn) {
        kvx_msleep(kTurnMs);
        double read = 0.0;
        // A failed read repeats the last good voltage (0.0 before the first), so the ring still
        // advances by one sample per turn.
        if (ZU_ADC_ReadLightSensor(&read) == 0)
            volts = read;
        KVX_Sensor_ComputeLightMean(volts);
        if (turn % kTurnsPerStep == 0) {
            ZU_PIR_GetStatus(&state);
            KVX_Sensor_LampAutoControl(mean(), state);
        }
    }
    ZU_PIR_Deinit();
}

double KVX_Sensor_ComputeLightMean(double volts)
{
    std::lock_guard<std::mutex> lock(g_light_mutex);
    double &slot = g_ring[g_count % kRing];
    // The sum changes by the difference between the new and the replaced sample. The ring starts
    // as zeros and the divisor is fixed, so a steady 2.0 V gives a mean of 0.2 after one sample
    // and 2.0 after ten.
    g_sum += volts - slot;
    slot = volts;
    ++g_count;
    g_mean = g_sum / kRing;
    return g_sum;
}

// Rounds volts times 30 up and keeps the low byte: 1.0 V gives 30, and 9.0 V gives 270, which
// wraps to 14.
int KVX_Sensor_GetLightLux(double volts)
{
    const double c = ceil(volts * 30.0);
    // Written as a negation so that NaN also ends as 0.
    if (!(c > 0.0))
        return 0;
    if (c >= 4294967296.0)
        return static_cast<int>(fmod(c, 256.0));
    return static_cast<int>(static_cast<uint32_t>(c) & 0xFF);
}

void KVX_Sensor_LampAutoControl(double mean_volts, int state)
{
    const int c = KVX_Sensor_GetLightLux(mean_volts);
    if (KVX_Clock_AutoLampEnable_Get() == 0)
        return;
    bool allowed = false;
    // -1 means that no hand setting is in force; any other value keeps the light rules off the
    // lamp and the contrast.
    if (KVX_Clock_Tmp_ClockLampOn_Get() == -1) {
        if (c > (KVX_Clock_LampOffLuxGet() & 0xFF)) {
            if (KVX_Clock_LampOn_Get() > 0)
                KVX_Clock_LampOn_Set(0, KVC_SRC_AUTOCTRL);
            return;
        }
        allowed = true;
    }
    const bool night = KVX_Sensor_IsSleepTime() != 0;
    bool dark = false;
    if (state == 1) {
        g_nobody_counter = 0;
        g_nobody_state = 0;
    }
    // Once the room has counted as empty, darkness alone does not light the lamp again: state 1
    // has to be seen first.
    if (state == 1 || !g_nobody_state) {
        dark = allowed && c < KVX_Clock_LampOnLuxGet();
        if (dark) {
            if (KVX_Clock_LampOn_Get() == 0)
                KVX_Clock_LampOn_Set(1, KVC_SRC_AUTOCTRL);
            if (night || c <= 2) {
                KVX_Driver_LampBrightnessSet(40);
                if (c > 9)
                    KVX_Driver_ScreenContrastSet(4);
                else if (c <= 2)
                    KVX_Driver_ScreenContrastSet(2);
            } else if (c > 9) {
                KVX_Driver_LampBrightnessSet(100);
                KVX_Driver_ScreenContrastSet(4);
            }
        } else if (allowed) {
            if (c > 9)
                KVX_Driver_ScreenContrastSet(4);
            else if (c <= 2)
                KVX_Driver_ScreenContrastSet(2);
        }
    }

    if (state != 0)
        return;
    if (dark && g_nobody_state == 1 && KVX_Clock_LampOn_Get() == 1)
        KVX_Clock_LampOn_Set(0, KVC_SRC_AUTOCTRL);
    const int speed = KVX_Clock_LampOffSpeed_Get();
    // With speed 3 the limit is 135: 136 passes raise the counter beyond it and the next one
    // switches the lamp off.
    int limit = night ? 15 : speed * speed * 15;
    if (KVX_Clock_LampOn_Get() == 0)
        limit = 0;
    if (g_nobody_counter <= limit) {
        ++g_nobody_counter;
        return;
    }
    g_nobody_counter = 0;
    g_nobody_state = 1;
    if (allowed && KVX_Clock_LampOn_Get() > 0)
        KVX_Clock_LampOn_Set(0, KVC_SRC_AUTOCTRL);
    // 255 is -1 as a signed byte: the hand setting is dropped and the light rules apply again.
    KVX_Clock_Tmp_ClockLampOn_Set(static_cast<int8_t>(255));
}

int KVX_Sensor_IsSleepTime(void)
{
    const time_t now = kvx::wall_seconds();
    struct tm local {};
    localtime_r(&now, &local);
    const kvc_alarm a1 = KVX_Clock_Alarm_Get(1);
    const kvc_alarm a2 = KVX_Clock_Alarm_Get(2);
    // Alarm 1 leads: with both its switches off, an active alarm 2 means no sleep time.
    if (!a1.wakeup_on && !a1.sleep_on) {
        if (a2.wakeup_on || a2.sleep_on)
            return 0;
        return (now > today_at(local, 23, 0, 0) || now < today_at(local, 7, 0, 0)) ? 1 : 0;
    }
    if (!(a1.repeat & kTodayBit[local.tm_wday]))
        return 0;
    return (in_alarm_window(a1, local, now) || in_alarm_window(a2, local, now)) ? 1 : 0;
}

// From a dark lamp at level 0, rising calls send 0, 10, 20, 30 (which also switches on), 40 and
// 50. Falling from 50, fifteen calls are held, then come 40, 30 and off.
void KVX_Sensor_SleepLampControl(int a)
{
    std::lock_guard<std::mutex> lock(g_stepper_mutex);
    if (a > 0) {
        KVX_Driver_LampBrightnessSet(g_level);
        g_active = true;
        // A dark lamp first rises through the low levels, then switches on.
        if (KVX_Clock_LampOn_Get() == 0) {
            if (g_level <= 20) {
                g_level += 10;
                return;
            }
            KVX_Clock_LampOn_Set(1, KVC_SRC_AUTOCTRL);
        }
        g_level = g_level > 40 ? 50 : g_level + 10;
        return;
    }
    if (!g_active)
        return;
    if (g_level >= 50 && g_keep_state_counter++ <= 14)
        return;
    g_keep_state_counter = 0;
    // Never below 0: a call after the lamp went dark keeps it there.
    g_level = g_level >= 10 ? g_level - 10 : 0;
    if (g_level > 20) {
        KVX_Driver_LampBrightnessSet(g_level);
    } else {
        KVX_Clock_LampOn_Set(0, KVC_SRC_AUTOCTRL);
        g_level = 0;
    }
}

} // extern "C"
