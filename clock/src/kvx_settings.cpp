// The clock's settings record with its getters and setters. Most setters
// store and save the whole settings document at once; the lamp, contrast and
// volume setters also drive the hardware and tell the light automation.
#include "kvx_settings.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "kvx_autoctrl.h"
#include "kvx_splck.h"

// Player and command handlers.
extern "C" {
int KVX_Player_Play_Bt(int bt_status);
int KVC_CMD_WakeupDoneSet(int value);
}

namespace kvx {

namespace {

std::mutex g_record_mutex;
kvc_clock_info g_info;  // guarded by g_record_mutex

// Never saved: mute flags of the two alarms and the lamp state as last set by
// hand (-1: not set).
std::atomic<uint8_t> g_tmp_wakeup_ai_mute[2];
std::atomic<uint8_t> g_tmp_wakeup_ring_mute[2];
std::atomic<uint8_t> g_tmp_sleep_ring_mute[2];
std::atomic<int8_t> g_tmp_lamp_on{0};
std::once_flag g_tmp_once;

const int32_t k_ring_ids[10] = {141, 142, 143, 144, 145, 146, 147, 148, 149, 150};
const int32_t k_music_ids[10] = {131, 132, 133, 0, 0, 0, 0, 0, 0, 0};

template <typename T>
int get(T kvc_clock_info::*field)
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return g_info.*field;
}

template <typename T, typename V>
void put(T kvc_clock_info::*field, V value)
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    g_info.*field = static_cast<T>(value);
}

// How a setter stores its value: as passed (narrowed to the field), as 0/1,
// or capped at 100 (compared as signed, so negative values pass).
int8_t keep(int v) { return static_cast<int8_t>(v); }
int8_t as_bool(int v) { return static_cast<int8_t>(v) != 0 ? 1 : 0; }
int8_t at_most_100(int v) { return static_cast<int8_t>(v > 100 ? 100 : v); }
int8_t only_one(int v) { return static_cast<int8_t>(v) == 1 ? 1 : 0; }

bool night() { return autoctrl_hooks().sleep_time_flag() != 0; }

}  // namespace

std::mutex &settings_record_mutex() { return g_record_mutex; }
kvc_clock_info &settings_record() { return g_info; }

kvc_clock_info settings_snapshot()
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return g_info;
}

}  // namespace kvx

using kvx::as_bool;
using kvx::at_most_100;
using kvx::keep;
using kvx::only_one;
using kvx::get;
using kvx::put;

// Plain stored settings: getter, setter, how the value is stored, saved.
#define KVX_PLAIN_SETTING(getter, setter, field, store, save) \
    int getter(void) { return get(&kvc_clock_info::field); }   \
    int setter(int value, kvc_src src)                      \
    {                                                          \
        (void)src;                                             \
        put(&kvc_clock_info::field, store(value));             \
        if (save)                                              \
            KVX_Clock_Save();                                  \
        return 0;                                              \
    }


extern "C" {

KVX_PLAIN_SETTING(KVX_Clock_SleepAidEnable_Get, KVX_Clock_SleepAidEnable_Set, sleep_aid_enable, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidTime_Get, KVX_Clock_SleepAidTime_Set, sleep_aid_time, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidVolume_Get, KVX_Clock_SleepAidVolume_Set, sleep_aid_volume, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidMode_Get, KVX_Clock_SleepAidMode_Set, sleep_aid_mode, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidBrightness_Get, KVX_Clock_SleepAidBrightness_Set, sleep_aid_brightness, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_AutoScreenContrastEnable_Get, KVX_Clock_AutoScreenContrastEnable_Set, auto_screen_contrast_enable, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_AutoLampBrightnessEnable_Get, KVX_Clock_AutoLampBrightnessEnable_Set, auto_lamp_brightness_enable, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_AutoLampEnable_Get, KVX_Clock_AutoLampEnable_Set, auto_lamp_enable, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_LampOffSpeed_Get, KVX_Clock_LampOffSpeed_Set, lamp_off_speed, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_HotEnable_Get, KVX_Clock_HotEnable_Set, hot_enable, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_TellHourEnable_Get, KVX_Clock_TellHourEnable_Set, tell_hour_enable, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_Hour24_Get, KVX_Clock_Hour24_Set, hour_24, as_bool, true)
KVX_PLAIN_SETTING(KVX_Clock_LampOnLuxGet, KVX_Clock_LampOnLuxSet, lamp_on_lux, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampOffLuxGet, KVX_Clock_LampOffLuxSet, lamp_off_lux, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessHighThresholdGet, KVX_Clock_LampAutoBrightnessHighThresholdSet, lamp_auto_brightness_high_threshold, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessLowThresholdGet, KVX_Clock_LampAutoBrightnessLowThresholdSet, lamp_auto_brightness_low_threshold, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDarkThresholdGet, KVX_Clock_LampAutoBrightnessDarkThresholdSet, lamp_auto_brightness_dark_threshold, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessHighThresholdGet, KVX_Clock_ScreenAutoBrightnessHighThresholdSet, screen_auto_brightness_high_threshold, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessLowThresholdGet, KVX_Clock_ScreenAutoBrightnessLowThresholdSet, screen_auto_brightness_low_threshold, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDayGet, KVX_Clock_LampAutoBrightnessDaySet, lamp_brightness_day, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessNightGet, KVX_Clock_LampAutoBrightnessNightSet, lamp_brightness_night, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessDayGet, KVX_Clock_ScreenAutoBrightnessDaySet, screen_brightness_day, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessNightGet, KVX_Clock_ScreenAutoBrightnessNightSet, screen_brightness_night, at_most_100, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDayEnableGet, KVX_Clock_LampAutoBrightnessDayEnableSet, lamp_brightness_day_enable, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessNightEnableGet, KVX_Clock_LampAutoBrightnessNightEnableSet, lamp_brightness_night_enable, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessDayEnableGet, KVX_Clock_ScreenAutoBrightnessDayEnableSet, screen_brightness_day_enable, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessNightEnableGet, KVX_Clock_ScreenAutoBrightnessNightEnableSet, screen_brightness_night_enable, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_Pir1StabililtyGet, KVX_Clock_Pir1StabililtySet, pir1_stability, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_Pir1BrokenGet, KVX_Clock_Pir1BrokenSet, pir1_is_broken, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_Pir2StabililtyGet, KVX_Clock_Pir2StabililtySet, pir2_stability, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_Pir2BrokenGet, KVX_Clock_Pir2BrokenSet, pir2_is_broken, keep, true)
KVX_PLAIN_SETTING(KVX_Clock_SensorUploadEnableGet, KVX_Clock_SensorUploadEnableSet, sensor_upload_enable, only_one, false)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepEnableGet, KVX_Clock_ScreenSleepEnableSet, screen_sleep_enable, as_bool, false)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepStartHourGet, KVX_Clock_ScreenSleepStartHourSet, screen_sleep_start_hour, keep, false)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepTotalHoursGet, KVX_Clock_ScreenSleepTotalHoursSet, screen_sleep_total_hours, keep, false)
KVX_PLAIN_SETTING(KVX_Clock_StatusWifi_Get, KVX_Clock_StatusWifi_Set, status_wifi, keep, false)

int KVX_Clock_SleepAidLampBright_Get(void)
{
    int v = get(&kvc_clock_info::sleep_aid_lamp_bright);
    printf("sleep_aid_lamp_birght:%d\r\n", v);
    return v;
}

int KVX_Clock_SleepAidLampBright_Set(int passed, kvc_src)
{
    const int8_t value = keep(passed);
    put(&kvc_clock_info::sleep_aid_lamp_bright, value);
    printf("sleep_aid_lamp_birght:%d\r\n", value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_AutoDateEnable_Get(void) { return get(&kvc_clock_info::auto_date_enable); }

int KVX_Clock_AutoDateEnable_Set(int value, kvc_src)
{
    put(&kvc_clock_info::auto_date_enable, as_bool(value));
    printf("kvc_clock_info.auto_date_enable:%d\r\n", as_bool(value));
    KVX_Clock_Save();
    return 0;
}

// Lamp switch: drives the lamp; not saved.
int KVX_Clock_LampOn_Get(void) { return get(&kvc_clock_info::lamp_on); }

int KVX_Clock_LampOn_Set(int value, kvc_src src)
{
    const int8_t on = as_bool(value);
    put(&kvc_clock_info::lamp_on, on);
    KVX_Driver_LampOnSet(on);
    if (on) {
        KVX_Driver_LampBrightnessSet(KVX_Clock_LampBrightness_Get());
        printf("LIGHT ON\r");
    } else {
        printf("LOGHT OFF\r");
    }
    if (src != KVC_SRC_AUTOCTRL) {
        kvx::autoctrl_hooks().lamp_auto_enable_temp_check(on);
        kvx::g_tmp_lamp_on = on;
    }
    return 1;
}

int KVX_Clock_LampOnNoBrightness_Set(int value, kvc_src)
{
    put(&kvc_clock_info::lamp_on, value > 0 ? 1 : 0);
    return 0;
}

// Lamp brightness: the day value, or the learned night value at night.
int KVX_Clock_LampBrightness_Get(void)
{
    if (kvx::night())
        return get(&kvc_clock_info::lamp_brightness_night);
    return get(&kvc_clock_info::lamp_brightness);
}

int KVX_Clock_LampBrightness_Set(int passed, kvc_src src)
{
    const int8_t value = keep(passed);
    put(&kvc_clock_info::lamp_brightness, value);
    KVX_Driver_LampBrightnessSet(value);
    KVX_Clock_Save();
    if (src == KVC_SRC_AUTOCTRL)
        return 0;
    kvx::autoctrl_hooks().lamp_brightness_set(value);
    // A brightness chosen by hand is learned for this part of the day.
    if (kvx::night()) {
        KVX_Clock_LampAutoBrightnessNightEnableSet(1, src);
        KVX_Clock_LampAutoBrightnessNightSet(value, src);
    } else {
        KVX_Clock_LampAutoBrightnessDayEnableSet(1, src);
        KVX_Clock_LampAutoBrightnessDaySet(value, src);
    }
    return 0;
}

int KVX_Clock_LampBrightness_Set_No_Op(int passed, kvc_src src)
{
    const int8_t value = keep(passed);
    put(&kvc_clock_info::lamp_brightness, value);
    KVX_Clock_Save();
    if (src != KVC_SRC_AUTOCTRL)
        kvx::autoctrl_hooks().lamp_brightness_set(value);
    return 1;
}

int KVX_Clock_TmpLampBrightness_Set(int8_t value)
{
    put(&kvc_clock_info::lamp_brightness, value);
    return 0;
}

int KVX_Clock_ScreenContrast_Get(void) { return get(&kvc_clock_info::screen_contrast); }

int KVX_Clock_ScreenContrast_Set(int passed, kvc_src src)
{
    const int8_t value = keep(passed);
    put(&kvc_clock_info::screen_contrast, value);
    KVX_Driver_ScreenContrastSet(value);
    KVX_Clock_Save();
    if (src == KVC_SRC_AUTOCTRL)
        return 0;
    kvx::autoctrl_hooks().screen_brightness_set(value);
    if (kvx::night()) {
        KVX_Clock_ScreenAutoBrightnessNightSet(value, src);
        KVX_Clock_ScreenAutoBrightnessNightEnableSet(1, src);
    } else {
        KVX_Clock_ScreenAutoBrightnessDaySet(value, src);
        KVX_Clock_ScreenAutoBrightnessDayEnableSet(1, src);
    }
    return 0;
}

int KVX_Clock_Sys_Voice_Mute_Get(void)
{
    int v = get(&kvc_clock_info::sys_voice_mute);
    printf("\n kvc_clock_info.sys_voice_mute=%d\n", v);
    return v;
}

int KVX_Clock_Sys_Voice_Mute_Set(sys_mute_e value, kvc_src)
{
    put(&kvc_clock_info::sys_voice_mute, static_cast<int32_t>(value));
    return KVX_Clock_Save();
}

int KVX_Clock_SysVolume_Get(void)
{
    if (kvx::night())
        return get(&kvc_clock_info::sys_volume_night);
    return get(&kvc_clock_info::sys_volume);
}

int KVX_Clock_SysVolume_Set(int passed, kvc_src)
{
    const int8_t value = keep(passed);
    if (kvx::night())
        put(&kvc_clock_info::sys_volume_night, value);
    else
        put(&kvc_clock_info::sys_volume, value);
    KVX_Driver_VolumeSet(value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_SysVolumeEnable_Get(void) { return get(&kvc_clock_info::sys_volume_enable); }

int KVX_Clock_SysVolumeEnable_Set(int8_t value)
{
    put(&kvc_clock_info::sys_volume_enable, value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_BtVolume_Get(void)
{
    if (kvx::night())
        return get(&kvc_clock_info::bt_volume_night);
    return get(&kvc_clock_info::bt_volume);
}

int KVX_Clock_BtVolume_Set(int passed, kvc_src)
{
    const int8_t value = keep(passed);
    if (kvx::night())
        put(&kvc_clock_info::bt_volume_night, value);
    else
        put(&kvc_clock_info::bt_volume, value);
    return value;
}

int KVX_Clock_StatusBt_Get(void) { return get(&kvc_clock_info::status_bt); }

int KVX_Clock_StatusBt_Set(int passed, kvc_src)
{
    const int8_t value = keep(passed);
    put(&kvc_clock_info::status_bt, value);
    KVX_Player_Play_Bt(value);
    return 0;
}

int KVX_Clock_StatusBt_TmpSet(int8_t value)
{
    put(&kvc_clock_info::status_bt, value);
    return 0;
}

int KVX_Clock_OtaMute_Get(void) { return get(&kvc_clock_info::ota_mute); }

int KVX_Clock_OtaMute_Set(uint8_t value)
{
    put(&kvc_clock_info::ota_mute, value == 1 ? 1 : 0);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_SleepIdx_Get(void) { return get(&kvc_clock_info::sleep_idx); }

int KVX_Clock_SleepIdx_Set(uint8_t value)
{
    put(&kvc_clock_info::sleep_idx, value);
    return value;
}

int KVX_Clock_Get_Focus(void) { return get(&kvc_clock_info::focus); }

// A focus below 256 is a UI place: the screen goes back to idle first.
int KVX_Clock_Set_Focus(uint16_t value)
{
    if (value < 256) {
        KVX_CHRL_CLOCK_STATUS = 0;
        printf(" %s  KVX_CHRL_CLOCK_STATUS=%d\r\n", __func__, KVX_CHRL_CLOCK_STATUS.load());
        KVX_CHRL_SPLCK_ClearTimeSet();
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }
    put(&kvc_clock_info::focus, value);
    return 0;
}

int KVX_Clock_Focus_Get(void) { return static_cast<int8_t>(get(&kvc_clock_info::focus) & 0xff); }

int KVX_Clock_Focus_Set(int8_t value)
{
    put(&kvc_clock_info::focus, static_cast<uint16_t>(value));
    return 0;
}

// ---- texts ----

const char *KVX_Clock_Ssid_Get(void) { return kvx::settings_record().ssid; }

int KVX_Clock_Ssid_Set(const char *ssid)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    snprintf(kvx::g_info.ssid, sizeof kvx::g_info.ssid, "%s", ssid ? ssid : "");
    return 0;
}

const char *KVX_Clock_DeviceCode_Get(void) { return kvx::settings_record().device_code; }

int KVX_Clock_DeviceCode_Set(const char *code)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    snprintf(kvx::g_info.device_code, sizeof kvx::g_info.device_code, "%s", code ? code : "");
    return 0;
}

const char *KVX_Clock_ServerHost_Get(void) { return kvx::settings_record().server_host; }

int KVX_Clock_ServerHost_Set(const char *host)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        snprintf(kvx::g_info.server_host, sizeof kvx::g_info.server_host, "%s", host ? host : "");
    }
    return KVX_Clock_Save();
}

const char *KVX_Clock_PCB_Version_Get(void) { return PCB_Version; }

int KVX_Clock_SysVersion_Get(void) { return static_cast<int16_t>(get(&kvc_clock_info::sys_version)); }

// ---- alarms ----

kvc_alarm KVX_Clock_Alarm1_Get(void)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    return kvx::g_info.alarm1;
}

kvc_alarm KVX_Clock_Alarm2_Get(void)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    return kvx::g_info.alarm2;
}

kvc_alarm KVX_Clock_Alarm_Get(int index) { return index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get(); }

kvc_alarm KVX_Clock_Get_Alarm(int index) { return index == 0 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get(); }

int KVX_Clock_Alarm1_Set(kvc_alarm alarm)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        kvx::g_info.alarm1 = alarm;
    }
    return KVX_Clock_Save();
}

int KVX_Clock_Alarm2_Set(kvc_alarm alarm)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        kvx::g_info.alarm2 = alarm;
    }
    return KVX_Clock_Save();
}

int KVX_Clock_Alarm_Set(int index, kvc_alarm alarm, kvc_src)
{
    return index == 1 ? KVX_Clock_Alarm1_Set(alarm) : KVX_Clock_Alarm2_Set(alarm);
}

// Field by field: sums of fields would call two different alarms equal.
int KVX_Clock_AlarmChanged(kvc_alarm a, kvc_alarm b)
{
    return a.snooze != b.snooze || a.repeat != b.repeat || a.wakeup_on != b.wakeup_on ||
                   a.wakeup_hour != b.wakeup_hour || a.wakeup_min != b.wakeup_min ||
                   a.wakeup_music_mode != b.wakeup_music_mode || a.wakeup_volume != b.wakeup_volume ||
                   a.wakeup_brightness != b.wakeup_brightness || a.wakeup_ai != b.wakeup_ai ||
                   a.sleep_on != b.sleep_on || a.sleep_hour != b.sleep_hour ||
                   a.sleep_min != b.sleep_min || a.sleep_volume != b.sleep_volume
               ? 1
               : 0;
}

void KVX_Clock_Alarm_Dump(int index)
{
    const kvc_alarm a = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    printf("\n/. alarm%d: --------------------------------------------- \n", index == 1 ? 1 : 2);
    printf("alarm.snooze: %d\n", a.snooze);
    printf("alarm.repeat: %d\n", a.repeat);
    printf("alarm.wakeup_on: %d\n", a.wakeup_on);
    printf("alarm.wakeup_hour: %d\n", a.wakeup_hour);
    printf("alarm.wakeup_min: %d\n", a.wakeup_min);
    printf("alarm.wakeup_music_mode: %d\n", a.wakeup_music_mode);
    printf("alarm.wakeup_volume: %d\n", a.wakeup_volume);
    printf("alarm.wakeup_light_on: %d\n", a.wakeup_light_on);
    printf("alarm.wakeup_brightness: %d\n", a.wakeup_brightness);
    printf("alarm.wakeup_ai: %d\n", a.wakeup_ai);
    printf("alarm.ring_id: %d\n", a.ring_id);
    printf("alarm.voice_id: %d\n", a.voice_id);
    printf("alarm.sleep_on: %d\n", a.sleep_on);
    printf("alarm.sleep_hour: %d\n", a.sleep_hour);
    printf("alarm.sleep_min: %d\n", a.sleep_min);
    printf("alarm.sleep_light_on: %d\n", a.sleep_light_on);
    printf("alarm.sleep_volume: %d\n", a.sleep_volume);
    printf("alarm.sleep_voice_id: %d\n", a.sleep_voice_id);
    printf(" ---------------------------------------------/\n");
}

int32_t *KVX_Clock_Get_AidMusicList(void) { return kvx::settings_record().sleep_aid_ids; }

const int32_t *KVX_Clock_Ring_Idx_Get(void) { return kvx::k_ring_ids; }

const int32_t *KVX_Clock_Music_Idx_Get(void) { return kvx::k_music_ids; }

// ---- temporary flags ----

void _KVX_Clock_Tmp_Init(void)
{
    std::call_once(kvx::g_tmp_once, [] {
        for (int i = 0; i < 2; ++i) {
            kvx::g_tmp_wakeup_ai_mute[i] = 0;
            kvx::g_tmp_wakeup_ring_mute[i] = 0;
            kvx::g_tmp_sleep_ring_mute[i] = 0;
        }
        kvx::g_tmp_lamp_on = -1;
    });
}

#define KVX_TMP_FLAG(getter, setter, array, slot)        \
    int getter(void) { return kvx::array[slot].load(); } \
    int setter(uint8_t value)                            \
    {                                                    \
        kvx::array[slot] = value;                        \
        return 0;                                        \
    }

KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1WakeupAIMute_Get, KVX_Clock_Tmp_Alarm1WakeupAIMute_Set, g_tmp_wakeup_ai_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2WakeupAIMute_Get, KVX_Clock_Tmp_Alarm2WakeupAIMute_Set, g_tmp_wakeup_ai_mute, 1)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1WakeupRingMute_Get, KVX_Clock_Tmp_Alarm1WakeupRingMute_Set, g_tmp_wakeup_ring_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2WakeupRingMute_Get, KVX_Clock_Tmp_Alarm2WakeupRingMute_Set, g_tmp_wakeup_ring_mute, 1)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1SleepRingMute_Get, KVX_Clock_Tmp_Alarm1SleepRingMute_Set, g_tmp_sleep_ring_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2SleepRingMute_Get, KVX_Clock_Tmp_Alarm2SleepRingMute_Set, g_tmp_sleep_ring_mute, 1)

// Alarm 1 for index 1, alarm 2 for index 2; other indexes change nothing.
#define KVX_TMP_INDEXED(getter, setter, array)                \
    int getter(int index) { return kvx::array[index == 1 ? 0 : 1].load(); } \
    int setter(int index, uint8_t value)                      \
    {                                                         \
        if (index == 1 || index == 2)                         \
            kvx::array[index - 1] = value;                    \
        return 0;                                             \
    }

KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmWakeupAIMute_Get, KVX_Clock_Tmp_AlarmWakeupAIMute_Set, g_tmp_wakeup_ai_mute)
KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmWakeupRingMute_Get, KVX_Clock_Tmp_AlarmWakeupRingMute_Set, g_tmp_wakeup_ring_mute)
KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmSleepRingMute_Get, KVX_Clock_Tmp_AlarmSleepRingMute_Set, g_tmp_sleep_ring_mute)

int KVX_Clock_Tmp_ClockLampOn_Get(void) { return kvx::g_tmp_lamp_on.load(); }

int KVX_Clock_Tmp_ClockLampOn_Set(int8_t value)
{
    kvx::g_tmp_lamp_on = value;
    return 0;
}

int KVX_Clock_WakeupDone_Set(int value)
{
    KVC_CMD_WakeupDoneSet(value);
    return 0;
}

int KVX_Clock_Update_Integer(int a, int b)
{
    (void)b;
    return a;
}

}  // extern "C"
