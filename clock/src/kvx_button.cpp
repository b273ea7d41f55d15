/*
 * Turns key events into actions on lamp, player, volume, Wi-Fi setup and menus.
 * KVX_Control_KeyIdentify picks the action from the key, the kind of press, the speech step and
 * the current owner of KVX_CHRL_CLOCK_STATUS; PLAY goes on to playerControl. The TIME key only
 * claims the status and resets the set-time menu; the menu itself advances through setTime, called
 * separately with each event. The menu's state is g_menu, and helpers ending in _locked expect
 * g_menu_mutex to be held by their caller.
 */
#include "kvx_button.h"

#include <stdio.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_chronelume_control.h"
#include "kvx_factory_test.h"
#include "kvx_fn.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "kvx_wifi.h"

extern "C" {
// Written by playerControl as the opposite of the player's mute flag; the two must change
// together.
std::atomic<uint8_t> micIsOn{1};
}

namespace {

// Returned when the TIME key cannot take the clock status it needs.
constexpr int k_refused = 255;
constexpr uint32_t k_skip_guard_ms = 800;

// The functions are called without a null test, so a replacement table must fill all three.
const kvx::ButtonPeers k_own_peers = {exit_wifi_config, enter_wifi_config_show,
                                      KVX_factory_test_Init};
std::atomic<const kvx::ButtonPeers *> g_peers{&k_own_peers};

// Times (get_sys_ms(1)) of the last accepted long ADD and long DEC.
std::atomic<uint32_t> g_last_next_ms{0};
// Kept apart from the ADD time, so a skip forward does not hold up a skip back.
std::atomic<uint32_t> g_last_prev_ms{0};
// Seconds of the last accepted PLAY action; 0 so the first one counts.
std::atomic<int64_t> g_last_play_s{0};

// ---- set-time menu (fed from one thread: the application's) ----
std::mutex g_menu_mutex;
// Step 0 is closed; 1 chooses automatic or manual, 2 the 12 or 24 hour form, then 3 hour, 4
// minute, 5 year, 6 month, 7 day. The single fields hold what is being edited, while `time` holds
// what is written to the system; OK moves a value from one to the other.
struct SetTimeMenu {
    int step = 0;
    ZU_Priv_Time_t time{};
    int hour = 0; // 0-23, or 1-12 with `am`
    bool am = false;
    int minute = 0;
    int year = 2018;
    int month = 1;
    int day = 1;
    int hour24 = 1;
    int auto_date = 0;
    int64_t last_call_s = -100;
};
SetTimeMenu g_menu; // guarded by g_menu_mutex

const int k_days_per_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int days_in(int year, int month)
{
    // 2024 gives 29 and 2100 gives 28, as a century year must divide by 400.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    // Adding 12 folds month 0 to December, so the index does not go negative.
    return k_days_per_month[(month - 1 + 12) % 12];
}

bool wifi_connected()
{
    // The Wi-Fi status counts down to the good case: 0 means connected.
    return KVX_Clock_StatusWifi_Get() == 0;
}

void start_wifi_provisioning()
{
    setSpeakOnThreadExitStatus();
    // An exit status of 0 means the sleep aid thread is still running, so it is joined before the
    // setup screen comes up.
    if (getHelpSleepThreadExitStatus() == 0)
        KVX_Trigger_JoinThreadSleepAid();
    // Loaded once, so both calls use the same table. Leaving comes before entering, so a setup
    // already under way is restarted.
    const kvx::ButtonPeers *peers = g_peers.load();
    peers->exit_wifi_config();
    peers->enter_wifi_config_show();
}

void toggle_lamp()
{
    KVX_Control_SetLamp(!KVX_Clock_LampOn_Get(), KVC_SRC_KEY);
}

// One long ADD or DEC: at most one skip per 800 ms.
void skip(std::atomic<uint32_t> &last, int (*action)(void))
{
    const uint32_t now = get_sys_ms(1);
    // Unsigned subtraction stays right when the count wraps: last 4294967000 and now 200 differ by
    // 496, which is under 800 and refused. A refused press does not move `last`, so a held key
    // still skips every 800 ms.
    if (now - last.load() < k_skip_guard_ms)
        return;
    last = now;
    action();
}

void click(int accepted)
{
    KVX_Player_Play_ButtonSound_By_Mute(accepted);
}

void end_menu_locked()
{
    // Closes the menu and gives up the clock status together; clearing the step alone would leave
    // the status claimed.
    g_menu.step = 0;
    kvx_splck_give_back("setTime");
}

// The menu's screen: time (12-hour with AM/PM when chosen), information
// row, the blinking parts (none when both masks are 0).
void show_menu_locked(const char *info, unsigned int time_mask, unsigned int info_mask,
                      unsigned short icons = 0, bool info_dot = false)
{
    char text[8];
    int ampm = 0;
    // From step 3 on the edited hour is shown, already in the chosen form. Before that the hour
    // comes from g_menu.time and is converted here: 15:05 in 12-hour form gives " 305" with ampm
    // 2. The ampm values are 1 for AM, 2 for PM and 0 for the 24-hour form.
    if (g_menu.step >= 3 && g_menu.hour24 == 0) {
        snprintf(text, sizeof text, "%2d%02d", g_menu.hour, g_menu.minute);
        ampm = g_menu.am ? 1 : 2;
    } else if (g_menu.hour24 == 0) {
        int hour = 0, minute = 0, am = 0;
        turnTimeTo12hour(&g_menu.time, &hour, &minute, &am);
        snprintf(text, sizeof text, "%2d%02d", hour, minute);
        ampm = am ? 1 : 2;
    } else {
        snprintf(text, sizeof text, "%2d%02d", g_menu.step >= 3 ? g_menu.hour : g_menu.time.hour,
                 g_menu.minute);
    }
    // The previous step's blinking is ended first, since the new step may blink other parts or
    // none.
    KVX_Screen_Blink_Quit();
    KVX_Screen_IconColonTimeInfoAmPmShow(icons, text, info, 1, ampm);
    if (info_dot)
        KVX_Screen_SymbolInfoDotPack();
    KVX_Screen_Show();
    if (time_mask || info_mask) {
        KVX_Screen_Deley_Set(1);
        KVX_Screen_Blink(2, 0, time_mask, info_mask);
    }
}

void show_date_locked(unsigned int info_mask)
{
    char info[16];
    // Gives nine characters, such as "2024 0307". The blink masks of the date steps line up with
    // them, lowest bit leftmost: 15 is the year, 96 the month, 384 the day, and bit 4 is the
    // space.
    snprintf(info, sizeof info, "%04d %02d%02d", g_menu.year, g_menu.month, g_menu.day);
    show_menu_locked(info, 0, info_mask, 0, true);
}

void show_step_locked()
{
    switch (g_menu.step) {
    case 1:
        show_menu_locked(g_menu.auto_date ? "  AUTO   " : " Manual  ", 0, 511,
                         g_menu.auto_date ? KVX_ICON_WIFI : 0);
        break;
    case 2:
        show_menu_locked(g_menu.hour24 ? " 24 hour " : " 12 hour ", 0, 511);
        break;
    case 3:
        show_menu_locked("SET  TIME", 3, 0);
        break;
    case 4:
        show_menu_locked("SET  TIME", 12, 0);
        break;
    case 5:
        show_date_locked(15);
        break;
    case 6:
        show_date_locked(96);
        break;
    case 7:
        show_date_locked(384);
        break;
    default:
        break;
    }
}

void write_time_locked(const char *error)
{
    // A failed write is printed and nothing more; the menu goes on to its next step. `error` is a
    // format taking a string and a number.
    if (ZU_SetSysTime(&g_menu.time) != 0)
        printf(error, "setTime", __LINE__);
}

// Writes the edited time, announces the next step and goes there.
void commit_locked(const char *error, const char *prompt, int next_step)
{
    // Each confirmed step from the hour on reaches the system clock at once, so leaving the menu
    // halfway keeps the steps confirmed so far.
    write_time_locked(error);
    KVX_Player_PlaySys_By_Mute(prompt);
    g_menu.step = next_step;
}

void enter_hour_step_locked()
{
    // Fills the edited hour and minute in the form chosen at step 2, so it must run after hour24
    // is settled and before step 3 is drawn.
    g_menu.minute = g_menu.time.minute;
    if (g_menu.hour24) {
        g_menu.hour = g_menu.time.hour;
    } else {
        int minute = 0, am = 0;
        turnTimeTo12hour(&g_menu.time, &g_menu.hour, &minute, &am);
        g_menu.am = am != 0;
    }
}

// ADD (+1) or DEC (-1) of the current step.
void step_value_locked(int delta)
{
    switch (g_menu.step) {
    case 1:
        g_menu.auto_date = !g_menu.auto_date;
        break;
    case 2:
        g_menu.hour24 = !g_menu.hour24;
        KVX_Player_PlaySys_By_Mute(g_menu.hour24 ? "set_time_24" : "set_time_12");
        // Returns early because the spoken prompt takes the place of the click.
        return;
    case 3:
        if (g_menu.hour24) {
            // Adding 24 keeps the remainder positive: 0 with DEC gives 23.
            g_menu.hour = (g_menu.hour + delta + 24) % 24;
        } else if (delta > 0) {
            // 11 -> 12 passes noon or midnight.
            if (g_menu.hour == 11)
                g_menu.am = !g_menu.am;
            // 11 AM goes to 12 PM and then 1 PM; the half of the day has already changed at 11,
            // not at 12.
            g_menu.hour = g_menu.hour == 12 ? 1 : g_menu.hour + 1;
        } else {
            // The way back: 12 -> 11 passes noon or midnight again.
            if (g_menu.hour == 12)
                g_menu.am = !g_menu.am;
            g_menu.hour = g_menu.hour == 1 ? 12 : g_menu.hour - 1;
        }
        break;
    case 4:
        // Wraps within the hour: 59 with ADD gives 0 and the hour stays.
        g_menu.minute = (g_menu.minute + delta + 60) % 60;
        break;
    case 5:
        g_menu.year += delta;
        if (g_menu.year > 2030)
            g_menu.year = 2018;
        if (g_menu.year < 2018)
            g_menu.year = 2030;
        break;
    case 6:
        // Works on 0-11 and shifts back: January with DEC gives (0 - 1 + 12) % 12 + 1 = 12.
        g_menu.month = (g_menu.month - 1 + delta + 12) % 12 + 1;
        break;
    case 7: {
        // Uses the year and month confirmed in the two steps before, so the day cannot pass the
        // end of that month.
        const int length = days_in(g_menu.year, g_menu.month);
        g_menu.day += delta;
        if (g_menu.day > length)
            g_menu.day = 1;
        if (g_menu.day < 1)
            g_menu.day = length;
        break;
    }
    default:
        break;
    }
    click(1);
}

void clamp_day_locked()
{
    // Runs before every year or month write, because the day on hand may not exist there: 31
    // January moved to February 2023 becomes the 28th, and so does 29 February 2024 moved to 2023.
    const int length = days_in(g_menu.year, g_menu.month);
    if (g_menu.day > length)
        g_menu.day = length;
    g_menu.time.day = g_menu.day;
}

// OK of the current step.
void confirm_locked()
{
    switch (g_menu.step) {
    case 1:
        KVX_Clock_AutoDateEnable_Set(g_menu.auto_date, KVC_SRC_KEY);
        // Automatic date needs no manual entry, so the menu ends here and the later steps are not
        // visited.
        if (g_menu.auto_date) {
            click(1);
            end_menu_locked();
            return;
        }
        g_menu.step = 2;
        KVX_Player_PlaySys_By_Mute("set_time_time_view");
        break;
    case 2:
        KVX_Clock_Hour24_Set(g_menu.hour24, KVC_SRC_KEY);
        KVX_Player_PlaySys_By_Mute("set_time_hour");
        // The step changes and the hour is loaded before the redraw at the end, which from step 3
        // on reads g_menu.hour.
        g_menu.step = 3;
        enter_hour_step_locked();
        break;
    case 3: {
        int hour = g_menu.hour;
        // Back to 0-23: 12 AM gives 0, 12 PM gives 12 and 5 PM gives 17.
        if (!g_menu.hour24)
            hour = g_menu.am ? (hour == 12 ? 0 : hour) : (hour == 12 ? 12 : hour + 12);
        g_menu.time.hour = hour;
        g_menu.hour = g_menu.hour24 ? hour : g_menu.hour;
        commit_locked("[%s:%d] set sys time.\n", "set_time_min", 4);
        break;
    }
    case 4:
        g_menu.time.minute = g_menu.minute;
        commit_locked("[%s:%d] set sys time.\n", "set_time_year", 5);
        break;
    case 5:
        g_menu.time.year = g_menu.year;
        clamp_day_locked();
        commit_locked("[%s:%d] set sys time error.\n", "set_time_month", 6);
        break;
    case 6:
        g_menu.time.month = g_menu.month;
        clamp_day_locked();
        commit_locked("[%s:%d] set sys time error.\n", "set_time_day", 7);
        break;
    case 7:
        g_menu.time.day = g_menu.day;
        // Written directly and not through commit_locked, as no step follows.
        write_time_locked("[%s:%d] set sys time error.\n");
        KVX_Player_PlaySys_By_Mute("set_save");
        {
            const int was = g_menu.step;
            g_menu.step = 8; // the final view: date without blinking
            show_date_locked(0);
            // A mask of 0 draws the finished date steady. The step is put back right after and
            // then cleared by end_menu_locked.
            g_menu.step = was;
        }
        end_menu_locked();
        return;
    default:
        return;
    }
    // Reached by the steps that lead on to another one; it draws the step just entered.
    show_step_locked();
}

} // namespace

namespace kvx {

void set_button_peers(const ButtonPeers *peers)
{
    // Null brings back the built-in table. Only the pointer is kept, so the table must live as
    // long as it is in use.
    g_peers = peers ? peers : &k_own_peers;
}

#ifdef KVX_TEST_HOOKS
int set_time_step()
{
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    return g_menu.step;
}

void button_reset_for_tests()
{
    {
        std::lock_guard<std::mutex> lock(g_menu_mutex);
        g_menu = SetTimeMenu{};
    }
    g_last_next_ms = 0;
    g_last_prev_ms = 0;
    g_last_play_s = 0;
    micIsOn = 1;
}
#endif

} // namespace kvx

extern "C" {

int turnTimeTo12hour(ZU_Priv_Time_t *time, int *hour, int *minute, int *am)
{
    if (!time || !hour || !minute || !am) {
        printf("[%s:%d] some parameter is NULL.\n", __func__, __LINE__);
        return -1;
    }
    *minute = time->minute;
    // 0 gives 12 AM, 12 gives 12 PM and 13 gives 1 PM.
    const int h = time->hour;
    *am = h < 12 ? 1 : 0;
    *hour = h % 12 == 0 ? 12 : h % 12;
    return 0;
}

void initSetTimeStatus(void)
{
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    // Only clears the step; the clock status stays with its owner. The next short FN or TIME press
    // passed to setTime then opens the menu from its start.
    g_menu.step = 0;
}

int setTime(_keyChange_t event)
{
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    const int64_t now_s = kvx::mono_ms() / 1000;
    // A menu left without a call for over 10 s starts again from closed. Calls with WHICH_KEY_NONE
    // also count, since the time is stored before they return.
    if (now_s - g_menu.last_call_s > 10 && g_menu.step != 0) {
        printf("init set time ststus in %s.\n", __func__);
        g_menu.step = 0;
    }
    g_menu.last_call_s = now_s;
    if (event.key == WHICH_KEY_NONE)
        return 0;
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(10);
    const bool short_press = event.value == KEY_VAL_SHORT;
    // The same two keys open the menu when it is closed and leave it when it is open.
    const bool fn_or_time =
        short_press && (event.key == WHICH_KEY_FN || event.key == WHICH_KEY_TIME);
    if (g_menu.step == 0) {
        if (!fn_or_time)
            return 0;
        KVX_Screen_ShowDefaultBase(1);
        const int wifi = KVX_Clock_StatusWifi_Get();
        printf("[%s:%d] wifi status:%d.\n", __func__, __LINE__, wifi);
        if (ZU_GetSysTime(&g_menu.time) != 0) {
            printf("[%s:%d] call ZU_GetSysTime error.\n", __func__, __LINE__);
            // The step is still 0 here, so the next press tries to open the menu again.
            return -1;
        }
        g_menu.hour24 = KVX_Clock_Hour24_Get() ? 1 : 0;
        g_menu.auto_date = KVX_Clock_AutoDateEnable_Get() ? 1 : 0;
        g_menu.minute = g_menu.time.minute;
        g_menu.year = g_menu.time.year;
        g_menu.month = g_menu.time.month;
        g_menu.day = g_menu.time.day;
        // Automatic date is offered only with Wi-Fi connected; otherwise the menu starts at the
        // hour form.
        if (wifi == 0) {
            g_menu.step = 1;
            KVX_Player_PlaySys_By_Mute("set_time_auto_manual");
        } else {
            g_menu.step = 2;
            KVX_Player_PlaySys_By_Mute("set_time_time_view");
        }
        // 2018 is the lowest year the menu offers, so an older clock is raised to it. When the
        // menu opens at step 1 this waits until manual setting is confirmed, so choosing automatic
        // leaves the year alone.
        if (g_menu.step == 2 && g_menu.time.year < 2018)
            g_menu.time.year = g_menu.year = 2018;
        show_step_locked();
        return 0;
    }
    if (fn_or_time) {
        click(1);
        // The value being edited is dropped; values confirmed earlier are already in the system
        // clock.
        end_menu_locked();
        return 0;
    }
    if (short_press && (event.key == WHICH_KEY_ADD || event.key == WHICH_KEY_DEC)) {
        step_value_locked(event.key == WHICH_KEY_ADD ? 1 : -1);
        show_step_locked();
        return 0;
    }
    if (short_press && event.key == WHICH_KEY_OK) {
        if (g_menu.step == 1 && !g_menu.auto_date && g_menu.time.year < 2018)
            g_menu.time.year = g_menu.year = 2018;
        confirm_locked();
        return 0;
    }
    // Other keys and longer presses get the refusal sound and leave the menu unchanged.
    click(0);
    return 0;
}

int playerControl(_keyChange_t event)
{
    const int64_t now = kvx::wall_seconds();
    // A second action within the same second is refused. The time is stored before the status is
    // taken, so a press refused there uses up its second too.
    if (now <= g_last_play_s.load())
        return -1;
    g_last_play_s = now;
    if (KVX_CHRL_CLOCK_STATUS != KVX_CHRL_STATUS_PLAY_KEY)
        KVX_Screen_ShowDefaultBase(1);
    if (kvx_splck_take(KVX_CHRL_STATUS_PLAY_KEY, __func__) < 0)
        return -1;
    const int c = KVX_Clock_StatusBt_Get();
    const int s = KVX_Player_GetStatus();
    printf("play status:%d.\n", KVX_Player_isPlaying());
    KVX_Screen_IconClear();
    KVX_Screen_PackDefaultTime();
    KVX_Screen_IconPack(KVX_ICON_MUSIC);
    KVX_Screen_BlinkColon(3);
    // Stays null when the press fits no case; then just the time and the music icon are drawn.
    const char *text = nullptr;
    switch (event.value) {
    case KEY_VAL_SHORT:
        // Here c is the Bluetooth status and s the player's own. Pausing needs the list playing
        // with Bluetooth disconnected, or Bluetooth playback with it connected. Playing needs
        // Bluetooth connected or paused, or a paused list without Bluetooth. Other mixes, such as
        // c 2 while the player does not report Bluetooth playback, do nothing.
        if ((s == KVX_PLAYER_LIST_PLAYING && c == 0) || (c != 0 && s == KVX_PLAYER_BT_PLAYING)) {
            KVX_Player_PlaySys_By_Mute("music_pause");
            KVX_Player_Pause();
            text = "    pause";
            printf("stop music.\n");
        } else if (c == 1 || c == 3 || (c == 0 && s == KVX_PLAYER_LIST_PAUSED)) {
            KVX_Player_Play();
            text = "     play";
            printf("play music.\n");
        }
        break;
    case KEY_VAL_DOUBLE:
    case KEY_VAL_TRIPLE:
        // With Bluetooth disconnected there must be a list playing or paused to skip in.
        if (c != 0 || s == KVX_PLAYER_LIST_PLAYING || s == KVX_PLAYER_LIST_PAUSED) {
            const bool next = event.value == KEY_VAL_DOUBLE;
            if (next)
                KVX_Player_PlayNext();
            else
                KVX_Player_PlayPrev();
            text = next ? "     Next" : "     Prev";
            printf(next ? "next music.\n" : "prev music.\n");
        }
        break;
    case KEY_VAL_LONG: {
        // The microphone switch is kept in the player's mute flag.
        const bool turn_on = KVX_Player_MuteGet() != 0;
        const kvx_cmd_callback callback = vtest.load();
        if (callback) {
            printf("---test--\n");
            // The callback is told 2 for on and 1 for off, before the flags change.
            callback(turn_on ? 2 : 1, 0, 0);
        }
        micIsOn = turn_on ? 1 : 0;
        KVX_Player_MuteSet(turn_on ? 0 : 1);
        text = turn_on ? "MIC    ON" : "MIC   OFF";
        // This icon marks the microphone being off, so it is removed when the microphone comes on.
        if (turn_on)
            KVX_Screen_IconUnpack(KVX_ICON_BT);
        else
            KVX_Screen_IconPack(KVX_ICON_BT);
        printf(turn_on ? "MIC ON.\n" : "MIC OFF.\n");
        break;
    }
    default:
        break;
    }
    if (text)
        KVX_Screen_InfoPack(text);
    KVX_Screen_Show();
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(3);
    return 0;
}

int KVX_Control_KeyIdentify(int key, int value)
{
    // Passed on before any check, so the other readers also see WHICH_KEY_NONE and keys that are
    // ignored below.
    KVX_Key_Set_For_Other(key, value);
    if (key == WHICH_KEY_NONE)
        return 0;
    printf("key:%d, %d\r\n", key, value);
    if (key < WHICH_KEY_OK || key > WHICH_KEY_RST)
        return 0;
    // An exit status of 0 means the thread is running. Keys numbered up to WHICH_KEY_DEC are then
    // swallowed; higher ones still work.
    if (key <= WHICH_KEY_DEC && getHelpSleepThreadExitStatus() == 0) {
        printf("[%s:%d] help sleep thread is  running.\n", __func__, __LINE__);
        return 0;
    }
    if (key == WHICH_KEY_OK && getRemderThreadExitStatus() == 0)
        return 0;
    // Read once with the owner, so the whole decision rests on one value even though the calls
    // below may change the speech state.
    const uint32_t step = SPEAK_STEP;
    const int owner = KVX_CHRL_CLOCK_STATUS;
    switch (key) {
    case WHICH_KEY_OK:
        if (value == KEY_VAL_SHORT) {
            // A short OK does the first thing that applies: end speech, stop playback, start Wi-Fi
            // setup, toggle the lamp. With music playing and no Wi-Fi, the first press just stops
            // the music and the next one starts setup.
            if (step > 0) {
                const kvx_cmd_callback callback = vtest.load();
                if (callback) {
                    printf("---test--\n");
                    callback(0, 0, 0);
                    KVX_Player_Stop();
                    setSpeakOnThreadExitStatus();
                    SPEAK_STEP = 0;
                }
            } else if (KVX_Player_isPlaying()) {
                KVX_Player_Stop();
            } else if (!wifi_connected()) {
                start_wifi_provisioning();
            } else {
                toggle_lamp();
            }
        } else if (value == KEY_VAL_LONG && step == 0 && owner != KVX_CHRL_STATUS_FACTORY_TEST &&
                   owner != KVX_CHRL_STATUS_ALARM_RING && owner != KVX_CHRL_STATUS_WAKE_LIGHT &&
                   owner != KVX_CHRL_STATUS_BEDTIME_RING && owner != KVX_CHRL_STATUS_STARTUP &&
                   owner != KVX_CHRL_STATUS_REMINDER_RING) {
            printf("KEY_VAL_LONG_2S blink_quit\r");
            KVX_Screen_Blink_Quit();
            KVX_Screen_BlinkColon_Quit();
            KVX_Control_SleepAidEnableSet(0, KVC_SRC_KEY);
        }
        return 0;
    case WHICH_KEY_PLAY:
        // Speech step 6 lets PLAY through whoever owns the status; with no speech, the sleep aid
        // and both menus keep it out.
        if (step == 6 || (step == 0 && owner != KVX_CHRL_STATUS_SLEEP_AID &&
                          owner != KVX_CHRL_STATUS_FN_MENU && owner != KVX_CHRL_STATUS_SET_TIME)) {
            setSpeakOnThreadExitStatus();
            printf("------------anjianshibie----------1\n");
            playerControl(_keyChange_t{key, value});
        }
        return 0;
    case WHICH_KEY_FN:
    case WHICH_KEY_ADD:
    case WHICH_KEY_DEC:
        if (step != 0 && step != 3 && step != 6)
            return 0;
        if (key == WHICH_KEY_FN) {
            if (value == KEY_VAL_SHORT) {
                toggle_lamp();
            } else if (value == KEY_VAL_LONG) {
                printf("speak_step: %d.\n", step);
                // Goes up by 10, stops at 100 and then starts over at 10: 85 gives 95, then 100,
                // then 10. Values from 90 to 99 go to 100, so the limit is not passed.
                const int brightness = KVX_Clock_LampBrightness_Get();
                const int next =
                    brightness == 100 ? 10 : (brightness <= 89 ? brightness + 10 : 100);
                KVX_Control_LampBrightnessSet(next, KVC_SRC_KEY);
            }
            return 0;
        }
        if (value == KEY_VAL_LONG) {
            if (key == WHICH_KEY_ADD)
                skip(g_last_next_ms, KVX_Control_PlayNext);
            else
                skip(g_last_prev_ms, KVX_Control_PlayPrev);
        } else if (value != KEY_VAL_LONG_RELEASE) {
            // Reached by every press except long ones and their release. The release is left out
            // so that letting go after a skip does not also change the volume.
            setSpeakOnThreadExitStatus();
            KVX_Control_SetSoundVolume(key == WHICH_KEY_ADD ? 1 : 0, KVC_SRC_KEY);
        }
        return 0;
    case WHICH_KEY_TIME:
        setSpeakOnThreadExitStatus();
        if (value == KEY_VAL_VERY_LONG && owner != KVX_CHRL_STATUS_FACTORY_TEST) {
            // Taken before the threads are joined, so a refusal leaves them running.
            if (kvx_splck_take(KVX_CHRL_STATUS_FACTORY_TEST, __func__) < 0)
                return k_refused;
            KVX_Trigger_JoinAllThreads();
            printf("WHICH_KEY_TIME blink_quit\r");
            KVX_Screen_Blink_Quit();
            KVX_Screen_BlinkColon_Quit();
            g_peers.load()->factory_test_init();
        } else if (owner != KVX_CHRL_STATUS_SET_TIME) {
            KVC_Fn_Force_Quit();
            if (kvx_splck_take(KVX_CHRL_STATUS_SET_TIME, __func__) < 0)
                return k_refused;
            KVX_CHRL_SPLCK_ClearTimeSet();
            KVX_Screen_BlinkColon_Quit();
            // Clears any step left from an earlier visit, once the status is held.
            initSetTimeStatus();
        }
        return 0;
    case WHICH_KEY_RST:
        printf("  WHICH_KEY_RST KVX_CHRL_CLOCK_STATUS=%d; key.key_val=%d\n", owner, value);
        if (value == KEY_VAL_LONG && owner != KVX_CHRL_STATUS_RESET_MENU &&
            owner != KVX_CHRL_STATUS_STARTUP) {
            setSpeakOnThreadExitStatus();
            KVX_Trigger_JoinAllThreads();
            KVX_Control_ResetFactoryStatusInit();
            // Uses the forced take and has no refusal path, unlike the TIME key; the threads are
            // joined and the reset status prepared first.
            kvx_splck_take_forced(KVX_CHRL_STATUS_RESET_MENU, __func__);
        } else if (value == KEY_VAL_SHORT && owner != KVX_CHRL_STATUS_RESET_MENU) {
            start_wifi_provisioning();
        }
        return 0;
    default:
        return 0;
    }
}

} // extern "C"
