/*
 * Turns requests for the lamp, screen, sound, alarms, sleep aid and factory reset into calls on
 * the stored clock settings, the drivers, the player and the screen. A typical handler that draws
 * returns early when nothing changes, claims the clock status through the kvx_splck functions,
 * redraws the face, shows its text, and then either gives the claim back or sets a return-to-idle
 * time. The dialogue callbacks, from KVX_Control_WakeUp to KVX_Control_SessionEnd, publish their
 * progress in atomics such as SPEAK_STEP. The reset menu keeps its own state under g_reset_mutex
 * and needs KVX_Control_ResetFactoryStatusInit before it can run again.
 */
#include "kvx_chronelume_control.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>

#include "kvx_alarm_lists.h"
#include "kvx_autoctrl.h"
#include "kvx_commands.h"
#include "kvx_key.h"
#include "kvx_mode.h"
#include "kvx_modethread.h"
#include "kvx_outside.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_system.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "zu_bsp.h"

extern "C" {
// Progress of a dialogue: 1 woken, 2 recording started, 3 recording stopped, 4 speech output set
// up, 5 speech data playing, 6 speech output closed, 7 session goes on. A track change puts it
// back to 0.
std::atomic<uint32_t> SPEAK_STEP{0};
std::atomic<uint8_t> SPEAK_START{0};
// 1 once a dialogue result has arrived, 2 once the spoken answer has been closed.
std::atomic<int32_t> SPEAK_OVER{0};
std::atomic<uint8_t> wakeup_show{0};
std::atomic<int32_t> request_lamp{0};
std::atomic<int32_t> isSessionEnd{0};
std::atomic<uint16_t> MicStregth{0};
std::atomic<kvx_cmd_callback> vtest{nullptr};
}

namespace kvx {

const char k_alarm_list_query[] = "{\"service\": \"alarm\",\"operation\": \"check\",\"query\": "
                                  "\"\xE6\x9F\xA5\xE7\x9C\x8B\xE9\x97\xB9\xE9\x92\x9F\","
                                  "\"session_complete\": true,\" slots \": []}";
// The length is sent to the SDK without the terminator, so an edit that changes the byte count
// stops the build here.
static_assert(sizeof(k_alarm_list_query) - 1 == 104, "the alarm-list query is 104 bytes");

} // namespace kvx

namespace {

constexpr char k_speech_tag[] = "CHRONELUME"; // 10 bytes, no terminator sent
// Lamp-brightness changes that come sooner than this after the last accepted one are dropped.
constexpr int k_brightness_guard_ms = 800;
constexpr int k_lamp_driver_brightness_on_wake = 30;

// Lamp-brightness feedback: the time of the last accepted change and its
// direction (0 none, 1 up, 2 down).
std::atomic<int64_t> g_last_brightness_ms{INT64_MIN / 2};
// Written by KVX_Control_LampBrightnessSet, then read and cleared by
// KVX_Control_LampBrightnessSetEnd, so a run of changes ends in one prompt.
std::atomic<int> g_brightness_direction{0};

// Factory-reset menu (driven from one thread at a time by the application).
std::mutex g_reset_mutex;
// 0 draws the menu, 1 waits for a choice, 2 resets, 3 cancels, 4 is finished. Only
// KVX_Control_ResetFactoryStatusInit leads from 4 back to 0.
int g_reset_state = 0;  // guarded by g_reset_mutex
int g_reset_choice = 0; // 0 "RESET ALL", 1 "CANCEL"; guarded by g_reset_mutex
int g_reset_calls = 0;  // guarded by g_reset_mutex

// End blinking (the colon's too: its thread packs the same screen RAM) and
// draw the clock face's icons and time.
void redraw_face()
{
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon_Quit();
    // From here on the face is only packed: the caller adds its own text or symbols and then calls
    // KVX_Screen_Show.
    KVX_Screen_Clear();
    KVX_Screen_PackDefaultIcons();
    KVX_Screen_PackDefaultTime();
}

void show_info(const char *text)
{
    KVX_Screen_InfoPack(text);
    KVX_Screen_Show();
}

void lamp_driver_on(int brightness)
{
    KVX_Driver_LampBrightnessSet(brightness);
    KVX_Driver_LampOnSet(1);
}

int current_hour()
{
    // Zeroed first, so the hour is 0 if the call leaves the structure unfilled.
    ZU_Priv_Time_t t{};
    ZU_GetSysTime(&t);
    return t.hour;
}

// The hours of one alarm's night window, marked in `night`.
void mark_night(const kvc_alarm &alarm, int weekday, bool night[24])
{
    // Weekdays 1 to 6 test the bit of the same number in the repeat mask, while weekday 0 tests
    // bit 7.
    static const uint8_t k_weekday_bit[7] = {0x80, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
    const uint8_t today = k_weekday_bit[weekday % 7];
    // Without a bedtime that applies today the window starts at 23, and without a wake-up that
    // applies today it ends at 6. An alarm that is switched off entirely therefore still marks 23
    // to 6 as night.
    int start = 23;
    bool wakeup_counts = false;
    bool from_bedtime = false;
    if (alarm.sleep_on && (alarm.repeat & today)) {
        start = alarm.sleep_hour;
        // The repeat mask was already checked for today, so only the wake-up switch matters here.
        wakeup_counts = alarm.wakeup_on != 0;
        from_bedtime = true;
    } else if (alarm.wakeup_on) {
        wakeup_counts = (alarm.repeat & today) != 0;
    }
    int end = wakeup_counts ? alarm.wakeup_hour : 6;
    // A bedtime past the full hour leaves that hour out of the night. Bedtime 22:30 with wake-up
    // hour 7 gives start 23 and end 7, and bedtime 23:30 wraps to start 0.
    if (from_bedtime && alarm.sleep_min != 0)
        start = (start + 1) % 24;
    start %= 24;
    end %= 24;
    // Both ends count as night. When end is below start the window crosses midnight: with 23 to 7,
    // hour 3 fails h >= 23 but passes h <= 7. Equal ends mark just that one hour.
    for (int h = 0; h < 24; ++h)
        night[h] = end < start ? (h >= start || h <= end) : (h >= start && h <= end);
    for (int h = 0; h < 24; ++h)
        printf("%d", night[h] ? 1 : 0);
    printf("\r\nstart:%d, end:%d, sleep_on:%d, wakeup_on:%d\r\n", start, end, alarm.sleep_on,
           alarm.wakeup_on);
}

// The caller must hold g_reset_mutex, because the choice is read here without locking.
void reset_menu_show_choice_locked()
{
    redraw_face();
    KVX_Screen_InfoPack(g_reset_choice == 1 ? "CANCEL" : "RESET ALL");
    KVX_Screen_Show();
    KVX_Screen_Blink(2, 0, 0, 511);
}

// The dialogue result of one domain: saved as the last result, its list
// rebuilt, the intent kept.
void take_result(const char *text, const char *domain, int kind)
{
    // The key and value must appear exactly as written, without spaces around the colon. Without a
    // match the stored result, the list and the intent all stay as they were.
    const char *match = strstr(text, domain);
    if (!match)
        return;
    if (isSessionEnd)
        reWrite = 1;
    // The text is stored before the save call, which rebuilds the list from the last result.
    // Neither call is made with the lists mutex held here; it is taken only for the intent copy
    // below.
    kvx::lists_set_result_text(text);
    KVX_Ozm_Clock_Save(kind);
    std::lock_guard<std::mutex> lock(kvx::lists_mutex());
    // The intent starts at the domain key, not at the start of the text, and is cut to 190
    // characters plus the terminator.
    snprintf(alarmIntent, 191, "%s", match);
}

// The value an adjust request asks for, in `value`: types 1 and 2 one step
// up or down from `current` within 0..`top`, 3 the value as given, 4 full
// (100), 5 half (50), 6 off (0). False for other types.
bool adjust_target(int current, int type, int step, int top, int &value)
{
    switch (type) {
    case 1:
        // The step saturates at the top: a lamp at 95 with step 10 and top 100 goes to 100, not
        // 105.
        value = current + step < top ? current + step : top;
        return true;
    case 2:
        value = current - step > 0 ? current - step : 0;
        return true;
    case 3:
        // The caller's value is used unchanged; it is not held to 0..top here.
        return true;
    case 4:
        value = 100;
        return true;
    case 5:
        value = 50;
        return true;
    case 6:
        value = 0;
        return true;
    default:
        return false;
    }
}

// Next or previous track, shown on the information row.
int step_track(bool next)
{
    // Ends the speaking display first, since the information row is about to show the track text.
    KVX_Screen_SpeakOn_Quit();
    if (next)
        KVX_Player_PlayNext();
    else
        KVX_Player_PlayPrev();
    show_info(next ? "     Next" : "     Prev");
    SPEAK_STEP = 0;
    printf(next ? "KVX_Control_PlayNext.\n" : "KVX_Control_PlayPrev.\n");
    return 0;
}

} // namespace

extern "C" {

int KVX_Control_SetLamp(int on, kvc_src src)
{
    printf("KVX_Control_SetLamp\r");
    KVX_Screen_SpeakOn_Quit();
    // A repeated request still ends the speaking display above, but claims nothing and draws
    // nothing.
    if (on == KVX_Clock_LampOn_Get())
        return 0;
    // The claim comes before any change, so a refusal leaves the stored lamp state and the face
    // untouched.
    if (kvx_splck_take(KVX_CHRL_STATUS_LAMP_SWITCH, __func__) < 0)
        return -1;
    KVX_Clock_LampOn_Set(on, src);
    printf("KVX_Control_SetLamp blink_quit\r");
    redraw_face();
    printf("KVX_Control_SetLamp 2 onOff:%d\n", on);
    KVX_Clock_LampOn_Set(on, src);
    if (on) {
        // The stored brightness reaches the driver only when switching on; switching off needs no
        // level.
        KVX_Driver_LampBrightnessSet(KVX_Clock_LampBrightness_Get());
        show_info("LIGHT  ON");
    } else {
        show_info("LIGHT OFF");
    }
    KVX_Screen_BlinkColon(5);
    // There is no give-back on this path: the claim is left to the return-to-idle time, so the
    // text stays up for a while.
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    return 0;
}

int KVX_Control_SetScreenContrast(int level, kvc_src src)
{
    KVX_Screen_SpeakOn_Quit();
    const int current = KVX_Clock_ScreenContrast_Get();
    if (level == current)
        return 0;
    if (kvx_splck_take(KVX_CHRL_STATUS_SCREEN_CONTRAST, __func__) < 0)
        return -1;
    redraw_face();
    // Changes made by the automatic control stay silent; other sources hear a prompt that matches
    // the direction of the change.
    if (src != KVC_SRC_AUTOCTRL)
        KVX_Player_PlaySys_By_Mute(level < current ? "set_screen_down" : "set_screen_up");
    char text[16];
    // Levels are steps of 25 percent, so level 3 is shown as "screen 75".
    snprintf(text, sizeof text, "screen%3d", level * 25);
    show_info(text);
    KVX_Driver_ScreenContrastSet(level);
    KVX_Clock_ScreenContrast_Set(level, src);
    // Given back only after both the driver and the stored setting hold the new level.
    kvx_splck_give_back(__func__);
    return 0;
}

int KVX_Control_SetScreenContrast_Auto(int level, kvc_src src)
{
    printf("--daozheliam0--\n");
    KVX_Screen_SpeakOn_Quit();
    if (level == KVX_Clock_ScreenContrast_Get())
        return 0;
    if (kvx_splck_take(KVX_CHRL_STATUS_SCREEN_CONTRAST, __func__) < 0)
        return -1;
    // Only the stored level changes, under a short claim. Unlike KVX_Control_SetScreenContrast,
    // this draws nothing, plays nothing and makes no driver call of its own.
    KVX_Clock_ScreenContrast_Set(level, src);
    kvx_splck_give_back(__func__);
    return 0;
}

int KVX_Control_GetScreenContrast(void)
{
    return KVX_Clock_ScreenContrast_Get();
}
int KVX_Control_LampBrightnessGet(void)
{
    return KVX_Clock_LampBrightness_Get();
}
int KVX_Control_ScreenContrastSet(int level, kvc_src src)
{
    return KVX_Clock_ScreenContrast_Set(level, src);
}

int KVX_Control_ScreenContrastAdjust(int value, kvc_src src, int type)
{
    // Contrast moves one level at a time within 0..4, so stepping up from 4 stays at 4. An unknown
    // type returns 0 and changes nothing.
    if (!adjust_target(KVX_Clock_ScreenContrast_Get(), type, 1, 4, value))
        return 0;
    return KVX_Control_ScreenContrastSet(value, src);
}

int KVX_Control_LampBrightnessAdjust(int value, kvc_src src, int type)
{
    // Steps of 10 within 0..100, so stepping down from 5 gives 0. The result then passes the time
    // guard of KVX_Control_LampBrightnessSet, so quick repeats may have no effect.
    if (!adjust_target(KVX_Clock_LampBrightness_Get(), type, 10, 100, value))
        return 0;
    return KVX_Control_LampBrightnessSet(value, src);
}

int KVX_Control_LampBrightnessSet(int value, kvc_src src)
{
    const int64_t now = kvx::mono_ms();
    // A dropped change also returns 0, so the caller cannot tell it from an accepted one. The
    // start value of INT64_MIN / 2 lets the first call through, and halving it keeps this
    // subtraction from overflowing.
    if (now - g_last_brightness_ms.load() < k_brightness_guard_ms)
        return 0;
    // Forced, so there is no refusal to handle. It follows the guard so that a dropped change does
    // not take over the clock status.
    kvx_splck_take_forced(KVX_CHRL_STATUS_LAMP_BRIGHTNESS, __func__);
    g_last_brightness_ms = now;
    printf("KVX_Control_LampBrightnessSet blink_quit\r");
    redraw_face();
    KVX_Screen_IconPack(KVX_ICON_LAMP);
    char text[16];
    snprintf(text, sizeof text, "light %3d", value);
    KVX_Screen_InfoPack(text);
    KVX_Screen_SymbolColonPack();
    KVX_Screen_Show();
    KVX_Screen_BlinkColon(5);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    // Called even when the brightness equals the stored one; only the direction and the stored
    // brightness below depend on a difference.
    KVX_Clock_LampOnNoBrightness_Set(value, src);
    const int stored = KVX_Clock_LampBrightness_Get();
    if (value != stored) {
        // Compared with the old stored value, so it must come before the store below. Going from
        // 40 to 60 records 1, and the last real change wins.
        g_brightness_direction = value > stored ? 1 : 2;
        KVX_Clock_LampBrightness_Set(value, src);
    }
    return 0;
}

int KVX_Control_LampBrightnessSetEnd(void)
{
    // A refusal returns before the direction is cleared, so a later call can still play the
    // prompt.
    if (kvx_splck_take(KVX_CHRL_STATUS_LAMP_BRIGHTNESS, __func__) < 0)
        return -1;
    // Reading and clearing in one step means that a second call with no change in between plays
    // nothing.
    const int direction = g_brightness_direction.exchange(0);
    if (direction == 1)
        KVX_Player_PlaySys_By_Mute("set_light_up");
    else if (direction == 2)
        KVX_Player_PlaySys_By_Mute("set_light_down");
    return 0;
}

int KVX_Control_LampOffSpeedSet(int value, kvc_src src)
{
    if (value == KVX_Clock_LampOffSpeed_Get())
        return 0;
    // An unchanged speed has already returned, so only a real change takes over the clock status.
    kvx_splck_take_forced(KVX_CHRL_STATUS_LAMP_OFF_SPEED, __func__);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    KVX_Clock_LampOffSpeed_Set(value, src);
    return 0;
}

int KVX_Control_AutoLampEnableSet(int value, kvc_src src)
{
    // One switch drives three settings, so the separate contrast and brightness switches are
    // overwritten by it.
    KVX_Clock_AutoLampEnable_Set(value, src);
    KVX_Clock_AutoScreenContrastEnable_Set(value, src);
    KVX_Clock_AutoLampBrightnessEnable_Set(value, src);
    return 0;
}

int KVX_Control_SetSound(int unused, int volume, int unused2)
{
    (void)unused;
    (void)unused2;
    // Sets the player's volume only; the stored system volume is not touched here.
    KVX_Player_VolumeSet(volume);
    return 0;
}

int KVX_Control_SetSoundEnable(int value, kvc_src src)
{
    return KVX_Clock_SysVolume_Set(value, src);
}

int KVX_Control_SetSoundVolume(int direction, int unused)
{
    (void)unused;
    // Anything other than 1 counts as down.
    const bool up = direction == 1;
    const int player_volume = KVX_Player_VolumeGet();
    // The limit is judged by the player's volume even when nothing is playing, and it only selects
    // which click is heard. The step below is still carried out.
    const bool at_limit = up ? player_volume >= 100 : player_volume < 6;
    // Asked before the click starts: the click itself is no playing music.
    const bool playing = KVX_Player_isPlaying() != 0;
    KVX_Player_Play_ButtonSound_By_Mute(at_limit ? 0 : 1);
    int next = 0;
    if (playing) {
        KVX_Player_MuteSet(0);
        // Read before the player takes its own step, because the value to store is worked out from
        // the old volume.
        const int v = KVX_Player_VolumeGet();
        if (up)
            KVX_Player_VolumeUp();
        else
            KVX_Player_VolumeDown();
        KVX_Player_VolumeSet(KVX_Player_VolumeGet());
        if (up)
            next = v > 94 ? 100 : (v + 5 < 5 ? 5 : v + 5);
        else
            next = v < 10 ? 5 : v - 5;
        KVX_Clock_SysVolume_Set(next, KVC_SRC_KEY);
        printf("set player volume, volume:%d.\n", next);
    } else {
        // With nothing playing, the step starts from the stored volume and the player's own volume
        // is not set here.
        const int v = KVX_Clock_SysVolume_Get();
        // Capped: a stored volume above 100 would outlive the step.
        if (up)
            next = v + 5 >= 100 ? 100 : v + 5;
        else
            next = v < 6 ? 5 : v - 5;
        KVX_Clock_SysVolume_Set(next, KVC_SRC_KEY);
        printf("set sys volume, volume:%d.\n", next);
    }
    return 0;
}

int KVX_Control_VolumeUp(int direction, kvc_src src)
{
    KVX_Screen_SpeakOn_Quit();
    // The direction argument decides which way the volume goes, not the name of the function; the
    // same holds for KVX_Control_VolumeDown.
    return KVX_Control_SetSoundVolume(direction, src);
}

int KVX_Control_VolumeDown(int direction, kvc_src src)
{
    KVX_Screen_SpeakOn_Quit();
    return KVX_Control_SetSoundVolume(direction, src);
}

int KVX_Control_SetVolume(int volume, kvc_src src)
{
    (void)src;
    KVX_Screen_SpeakOn_Quit();
    // Only the low byte is kept, so 300 becomes 44. The volume goes to the player and is not
    // stored as the system volume.
    return KVX_Control_SetSound(0, volume & 0xFF, 0);
}

int KVX_Control_GetVolume(void)
{
    return KVX_Player_VolumeGet();
}
int KVX_Control_VolumeMute(void)
{
    return KVX_Player_Mute();
}

// Each expansion is a plain store that returns 0 whatever the setter returns. It makes no claim
// and draws nothing itself, so KVX_Control_LampOnSet differs from KVX_Control_SetLamp, which also
// updates the face.
#define KVX_PASS_THROUGH(control, setter)                                                          \
    int control(int value, kvc_src src)                                                            \
    {                                                                                              \
        setter(value, src);                                                                        \
        return 0;                                                                                  \
    }
KVX_PASS_THROUGH(KVX_Control_SleepAidTimeSet, KVX_Clock_SleepAidTime_Set)
KVX_PASS_THROUGH(KVX_Control_SleepAidLampBrightSet, KVX_Clock_SleepAidLampBright_Set)
KVX_PASS_THROUGH(KVX_Control_SleepAidVolumeSet, KVX_Clock_SleepAidVolume_Set)
KVX_PASS_THROUGH(KVX_Control_SleepAidBrightnessSet, KVX_Clock_SleepAidBrightness_Set)
KVX_PASS_THROUGH(KVX_Control_AutoScreenContrastEnableSet, KVX_Clock_AutoScreenContrastEnable_Set)
KVX_PASS_THROUGH(KVX_Control_AutoLampBrightnessEnableSet, KVX_Clock_AutoLampBrightnessEnable_Set)
KVX_PASS_THROUGH(KVX_Control_HotEnableSet, KVX_Clock_HotEnable_Set)
KVX_PASS_THROUGH(KVX_Control_TellHourEnableSet, KVX_Clock_TellHourEnable_Set)
KVX_PASS_THROUGH(KVX_Control_AutoDateEnableSet, KVX_Clock_AutoDateEnable_Set)
KVX_PASS_THROUGH(KVX_Control_LampOnSet, KVX_Clock_LampOn_Set)
KVX_PASS_THROUGH(KVX_Control_Hour24Set, KVX_Clock_Hour24_Set)
#undef KVX_PASS_THROUGH

#define KVX_ALARM1_SETTER(control, command)                                                        \
    int control(int value)                                                                         \
    {                                                                                              \
        command(1, value);                                                                         \
        return 0;                                                                                  \
    }
KVX_ALARM1_SETTER(KVX_Control_WakeupOnSet, KVC_CMD_WakeupOnSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupHourSet, KVC_CMD_WakeupHourSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupMinSet, KVC_CMD_WakeupMinSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupMusicModeSet, KVC_CMD_WakeupMusicModeSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupVolumeSet, KVC_CMD_WakeupVolumeSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupLightOnSet, KVC_CMD_WakeupLightOnSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupBrightnessSet, KVC_CMD_WakeupBrightnessSet)
KVX_ALARM1_SETTER(KVX_Control_WakeupAiSet, KVC_CMD_WakeupAiSet)
KVX_ALARM1_SETTER(KVX_Control_SnoozeSet, KVC_CMD_SnoozeSet)
KVX_ALARM1_SETTER(KVX_Control_SleepOnSet, KVC_CMD_SleepOnSet)
KVX_ALARM1_SETTER(KVX_Control_SleepHourSet, KVC_CMD_SleepHourSet)
KVX_ALARM1_SETTER(KVX_Control_SleepMinSet, KVC_CMD_SleepMinSet)
KVX_ALARM1_SETTER(KVX_Control_SleepLightOnSet, KVC_CMD_SleepLightOnSet)
KVX_ALARM1_SETTER(KVX_Control_SleepVolumeSet, KVC_CMD_SleepVolumeSet)
KVX_ALARM1_SETTER(KVX_Control_RepeatSet, KVC_CMD_RepeatSet)
#undef KVX_ALARM1_SETTER

int KVX_Control_SysTimeSet(int seconds)
{
    KVC_CMD_SysTimeSet(seconds);
    return 0;
}

int KVX_Control_SleepAidEnableSet(int value, kvc_src src)
{
    // While an alarm rings the request is dropped, yet reported as 0.
    if (KVX_CHRL_CLOCK_STATUS == KVX_CHRL_STATUS_ALARM_RING)
        return 0;
    // With a negative sleep-aid time the given value is ignored and each call toggles a forced
    // sleep, with force_sleep remembering whether to start or stop.
    if (KVX_Clock_SleepAidTime_Get() < 0) {
        printf("SleepAid not enabled\n");
        if (force_sleep) {
            KVX_Trigger_SleepStop();
            force_sleep = 0;
        } else {
            KVX_Trigger_SleepStart();
            force_sleep = 1;
        }
        return 0;
    }
    // Past this point the normal sleep aid applies, so a forced-sleep mark left from before must
    // not steer a later toggle.
    force_sleep = 0;
    // A key press with value 0 is a toggle: it becomes 0 when the sleep aid is the current clock
    // status and 1 otherwise. Other sources keep their value.
    if (src == KVC_SRC_KEY && value == 0)
        value = KVX_CHRL_CLOCK_STATUS == KVX_CHRL_STATUS_SLEEP_AID ? 0 : 1;
    if (value == 0) {
        KVX_Trigger_JoinThreadSleepAid();
    } else if (value == 1) {
        // The threads are joined before the new one is created, so the sleep aid does not start
        // beside an old one.
        KVX_Trigger_JoinAllThreads();
        if (src == KVC_SRC_KEY) {
            _keyChange_t pending;
            // The event fetched here is discarded; it is not acted on.
            KVX_Key_Get_For_Other(&pending);
        }
        KVX_Trigger_CreateThreadSleepAid();
    }
    // Values other than 0 and 1 start and stop nothing, but are still stored.
    KVX_Clock_SleepAidEnable_Set(value, src);
    return 0;
}

int KVX_Control_SleepAidEnableSet1(int value, kvc_src src)
{
    return KVX_Control_SleepAidEnableSet(value, src);
}

int IsDeepnight(void)
{
    ZU_Priv_Time_t t{};
    ZU_GetSysTime(&t);
    // A negative weekday becomes 0, because the remainder would stay negative and index outside
    // the bit table.
    const int weekday = t.weekday >= 0 ? t.weekday % 7 : 0;
    bool night1[24];
    bool night2[24];
    mark_night(KVX_Clock_Alarm1_Get(), weekday, night1);
    mark_night(KVX_Clock_Alarm2_Get(), weekday, night2);
    // An hour outside 0..23 is treated as midnight, which keeps the index inside both arrays.
    const int hour = t.hour >= 0 && t.hour < 24 ? t.hour : 0;
    // Night for either alarm is enough, so an alarm on the default window keeps 23 to 6 quiet
    // whatever the other one says.
    return night1[hour] || night2[hour] ? 1 : 0;
}

int KVX_Control_RemindTime(void)
{
    // The switch and the night check come before the forced claim, so a silent hour does not
    // disturb what the clock is showing.
    if (!KVX_Clock_TellHourEnable_Get())
        return 0;
    if (IsDeepnight()) {
        printf("In Deepnight!\r");
        return 0;
    }
    kvx_splck_take_forced(KVX_CHRL_STATUS_VOLUME, __func__);
    redraw_face();
    KVX_Screen_SymbolColonPack();
    KVX_Screen_Show();
    KVX_Screen_Blink(1, 0, 255, 0);
    char name[16];
    // The hour picks the sound by name, on the 24-hour scale and without padding: 15 gives
    // "dong_15" and 9 gives "dong_9".
    snprintf(name, sizeof name, "dong_%d", current_hour());
    KVX_Player_PlaySys_By_Mute(name);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(3);
    return 0;
}

int KVX_Control_ResetFactoryStatusInit(void)
{
    // The fields are cleared together under the lock, so a menu step cannot see a half-reset
    // state.
    std::lock_guard<std::mutex> lock(g_reset_mutex);
    g_reset_state = 0;
    g_reset_choice = 0;
    g_reset_calls = 0;
    return 0;
}

// Runs one step of the menu per call, so it has to be called repeatedly, with key 0 when no key
// was pressed. A choice made in one call is carried out by the next.
int KVX_Control_Reset_Clock(int unused, int key, int value)
{
    (void)unused;
    bool reboot = false;
    {
        std::lock_guard<std::mutex> lock(g_reset_mutex);
        ++g_reset_calls;
        if (key != 0) {
            KVX_CHRL_SPLCK_ReturnToIdleTimeSet(10);
        } else {
            g_reset_calls = 0;
            // Once finished, calls without a key skip the menu steps.
            if (g_reset_state > 3) {
                KVX_Screen_BlinkColon(10);
                return 0;
            }
        }
        const bool short_press = value == KEY_VAL_SHORT;
        switch (g_reset_state) {
        case 0:
            // The first call only draws the menu; a key passed with it is not treated as a choice.
            redraw_face();
            show_info("  RESET ");
            KVX_Screen_Deley_Set(1);
            KVX_Screen_Blink(2, 0, 0, 511);
            KVX_Player_PlaySys_By_Mute("reset_ready");
            g_reset_state = 1;
            break;
        case 1:
            if ((key == WHICH_KEY_ADD || key == WHICH_KEY_DEC) && short_press) {
                // With just two entries, both keys do the same: they switch to the other one.
                g_reset_choice = !g_reset_choice;
                KVX_Player_Play_ButtonSound_By_Mute(1);
                reset_menu_show_choice_locked();
            } else if (key == WHICH_KEY_OK && short_press) {
                KVX_Player_Play_ButtonSound_By_Mute(1);
                KVX_Screen_ShowDefaultBase(1);
                // Choice 1 is "CANCEL" and leads to state 3; choice 0 leads to state 2, where the
                // settings are reset.
                g_reset_state = g_reset_choice == 1 ? 3 : 2;
            } else if (key == WHICH_KEY_RST && short_press) {
                KVX_Player_Play_ButtonSound_By_Mute(1);
                g_reset_state = 3;
            } else if (key != 0) {
                // Long presses and keys without a function here get the other click and leave the
                // menu as it is.
                KVX_Player_Play_ButtonSound_By_Mute(0);
            }
            break;
        case 2:
            printf("reseting.................................\n");
            KVX_Screen_Blink_Quit();
            show_info("  DONE   ");
            KVX_Clock_Reset();
            g_reset_state = 4;
            // Only noted here: the wait and the reboot run after the lock is released, so the
            // mutex is not held for that second.
            reboot = true;
            break;
        case 3:
            printf("reset cancel----------------------------------\n");
            KVX_Screen_Blink_Quit();
            kvx_splck_give_back(__func__);
            g_reset_state = 4;
            break;
        default:
            break;
        }
        if (g_reset_calls > 29999) {
            kvx_splck_give_back(__func__);
            printf("KVX_Control_Reset_Clock 3 blink_quit\r");
            KVX_Screen_Blink_Quit();
        }
    }
    if (reboot) {
        // The pause keeps "DONE" on the screen for a moment before the reboot.
        kvx::sleep_ms(1000);
        kvx::run_command({"reboot"});
    }
    KVX_Screen_BlinkColon(10);
    return 0;
}

int KVX_Control_PlayNext(void)
{
    return step_track(true);
}
int KVX_Control_PlayPrev(void)
{
    return step_track(false);
}

int KVX_Control_PlayPause(void)
{
    KVX_Player_Pause();
    show_info("     pause");
    return 0;
}

int KVX_Control_PlayPlay(void)
{
    KVX_Screen_SpeakOn_Quit();
    KVX_Player_Play();
    show_info("     play");
    return 0;
}

int KVX_Control_PlayStop(void)
{
    KVX_Player_Stop();
    // The list is cleared after the stop, so no queued track is left behind.
    KVX_Player_ListClear();
    return 0;
}

int KVX_Control_isPlaying(void)
{
    return KVX_Player_isPlaying();
}

int KVX_Control_DefaultScreenShow(int value)
{
    (void)value;
    KVX_Screen_ShowDefault();
    return 0;
}

int KVX_Control_BTRepair(void)
{
    return 0;
}

int KVX_Control_WakeUp(void)
{
    // The level goes straight to the driver and the stored lamp settings stay as they are, which
    // lets KVX_Control_TTSDeInit restore them later.
    lamp_driver_on(k_lamp_driver_brightness_on_wake);
    WAKEUP_ON = 1;
    wakeup_show = 1;
    // One status of 0 among the three is enough to raise SPEAK_START; it is not lowered here
    // otherwise.
    if (getHelpSleepThreadExitStatus() == 0 || getAlarmThreadExitStatus() == 0 ||
        getRemderThreadExitStatus() == 0) {
        printf("speak_start\n");
        SPEAK_START = 1;
    }
    SPEAK_STEP = 1;
    return 0;
}

int KVX_Control_AudioStart(void)
{
    SPEAK_STEP = 2;
    return 0;
}

int KVX_Control_VadStop(void)
{
    SPEAK_STEP = 3;
    // Only the driver is switched off; the stored lamp state still says what the user set.
    KVX_Driver_LampOnSet(0);
    return 0;
}

int KVX_Control_NLPResult(const char *text)
{
    // Set before the null check, so an empty answer also counts as a finished request.
    SPEAK_OVER = 1;
    {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        // Cleared first, so a result that matches neither domain leaves no intent from an earlier
        // one.
        memset(alarmIntent, 0, sizeof alarmIntent);
    }
    if (!text)
        return 0;
    take_result(text, "\"domain\":\"alarm\"", 1);
    // Both domains are tried. If a text holds both, the reminder's intent replaces the alarm's.
    take_result(text, "\"domain\":\"reminder_v2\"", 2);
    return 0;
}

int KVX_Control_TTSInit(int codec)
{
    SPEAK_STEP = 4;
    request_lamp = 1;
    KVX_Player_PlayDecodeInit(codec);
    return 0;
}

int KVX_Control_TTSPlay(unsigned char *data, int len)
{
    SPEAK_STEP = 5;
    KVX_Player_PlayDecodWrite(data, len);
    return 0;
}

int KVX_Control_TTSDeInit(void)
{
    SPEAK_STEP = 6;
    SPEAK_OVER = 2;
    KVX_Driver_LampOnSet(0);
    // The lamp goes back to the stored state: if the setting is on, it is lit again at the stored
    // brightness, otherwise it stays off.
    if (KVX_Clock_LampOn_Get())
        lamp_driver_on(KVX_Clock_LampBrightness_Get());
    KVX_Player_PlayDecodUnInit();
    return 0;
}

int KVX_Control_SessionEnd(int ended)
{
    if (ended) {
        // take_result reads this flag and then sets reWrite, so it affects the results that arrive
        // after it. The step is left unchanged on this path.
        isSessionEnd = 1;
    } else {
        SPEAK_STEP = 7;
        isSessionEnd = 0;
    }
    return 0;
}

int KVX_Control_NetWorkError(void)
{
    return 0;
}

int KVX_Control_RegisterCmdCallBack(kvx_cmd_callback fn)
{
    vtest = fn;
    return 0;
}

int KVX_Control_RegisterReportCallback(kvx_report_callback fn)
{
    KVX_Player_RegisterReportCallback(fn);
    return 0;
}

int KVX_Control_SetMICStrength(int value)
{
    // Only the low 16 bits are kept, so 65536 becomes 0.
    MicStregth = static_cast<uint16_t>(value);
    return 0;
}

int KVX_Control_TipsPlay(const char *text)
{
    if (!text || !*text) {
        printf("tts is null\n");
        return -1;
    }
    // The tag travels as user data; the SDK takes it by length only.
    char tag[sizeof k_speech_tag];
    memcpy(tag, k_speech_tag, sizeof tag);
    return kvx::assistant_sdk().text2speech(text, static_cast<int>(strlen(text)), tag,
                                            static_cast<int>(sizeof k_speech_tag - 1));
}

int KVX_Control_SetAccountByClientId(const char *client_id, int unused)
{
    (void)unused;
    return kvx::assistant_sdk().set_account_by_client_id(client_id, 0);
}

// The returned pointer belongs to a string of the calling thread. It stays valid until that thread
// calls again, and calls from other threads do not change it.
const char *KVX_Control_GetConfigByGUID(int unused)
{
    (void)unused;
    // The SDK's text may be replaced at any time, so it is copied at once.
    thread_local std::string guid;
    const char *text = kvx::assistant_sdk().get_config(15);
    // A null from the SDK becomes an empty string, so callers never get a null pointer.
    guid = text ? text : "";
    printf("vGUID= %s..\n", guid.c_str());
    return guid.c_str();
}

int KVX_Control_AlarmList_Get(void)
{
    const int rc = kvx::assistant_sdk().complex_semantic2semantic(
        kvx::k_alarm_list_query, static_cast<int>(sizeof kvx::k_alarm_list_query - 1), nullptr, 0,
        0);
    printf(".......list%d\n", rc);
    return rc;
}

int KVX_Control_AddAlarm(int unused, int unused2)
{
    (void)unused;
    (void)unused2;
    // Uses kind 1, the same as an alarm result in KVX_Control_NLPResult, and takes nothing from
    // its arguments.
    return KVX_Ozm_Clock_Save(1);
}

int KVX_Control_StopRing(void)
{
    printf("AI stop the alam/reminder v2\n");
    // Only raises the exit flags for alarm, reminder and sleep aid; it does not wait for their
    // threads to end.
    alarmExitFlag = 1;
    remderExitflag = 1;
    sleepExitflag = 1;
    return 0;
}

} // extern "C"

#ifdef KVX_TEST_HOOKS
namespace kvx {
void control_reset_for_tests()
{
    SPEAK_STEP = 0;
    SPEAK_START = 0;
    SPEAK_OVER = 0;
    wakeup_show = 0;
    request_lamp = 0;
    isSessionEnd = 0;
    MicStregth = 0;
    vtest = nullptr;
    g_last_brightness_ms = INT64_MIN / 2;
    g_brightness_direction = 0;
    // Takes g_reset_mutex, so it must not be called with that mutex held.
    KVX_Control_ResetFactoryStatusInit();
}
} // namespace kvx
#endif
