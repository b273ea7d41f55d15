// Light and presence automation: about once a second the sensor thread reads
// the light sensor and the two presence sensors, keeps each sensor's health,
// decides whether somebody is present, and switches the lamp, its brightness
// and the screen contrast (origin 3). It also keeps the night flag and the
// calls through which a change made by hand pauses parts of the automation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

// The automation record (exported; outside code reads it by this layout).
// Fields are shared between the sensor thread and other modules' calls, hence
// atomic; each has the size and alignment of the plain field.
typedef struct {
    std::atomic<uint16_t> lamp_on_lux;
    std::atomic<uint16_t> lamp_off_lux;
    std::atomic<uint16_t> lamp_auto_brightness_dark_threshold;
    std::atomic<uint16_t> lamp_auto_brightness_low_threshold;
    std::atomic<uint16_t> lamp_auto_brightness_high_threshold;
    std::atomic<uint16_t> screen_auto_brightness_low_threshold;
    std::atomic<uint16_t> screen_auto_brightness_high_threshold;
    std::atomic<uint16_t> lamp_brightness_day;
    std::atomic<uint16_t> lamp_brightness_night;
    std::atomic<uint16_t> screen_brightness_day;
    std::atomic<uint16_t> screen_brightness_night;
    std::atomic<uint16_t> lamp_brightness_day_enable;
    std::atomic<uint16_t> lamp_brightness_night_enable;
    std::atomic<uint16_t> screen_brightness_day_enable;
    std::atomic<uint16_t> screen_brightness_night_enable;
    std::atomic<uint16_t> lamp_off_speed;
    std::atomic<uint8_t> people;
    std::atomic<uint8_t> lamp_on_loaded;
    std::atomic<uint8_t> lamp_on;
    std::atomic<uint8_t> manual_countdown;
    std::atomic<uint8_t> manual_up;
    std::atomic<uint16_t> manual_brightness;
    std::atomic<uint8_t> auto_lamp_brightness_enable;
    std::atomic<uint8_t> auto_screen_contrast_enable;
    std::atomic<uint8_t> auto_lamp_enable;
    std::atomic<uint8_t> lamp_brightness_active;
    std::atomic<uint8_t> screen_contrast_active;
    std::atomic<uint8_t> lamp_switch_active;
} kvx_auto_ctl_proc_t;

// Screen and lamp values of one pass; 0xFFFF = no change.
typedef struct {
    uint16_t screen;
    uint16_t lamp;
} kvx_auto_light_t;

#define KVX_AUTO_NO_CHANGE 0xFFFF

// Decision word: bits 0-15 light level, 16-23 presence, 24-31 lamp state.
inline uint32_t KVX_AUTO_WORD(uint32_t light, uint32_t presence, uint32_t lamp)
{
    return (light & 0xFFFF) | ((presence & 0xFF) << 16) | ((lamp & 0xFF) << 24);
}

extern "C" {

extern kvx_auto_ctl_proc_t s_auto_ctl_proc;
// The night-window result whenever it changes; also set by the forced sleep
// aid of the control interface.
extern std::atomic<uint8_t> force_sleep;

void KVX_Autoctrl_Listener(void);
void KVX_Autoctrl_Reload(void);
int KVX_GetSleepTimeFlag(void);
int KVX_AutoCtrlSetPepole(void);
int KVX_AutoCtrlLampAutoEnableTempCheck(int on);
int KVX_AutoCtrlLampBrightnessSet(int brightness);
int KVX_AutoCtrlScreenBrightnessSet(int contrast);
int KVX_AutoCtrlDisableTempSet(void);
// 1 lamp on, 0 lamp off, 2 no change.
int AutoCtlPIR(uint32_t word);
kvx_auto_light_t AutoCtlLight(kvx_auto_light_t pair, uint32_t word);
int AutoCtlNightWindow(void);
int KVX_Autoctrl_PirHealth(int state0, int state1, int index);

} // extern "C"

namespace kvx {

// One presence sensor: an hour of samples, its health (broken, stable) and
// the debounce of its votes. Used by the sensor thread only.
class PirSensor {
  public:
    static constexpr int kHistory = 3600;    // one hour of passes
    static constexpr int kRecent = 600;      // the last ten minutes
    static constexpr int kWindows = 48;      // five-minute windows
    static constexpr int kWindowCount = 300; // samples before a window closes

    // Fresh history and debounce; every window marked as seen.
    void start(bool broken, bool stable);
    // One sample of the health record.
    void health(int state);
    // The sensor's vote at pass `tick`; may set `strong` (certain presence).
    int vote(int state, uint32_t tick, bool lamp_on, bool &strong);

    bool broken() const { return broken_; }
    bool stable() const { return stable_; }
    int hour_count() const { return hour_count_; }
    int recent_count() const { return recent_count_; }
    int marks() const { return marks_sum_; }

  private:
    uint8_t history_[kHistory] = {};
    int pos_ = 0;
    int hour_count_ = 0;   // ones in history_
    int recent_count_ = 0; // ones among the kRecent samples ending at the last write
    bool broken_ = false;
    int window_count_ = 0;
    uint32_t marks_[kWindows] = {};
    int window_ = 0;
    int marks_sum_ = 0;
    bool stable_ = false;
    bool latch_ = false;
    bool pending_ = false;
    uint8_t consecutive_ = 0;
    uint32_t run_start_ = 0;
    uint32_t run_end_ = 0;
};

// The night rule of a window from bedtime to wake-up: both ends included;
// when bedtime is not before wake-up the window runs across midnight, so
// equal ends hold the whole day.
inline bool in_night_window(int64_t bedtime, int64_t wakeup, int64_t now)
{
    if (bedtime < wakeup)
        return bedtime <= now && now <= wakeup;
    return now >= bedtime || now <= wakeup;
}

// Votes needed for presence: 1 by day; at night 3 on devices up to code
// a0191387, 2 on later ones.
int autoctrl_presence_threshold(bool night, const char *device_code);

} // namespace kvx
