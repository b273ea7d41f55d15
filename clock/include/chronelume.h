// The clock's public interface: settings model, settings files, the
// assistant's alarm and reminder lists and the hardware driver layer. The
// assistant application links against these names, so they keep their
// spelling and C linkage.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include <jansson.h>

#ifdef __cplusplus
#include <atomic>
#include <string>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- start and stop ----------------------------------------------------

// Bit 0 of the flags: feed the key decoder with random voltages instead of
// the key ladder.
#define KVX_MAIN_FLAG_KEY_TEST 0x1

// Starts the clock's main threads; 0, or -1 when it cannot start.
int KVX_Main_Enter(int flags);
// Stops and joins every clock thread.
int KVX_Main_Exit(void);
int KVX_Main_Restart(void);

// Stored by the assistant application when it starts the Bluetooth receive
// thread; KVX_Main_Exit joins it.
extern pthread_t g_TidMainBT;

#ifdef __cplusplus
}
#endif

// The board's jansson carries a name prefix; the exported signatures use its
// value type name.
typedef json_t jansson_t;

// ---- settings model ----------------------------------------------------

// Origin of a settings change (last argument of most setters).
typedef int kvc_src;
// kvc_src is a plain int, so the compiler does not check that a caller passes one of these values.
// They have gaps (2, 3, 4, 9), so they cannot serve directly as indexes into a table of four.
enum {
    KVC_SRC_KEY = 2,      // key press
    KVC_SRC_AUTOCTRL = 3, // light and presence automation
    KVC_SRC_CMD = 4,      // command of the assistant application
    KVC_SRC_SYS = 9,      // the clock itself
};

// kvc_clock_info keeps this as an int32_t, which fixes the width of the member whatever size a
// compiler picks for the enum.
typedef enum { SYS_MUTE_OFF = 0, SYS_MUTE_ON = 1 } sys_mute_e;

// Sizes both kvc_alarm::music_ids and kvc_clock_info::sleep_aid_ids. A change alters the layout of
// both structs, so everything that links against them has to be rebuilt together.
#define KVC_MUSIC_IDS 100

// Plain data without pointers, so an assignment copies the whole alarm. Compare two alarms member
// by member rather than with one memcmp: the usual alignment leaves padding after wakeup_ai and
// after sleep_volume, and those bytes have no defined value.
typedef struct {
    uint8_t reserved;
    uint8_t snooze;
    // Monday to Friday is bits 1 to 5, 0x3E; Saturday and Sunday are bits 6 and 7, 0xC0; the whole
    // week is 0xFE. Bit 0 stands for no day.
    uint8_t repeat; // bit 7 Sunday, bits 1..6 Monday..Saturday
    uint8_t wakeup_on;
    uint8_t wakeup_hour;
    uint8_t wakeup_min;
    uint8_t wakeup_music_mode;
    uint8_t wakeup_volume;
    uint8_t wakeup_light_on;
    uint8_t wakeup_brightness;
    uint8_t wakeup_ai;
    int32_t ring_id;
    int32_t voice_id;
    // No count is stored beside the ids, so code that copies or compares them has to handle all
    // KVC_MUSIC_IDS places.
    int32_t music_ids[KVC_MUSIC_IDS];
    uint8_t sleep_on;
    uint8_t sleep_hour;
    uint8_t sleep_min;
    uint8_t sleep_light_on;
    uint8_t sleep_volume;
    int32_t sleep_voice_id;
} kvc_alarm;

// One flat value without pointers: a copy is a complete snapshot that later changes do not reach.
// Many members are int8_t and hold -128 to 127 only; on the usual two's complement machines 200
// stored in one reads back as -56.
typedef struct {
    uint16_t focus;
    int8_t sleep_aid_enable;
    int8_t sleep_aid_time;
    int8_t sleep_aid_lamp_bright;
    int8_t sleep_aid_volume;
    int8_t sleep_aid_mode;
    int8_t sleep_aid_brightness;
    int32_t sleep_aid_ids[KVC_MUSIC_IDS];
    int8_t auto_screen_contrast_enable;
    int8_t screen_contrast;
    int8_t auto_lamp_brightness_enable;
    int8_t lamp_brightness;
    int8_t auto_lamp_enable;
    int8_t lamp_off_speed;
    int8_t hot_enable;
    int8_t tell_hour_enable;
    int8_t auto_date_enable;
    int8_t lamp_on;
    int8_t lamp_on_lux;
    int8_t lamp_off_lux;
    int8_t lamp_auto_brightness_high_threshold;
    int8_t lamp_auto_brightness_low_threshold;
    int8_t lamp_auto_brightness_dark_threshold;
    int8_t screen_auto_brightness_high_threshold;
    int8_t screen_auto_brightness_low_threshold;
    int8_t lamp_brightness_day;
    int8_t lamp_brightness_night;
    int8_t screen_brightness_day;
    int8_t screen_brightness_night;
    int8_t lamp_brightness_day_enable;
    int8_t lamp_brightness_night_enable;
    int8_t screen_brightness_day_enable;
    int8_t screen_brightness_night_enable;
    int8_t pir1_stability;
    int8_t pir1_is_broken;
    int8_t pir2_stability;
    int8_t pir2_is_broken;
    int8_t sensor_upload_enable;
    uint8_t screen_sleep_enable;
    uint8_t screen_sleep_start_hour;
    uint8_t screen_sleep_total_hours;
    int8_t hour_24;
    int32_t morning_greeting_id;
    int32_t holiday_blessing_id;
    int32_t daily_greeting_id;
    int32_t tell_hour_id;
    // Room for 32 bytes, the longest network name Wi-Fi allows, and the terminating zero.
    char ssid[33];
    char device_code[17];
    // Room for 127 characters and the terminating zero.
    char server_host[128];
    int16_t server_port;
    kvc_alarm alarm1;
    kvc_alarm alarm2;
    uint8_t sleep_idx;
    int8_t status_wifi;
    int8_t status_bt;
    int8_t ota_mute;
    int32_t sys_voice_mute; // sys_mute_e
    int8_t sys_volume;
    int8_t sys_volume_night;
    int8_t sys_volume_enable;
    int8_t bt_volume;
    int8_t bt_volume_night;
    int32_t sys_version;
} kvc_clock_info;

#ifdef __cplusplus
extern "C" {
#endif

// Values cross these calls as int although the matching members of kvc_clock_info are 8 bits wide,
// so callers have to stay within the range of the member. The last argument of a setter says where
// the change comes from.
int KVX_Clock_SleepAidEnable_Get(void);
int KVX_Clock_SleepAidEnable_Set(int value, kvc_src src);
int KVX_Clock_SleepAidTime_Get(void);
int KVX_Clock_SleepAidTime_Set(int value, kvc_src src);
int KVX_Clock_SleepAidLampBright_Get(void);
int KVX_Clock_SleepAidLampBright_Set(int value, kvc_src src);
int KVX_Clock_SleepAidVolume_Get(void);
int KVX_Clock_SleepAidVolume_Set(int value, kvc_src src);
int KVX_Clock_SleepAidMode_Get(void);
int KVX_Clock_SleepAidMode_Set(int value, kvc_src src);
int KVX_Clock_SleepAidBrightness_Get(void);
int KVX_Clock_SleepAidBrightness_Set(int value, kvc_src src);
int KVX_Clock_AutoScreenContrastEnable_Get(void);
int KVX_Clock_AutoScreenContrastEnable_Set(int value, kvc_src src);
int KVX_Clock_ScreenContrast_Get(void);
int KVX_Clock_ScreenContrast_Set(int value, kvc_src src);
int KVX_Clock_AutoLampBrightnessEnable_Get(void);
int KVX_Clock_AutoLampBrightnessEnable_Set(int value, kvc_src src);
int KVX_Clock_LampBrightness_Get(void);
int KVX_Clock_LampBrightness_Set(int value, kvc_src src);
int KVX_Clock_LampBrightness_Set_No_Op(int value, kvc_src src);
// Takes no origin, and the parameter is int8_t: a wider argument is narrowed before the function
// sees it.
int KVX_Clock_TmpLampBrightness_Set(int8_t value);
int KVX_Clock_AutoLampEnable_Get(void);
int KVX_Clock_AutoLampEnable_Set(int value, kvc_src src);
int KVX_Clock_LampOffSpeed_Get(void);
int KVX_Clock_LampOffSpeed_Set(int value, kvc_src src);
int KVX_Clock_HotEnable_Get(void);
int KVX_Clock_HotEnable_Set(int value, kvc_src src);
int KVX_Clock_TellHourEnable_Get(void);
int KVX_Clock_TellHourEnable_Set(int value, kvc_src src);
int KVX_Clock_AutoDateEnable_Get(void);
int KVX_Clock_AutoDateEnable_Set(int value, kvc_src src);
int KVX_Clock_LampOn_Get(void);
int KVX_Clock_LampOn_Set(int value, kvc_src src);
int KVX_Clock_LampOnNoBrightness_Set(int value, kvc_src src);
int KVX_Clock_Hour24_Get(void);
int KVX_Clock_Hour24_Set(int value, kvc_src src);
int KVX_Clock_LampOnLuxGet(void);
int KVX_Clock_LampOnLuxSet(int value, kvc_src src);
int KVX_Clock_LampOffLuxGet(void);
int KVX_Clock_LampOffLuxSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessHighThresholdGet(void);
int KVX_Clock_LampAutoBrightnessHighThresholdSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessLowThresholdGet(void);
int KVX_Clock_LampAutoBrightnessLowThresholdSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessDarkThresholdGet(void);
int KVX_Clock_LampAutoBrightnessDarkThresholdSet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessHighThresholdGet(void);
int KVX_Clock_ScreenAutoBrightnessHighThresholdSet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessLowThresholdGet(void);
int KVX_Clock_ScreenAutoBrightnessLowThresholdSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessDayGet(void);
int KVX_Clock_LampAutoBrightnessDaySet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessNightGet(void);
int KVX_Clock_LampAutoBrightnessNightSet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessDayGet(void);
int KVX_Clock_ScreenAutoBrightnessDaySet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessNightGet(void);
int KVX_Clock_ScreenAutoBrightnessNightSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessDayEnableGet(void);
int KVX_Clock_LampAutoBrightnessDayEnableSet(int value, kvc_src src);
int KVX_Clock_LampAutoBrightnessNightEnableGet(void);
int KVX_Clock_LampAutoBrightnessNightEnableSet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessDayEnableGet(void);
int KVX_Clock_ScreenAutoBrightnessDayEnableSet(int value, kvc_src src);
int KVX_Clock_ScreenAutoBrightnessNightEnableGet(void);
int KVX_Clock_ScreenAutoBrightnessNightEnableSet(int value, kvc_src src);
int KVX_Clock_Pir1StabililtyGet(void);
int KVX_Clock_Pir1StabililtySet(int value, kvc_src src);
int KVX_Clock_Pir1BrokenGet(void);
int KVX_Clock_Pir1BrokenSet(int value, kvc_src src);
int KVX_Clock_Pir2StabililtyGet(void);
int KVX_Clock_Pir2StabililtySet(int value, kvc_src src);
int KVX_Clock_Pir2BrokenGet(void);
int KVX_Clock_Pir2BrokenSet(int value, kvc_src src);
int KVX_Clock_SensorUploadEnableGet(void);
int KVX_Clock_SensorUploadEnableSet(int value, kvc_src src);
int KVX_Clock_ScreenSleepEnableGet(void);
int KVX_Clock_ScreenSleepEnableSet(int value, kvc_src src);
int KVX_Clock_ScreenSleepStartHourGet(void);
int KVX_Clock_ScreenSleepStartHourSet(int value, kvc_src src);
int KVX_Clock_ScreenSleepTotalHoursGet(void);
int KVX_Clock_ScreenSleepTotalHoursSet(int value, kvc_src src);
int KVX_Clock_Sys_Voice_Mute_Get(void);
int KVX_Clock_Sys_Voice_Mute_Set(sys_mute_e value, kvc_src src);
int KVX_Clock_SysVolume_Get(void);
int KVX_Clock_SysVolume_Set(int value, kvc_src src);
int KVX_Clock_SysVolumeEnable_Get(void);
int KVX_Clock_SysVolumeEnable_Set(int8_t value);
int KVX_Clock_BtVolume_Get(void);
int KVX_Clock_BtVolume_Set(int value, kvc_src src);
int KVX_Clock_StatusWifi_Get(void);
int KVX_Clock_StatusWifi_Set(int value, kvc_src src);
int KVX_Clock_StatusBt_Get(void);
int KVX_Clock_StatusBt_Set(int value, kvc_src src);
int KVX_Clock_StatusBt_TmpSet(int8_t value);
int KVX_Clock_OtaMute_Get(void);
// The argument is converted to uint8_t at the call, modulo 256, so 256 arrives as 0 and -1 as 255.
int KVX_Clock_OtaMute_Set(uint8_t value);
int KVX_Clock_SleepIdx_Get(void);
int KVX_Clock_SleepIdx_Set(uint8_t value);

const char *KVX_Clock_Ssid_Get(void);
int KVX_Clock_Ssid_Set(const char *ssid);
const char *KVX_Clock_DeviceCode_Get(void);
int KVX_Clock_DeviceCode_Set(const char *code);
const char *KVX_Clock_ServerHost_Get(void);
// The host set here appears as server_host in a settings snapshot; the Wi-Fi request fuzzer relies
// on this to put the earlier host back between its runs.
int KVX_Clock_ServerHost_Set(const char *host);
const char *KVX_Clock_PCB_Version_Get(void);
int KVX_Clock_SysVersion_Get(void);

// Returned by value: changing the copy does nothing to the clock until it is handed back through a
// setter.
kvc_alarm KVX_Clock_Alarm1_Get(void);
kvc_alarm KVX_Clock_Alarm2_Get(void);
int KVX_Clock_Alarm1_Set(kvc_alarm alarm);
int KVX_Clock_Alarm2_Set(kvc_alarm alarm);
int KVX_Clock_Alarm_Set(int index, kvc_alarm alarm, kvc_src src);
int KVX_Clock_AlarmChanged(kvc_alarm a, kvc_alarm b);
void KVX_Clock_Alarm_Dump(int index);

// Borrowed: valid until the next KVX_Clock_MusicSyncSet or reset.
jansson_t *KVX_Clock_Music_Get(void);
int32_t *KVX_Clock_Get_AidMusicList(void);
jansson_t *KVX_Clock_MusicSyncUpload(jansson_t **out);
int KVX_Clock_MusicSyncSet(jansson_t *music);
const int32_t *KVX_Clock_Ring_Idx_Get(void);
const int32_t *KVX_Clock_Music_Idx_Get(void);

int KVX_Clock_Tmp_Alarm1WakeupAIMute_Get(void);
int KVX_Clock_Tmp_Alarm1WakeupAIMute_Set(uint8_t value);
int KVX_Clock_Tmp_Alarm2WakeupAIMute_Get(void);
int KVX_Clock_Tmp_Alarm2WakeupAIMute_Set(uint8_t value);
int KVX_Clock_Tmp_Alarm1WakeupRingMute_Get(void);
int KVX_Clock_Tmp_Alarm1WakeupRingMute_Set(uint8_t value);
int KVX_Clock_Tmp_Alarm2WakeupRingMute_Get(void);
int KVX_Clock_Tmp_Alarm2WakeupRingMute_Set(uint8_t value);
int KVX_Clock_Tmp_Alarm1SleepRingMute_Get(void);
int KVX_Clock_Tmp_Alarm1SleepRingMute_Set(uint8_t value);
int KVX_Clock_Tmp_Alarm2SleepRingMute_Get(void);
int KVX_Clock_Tmp_Alarm2SleepRingMute_Set(uint8_t value);
int KVX_Clock_Tmp_AlarmWakeupAIMute_Get(int index);
int KVX_Clock_Tmp_AlarmWakeupAIMute_Set(int index, uint8_t value);
int KVX_Clock_Tmp_AlarmWakeupRingMute_Get(int index);
int KVX_Clock_Tmp_AlarmWakeupRingMute_Set(int index, uint8_t value);
int KVX_Clock_Tmp_AlarmSleepRingMute_Get(int index);
int KVX_Clock_Tmp_AlarmSleepRingMute_Set(int index, uint8_t value);
int KVX_Clock_Tmp_ClockLampOn_Get(void);
int KVX_Clock_Tmp_ClockLampOn_Set(int8_t value);
void _KVX_Clock_Tmp_Init(void);

// Names kept for outside callers, alike but not the same:
// - KVX_Clock_Alarm_Get counts alarms from 1 (1 alarm 1, else alarm 2),
//   KVX_Clock_Get_Alarm from 0 (0 alarm 1, else alarm 2);
// - KVX_Clock_Set_Focus keeps all 16 bits and first sends the screen back to
//   idle for a value below 256; KVX_Clock_Focus_Set / KVX_Clock_Focus_Get
//   pass only the low 8 bits (sign-extended) and leave the screen alone.
kvc_alarm KVX_Clock_Alarm_Get(int index);
// Index 1 means alarm 2 here but alarm 1 in KVX_Clock_Alarm_Get, and index 0 means alarm 1 here
// but alarm 2 there. A loop over 0 and 1 belongs with this function, a loop over 1 and 2 with the
// other.
kvc_alarm KVX_Clock_Get_Alarm(int index);
int KVX_Clock_Get_Focus(void);
// 0x0105 is kept whole and leaves the screen as it is, while 0x0005 is below 256 and sends the
// screen back to idle first.
int KVX_Clock_Set_Focus(uint16_t value);
// With a focus of 0x01F0 this gives the low byte 0xF0 sign-extended, -16, where
// KVX_Clock_Get_Focus gives 496. Use the 16-bit pair when the high byte matters.
int KVX_Clock_Focus_Get(void);
int KVX_Clock_Focus_Set(int8_t value);

int KVX_Clock_WakeupDone_Set(int value);
int KVX_Clock_Update_Integer(int a, int b);

// ---- settings files --------------------------------------------------

extern char PCB_Version[20];

// Loads the settings files, falling back to the built-in defaults. The data folder and the outside
// pieces have to be set before the first call. KVX_Ozm_Clock_Save and alarmListFile call it on
// every entry, so it has to stay callable again and again.
int KVX_Clock_Init(void);
// 0 when saved. A load after a save has to give the same settings; the settings fuzzer checks this
// round trip, also for settings that came from damaged files.
int KVX_Clock_Save(void);
int KVX_Clock_Save_Sys(void);
int KVX_Clock_Reset(void);
void KVX_Clock_Dump(void);
int _clock_stuct2json(void);
int _clock_json2struct(void);
int _alarm_struct2json(int index, jansson_t *object);
kvc_alarm _alarm_json2struct(int index);
int _clock_get_device_code(void);
int _clock_get_PCB_Version(void);

// ---- hardware driver layer -------------------------------------------

extern int contrast_level[4];

int KVX_Driver_LampOnSet(int on);
int KVX_Driver_LampBrightnessSet(int brightness);
int KVX_Driver_TmpLampBrightnessSet(int brightness);
int KVX_Driver_ScreenContrastSet(int level);
int KVX_Driver_VolumeSet(int volume);
int KVX_Driver_VolumeGet(void);
int KVX_Driver_OtaUpdateSet(int version, const char *address, int checksum);
int KVX_Driver_MusicLocalDeleteSet(const char *address);
int KVX_Driver_LampOnGet(void);
int KVX_Driver_VolumeGetInc(void);
int KVX_Driver_VolumeGetDec(void);
int KVX_Driver_SysTimeGet(void);
int KVX_Driver_SysTimeSet(void);
int KVX_Driver_USB0_Upgrade_Set(void);
int KVX_Driver_MusicPlayOnlineSet(void);

#ifdef __cplusplus
} // extern "C"

// ---- the assistant's alarm and reminder lists ------------------------
// Entries own their texts, so a copy stays valid after the list is rebuilt.

#define KVX_LIST_CELLS 200

// One entry as the cloud sent it, without the user's settings. A default-constructed cell marks an
// unused slot, and its defaults for the repeat type and lStart match what the parser fills in for
// absent members. alarmShow uses the same type for the details of the whole result.
struct kvc_ozm_cell {
    // Keeps only the low 8 bits of the cloud's id, so 300 becomes 44. Merging and editing
    // therefore match on the id in kvc_alp_cell or in the list file, not on this one.
    uint8_t lId = 0;
    uint8_t reserved0 = 0;
    uint8_t eRepeatType = 1;
    int32_t lEnd = 0;
    int32_t lStart = 8;
    int32_t lUpdate = 0;
    // The length of the whole list, repeated in each filled cell; slot 0 therefore tells how many
    // entries there are, and 0 means none.
    uint32_t count = 0;
    int32_t reserved1 = 0;
    std::string sNote;
    std::string vStrUrlId;
    // Filled in alarmShow only; list entries leave it empty. Holds 19 bytes and the terminating
    // zero, and a longer text is cut.
    char domain[20] = {};
    char intent[20] = {};
    uint8_t reserved2[4] = {};
    // Text of the first affected reminder, in alarmShow only, cut to 199 bytes.
    char note[200] = {};
    bool session_complete = false;
};

// One entry of the list file: the cloud's members together with the user's settings for it, which
// survive a new result as long as the id is still listed.
struct kvc_alp_cell {
    uint8_t eRepeatType = 1;
    // A double because the id is read as a JSON number, integer or real. Whole numbers up to 2^53
    // are held exactly, so comparing ids with == works for them.
    double lId = 0;
    int32_t lStart = 8;
    int32_t lUpdate = 0;
    std::string sNote;
    std::string vStrUrlId;
    uint32_t count = 0;
    // The same value the list reader takes when a cell has no music_id. A rebuilt list writes
    // other values for new entries: 141 for alarms, 121 for reminders.
    int32_t music_id = 142;
    uint8_t wakeup_ai = 0;
    uint8_t enable = 1;
    uint8_t snooze_time = 0;
    int32_t volume = 0;
};

// Edit records filled by the command handlers.
struct alarmInfo_t {
    int32_t music_id = 0;
    std::string intent;
    // Id of the entry to edit, compared with lId in the list file.
    double tx_id = 0;
    uint8_t wakeup_ai = 0;
    uint8_t enable = 0;
    // Wider than the uint8_t of kvc_alp_cell that the value is read back into, so keep it within 0
    // to 255.
    int32_t snooze_time = 0;
    // The kind of list to read back into memory after the edit, not the list to edit: the function
    // called decides that. With a value other than 1 or 2 the file changes and the entries in
    // memory stay as they were.
    uint8_t type = 0;
    int32_t volume = 0;
};

// Of this record only tx_id, music_id and type take part in KVX_Clock_remder_norInfo_modify, which
// changes nothing but the entry's music_id.
struct remder_nor_t {
    uint8_t type = 0;
    uint8_t keep = 0;
    int32_t time = 0;
    int32_t music_id = 0;
    std::string intent;
    double tx_id = 0;
};

extern "C" {

// Read these through KVX_Alarm_Ozm_Get / KVX_Alarm_Alp_Get, which copy under
// the lists' mutex; the arrays are rebuilt while other threads run.
extern kvc_ozm_cell alarmOzm[KVX_LIST_CELLS];
extern kvc_ozm_cell remderOzm[KVX_LIST_CELLS];
extern kvc_alp_cell alarmAlp[KVX_LIST_CELLS];
extern kvc_alp_cell remderAlp[KVX_LIST_CELLS];
extern kvc_ozm_cell alarmShow;    // guarded by the lists' mutex
extern kvc_ozm_cell alarm_global; // guarded by the lists' mutex
// The atomic flags can be read without the mutex, but a flag and the arrays read one after the
// other may come from different results.
extern std::atomic<uint8_t> which_alarm;
// 1 when the latest alarm list has no entries, else 0; remder_none is the same for reminders.
extern std::atomic<uint8_t> alarm_none;
extern std::atomic<uint8_t> remder_none;
extern std::atomic<uint8_t> ICON_ALARM;
extern std::atomic<uint8_t> ICON_SLEEP;
extern std::atomic<uint8_t> ICON_REMDER;
// Raised when a parsed result has no alarms and the one before it had some.
extern std::atomic<uint8_t> tiaobian;
extern std::atomic<uint8_t> reWrite;
extern std::atomic<uint8_t> getData;
// Heap copy owned by the lists; replace it through lists_set_result_text, which frees the old
// text.
extern char *c_alarm_ozm;    // guarded by the lists' mutex
// Holds the latest parsed result, of either kind. Values looked up in it are borrowed and die when
// the next result replaces it.
extern jansson_t *alarm_ozm; // guarded by the lists' mutex
extern jansson_t *alarm_alp; // guarded by the lists' mutex
extern char alarmIntent[200];
// The modify functions copy this record under the lists' mutex, so a thread filling it has to hold
// lists_mutex() as well.
extern alarmInfo_t alarmInfo;
extern remder_nor_t remder_nor;

// -1 for an unknown kind, 2 when no result text is stored, else the outcome of writing the result
// file.
int KVX_Ozm_Clock_Save(int kind);
int KVX_Ozm_Clock_Save_test(int kind, const char *text);
// The caller frees the text. Null when the kind is unknown, no result file exists or the result
// has no calendar data.
char *KVX_Control_Alarm_List_Get(int kind, int unused);
// An unknown kind or an index outside 0 to 199 gives a default cell, the same as an unused slot.
kvc_ozm_cell KVX_Alarm_Ozm_Get(int kind, int index);
kvc_alp_cell KVX_Alarm_Alp_Get(int kind, int index);
// Blocks for one second before it edits, so do not call it from a thread that has to stay
// responsive or while holding the lists' mutex.
int KVX_Clock_alarmInfo_modify(void);
int KVX_Clock_remderInfo_modify(void);
int KVX_Clock_remder_norInfo_modify(void);
alarmInfo_t alarmInfo_Recv_Get(void);
remder_nor_t remder_norInfo_Recv_Get(void);
int _alarm_ozm_json2struct(int kind);
int alarmListFile(int kind);
int _alarm_json2struct_alp(int kind);
int _clock_json2struct_OzmInit(void);
int _alarm_alp_first_load(void);

} // extern "C"
#endif
