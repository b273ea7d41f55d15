/*
 * Carries out cloud commands by calling the clock's settings, display, player and storage
 * functions. Plain settings and alarm fields pass through two macros that produce getter and
 * setter pairs, while handlers with a JSON argument read it through small helpers that give 0 or
 * null for whatever is missing. A handler that draws first takes the display through the kvx_splck
 * functions, then packs and shows its text and sets the return to idle. Alarm and reminder edits
 * are stored in shared records under kvx::lists_mutex before the functions that act on them are
 * called. Prompt downloads, prompt removals and update requests check their url or file name
 * before anything is fetched, removed or written.
 */
#include "kvx_commands.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "kvx_alarm_lists.h"
#include "kvx_button.h"
#include "kvx_chronelume_control.h"
#include "kvx_player.h"
#include "kvx_request.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "zu_bsp.h"

namespace {

// Answer when kvx_splck_take returns a negative value. It is tested before the player or a volume
// is touched, so a refused command changes nothing.
constexpr int k_refused = 255;
// Compared with strlen, so the terminator does not count: 19 characters are refused, 20 pass.
constexpr int k_min_url_length = 20;
// Longest prompt path the player takes (its buffer holds 99 characters).
constexpr size_t k_prompt_path_max = 99;

// Held while the configuration file is read and posted, so a second upload waits until the first
// post has returned.
std::mutex g_upload_mutex;

// Callers can't tell a missing key from a 0: absent, null, boolean and string values all give 0,
// so "5" in quotes reads as 0. A real number loses its fraction, 2.9 becoming 2.
int json_int(jansson_t *object, const char *key)
{
    // json_object_get lends its reference, so nothing is released here; the value lives as long as
    // the caller's object.
    json_t *value = json_object_get(object, key);
    if (json_is_integer(value))
        return static_cast<int>(json_integer_value(value));
    if (json_is_real(value))
        return static_cast<int>(json_real_value(value));
    return 0;
}

// Kept as a double for tx_id, whose value may exceed an int; whole numbers stay exact up to 2^53.
double json_number(jansson_t *object, const char *key)
{
    json_t *value = json_object_get(object, key);
    return json_is_number(value) ? json_number_value(value) : 0;
}

// Null when the key is missing or not a string. The text belongs to the JSON object and must not
// be freed or used after it.
const char *json_text(jansson_t *object, const char *key)
{
    return json_string_value(json_object_get(object, key));
}

// Takes null, so a json_text result can be passed in directly. Only the scheme is compared, in
// upper or lower case.
bool web_url(const char *url)
{
    return url && (strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0);
}

// "<data>/sys/<name>" for a prompt name from the last segment of `url`;
// false when the name or the path is refused.
bool prompt_path(const char *url, std::string &path)
{
    // The name is whatever follows the last slash, query included: "a.mp3?v=1" is refused for its
    // '?' and '=', and a url ending in a slash for its empty name.
    const char *slash = strrchr(url, '/');
    if (!slash)
        return false;
    const std::string name = slash + 1;
    if (!kvx::prompt_name_ok(name))
        return false;
    path = kvx::data_dir() + "/sys/" + name;
    // The path is already filled in when the length test fails, so callers may use it only after
    // true. 99 characters pass, 100 do not.
    return path.size() <= k_prompt_path_max;
}

// Only prints a trace with the caller's name. Taking the display and ending the blinking remain
// the caller's job.
void take_screen_checked_show(const char *who)
{
    printf("%s blink_quit\r", who);
}

} // namespace

namespace kvx {

// A local static is built on the first call, under the language's own locking, so it is ready
// whenever another file first asks for it.
std::mutex &update_file_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// '/' is not an accepted character, so a name that passes stays a single path segment. "." and
// ".." consist of accepted characters and therefore need their own test.
bool prompt_name_ok(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The ranges are written out instead of using isalnum, so the answer does not depend on the
    // locale and bytes above 127 are refused.
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kvx

extern "C" {

// The value is narrowed before the setter sees it: with int8_t 200 arrives as -56, with uint8_t
// 300 arrives as 44. The setter's own result goes back to the caller.
#define KVC_CMD_SETTING(name, getter, setter, narrow)                                              \
    int KVC_CMD_##name##Get(void)                                                                  \
    {                                                                                              \
        return getter();                                                                           \
    }                                                                                              \
    int KVC_CMD_##name##Set(int value)                                                             \
    {                                                                                              \
        return setter(static_cast<narrow>(value), KVC_SRC_CMD);                                    \
    }
// This setting is written through its KVX_Control function; the others go straight to the
// KVX_Clock setters.
KVC_CMD_SETTING(SleepAidEnable, KVX_Clock_SleepAidEnable_Get, KVX_Control_SleepAidEnableSet, int8_t)
KVC_CMD_SETTING(SleepAidTime, KVX_Clock_SleepAidTime_Get, KVX_Clock_SleepAidTime_Set, int8_t)
KVC_CMD_SETTING(SleepAidLampBright, KVX_Clock_SleepAidLampBright_Get,
                KVX_Clock_SleepAidLampBright_Set, int8_t)
KVC_CMD_SETTING(SleepAidVolume, KVX_Clock_SleepAidVolume_Get, KVX_Clock_SleepAidVolume_Set, int8_t)
KVC_CMD_SETTING(SleepAidMode, KVX_Clock_SleepAidMode_Get, KVX_Clock_SleepAidMode_Set, int8_t)
KVC_CMD_SETTING(SleepAidBrightness, KVX_Clock_SleepAidBrightness_Get,
                KVX_Clock_SleepAidBrightness_Set, int8_t)
KVC_CMD_SETTING(AutoScreenContrastEnable, KVX_Clock_AutoScreenContrastEnable_Get,
                KVX_Clock_AutoScreenContrastEnable_Set, int8_t)
KVC_CMD_SETTING(ScreenContrast, KVX_Clock_ScreenContrast_Get, KVX_Clock_ScreenContrast_Set, int8_t)
KVC_CMD_SETTING(AutoLampBrightnessEnable, KVX_Clock_AutoLampBrightnessEnable_Get,
                KVX_Clock_AutoLampBrightnessEnable_Set, int8_t)
KVC_CMD_SETTING(LampBrightness, KVX_Clock_LampBrightness_Get, KVX_Clock_LampBrightness_Set, int8_t)
KVC_CMD_SETTING(AutoLampEnable, KVX_Clock_AutoLampEnable_Get, KVX_Clock_AutoLampEnable_Set, int8_t)
KVC_CMD_SETTING(LampOffSpeed, KVX_Clock_LampOffSpeed_Get, KVX_Clock_LampOffSpeed_Set, int8_t)
KVC_CMD_SETTING(HotEnable, KVX_Clock_HotEnable_Get, KVX_Clock_HotEnable_Set, int8_t)
KVC_CMD_SETTING(TellHourEnable, KVX_Clock_TellHourEnable_Get, KVX_Clock_TellHourEnable_Set, int8_t)
KVC_CMD_SETTING(AutoDateEnable, KVX_Clock_AutoDateEnable_Get, KVX_Clock_AutoDateEnable_Set, int8_t)
KVC_CMD_SETTING(LampOn, KVX_Clock_LampOn_Get, KVX_Clock_LampOn_Set, int8_t)
KVC_CMD_SETTING(Hour24, KVX_Clock_Hour24_Get, KVX_Clock_Hour24_Set, int8_t)
KVC_CMD_SETTING(LampOnLux, KVX_Clock_LampOnLuxGet, KVX_Clock_LampOnLuxSet, int8_t)
KVC_CMD_SETTING(LampOffLux, KVX_Clock_LampOffLuxGet, KVX_Clock_LampOffLuxSet, int8_t)
KVC_CMD_SETTING(SensorUploadEnable, KVX_Clock_SensorUploadEnableGet,
                KVX_Clock_SensorUploadEnableSet, int8_t)
KVC_CMD_SETTING(ScreenSleepEnable, KVX_Clock_ScreenSleepEnableGet, KVX_Clock_ScreenSleepEnableSet,
                uint8_t)
KVC_CMD_SETTING(ScreenSleepStartHour, KVX_Clock_ScreenSleepStartHourGet,
                KVX_Clock_ScreenSleepStartHourSet, uint8_t)
KVC_CMD_SETTING(ScreenSleepTotalHours, KVX_Clock_ScreenSleepTotalHoursGet,
                KVX_Clock_ScreenSleepTotalHoursSet, uint8_t)
#undef KVC_CMD_SETTING

#define KVC_CMD_ALARM_FIELD(name, field)                                                           \
    int KVC_CMD_##name##Get(int index)                                                             \
    {                                                                                              \
        return (index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get()).field;               \
    }                                                                                              \
    int KVC_CMD_##name##Set(int index, int value)                                                  \
    {                                                                                              \
        kvc_alarm alarm = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();            \
        alarm.field = static_cast<uint8_t>(value & 0xFF);                                          \
        KVX_Clock_Alarm_Set(index, alarm, KVC_SRC_CMD);                                            \
        return 0;                                                                                  \
    }
KVC_CMD_ALARM_FIELD(WakeupOn, wakeup_on)
KVC_CMD_ALARM_FIELD(WakeupHour, wakeup_hour)
KVC_CMD_ALARM_FIELD(WakeupMin, wakeup_min)
KVC_CMD_ALARM_FIELD(WakeupMusicMode, wakeup_music_mode)
KVC_CMD_ALARM_FIELD(WakeupVolume, wakeup_volume)
KVC_CMD_ALARM_FIELD(WakeupLightOn, wakeup_light_on)
KVC_CMD_ALARM_FIELD(WakeupBrightness, wakeup_brightness)
KVC_CMD_ALARM_FIELD(WakeupAi, wakeup_ai)
KVC_CMD_ALARM_FIELD(Snooze, snooze)
KVC_CMD_ALARM_FIELD(SleepOn, sleep_on)
KVC_CMD_ALARM_FIELD(SleepHour, sleep_hour)
KVC_CMD_ALARM_FIELD(SleepMin, sleep_min)
KVC_CMD_ALARM_FIELD(SleepLightOn, sleep_light_on)
KVC_CMD_ALARM_FIELD(SleepVolume, sleep_volume)
KVC_CMD_ALARM_FIELD(Repeat, repeat)
#undef KVC_CMD_ALARM_FIELD

int KVC_CMD_Vol_Get(void)
{
    // Follows the same rule as KVC_CMD_Vol_Set: the Bluetooth volume counts only while Bluetooth
    // is playing, otherwise the system volume.
    return KVX_Player_GetStatus() == KVX_PLAYER_BT_PLAYING ? KVX_Clock_BtVolume_Get()
                                                           : KVX_Clock_SysVolume_Get();
}

int KVC_CMD_Vol_Set(int volume)
{
    if (kvx_splck_take(KVX_CHRL_STATUS_VOLUME, __func__) < 0)
        return k_refused;
    take_screen_checked_show(__func__);
    KVX_Screen_Blink_Quit();
    KVX_Screen_Clear();
    KVX_Screen_PackDefaultIcons();
    KVX_Screen_PackDefaultTime();
    KVX_Screen_BlinkColon_Quit();
    KVX_Screen_IconPack(KVX_ICON_MUSIC);
    if (KVX_Player_isPlaying()) {
        KVX_Player_MuteSet(0);
        // Scales 0..100 to 0..30 and drops the fraction: 100 gives 30, 50 gives 15, and 1 to 3
        // give 0.
        if (KVX_Player_GetStatus() == KVX_PLAYER_BT_PLAYING)
            KVX_Clock_BtVolume_Set(static_cast<int>(volume / 3.3), KVC_SRC_CMD);
        else
            KVX_Clock_SysVolume_Set(volume, KVC_SRC_CMD);
    } else {
        KVX_Clock_SysVolume_Set(volume, KVC_SRC_CMD);
    }
    char text[16];
    if (volume != 0) {
        if (KVX_Clock_Sys_Voice_Mute_Get() != SYS_MUTE_ON)
            KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, KVC_SRC_CMD);
        // Padded to nine characters, as wide as "vol  mute": 5 gives "vol     5".
        snprintf(text, sizeof text, "vol   %3d", volume);
    } else {
        if (KVX_Clock_Sys_Voice_Mute_Get() == SYS_MUTE_ON)
            KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_OFF, KVC_SRC_CMD);
        snprintf(text, sizeof text, "vol  mute");
    }
    KVX_Screen_InfoPack(text);
    KVX_Screen_SymbolColonPack();
    KVX_Screen_Show();
    KVX_Screen_BlinkColon(2);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(2);
    return 0;
}

int KVC_CMD_MusicPlayOnlineSet(jansson_t *object)
{
    const char *url = json_text(object, "url");
    json_text(object, "time");
    json_int(object, "keep");
    // Tested before the display is taken, so an unusable url leaves the screen as it was.
    if (!url || strlen(url) < static_cast<size_t>(k_min_url_length))
        return 2;
    if (kvx_splck_take(KVX_CHRL_STATUS_ONLINE_MESSAGE, __func__) < 0)
        return k_refused;
    take_screen_checked_show(__func__);
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon(2);
    KVX_Screen_InfoPack(" MESSAGE ");
    KVX_Screen_Show();
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(2);
    KVX_Player_PlayOnline(url);
    return 0;
}

// A bad element or failed download does not stop the loop. The result 0 therefore means the array
// was walked through, not that each prompt arrived.
int KVC_CMD_SysMusicUpdateSet(jansson_t *array)
{
    if (!json_is_array(array))
        return 5;
    size_t index;
    json_t *element;
    json_array_foreach(array, index, element)
    {
        const char *url = json_string_value(element);
        // These entries are skipped silently; those failing the next test are logged.
        if (!url || strlen(url) < static_cast<size_t>(k_min_url_length) || !strchr(url, '/'))
            continue;
        std::string path;
        if (!web_url(url) || !prompt_path(url, path)) {
            printf("-- refused prompt url: %s\n", url);
            continue;
        }
        // The file is named after the url's last segment, so passing the same url to
        // KVC_CMD_MusicLocalDeleteSet later finds the same file.
        if (KVX_Request_Download(url, path.c_str()) == 0)
            printf("-- downloaded: %s -> %s\n", url, path.c_str());
    }
    return 0;
}

int KVC_CMD_MusicLocalDeleteSet(jansson_t *object)
{
    const char *url = json_text(object, "url");
    std::string path;
    if (!url)
        return 0;
    // A bare name is a name; a url or path names its last segment.
    if (!strchr(url, '/')) {
        if (!kvx::prompt_name_ok(url))
            return 0;
        path = kvx::data_dir() + "/sys/" + url;
    } else if (!prompt_path(url, path)) {
        return 0;
    }
    remove(path.c_str());
    // The answer comes from looking for the file, not from remove(), so a prompt that was never
    // there also gives 1.
    return kvx::file_exists(path) ? 0 : 1;
}

int KVC_CMD_OtaUpdateGet(void)
{
    return KVX_Clock_SysVersion_Get();
}

// The order matters: version and url checks, then the request file, then the boot mark, then mute
// and display. An early return leaves the later steps undone.
int KVC_CMD_OtaUpdateSet(jansson_t *object)
{
    const int version = json_int(object, "version");
    const char *url = json_text(object, "url");
    const int checksum = json_int(object, "checksum");
    const int recovery = json_int(object, "recovery");
    const int mute = json_int(object, "mute");
    // An equal version is not newer: 12 offered to a clock at 12 gives 1. A missing version reads
    // as 0.
    if (KVX_Clock_SysVersion_Get() >= version)
        return 1;
    // These conditions hold back only an update that asks for mute; without it the update goes on
    // even with the lamp lit.
    if (mute > 0 && (KVX_Clock_StatusBt_Get() == 2 ||
                     KVX_CHRL_CLOCK_STATUS != KVX_CHRL_STATUS_IDLE || KVX_Clock_LampOn_Get()))
        return 2;
    // The image is fetched by the updater from this url as given: https stays
    // https, and nothing but http and https is passed on.
    if (!web_url(url))
        return 3;
    {
        // The caller keeps its object, so device_code is added to a copy.
        json_t *request = json_deep_copy(object);
        if (!request)
            return 3;
        // json_object_set_new takes over the new string's reference, so releasing the request
        // releases it too.
        json_object_set_new(request, "device_code", json_string(KVX_Clock_DeviceCode_Get()));
        // The dumped text is a separate allocation, which is why the request can be released
        // before the text is written.
        char *text = json_dumps(request, JSON_COMPACT | JSON_PRESERVE_ORDER);
        json_decref(request);
        if (!text)
            return 3;
        int rc;
        {
            std::lock_guard<std::mutex> lock(kvx::update_file_mutex());
            rc = kvx::write_file_verified(kvx::data_path("version.json"), text, false);
        }
        // Freed before rc is examined, so the failure return does not leak it.
        free(text);
        if (rc != 0)
            return 3;
    }
    // Muted only once the update is really coming.
    if (recovery > 0) {
        if (mute > 0)
            KVX_Clock_OtaMute_Set(1);
        // The recovery path ends with the request file: no boot mark is set and the display is not
        // taken.
        return 4;
    }
    // Marked only after the request file is written, so a failed write never leaves a new mark
    // behind. If marking fails, the file stays.
    if (KVX_Driver_OtaUpdateSet(version, url, checksum) != 0)
        return 5;
    if (mute > 0)
        KVX_Clock_OtaMute_Set(1);
    // Forced and without a test of the result, because the update is already marked by now.
    kvx_splck_take_forced(KVX_CHRL_STATUS_OTA, __func__);
    take_screen_checked_show(__func__);
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon_Quit();
    KVX_Screen_InfoPack(" Upgrade ");
    KVX_Screen_Show();
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(2);
    return 0;
}

int KVC_CMD_SysTimeGet(void)
{
    return static_cast<int>(ZU_GetSysTimeStamp());
}

// Returns 0 both when the time was set and when automatic date is off and the value was ignored; 1
// means the value was refused.
int KVC_CMD_SysTimeSet(int seconds)
{
    if (!KVX_Clock_AutoDateEnable_Get())
        return 0;
    printf("-- systime: %d \n", seconds);
    // Rejects zero, negative and short values: 999999999 is refused, 1000000000 is the first
    // accepted.
    if (seconds <= 999999999)
        return 1;
    ZU_SetSysTimeStamp(seconds);
    return 0;
}

int KVC_CMD_FactoryResetSet(void)
{
    return KVX_Clock_Reset();
}

int KVC_CMD_WakeupDoneGet(int index)
{
    (void)index;
    return 0;
}

int KVC_CMD_WakeupDoneSet(int value)
{
    return value;
}

int KVC_CMD_SleepStartGet(void)
{
    return 0;
}

// Any value but 0 starts, negative ones included; the result is 1 either way.
int KVC_CMD_SleepStartSet(int value)
{
    if (value != 0)
        KVX_Trigger_SleepStart1();
    else
        KVX_Trigger_SleepStop();
    return 1;
}

int KVC_CMD_MusicSyncGet(void)
{
    return 0;
}

int KVC_CMD_MusicSyncSet(jansson_t *music)
{
    KVX_Clock_MusicSyncSet(music);
    return 0;
}

// Reading and setting both run the same upload.
int KVC_CMD_ConfigUploadGet(void)
{
    return _KVC_CMD_ConfigUpload();
}
int KVC_CMD_ConfigUploadSet(void)
{
    return _KVC_CMD_ConfigUpload();
}

// Saves first, so the text posted is the file as it stands after KVX_Clock_Save. The result is 0
// even when the file can't be read or the post fails.
int _KVC_CMD_ConfigUpload(void)
{
    KVX_Clock_Save();
    kvx::sleep_ms(10);
    std::lock_guard<std::mutex> lock(g_upload_mutex);
    std::string text;
    if (!kvx::read_file(kvx::data_path("config-clock-user.json"), text))
        return 0;
    const std::string url = kvx::net_settings().config_url + "/log?d=" + KVX_Clock_DeviceCode_Get();
    char reply[256] = {};
    KVX_Request_Post(url.c_str(), reply, sizeof reply, text.c_str());
    return 0;
}

const char *KVC_CMD_GuidGet(void)
{
    return KVX_Control_GetConfigByGUID(0);
}

// The whole record is overwritten even when the intent is not a modify, and fields missing from
// the JSON become 0 or "". Only a modify of type 1 or 2 gives 1; anything else gives -1.
int KVC_CMD_AMARM_INFO_SET(jansson_t *object)
{
    const char *intent = json_text(object, "intent");
    int type;
    {
        // The block ends the lock before the list request and the modify calls, so none of them
        // starts with the mutex held by this handler.
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        alarmInfo.music_id = json_int(object, "music_id");
        alarmInfo.intent = intent ? intent : "";
        alarmInfo.tx_id = json_number(object, "tx_id");
        alarmInfo.wakeup_ai = static_cast<uint8_t>(json_int(object, "wakeup_ai"));
        alarmInfo.enable = static_cast<uint8_t>(json_int(object, "enable"));
        alarmInfo.snooze_time = json_int(object, "snooze_time");
        alarmInfo.type = static_cast<uint8_t>(json_int(object, "type"));
        alarmInfo.volume = json_int(object, "volume");
        printf("ttttttxid = %f\n", alarmInfo.tx_id);
        // Copied out while locked, after narrowing to 8 bits: a JSON type of 257 is stored as 1
        // and takes the first branch.
        type = alarmInfo.type;
    }
    // Only the first six characters count, so a longer intent that begins with "modify" matches
    // too.
    if (intent && strncmp(intent, "modify", 6) == 0) {
        if (type == 1) {
            printf("ttttttxid = aaa\n");
            KVX_Control_AlarmList_Get();
            printf("ttttttxid = baa\n");
            KVX_Clock_alarmInfo_modify();
            return 1;
        }
        if (type == 2) {
            printf("ttttttxid = bbb\n");
            KVX_Control_AlarmList_Get();
            KVX_Clock_remderInfo_modify();
            return 1;
        }
    }
    printf(" there are no the id\n");
    return -1;
}

// Changes only the type in alarmInfo and leaves the other fields as they were. The call below
// receives the type as read, not the 8-bit copy, and runs after the lock is released.
char *KVC_CMD_ALARM_LIST_GET(jansson_t *object)
{
    const int type = json_int(object, "type");
    {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        alarmInfo.type = static_cast<uint8_t>(type);
    }
    return KVX_Control_Alarm_List_Get(type, 2);
}

// Fills its own record, remder_nor, and unlike the alarm handler does not branch on the type. The
// result is 1 whether or not the intent was a modify.
int KVC_CMD_REMDER_NORMAL_SET(jansson_t *object)
{
    const char *intent = json_text(object, "intent");
    {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        remder_nor.music_id = json_int(object, "music_id");
        remder_nor.intent = intent ? intent : "";
        remder_nor.tx_id = json_number(object, "tx_id");
        remder_nor.type = static_cast<uint8_t>(json_int(object, "type"));
        remder_nor.keep = static_cast<uint8_t>(json_int(object, "keep"));
        remder_nor.time = json_int(object, "time");
    }
    if (intent && strncmp(intent, "modify", 6) == 0) {
        printf("ttttttxid = aaa\n");
        KVX_Clock_remder_norInfo_modify();
    }
    return 1;
}

int KVC_CMD_MAIN_CTRL_SET(void)
{
    KVX_Control_KeyIdentify(1, 1);
    return 1;
}

char *str_replace(const char *text, const char *pattern, const char *replacement)
{
    // An empty pattern would match at the same place each time, and the loop below would never
    // advance.
    if (!text || !pattern || !*pattern)
        return nullptr;
    if (!replacement)
        replacement = "";
    // C callers can't handle an exception, so running out of memory becomes a null result.
    try {
        std::string out;
        const size_t pattern_len = strlen(pattern);
        for (const char *p = text;;) {
            const char *hit = strstr(p, pattern);
            if (!hit) {
                out += p;
                break;
            }
            out.append(p, static_cast<size_t>(hit - p));
            out += replacement;
            // Goes on behind the match in the source text, so inserted text is never searched
            // again: "aaa" with "aa" replaced by "b" gives "ba", and replacing "a" by "aa" still
            // ends.
            p = hit + pattern_len;
        }
        return strdup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // extern "C"
