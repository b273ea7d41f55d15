/*
 * Runs the settings menu: key events edit working copies, which are drawn and announced by
 * prompts. The focus held by the clock module, item times 256 plus sub-item, says what is open.
 * show_fn loads stored values into the copies and show_detail draws one sub-item. ADD and DEC edit
 * through change() and set data_change; OK stores through write_back() and moves on by ok_step(),
 * while FN moves on or closes without storing. Idle calls reach idle_check(), which follows
 * Bluetooth and Wi-Fi status and closes the menu on a timeout. The recursive g_menu lets the
 * exported functions call each other.
 */
#include "kvx_fn.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "kvx_bt.h"
#include "kvx_key.h"
#include "kvx_main.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "kvx_wifi.h"

extern "C" {
std::atomic<uint8_t> player_end{0};
std::atomic<uint8_t> save_end{0};
std::atomic<uint8_t> data_change{0};
std::atomic<uint8_t> is_continue{0};
std::atomic<uint8_t> is_play_exit{0};
std::atomic<uint8_t> FnWifiRetry{0};
kvc_alarm alarm_tmp;
const char repeat_string[5][10] = {" EVERYDAY", " ONE DAY ", " WORKDAY ", " WEEKEND ", " X DAYS  "};
}

namespace kvx {

namespace {

constexpr unsigned short kMenuIcons = 0x7BC0;
constexpr unsigned short kItemIcon[9] = {0,
                                         KVX_ICON_ALARM1,
                                         KVX_ICON_ALARM2,
                                         KVX_ICON_BED,
                                         KVX_ICON_MOON,
                                         KVX_ICON_LAMP,
                                         KVX_ICON_CONTRAST,
                                         KVX_ICON_BT,
                                         KVX_ICON_WIFI};
// One bit per character, counted from the left: nine for the info line, four for the time.
// clock_text puts the hour in the first two places, so 0x3 blinks the hour and 0xC the minute.
constexpr unsigned kInfoAll = 0x1FF;
constexpr unsigned kTimeAll = 0xF;
constexpr unsigned kHourChars = 0x3;
constexpr unsigned kMinuteChars = 0xC;
constexpr int kBtResetCommand = 12;
constexpr int kRingListSize = 10;
constexpr int kVoiceListSize = 3;
constexpr int32_t kAppSoundFirstId = 1000;
// Bit 0 is not a day. Bits 1 to 5 add up to 62, bits 6 and 7 to 192, and all seven to 254.
constexpr uint8_t kEveryday = 254, kWorkday = 62, kWeekend = 192;
constexpr uint8_t kWorkdayBits = 0x3E, kWeekendBits = 0xC0;

enum RepeatClass { kClassEveryday, kClassOneDay, kClassWorkday, kClassWeekend, kClassXDays };

// The menu runs on its callers' threads (the outside application, the key
// dispatch through Wi-Fi provisioning, mode threads forcing it closed): one
// recursive mutex keeps its state whole.
std::recursive_mutex g_menu;

// Working values, guarded by g_menu.
int g_resume = 0;  // item - 1 of the item last left
int g_last_sub[9]; // last shown sub-item per item, -1 none
bool g_last_sub_ready = false;
uint32_t g_last_key_ms = 0;
int g_repeat_class = 0;
int g_ring_idx = 0;
int g_sleep_idx = 0; // bedtime of alarm 1 (0) or alarm 2 (1)
int g_voice_idx = 0;
int g_aid_time = -1;
int g_aid_mode = 0;
int g_aid_volume = 0;
int g_aid_lamp = 0;
int g_lamp_brightness = 0;
int g_lamp_auto = 0;
int g_lamp_switch_auto = 0;
int g_contrast = 0;
int g_contrast_auto = 0;
int g_bt_status = 0;
int g_bt_step = 0;
int g_wifi_status = 0;
int g_wifi_step = 0;

using Lock = std::lock_guard<std::recursive_mutex>;

const FnPeers k_own_peers = {enter_wifi_config, exit_wifi_config, start_wifid, QO_Bt_Send};
std::atomic<const FnPeers *> g_peers{&k_own_peers};
const FnPeers &peers()
{
    return *g_peers.load();
}

// Static storage starts as zeros, which would read as "title already shown". Every item is
// therefore set to -1 before the first use, and again when the menu closes, so that the next title
// counts as newly entered and is announced.
void forget_last_subs()
{
    for (int &sub : g_last_sub)
        sub = -1;
    g_last_sub_ready = true;
}

int item_of(int focus)
{
    return (focus >> 8) & 0xFF;
}
int sub_of(int focus)
{
    return focus & 0xFF;
}

// Prompts: one, or two in a row (the second starts when the first is done).
std::mutex g_prompt_mutex;
std::string g_next_prompt; // guarded by g_prompt_mutex

// Runs as the player's callback when the first prompt of a pair is done. It takes only
// g_prompt_mutex, so it does not wait for g_menu, which close_menu holds through its two-second
// pause. The swap empties the slot, so a second prompt is played once at most; an empty slot means
// the pair was cut short, and the volume is resumed instead.
void play_next_prompt()
{
    std::string next;
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        next.swap(g_next_prompt);
    }
    if (next.empty())
        KVX_Player_DoneSysCallbackResumeVolume();
    else
        KVX_Player_PlaySys_By_Mute(next.c_str());
}

void forget_next_prompt()
{
    std::lock_guard<std::mutex> lock(g_prompt_mutex);
    g_next_prompt.clear();
}

// A new sound cuts a pair short: its second prompt is dropped.
void prompt(const char *first, const char *then = nullptr)
{
    if (!first)
        return;
    if (!then) {
        forget_next_prompt();
        KVX_Player_PlaySys_By_Mute(first);
        return;
    }
    // The second prompt goes through the call that looks at the mute setting, but the first one of
    // a pair does not, so the setting is checked here for both.
    if (KVX_Clock_Sys_Voice_Mute_Get() != 1)
        return;
    {
        std::lock_guard<std::mutex> lock(g_prompt_mutex);
        // Stored before the first prompt starts, because the callback may come from another thread
        // as soon as it ends.
        g_next_prompt = then;
    }
    KVX_Player_PlaySys_By_Ucb(first, play_next_prompt);
}

void click()
{
    forget_next_prompt();
    KVX_Player_Play_ButtonSound_By_Mute(1);
}

void play_user_sound(int id)
{
    forget_next_prompt();
    KVX_Player_PlayUser(id);
}

uint32_t now_ms()
{
    return get_sys_ms(1);
}

// A null list or an unknown id gives `missing`. Callers pass the list size for it, and that index
// stands for the application's own sound.
int index_in(const int32_t *list, int size, int32_t id, int missing)
{
    for (int i = 0; list && i < size; ++i)
        if (list[i] == id)
            return i;
    return missing;
}

int days_in(uint8_t mask)
{
    int days = 0;
    for (int bit = 1; bit <= 7; ++bit)
        days += (mask >> bit) & 1;
    return days;
}

// The digit replaces the X at position 1 of " X DAYS  ". Mask 0x7E has bits 1 to 6 set, is no
// named class and gives " 6 DAYS  ".
std::string repeat_text(uint8_t mask)
{
    const int cls = fn_repeat_class(mask);
    std::string text = repeat_string[cls];
    if (cls == kClassXDays)
        text[1] = static_cast<char>('0' + days_in(mask));
    return text;
}

// ADD: everyday, workday, weekend, everyday; one day and X days to everyday.
// DEC: everyday, weekend, workday, everyday; one day and X days to workday.
uint8_t next_repeat(uint8_t mask, bool up)
{
    // The keys lead out of one day and X days but not back: the three masks returned here are the
    // only ones they can set.
    switch (fn_repeat_class(mask)) {
    case kClassEveryday:
        return up ? kWorkday : kWeekend;
    case kClassWorkday:
        return up ? kWeekend : kEveryday;
    case kClassWeekend:
        return up ? kEveryday : kWorkday;
    default:
        return up ? kEveryday : kWorkday;
    }
}

// Null for X days, which has no prompt of its own; show_detail then plays the key click after a
// change.
const char *repeat_prompt(uint8_t mask)
{
    switch (fn_repeat_class(mask)) {
    case kClassEveryday:
        return "set_alarm_everyday";
    case kClassOneDay:
        return "set_alarm_once";
    case kClassWorkday:
        return "set_alarm_workday";
    case kClassWeekend:
        return "set_alarm_weekend";
    default:
        return nullptr;
    }
}

// Hour and minute wrap within a day.
uint8_t wrap(int value, int delta, int modulo)
{
    // The remainder of a negative number is negative in C++, so the modulus is added once more: 0
    // - 1 gives -1, then 23 for hours.
    return static_cast<uint8_t>(((value + delta) % modulo + modulo) % modulo);
}

// Volume +5 (above 100 taken modulo 100) / -5 (below `low` becomes 100).
uint8_t step_volume(int volume, bool up, int low)
{
    // Going up, 95 gives 100, and 100 gives 105 % 100 = 5. Going down, `low` sets the last stop:
    // with 5, a volume of 5 still goes to 0 and then to 100; with 6, a volume of 5 goes straight
    // to 100.
    if (up) {
        const int v = volume + 5;
        return static_cast<uint8_t>(v > 100 ? v % 100 : v);
    }
    return static_cast<uint8_t>(volume < low ? 100 : volume - 5);
}

// Gives four characters, hour first, so that the blink masks fit. ampm is 0 in 24-hour mode, 1
// before noon and 2 from noon on. Hour 0 becomes 12 with ampm 1; 13:05 becomes " 105" with ampm 2.
std::string clock_text(int hour, int minute, int *ampm)
{
    char text[16];
    *ampm = 0;
    if (KVX_Clock_Hour24_Get() == 0) {
        *ampm = hour < 12 ? 1 : 2;
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    snprintf(text, sizeof text, "%2d%02d", hour % 100, minute % 100);
    return text;
}

// One sub-item on the display.
struct Screen {
    std::string time;
    std::string info;
    bool clock = false; // time with colon (and AM/PM): alarm and bedtime items
    int ampm = 0;
    bool colon = false;     // colon without AM/PM (sleep-aid duration)
    unsigned time_mask = 0; // characters that blink
    unsigned info_mask = 0;
    bool blink = true;
    void *(*animation)(void *) = nullptr;
    const char *entry[2] = {nullptr, nullptr}; // prompts on entering
    const char *change = nullptr;              // prompt after ADD/DEC; null: key click
    int user_sound = 0;                        // id played after ADD/DEC instead
};

// Sub-items the alarm and bedtime items share.
void blink_time(Screen &s, const char *entry, unsigned mask)
{
    s.entry[0] = entry;
    s.info_mask = 0;
    s.time_mask = mask;
}

void repeat_sub(Screen &s, uint8_t mask)
{
    s.info = repeat_text(mask);
    s.entry[0] = "set_alarm_repeat";
    s.change = repeat_prompt(mask);
}

// A sound from a list (shown from 1) or the application's own (index = size).
void sound_sub(Screen &s, const char *format, const char *app_text, int index, int size,
               const int32_t *list, const char *entry)
{
    char text[16];
    if (index == size)
        snprintf(text, sizeof text, "%s", app_text);
    else
        snprintf(text, sizeof text, format, index + 1);
    s.info = text;
    s.entry[0] = entry;
    // Index `size` lies one past the end of the list, so the list is read only for a smaller
    // index. The chosen list sound is then played as a sample after each change.
    if (index == size)
        s.change = "set_use_app_sound";
    else
        s.user_sound = list[index];
}

void volume_sub(Screen &s, int volume, const char *entry)
{
    char text[16];
    snprintf(text, sizeof text, "VOL%6d", volume);
    s.info = text;
    s.entry[0] = entry;
}

// Draws from the working copy, so unsaved edits show at once. Sub-items that set no change prompt,
// such as hour, minute and volume, answer ADD and DEC with a click.
void alarm_screen(int item, int sub, Screen &s)
{
    const kvc_alarm &a = alarm_tmp;
    const bool one = item == KVX_FN_ALARM1;
    s.clock = true;
    s.time = clock_text(a.wakeup_hour, a.wakeup_min, &s.ampm);
    s.info = "ALARM  ON";
    s.info_mask = kInfoAll;
    switch (sub) {
    case 0:
        if (!a.wakeup_on) {
            s.time = "----";
            s.info = "ALARM OFF";
        }
        s.entry[0] = one ? "set_alarm_1" : "set_alarm_2";
        s.change = a.wakeup_on ? (one ? "set_alarm_1_on" : "set_alarm_2_on")
                               : (one ? "set_alarm_1_off" : "set_alarm_2_off");
        // Entering the title speaks the name of the alarm and then its state. After ADD or DEC
        // only the state is spoken.
        s.entry[1] = s.change;
        break;
    case 1:
        blink_time(s, "set_alarm_hour", kHourChars);
        break;
    case 2:
        blink_time(s, "set_alarm_min", kMinuteChars);
        break;
    case 3:
        repeat_sub(s, a.repeat);
        break;
    case 4:
        sound_sub(s, "RING%5d", "RING  APP", g_ring_idx, kRingListSize, KVX_Clock_Ring_Idx_Get(),
                  "set_alarm_ringtone");
        break;
    case 5:
        volume_sub(s, a.wakeup_volume, "set_alarm_volume");
        break;
    default:
        s.info = a.wakeup_light_on ? "LIGHT  ON" : "LIGHT OFF";
        s.entry[0] = "set_alarm_wakeup_light";
        s.change = a.wakeup_light_on ? "set_alarm_light_on" : "set_alarm_light_off";
        break;
    }
}

void bedtime_screen(int sub, Screen &s)
{
    const kvc_alarm &a = alarm_tmp;
    const int number = g_sleep_idx + 1;
    char text[32];
    s.clock = true;
    s.time = clock_text(a.sleep_hour, a.sleep_min, &s.ampm);
    snprintf(text, sizeof text, "B%d%7s", number, a.sleep_on ? " ON" : "OFF");
    s.info = text;
    s.info_mask = kInfoAll;
    switch (sub) {
    case 0:
        // Replaces the "B1" form built above: the title names the bedtime being chosen, while the
        // later sub-items keep the short form with its on or off state.
        snprintf(text, sizeof text, "BEDTIME %d", number);
        s.info = text;
        s.entry[0] = "set_sleep_remind";
        s.change = number == 1 ? "set_sleep_remind_1" : "set_sleep_remind_2";
        s.entry[1] = s.change;
        break;
    case 1:
        if (!a.sleep_on)
            s.time = "----";
        if (number == 1)
            s.change = a.sleep_on ? "set_sleep_remind_1_on" : "set_sleep_remind_1_off";
        else
            s.change = a.sleep_on ? "set_sleep_remind_2_on" : "set_sleep_remind_2_off";
        s.entry[0] = s.change;
        break;
    case 2:
        blink_time(s, "set_time_hour", kHourChars);
        break;
    case 3:
        blink_time(s, "set_time_min", kMinuteChars);
        break;
    case 4:
        repeat_sub(s, a.repeat);
        break;
    case 5:
        sound_sub(s, "SOUND%4d", "SOUND APP", g_voice_idx, kVoiceListSize,
                  KVX_Clock_Music_Idx_Get(), "set_sleep_remind_voice");
        break;
    case 6:
        volume_sub(s, a.sleep_volume, "set_sleep_remind_volume");
        break;
    default:
        s.info = a.sleep_light_on ? "LIGHT  ON" : "LIGHT OFF";
        s.entry[0] = "set_alarm_sleep_light";
        s.change = a.sleep_light_on ? "set_sleep_remind_light_on" : "set_sleep_remind_light_off";
        break;
    }
}

void sleep_aid_screen(int sub, Screen &s)
{
    static const char *const kModes[3] = {"SEQUENCE", " SHUFFLE ", "SOUND OFF"};
    static const char *const kModePrompts[3] = {
        "set_sleep_aid_music_sequence", "set_sleep_aid_music_shuffle", "set_sleep_aid_music_off"};
    char text[32];
    if (g_aid_time > 0) {
        snprintf(text, sizeof text, "--%02d", g_aid_time % 100);
        s.time = text;
        s.colon = true;
    } else {
        s.time = " OFF";
    }
    s.info_mask = kInfoAll;
    switch (sub) {
    case 0:
        s.info = "SLEEP AID";
        s.entry[0] = "set_sleep_aid";
        break;
    case 1:
        s.info = " DURATION";
        s.entry[0] = "set_sleep_aid_dur";
        s.info_mask = 0;
        s.time_mask = kTimeAll;
        break;
    case 2: {
        // A stored mode outside 0 to 2 is shown as SEQUENCE instead of reading past the tables.
        // Only the drawing is corrected; g_aid_mode keeps its value.
        const int mode = g_aid_mode >= 0 && g_aid_mode < 3 ? g_aid_mode : 0;
        s.info = kModes[mode];
        s.entry[0] = "set_sleep_aid_music";
        s.change = kModePrompts[mode];
        break;
    }
    case 3:
        snprintf(text, sizeof text, "VOL   %d", g_aid_volume);
        s.info = text;
        s.entry[0] = "set_sleep_aid_volume";
        break;
    default:
        if (g_aid_lamp == 0)
            snprintf(text, sizeof text, "Light OFF");
        else
            snprintf(text, sizeof text, "Light %3d", g_aid_lamp);
        s.info = text;
        s.entry[0] = "set_sleep_aid_brightness";
        break;
    }
}

void lamp_screen(int sub, Screen &s)
{
    char text[16];
    snprintf(text, sizeof text, " %2d ", g_lamp_brightness);
    s.time = g_lamp_auto ? "AUTO" : text;
    s.info = "  LIGHT  ";
    switch (sub) {
    case 0:
        s.info_mask = kInfoAll;
        s.entry[0] = "set_light";
        s.entry[1] = g_lamp_auto ? "set_light_auto" : nullptr;
        break;
    case 1:
        s.time_mask = kTimeAll;
        // With a fixed brightness both prompts are null: entering is silent, and ADD or DEC gives
        // the key click.
        s.entry[0] = g_lamp_auto ? "set_light_auto" : nullptr;
        s.change = s.entry[0];
        break;
    default:
        s.time = g_lamp_switch_auto ? "AUTO" : "----";
        s.info = g_lamp_switch_auto ? " SWITCH  " : "  MANUAL ";
        s.entry[0] = "set_light_model";
        s.change = g_lamp_switch_auto ? "set_light_auto_control" : "set_light_manual_control";
        s.info_mask = g_lamp_switch_auto ? 0 : kInfoAll;
        s.blink = !g_lamp_switch_auto;
        break;
    }
}

void screen_screen(int sub, Screen &s)
{
    char text[16];
    // Levels are shown in steps of 25, so level 1 reads 25 and level 3 reads 75.
    snprintf(text, sizeof text, " %2d ", g_contrast * 25);
    s.time = g_contrast_auto ? "AUTO" : text;
    s.info = "  SCREEN ";
    if (sub == 0) {
        s.info_mask = kInfoAll;
        s.entry[0] = "set_screen_contrast";
    } else {
        s.time_mask = kTimeAll;
        s.entry[0] = g_contrast_auto ? "set_screen_brightness" : nullptr;
        s.change = s.entry[0];
    }
}

void bt_screen(int sub, Screen &s)
{
    static const char *const kSteps[5] = {"CONNECTED", " REPAIR ", " PAIRING ", "  EXIT  ",
                                          "   PAIR  "};
    s.time = " bT ";
    s.info_mask = kInfoAll;
    switch (sub) {
    case 0:
        s.info = kSteps[g_bt_step >= 0 && g_bt_step < 5 ? g_bt_step : 0];
        s.entry[0] = "set_bt";
        break;
    case 1:
        s.info = " PAIRING ";
        s.entry[0] = "set_bt_wait";
        break;
    default:
        s.info = "CONNECTED";
        s.entry[0] = "set_bt_paired";
        s.blink = false;
        break;
    }
}

void wifi_screen(int sub, Screen &s)
{
    s.time = "----";
    s.info_mask = kInfoAll;
    if (sub == 0) {
        // Step 7 is folded into step 0 here, in the drawing code, so that the title shows ONLINE
        // and a later key press works on from step 0.
        if (g_wifi_step == 7)
            g_wifi_step = 0;
        s.entry[0] = "set_wifi";
        switch (g_wifi_step) {
        case 0:
            s.time = "    ";
            s.info = " ONLINE  ";
            s.animation = KVX_Screen_Wifi_Connected_Thread;
            s.change = "set_wifi_connected";
            break;
        case 1:
            s.info = "  RESET  ";
            break;
        case 2:
            s.info = " SET WIFI ";
            s.change = "set_wifi_disconnected";
            break;
        case 3:
            s.info = "   EXIT  ";
            break;
        case 4:
            s.info = " WAITING ";
            break;
        default:
            s.time = "DonE";
            s.info = " ONLINE  ";
            s.change = "set_wifi_connected";
            break;
        }
        // Steps without a change prompt leave this null, and then only "set_wifi" is spoken on
        // entering.
        s.entry[1] = s.change;
    } else if (sub == 1) {
        switch (g_wifi_step) {
        case 4:
            s.time = "    ";
            s.info = " WAITING ";
            s.animation = KVX_Screen_Wifi_Wait_Thread;
            s.entry[0] = "set_wifi_wait";
            break;
        case 5:
            s.time = "    ";
            s.info = " LINKING ";
            s.animation = KVX_Screen_Wifi_Link_Thread;
            s.entry[0] = "set_wifi_connecting";
            break;
        case 0:
            s.time = "Dddd";
            s.info = " ONLINE  ";
            break;
        default:
            s.time = "1234";
            s.info = "      ERR";
            break;
        }
    } else {
        s.time = "FAIL";
        s.info = FnWifiRetry ? "  RETRY  " : "   EXIT  ";
        s.entry[0] = "set_wifi_fail";
    }
}

void draw(int item, int sub, const Screen &s)
{
    const unsigned short icon = kItemIcon[item];
    // An untouched title shows all the menu icons with its own one blinking. In a sub-item, or
    // once a value was changed, only the item's own icon is left and it stands still.
    const unsigned short icons = (sub == 0 && !data_change) ? kMenuIcons : icon;
    if (s.clock)
        KVX_Screen_IconColonTimeInfoAmPmShow(icons, s.time.c_str(), s.info.c_str(), 1, s.ampm);
    else if (s.colon)
        KVX_Screen_IconColonTimeInfoAmPmShow(icons, s.time.c_str(), s.info.c_str(), 1, 0);
    else
        KVX_Screen_IconTimeInfoShow(icons, s.time.c_str(), s.info.c_str());
    // On a title the item's own icon blinks among the others.
    const unsigned short blink_icons = (sub == 0 && !data_change) ? icon : 0;
    if (s.animation) {
        KVX_Screen_Blink_CB(2, blink_icons, 0, 0, s.animation);
    } else if (s.blink) {
        KVX_Screen_Deley_Set(1);
        KVX_Screen_Blink(2, blink_icons, s.time_mask, s.info_mask);
    } else {
        // An earlier sub-item may still be blinking, so that is ended before the steady picture is
        // shown.
        KVX_Screen_Blink_Quit();
        KVX_Screen_Show();
    }
}

// Ends the menu with g_menu held throughout, so other callers wait out the two-second pause too.
// The focus and is_play_exit are cleared on the way: a caller that needs either must read it
// first. Nothing is stored here; values not written back by OK are lost.
void close_menu(bool with_prompt)
{
    forget_last_subs();
    KVX_Player_Music_Audio_Stop();
    KVX_Screen_Blink_Quit();
    // Puts the stored contrast back, which undoes a level that change() tried out on the display
    // but OK did not save.
    KVX_Driver_ScreenContrastSet(KVX_Clock_ScreenContrast_Get());
    // Hands the display back (owner and previous owner 0) and clears the focus.
    KVX_Clock_Set_Focus(0);
    if (with_prompt && !is_play_exit)
        prompt("hint_set_exit");
    kvx_msleep(2000);
    KVX_Driver_VolumeSet(KVX_Clock_SysVolume_Get());
    is_play_exit = 0;
}

// Provisioning is ended before the normal station service starts. Callers do this after
// close_menu, when the menu no longer has the focus.
void restart_station()
{
    peers().exit_wifi_config();
    peers().start_wifid();
}

void write_back(int item)
{
    switch (item) {
    case KVX_FN_ALARM1:
    case KVX_FN_ALARM2:
        // The index one past the list means the application's own sound. No list entry belongs to
        // it, so the stored id stays as it is.
        if (g_ring_idx >= 0 && g_ring_idx < kRingListSize)
            alarm_tmp.ring_id = KVX_Clock_Ring_Idx_Get()[g_ring_idx];
        if (item == KVX_FN_ALARM1)
            KVX_Clock_Alarm1_Set(alarm_tmp);
        else
            KVX_Clock_Alarm2_Set(alarm_tmp);
        break;
    case KVX_FN_BEDTIME:
        // Both bedtimes are edited in the same working copy. g_sleep_idx tells which alarm it came
        // from and must go back to; it is stored as well, so the item opens on the same bedtime
        // next time.
        KVX_Clock_SleepIdx_Set(static_cast<uint8_t>(g_sleep_idx));
        if (g_voice_idx >= 0 && g_voice_idx < kVoiceListSize)
            alarm_tmp.sleep_voice_id = KVX_Clock_Music_Idx_Get()[g_voice_idx];
        if (g_sleep_idx == 1)
            KVX_Clock_Alarm2_Set(alarm_tmp);
        else
            KVX_Clock_Alarm1_Set(alarm_tmp);
        break;
    case KVX_FN_SLEEP_AID:
        KVX_Clock_SleepAidTime_Set(g_aid_time, KVC_SRC_KEY);
        KVX_Clock_SleepAidMode_Set(g_aid_mode, KVC_SRC_KEY);
        KVX_Clock_SleepAidLampBright_Set(g_aid_lamp, KVC_SRC_KEY);
        KVX_Clock_SleepAidVolume_Set(g_aid_volume, KVC_SRC_KEY);
        break;
    case KVX_FN_LAMP:
        // With the lamp on, change() has already passed each new brightness to the clock, so only
        // the case of a lamp that is off is left to store.
        if (KVX_Clock_LampOn_Get() == 0)
            KVX_Clock_LampBrightness_Set_No_Op(g_lamp_brightness, KVC_SRC_KEY);
        KVX_Clock_AutoLampBrightnessEnable_Set(g_lamp_auto, KVC_SRC_KEY);
        KVX_Clock_AutoLampEnable_Set(g_lamp_switch_auto, KVC_SRC_KEY);
        break;
    case KVX_FN_SCREEN:
        KVX_Clock_ScreenContrast_Set(g_contrast, KVC_SRC_KEY);
        KVX_Clock_AutoScreenContrastEnable_Set(g_contrast_auto, KVC_SRC_KEY);
        break;
    default:
        break;
    }
}

// How far OK can go with the current values. An alarm that is off has only its title, so OK there
// ends the menu; one that is on has sub-items 0 to 6. A bedtime that is off keeps sub-item 1,
// where it can be switched on.
int sub_count(int item, int sub)
{
    switch (item) {
    case KVX_FN_ALARM1:
    case KVX_FN_ALARM2:
        return alarm_tmp.wakeup_on ? 7 : 1;
    case KVX_FN_BEDTIME:
        return alarm_tmp.sleep_on ? 8 : 2;
    case KVX_FN_SLEEP_AID:
        return g_aid_time > 0 ? 5 : 1;
    case KVX_FN_LAMP:
        return 3;
    case KVX_FN_SCREEN:
        return 2;
    case KVX_FN_BT:
        return sub == 1 ? 2 : 1;
    default:
        return 0;
    }
}

// OK on a sub-item after its values were written back: the next sub-item,
// a step of the Bluetooth or Wi-Fi item, or the end of the menu.
void ok_step(int item, int sub)
{
    int next = sub + 1;
    // With the sound off there is no volume to set, so OK goes from the mode straight to the
    // brightness, sub-item 4.
    if (item == KVX_FN_SLEEP_AID && sub == 2 && g_aid_mode == 2)
        next = 4;
    // REPAIR (1) and PAIR (4) start pairing. Step 2 is set first because idle_check reports a new
    // connection only in steps 2 and 4. The other steps fall through and close the menu.
    if (item == KVX_FN_BT && sub == 0 && (g_bt_step == 1 || g_bt_step == 4)) {
        g_bt_step = 2;
        peers().bt_send(kBtResetCommand, 0);
        show_detail(item, 1);
        return;
    }
    if (item == KVX_FN_WIFI) {
        // On the title, ONLINE (0) and EXIT (3) close the menu, and other steps start
        // provisioning. On the failure screen the choice between RETRY and EXIT decides. Step 4
        // must be set before drawing, since sub-item 1 picks its picture by the step.
        if ((sub == 0 && g_wifi_step != 0 && g_wifi_step != 3) || (sub == 2 && FnWifiRetry)) {
            g_wifi_step = 4;
            peers().enter_wifi_config();
            show_detail(item, 1);
            return;
        }
        const bool waiting = sub == 1 && g_wifi_step == 4;
        g_resume = item - 1;
        close_menu(true);
        if (waiting)
            restart_station();
        return;
    }
    if (next >= sub_count(item, sub)) {
        g_resume = item - 1;
        close_menu(true);
        return;
    }
    show_detail(item, next);
}

int on_ok(int value)
{
    if (value != KEY_VAL_SHORT)
        return 1;
    const int focus = KVX_Clock_Get_Focus();
    const int item = item_of(focus);
    const int sub = sub_of(focus);
    if (item < KVX_FN_ALARM1 || item > KVX_FN_WIFI)
        return 1;
    // Storing comes before ok_step, which may close the menu or open the next sub-item. The flag
    // is cleared in between because draw() reads it to tell an untouched title from a changed one.
    if (data_change)
        write_back(item);
    data_change = 0;
    ok_step(item, sub);
    save_end = play_ind == 1 ? 1 : 0;
    return 1;
}

// FN never calls write_back, so edits in the working copies are dropped. On a title it goes to the
// next item; inside an item it closes the menu and remembers that item. Wi-Fi is the last item, so
// FN closes there, or starts again at alarm 1 when the menu had been reopened at Wi-Fi.
int on_fn(int value)
{
    if (value != KEY_VAL_SHORT)
        return 1;
    const int focus = KVX_Clock_Get_Focus();
    const int item = item_of(focus);
    const int sub = sub_of(focus);
    if (item == KVX_FN_NONE) {
        show_fn(KVX_FN_ALARM1, 0);
    } else if (item > KVX_FN_WIFI) {
        show_fn(item, sub);
    } else if (item == KVX_FN_WIFI) {
        const bool provisioning = sub != 0;
        if (is_continue) {
            is_continue = 0;
            // The round starts again without a close, so titles already seen would otherwise count
            // as shown and not be announced.
            forget_last_subs();
            show_fn(KVX_FN_ALARM1, 0);
        } else {
            close_menu(true);
        }
        if (provisioning)
            restart_station();
        // 7 makes the next opening come back to Wi-Fi after an interrupted provisioning; 0 makes
        // it start at alarm 1.
        g_resume = provisioning ? 7 : 0;
    } else if (sub == 0) {
        show_fn(item + 1, 0);
    } else {
        g_resume = item - 1;
        close_menu(true);
    }
    if (play_ind == 1) {
        player_end = 1;
        save_end = 1;
    } else {
        player_end = 0;
    }
    data_change = 0;
    return 1;
}

// Index in a sound list of `size`; the application's own sound (index size)
// is one more place when the stored id is one of its own.
int step_sound(int index, bool up, int size, int32_t stored_id)
{
    // With ten list sounds and a stored application id, ADD goes from 9 to 10 and then to 0;
    // without one it goes from 9 to 0. The stored id does not change while stepping, so the
    // application's sound can be reached again until OK.
    const int count = stored_id >= kAppSoundFirstId ? size + 1 : size;
    return up ? (index + 1) % count : (index <= 0 ? count - 1 : index - 1);
}

// The bedtime item edits the other alarm's bedtime.
void switch_bedtime()
{
    // The index is flipped before the load, because it selects the alarm to read. Every value
    // derived from the copy is then worked out again, or the sound of the first alarm could be
    // saved into the second.
    g_sleep_idx = 1 - g_sleep_idx;
    alarm_tmp = g_sleep_idx == 1 ? KVX_Clock_Alarm2_Get() : KVX_Clock_Alarm1_Get();
    g_voice_idx = index_in(KVX_Clock_Music_Idx_Get(), kVoiceListSize, alarm_tmp.sleep_voice_id,
                           kVoiceListSize);
    g_repeat_class = fn_repeat_class(alarm_tmp.repeat);
}

// ADD (up) or DEC on the open sub-item.
void change(int item, int sub, bool up)
{
    kvc_alarm &a = alarm_tmp;
    const int d = up ? 1 : -1;
    switch (item) {
    case KVX_FN_ALARM1:
    case KVX_FN_ALARM2:
        switch (sub) {
        case 0:
            a.wakeup_on = !a.wakeup_on;
            break;
        case 1:
            a.wakeup_hour = wrap(a.wakeup_hour, d, 24);
            break;
        case 2:
            a.wakeup_min = wrap(a.wakeup_min, d, 60);
            break;
        case 3:
            a.repeat = next_repeat(a.repeat, up);
            break;
        case 4:
            g_ring_idx = step_sound(g_ring_idx, up, kRingListSize, a.ring_id);
            break;
        case 5:
            a.wakeup_volume = step_volume(a.wakeup_volume, up, 5);
            break;
        default:
            a.wakeup_light_on = !a.wakeup_light_on;
            break;
        }
        break;
    case KVX_FN_BEDTIME:
        switch (sub) {
        case 0:
            switch_bedtime();
            break;
        case 1:
            a.sleep_on = !a.sleep_on;
            break;
        case 2:
            a.sleep_hour = wrap(a.sleep_hour, d, 24);
            break;
        case 3:
            a.sleep_min = wrap(a.sleep_min, d, 60);
            break;
        case 4:
            a.repeat = next_repeat(a.repeat, up);
            break;
        case 5:
            g_voice_idx = step_sound(g_voice_idx, up, kVoiceListSize, a.sleep_voice_id);
            break;
        case 6:
            a.sleep_volume = step_volume(a.sleep_volume, up, 6);
            break;
        default:
            a.sleep_light_on = !a.sleep_light_on;
            break;
        }
        break;
    case KVX_FN_SLEEP_AID:
        switch (sub) {
        case 1:
            // The durations form a ring: off (-1), then 1 to 30, then off again. ADD at 30 and DEC
            // at 1 both switch off, and DEC at off gives 30. A stored 0 is treated as off.
            if (up)
                g_aid_time = g_aid_time <= 0 ? 1 : g_aid_time >= 30 ? -1 : g_aid_time + 1;
            else
                g_aid_time = g_aid_time <= 0 ? 30 : g_aid_time == 1 ? -1 : g_aid_time - 1;
            break;
        case 2:
            g_aid_mode = up ? (g_aid_mode + 1) % 3 : (g_aid_mode <= 0 ? 2 : g_aid_mode - 1);
            break;
        case 3:
            g_aid_volume = up ? (g_aid_volume >= 100 ? 0 : g_aid_volume + 5)
                              : (g_aid_volume < 5 ? 100 : g_aid_volume - 5);
            break;
        case 4:
            // ADD rounds up to the next ten, so 34 gives 40. DEC takes ten away, so 34 gives 24,
            // and below 10 it goes round to 100.
            g_aid_lamp = up ? (g_aid_lamp >= 100 ? 0 : (g_aid_lamp / 10 + 1) * 10)
                            : (g_aid_lamp < 10 ? 100 : g_aid_lamp - 10);
            break;
        default:
            break;
        }
        break;
    case KVX_FN_LAMP:
        // AUTO sits between 100 and 10 in the ring: ADD gives 90, 100, AUTO, 10, and DEC gives 20,
        // 10, AUTO, 100.
        if (sub == 1) {
            if (up) {
                if (g_lamp_auto) {
                    g_lamp_auto = 0;
                    g_lamp_brightness = 10;
                } else if (g_lamp_brightness >= 100) {
                    g_lamp_auto = 1;
                } else {
                    g_lamp_brightness += 10;
                }
            } else {
                if (g_lamp_auto) {
                    g_lamp_auto = 0;
                    g_lamp_brightness = 100;
                } else if (g_lamp_brightness <= 10) {
                    g_lamp_auto = 1;
                } else {
                    g_lamp_brightness -= 10;
                }
            }
            // A lit lamp follows each press at once, before OK. Leaving with FN does not take this
            // brightness back.
            if (!g_lamp_auto && KVX_Clock_LampOn_Get() == 1)
                KVX_Clock_LampBrightness_Set(g_lamp_brightness, KVC_SRC_KEY);
        } else if (sub == 2) {
            g_lamp_switch_auto = !g_lamp_switch_auto;
        }
        break;
    case KVX_FN_SCREEN:
        if (sub == 1) {
            // ADD goes from 1 through 3 to AUTO and then to 1. DEC goes from AUTO to 4 and down to
            // 1, then to AUTO. Level 4 is kept as the number behind AUTO.
            if (up) {
                if (g_contrast_auto) {
                    g_contrast_auto = 0;
                    g_contrast = 1;
                } else if (g_contrast + 1 > 3) {
                    g_contrast_auto = 1;
                    g_contrast = 4;
                } else {
                    ++g_contrast;
                }
            } else {
                if (g_contrast_auto) {
                    g_contrast_auto = 0;
                    g_contrast = 4;
                } else if (g_contrast - 1 < 1) {
                    g_contrast_auto = 1;
                    g_contrast = 4;
                } else {
                    --g_contrast;
                }
            }
            // Only the display driver gets the level, not the stored setting, so close_menu can
            // restore the old contrast if OK never comes.
            if (!g_contrast_auto)
                KVX_Driver_ScreenContrastSet(g_contrast);
        }
        break;
    case KVX_FN_BT:
        if (sub == 0) {
            // The choices come in pairs: CONNECTED with REPAIR (0 and 1), EXIT with PAIR (3 and 4,
            // adding up to 7). Step 2, pairing under way, is left alone.
            if (g_bt_step == 0 || g_bt_step == 1)
                g_bt_step = 1 - g_bt_step;
            else if (g_bt_step == 3 || g_bt_step == 4)
                g_bt_step = 7 - g_bt_step;
        }
        break;
    case KVX_FN_WIFI:
        if (sub == 0) {
            // ONLINE and RESET (0 and 1) alternate, and so do SET WIFI and EXIT (2 and 3, adding
            // up to 5). After a finished setup, step 6, the first press gives RESET.
            if (g_wifi_step == 0 || g_wifi_step == 6)
                g_wifi_step = 1;
            else if (g_wifi_step == 1)
                g_wifi_step = 0;
            else if (g_wifi_step == 2 || g_wifi_step == 3)
                g_wifi_step = 5 - g_wifi_step;
        } else if (sub == 2) {
            FnWifiRetry = FnWifiRetry ? 0 : 1;
        }
        break;
    default:
        break;
    }
}

int on_add_dec(int value, bool up)
{
    if (value != KEY_VAL_SHORT && value != KEY_VAL_LONG)
        return 1;
    const int focus = KVX_Clock_Get_Focus();
    const int item = item_of(focus);
    int sub = sub_of(focus);
    if (item < KVX_FN_ALARM1 || item > KVX_FN_WIFI)
        return 1;
    // The titles of the sleep aid, lamp and screen open their first sub-item.
    if (sub == 0 && (item == KVX_FN_SLEEP_AID || item == KVX_FN_LAMP || item == KVX_FN_SCREEN)) {
        sub = 1;
        KVX_Clock_Set_Focus(static_cast<uint16_t>(item * 256 + sub));
    }
    change(item, sub, up);
    // Set before drawing, so that a changed title already appears with its own icon only. It also
    // tells the next OK that there is something to store.
    data_change = 1;
    show_detail(item, sub);
    return 1;
}

// Returns 0 when the check closed the menu.
int idle_check()
{
    const int focus = KVX_Clock_Get_Focus();
    const int item = item_of(focus);
    const int sub = sub_of(focus);
    if (item == KVX_FN_NONE)
        return 1;
    const uint32_t now = now_ms();
    uint32_t limit = 10000;
    if (item == KVX_FN_BT) {
        limit = sub == 1 ? 30000 : 10000;
        const int status = KVX_Clock_StatusBt_Get();
        // Only a change to a connected state counts, and only while pairing is under way or
        // offered. The key time is renewed so that CONNECTED stays for a full timeout.
        if (status != g_bt_status && (g_bt_step == 2 || g_bt_step == 4) && status != 0) {
            g_bt_status = status;
            g_bt_step = 0;
            show_detail(item, 2);
            g_last_key_ms = now;
        }
    } else if (item == KVX_FN_WIFI && sub == 1) {
        const int status = KVX_Clock_StatusWifi_Get();
        bool opened = false;
        // The Wi-Fi status steers the screen: 1 is waiting, 2 linking, 3 failed and 0 online. Each
        // change renews the key time, so every phase gets its own full timeout.
        if (status != g_wifi_status) {
            g_wifi_status = status;
            g_last_key_ms = now;
            switch (status) {
            case 1:
                g_wifi_step = 4;
                opened = true;
                break;
            case 2:
                g_wifi_step = 5;
                show_detail(item, 1);
                break;
            case 3:
                show_detail(item, 2);
                break;
            case 0:
                g_wifi_step = 6;
                show_detail(item, 0);
                break;
            default:
                break;
            }
        }
        // Read again because show_detail may just have moved the focus to the title or the failure
        // screen. Those go on to the general timeout below.
        const int current = sub_of(KVX_Clock_Get_Focus());
        if (current == 1) {
            // Waiting may take 120 seconds and linking 60. When waiting runs out, the menu closes
            // and the station is restarted; when linking runs out, the failure screen opens and
            // the user can choose to retry.
            limit = g_wifi_status == 1 ? 120000 : g_wifi_status == 2 ? 60000 : 10000;
            const uint32_t idle = now - g_last_key_ms;
            if ((g_wifi_step == 4 || opened) && idle >= limit) {
                printf("exit fn!!!!!!!\r\n");
                // Worked out before close_menu, which clears is_play_exit.
                g_resume = is_play_exit ? 0 : item - 1;
                close_menu(true);
                restart_station();
                return 0;
            }
            if (g_wifi_step == 5 && idle >= limit) {
                show_detail(item, 2);
                g_last_key_ms = now;
            }
            return 1;
        }
    } else if (item == KVX_FN_WIFI && sub == 0 && g_wifi_step == 6 && is_play_exit) {
        limit = 3000;
    }
    // Unsigned subtraction stays right when the 32-bit counter wraps: a key at 4294967290 and a
    // check at 4 give 10 ms.
    if (now - g_last_key_ms < limit)
        return 1;
    printf("exit fn!!!!!!!\r\n");
    g_resume = is_play_exit ? 0 : item - 1;
    close_menu(true);
    return 0;
}

} // namespace

// Bit 0 is ignored. 0x3E is a workday mask, while 0x7E also has a weekend bit and falls to X days.
// One day is tested before the others, so a lone Saturday-style bit is not taken for a weekend. An
// empty mask also ends as X days, with a count of 0.
int fn_repeat_class(uint8_t mask)
{
    const uint8_t days = mask & 0xFE;
    if (days == kEveryday)
        return kClassEveryday;
    if (days_in(days) == 1)
        return kClassOneDay;
    if ((days & kWorkdayBits) == kWorkdayBits && (days & kWeekendBits) == 0)
        return kClassWorkday;
    if ((days & kWorkdayBits) == 0 && (days & kWeekendBits) == kWeekendBits)
        return kClassWeekend;
    return kClassXDays;
}

// Keeps the pointer and not a copy, so the table must live as long as it is set. Null goes back to
// the module's own functions.
void set_fn_peers(const FnPeers *p)
{
    g_peers = p ? p : &k_own_peers;
}

// Changes the step without drawing; the new step shows the next time the Wi-Fi item is drawn.
void fn_set_wifi_step(int step)
{
    Lock lock(g_menu);
    g_wifi_step = step;
}

int fn_wifi_step()
{
    Lock lock(g_menu);
    return g_wifi_step;
}

} // namespace kvx

using namespace kvx;

extern "C" {

// Opens no item itself. The focus goes to the title before the item last left, so the next FN
// press moves one on and lands on that item: after item 4, g_resume is 3 and FN opens 4. With
// g_resume 0, FN opens alarm 1.
int KVC_Fn_Init(void)
{
    Lock lock(g_menu);
    if (!g_last_sub_ready)
        forget_last_subs();
    data_change = 0;
    KVX_Clock_Set_Focus(static_cast<uint16_t>(g_resume * 256));
    is_continue = g_resume == 7 ? 1 : 0;
    return 0;
}

int KVX_Control_KeyIdentify_fn(int key, int value)
{
    Lock lock(g_menu);
    if (!g_last_sub_ready)
        forget_last_subs();
    // Key 0 is the idle tick and must not renew the time, or the menu would never time out. Key 9
    // renews it and then runs the same check, so it keeps the menu open while status changes are
    // still followed.
    if (key >= 1 && key <= 9)
        g_last_key_ms = now_ms();
    switch (key) {
    case WHICH_KEY_OK:
        return on_ok(value);
    case WHICH_KEY_FN:
        return on_fn(value);
    case WHICH_KEY_ADD:
        return on_add_dec(value, true);
    case WHICH_KEY_DEC:
        return on_add_dec(value, false);
    case WHICH_KEY_PLAY:
    case WHICH_KEY_TIME:
    case WHICH_KEY_LAMP:
        KVX_Player_Play_ButtonSound_By_Mute(0);
        return 0;
    case 0:
    case 9:
        return idle_check();
    default:
        return 0;
    }
}

// Closes without a prompt and does nothing when the menu does not own the display. The volume is
// set here as well, because close_menu does so only after its pause. The focus is read first,
// since closing clears it and it tells whether provisioning must be ended.
int KVC_Fn_Force_Quit(void)
{
    Lock lock(g_menu);
    if (KVX_CHRL_CLOCK_STATUS != KVX_CHRL_STATUS_FN_MENU)
        return 0;
    KVX_Driver_VolumeSet(KVX_Clock_SysVolume_Get());
    const int focus = KVX_Clock_Get_Focus();
    const bool provisioning = item_of(focus) == KVX_FN_WIFI && sub_of(focus) != 0;
    close_menu(false);
    if (provisioning) {
        is_play_exit = 0;
        restart_station();
    }
    return 0;
}

// Toggles the voice prompts from outside the menu. The display must be taken first; if that fails,
// -1 is returned and the setting stays as it was.
int FN_Long_Press(void)
{
    if (KVX_CHRL_CLOCK_STATUS == KVX_CHRL_STATUS_FN_MENU)
        return 0;
    if (KVX_CHRL_CLOCK_STATUS != KVX_CHRL_STATUS_IDLE) {
        KVX_CHRL_SPLCK_ClearTimeSet();
        printf("FN_Long_Press BlinkColon_quit\r");
        KVX_Screen_BlinkColon_Quit();
        printf("FN_Long_Press blink_quit\r");
        KVX_Screen_Blink_Quit();
    }
    if (kvx_splck_take(KVX_CHRL_STATUS_VOICE_PROMPTS, __func__) < 0)
        return -1;
    // SYS_MUTE_ON is the state in which prompts are heard: leaving it shows VOICE OFF. The
    // announcement uses the plain player call, not the one that depends on this setting.
    if (KVX_Clock_Sys_Voice_Mute_Get() == SYS_MUTE_ON) {
        KVX_Player_PlaySys("device_mute");
        KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_OFF, KVC_SRC_KEY);
        KVX_Screen_InfoPack("VOICE OFF");
    } else {
        KVX_Player_PlaySys("device_mute_cancel");
        KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, KVC_SRC_KEY);
        KVX_Screen_InfoPack("VOICE  ON");
    }
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
    KVX_Screen_BlinkColon(5);
    KVX_Screen_Show();
    return 0;
}

// Replaces the working copy, and with it any edit not yet stored. The alarm and bedtime items
// share alarm_tmp, so each has to load it again when it opens.
int KVC_Fn_Alarm(kvc_alarm alarm)
{
    Lock lock(g_menu);
    alarm_tmp = alarm;
    g_repeat_class = fn_repeat_class(alarm.repeat);
    g_ring_idx = index_in(KVX_Clock_Ring_Idx_Get(), kRingListSize, alarm.ring_id, kRingListSize);
    return 0;
}

int KVC_Fn_Sleep(void)
{
    Lock lock(g_menu);
    g_sleep_idx = KVX_Clock_SleepIdx_Get() == 1 ? 1 : 0;
    alarm_tmp = g_sleep_idx == 1 ? KVX_Clock_Alarm2_Get() : KVX_Clock_Alarm1_Get();
    g_voice_idx = index_in(KVX_Clock_Music_Idx_Get(), kVoiceListSize, alarm_tmp.sleep_voice_id,
                           kVoiceListSize);
    g_repeat_class = fn_repeat_class(alarm_tmp.repeat);
    return 0;
}

int KVC_Fn_SleepAid(void)
{
    Lock lock(g_menu);
    g_aid_time = KVX_Clock_SleepAidTime_Get();
    g_aid_mode = KVX_Clock_SleepAidMode_Get();
    g_aid_volume = KVX_Clock_SleepAidVolume_Get();
    g_aid_lamp = KVX_Clock_SleepAidLampBright_Get();
    return 0;
}

int KVC_Fn_Light(void)
{
    Lock lock(g_menu);
    g_lamp_brightness = KVX_Clock_LampBrightness_Get();
    g_lamp_auto = KVX_Clock_AutoLampBrightnessEnable_Get() != 0;
    g_lamp_switch_auto = KVX_Clock_AutoLampEnable_Get() != 0;
    return 0;
}

int KVC_Fn_Screen(void)
{
    Lock lock(g_menu);
    g_contrast = KVX_Clock_ScreenContrast_Get();
    g_contrast_auto = KVX_Clock_AutoScreenContrastEnable_Get() != 0;
    return 0;
}

// Starts at CONNECTED (0) when a device is there, otherwise at PAIR (4). The status is remembered
// so that idle_check can tell a new connection from this one.
int KVC_Fn_Bt(void)
{
    Lock lock(g_menu);
    g_bt_status = KVX_Clock_StatusBt_Get();
    g_bt_step = g_bt_status != 0 ? 0 : 4;
    return 0;
}

// Status 0 means online here, so it starts at ONLINE (0); any other status offers SET WIFI (2).
int KVC_Fn_WiFi(void)
{
    Lock lock(g_menu);
    g_wifi_status = KVX_Clock_StatusWifi_Get();
    g_wifi_step = g_wifi_status != 0 ? 2 : 0;
    return 0;
}

// Loads the stored values afresh before drawing, so calling it drops unsaved edits of the item. To
// redraw with the edits kept, call show_detail. An unknown item gives -1 and changes nothing.
int show_fn(int item, int sub)
{
    Lock lock(g_menu);
    switch (item) {
    case KVX_FN_NONE:
        close_menu(true);
        return 0;
    case KVX_FN_ALARM1:
        KVC_Fn_Alarm(KVX_Clock_Alarm1_Get());
        break;
    case KVX_FN_ALARM2:
        KVC_Fn_Alarm(KVX_Clock_Alarm2_Get());
        break;
    case KVX_FN_BEDTIME:
        KVC_Fn_Sleep();
        break;
    case KVX_FN_SLEEP_AID:
        KVC_Fn_SleepAid();
        break;
    case KVX_FN_LAMP:
        KVC_Fn_Light();
        break;
    case KVX_FN_SCREEN:
        KVC_Fn_Screen();
        break;
    case KVX_FN_BT:
        KVC_Fn_Bt();
        break;
    case KVX_FN_WIFI:
        KVC_Fn_WiFi();
        break;
    default:
        return -1;
    }
    return show_detail(item, sub);
}

// Draws from the working copies as they are and moves the focus. Item and sub-item are checked
// first, because the item indexes tables of nine and the sub-item has to fit the low byte of the
// focus.
int show_detail(int item, int sub)
{
    Lock lock(g_menu);
    if (!g_last_sub_ready)
        forget_last_subs();
    if (item == KVX_FN_NONE) {
        close_menu(true);
        return 0;
    }
    if (item < KVX_FN_ALARM1 || item > KVX_FN_WIFI || sub < 0 || sub > 255)
        return -1;
    KVX_Clock_Set_Focus(static_cast<uint16_t>(item * 256 + sub));
    Screen s;
    switch (item) {
    case KVX_FN_ALARM1:
    case KVX_FN_ALARM2:
        alarm_screen(item, sub, s);
        break;
    case KVX_FN_BEDTIME:
        bedtime_screen(sub, s);
        break;
    case KVX_FN_SLEEP_AID:
        sleep_aid_screen(sub, s);
        break;
    case KVX_FN_LAMP:
        lamp_screen(sub, s);
        break;
    case KVX_FN_SCREEN:
        screen_screen(sub, s);
        break;
    case KVX_FN_BT:
        bt_screen(sub, s);
        break;
    default:
        wifi_screen(sub, s);
        break;
    }
    draw(item, sub, s);
    // A sub-item different from the last one shown for this item is an entry and gets the entry
    // prompts. The same one again means a value was changed, and is answered with its sound, its
    // prompt or a click, in that order.
    const bool entering = g_last_sub[item] != sub;
    g_last_sub[item] = sub;
    if (entering)
        prompt(s.entry[0], s.entry[1]);
    else if (s.user_sound)
        play_user_sound(s.user_sound);
    else if (s.change)
        prompt(s.change);
    else
        click();
    // "CONNECTED" puts the focus back on the Bluetooth title.
    if (item == KVX_FN_BT && sub == 2)
        KVX_Clock_Set_Focus(static_cast<uint16_t>(item * 256));
    return 0;
}

// Clock 0 is wall time, 1 monotonic, 2 process CPU time and 3 thread CPU time. Only the low 32
// bits are returned, so the value wraps after about 49.7 days; compare two readings by unsigned
// difference.
uint32_t get_sys_ms(int clock)
{
    int64_t ms = 0;
    if (clock == 0) {
        ms = kvx::wall_ms();
    } else if (clock == 1) {
        ms = kvx::mono_ms();
    } else if (clock == 2 || clock == 3) {
        // CPU times are the process's own, not the clock's: read them as they are.
        struct timespec ts {};
        if (clock_gettime(clock == 2 ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &ts) ==
            0)
            ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    const uint32_t wrapped = static_cast<uint32_t>(ms);
    // 0 is never returned: a wrap that hits 0, an unknown clock number and a failed read all give
    // 1.
    return wrapped == 0 ? 1 : wrapped;
}

} // extern "C"
