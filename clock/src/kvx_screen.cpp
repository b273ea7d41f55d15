/*
 * Composes the clock's display image from glyphs, icons and marks in 16-word buffers and hands it
 * to the display driver. The pack functions only change __screen_ram, and nothing becomes visible
 * until KVX_Screen_Show transfers it; __ram_tmp holds the alternate image that blinking switches
 * to. A blink thread and a colon thread animate these shared buffers, while a speak-on thread
 * steps through the voice dialogue screens according to SPEAK_STEP. KVX_CHRL_CLOCK_STATUS names
 * the owner of the screen, and the idle redraw does nothing unless it is 0. The idle and dialogue
 * screens first quit, and thereby join, the blink thread so that it cannot draw over the new
 * image.
 */
#include "kvx_screen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_button.h"
#include "kvx_chronelume_control.h"
#include "kvx_fn.h"
#include "kvx_main.h"
#include "kvx_player.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "zu_bsp.h"

extern "C" {

// Words 0 to 3 are the time digits and words 4 to 12 the nine info characters. A word can also
// carry mark bits beside its glyph, so assigning a word drops its marks while OR-ing keeps them.
unsigned short __screen_ram[16];
// The alternate image for blinking. Its icon word is also exchanged with the one in __screen_ram
// by swap_icons.
unsigned short __ram_tmp[16];
// Read by KVX_Screen_ShowWakeUp_Do, which leaves its frame loop early on step 4 only while this is
// 1 and the session has not ended.
int isinit = 1;

// The position of a character here is its index into _screen_time_hex, so both tables must change
// together.
const char _screen_time_char[64] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' ', 'A', 'B', 'C', 'D', 'E',
    'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '-',
};

// A zero entry means the character has no shape on the time digits and shows as blank, for example
// 'C' or 'K'.
const unsigned short _screen_time_hex[64] = {
    // 0-9
    0x7EFC,
    0x3060,
    0x6DDA,
    0x79F2,
    0x3366,
    0x5BB6,
    0x5FBE,
    0x70E0,
    0x7FFE,
    0x7BF6,
    // space
    0,
    // A-Z
    0x77EE,
    0x7FFE,
    0,
    0x3D7A,
    0x4F9E,
    0x478E,
    0,
    0x376E,
    0x3060,
    0,
    0,
    0x0E1C,
    0,
    0x76EC,
    0x7EFC,
    0,
    0,
    0,
    0,
    0x4081,
    0x3E7C,
    0,
    0,
    0,
    0,
    0,
    // a-z
    0x77EE,
    0x1F3E,
    0,
    0x3D7A,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0x152A,
    0x1D3A,
    0,
    0,
    0,
    0,
    0,
    0x3E7C,
    0,
    0,
    0,
    0,
    0,
    // -
    0x0102,
};

// Same order as _screen_info_hex. Unlike the time table it has no '-', hence 63 entries.
const char _screen_info_char[63] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' ', 'A', 'B', 'C', 'D', 'E',
    'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z',
};

// The 26 letter shapes A to Z. The table below expands them twice: 11 entries for digits and space
// plus 26 plus 26 gives 63.
#define KVX_INFO_UPPER                                                                             \
    0x7780, 0x78A4, 0x4E00, 0x7824, 0x4F80, 0x4780, 0x5E80, 0x3780, 0x4824, 0x3800, 0x0712,        \
        0x0E00, 0x3650, 0x3642, 0x7E00, 0x6780, 0x7E02, 0x6782, 0x5B80, 0x4024, 0x3E00, 0x0618,    \
        0x360A, 0x005A, 0x2384, 0x4818

const unsigned short _screen_info_hex[63] = {
    0x7E00,         0x3010, 0x6D80, 0x7880, 0x3380, 0x5B80,
    0x5F80,         0x7200, 0x7F80, 0x7B80, 0,      KVX_INFO_UPPER,
    KVX_INFO_UPPER, // small letters show as capitals
};

// Runs parallel to _pos_icon_names: entry i here is the bit pattern of the icon named by entry i
// there.
const unsigned short _pos_icon_hexes[11] = {
    KVX_ICON_ALARM1,   KVX_ICON_ALARM2, KVX_ICON_BED,  KVX_ICON_MOON, KVX_ICON_MUSIC, KVX_ICON_LAMP,
    KVX_ICON_CONTRAST, KVX_ICON_BT,     KVX_ICON_WIFI, KVX_ICON_AM,   KVX_ICON_PM,
};

const char *const _pos_icon_names[11] = {
    "alarm1", "alarm2", "bed", "moon", "music", "lamp", "contrast", "bt", "wifi", "am", "pm",
};

// Linear search through the time characters. A character that is not in the table gives 0, the
// same blank as a listed character without a shape.
unsigned short kvx_screen_time_glyph(char c)
{
    for (int i = 0; i < 64; ++i)
        if (_screen_time_char[i] == c)
            return _screen_time_hex[i];
    return 0;
}

unsigned short kvx_screen_info_glyph(char c)
{
    for (int i = 0; i < 63; ++i)
        if (_screen_info_char[i] == c)
            return _screen_info_hex[i];
    return 0;
}

} // extern "C"

namespace kvx {

namespace {

// Full blinks per mode. A blink is two half periods, so mode 0 shows 2 * 3 = 6 images of 400 ms,
// about 2.4 s, and mode 3 shows 200 images of 250 ms, about 50 s.
constexpr int kBlinkCounts[4] = {3, 3, 100, 100};
// Values of KVX_CHRL_CLOCK_STATUS, which tells who owns the screen.
constexpr int kIdleOwner = 0;
constexpr int kSleepAidOwner = 150;
constexpr int kWakeWordOwner = 170;
constexpr int kAlarmShowOwner = 42;
constexpr int kLevelBarChars = 5; // each bar has five characters of room

std::mutex g_show_mutex;     // serialises transfers of __screen_ram
std::mutex g_show_tmp_mutex; // serialises transfers of __ram_tmp
std::mutex g_debug_mutex;    // serialises the debug dump

// 1 while the packed time contains a 'T'. KVX_Screen_Blink reads it to decide whether the
// alternate image needs the T mark too.
std::atomic<int> g_t_flag{0};
std::atomic<int> g_screen_off{0};
// Wall-clock second at which the display is to go off; 0 means no switch-off is scheduled.
std::atomic<long> g_close_time{0};
// Counts idle redraws; its parity makes the colon alternate from one redraw to the next.
std::atomic<int> g_default_counter{0};
// 1 once the chime has sounded for the current full hour, so further redraws in the same seconds
// stay silent.
std::atomic<int> g_chime_flag{0};
#ifdef KVX_TEST_HOOKS
std::atomic<int (*)(void)> g_chime{nullptr}; // a test's chime in place of the real one
#endif

// The hourly chime of the control interface, or what a test put there.
void chime()
{
#ifdef KVX_TEST_HOOKS
    if (int (*test_chime)(void) = g_chime.load()) {
        test_chime();
        return;
    }
#endif
    KVX_Control_RemindTime();
}

// Tests: behave as if no thread could be created.
std::atomic<bool> g_refuse_threads{false};

// A thread of the blink family or the colon blink: run flag, state, id.
struct Animation {
    std::mutex quit_mutex;  // serialises quit (stop and join)
    std::mutex state_mutex; // guards state changes for the waiting starter
    std::condition_variable state_changed;
    std::atomic<int> run{0};
    std::atomic<int> state{0}; // 0 none, 1 running, 2 finished
    pthread_t tid{};
    bool has_tid = false; // guarded by quit_mutex

    void set_state(int value)
    {
        {
            // The change is made under the lock so that a starter that has just tested the state,
            // but is not yet asleep, cannot miss the notification.
            std::lock_guard<std::mutex> lock(state_mutex);
            state = value;
        }
        state_changed.notify_all();
    }
    // Waits (real time) until the new thread reports; nothing to wait for
    // when it was not created.
    void wait_started()
    {
        // Any non-zero state will do, so a thread that has already finished does not hang its
        // starter. The wait also matters for quitting: the thread sets run to 1 itself, and a stop
        // issued before that would be overwritten.
        std::unique_lock<std::mutex> lock(state_mutex);
        state_changed.wait(lock, [this] { return state.load() != 0; });
    }
    // Sleeps on the clock seam; returns false as soon as the run flag drops.
    bool pause(int64_t ms)
    {
        // The callers here ignore the result and test run in their loop conditions, so a stop cuts
        // the current frame short and then ends the loop.
        std::unique_lock<std::mutex> lock(state_mutex);
        return !kvx::wait_for(state_changed, lock, ms, [this] { return run.load() == 0; });
    }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(state_mutex);
            run = 0;
        }
        state_changed.notify_all();
    }
    // Ends and joins the thread, then resets the state to 0. It must not be called from the
    // animation's own thread, which would then wait for itself. Calling it with no thread present
    // is harmless.
    void quit()
    {
        std::lock_guard<std::mutex> lock(quit_mutex);
        if (state.load() == 1)
            stop();
        // Joined even when the thread has already finished (state 2), because a thread that ended
        // by itself still has to be joined to free its resources.
        if (has_tid) {
            pthread_join(tid, nullptr);
            has_tid = false;
        }
        tid = pthread_t{};
        state = 0;
    }
    // Call quit first: a thread id still stored here would be overwritten and could no longer be
    // joined. On failure the state stays 0 and the caller must not call wait_started, which would
    // never return.
    bool start(void *(*fn)(void *), const char *name)
    {
        std::lock_guard<std::mutex> lock(quit_mutex);
        state = 0;
        pthread_t id;
        if (g_refuse_threads.load() || pthread_create(&id, nullptr, fn, nullptr) != 0) {
            printf("create %s thread failed\n", name);
            return false;
        }
        // Linux accepts at most 15 characters for a thread name; the names used here stay within
        // that.
        pthread_setname_np(id, name);
        tid = id;
        has_tid = true;
        return true;
    }
};

Animation g_blink;
Animation g_colon;
std::atomic<int> g_blink_mode{0};
std::atomic<int> g_blink_delay{0};
std::atomic<int> g_colon_seconds{0};

// Speak-on thread.
std::mutex g_speak_exit_mutex; // guards writes of g_speak_exit
std::condition_variable g_speak_changed;
std::atomic<int> g_speak_exit{0};
std::mutex g_speak_run_mutex;  // held by the speak-on thread for its whole life
std::mutex g_speak_quit_mutex; // guards g_speak_tid; serialises start and quit
// 1 from the creation of the thread until it is joined, so it stays 1 even after the thread has
// ended by itself.
std::atomic<int> g_speak_running{0};
pthread_t g_speak_tid{};

// Modes outside 0 to 3 count as mode 0, which keeps the table index in range.
int blink_count(int mode)
{
    return kBlinkCounts[mode < 0 || mode > 3 ? 0 : mode];
}

bool speak_exit()
{
    return g_speak_exit.load() == 1;
}

// Sleeps on the seam between dialogue frames; false once the exit is asked.
bool speak_pause(int64_t ms)
{
    std::unique_lock<std::mutex> lock(g_speak_exit_mutex);
    return !kvx::wait_for(g_speak_changed, lock, ms, [] { return speak_exit(); });
}

// The T mark spans the last time digit (word 3) and the first three info characters (words 4 to
// 6), which is why KVX_Screen_InfoPack preserves this bit in those three words.
void t_mark(unsigned short *ram, bool on)
{
    for (int w = 3; w <= 6; ++w)
        ram[w] = on ? (ram[w] | KVX_SCREEN_T_BIT) : (ram[w] & ~KVX_SCREEN_T_BIT);
}

ZU_Priv_Time_t board_time()
{
    ZU_Priv_Time_t t{};
    ZU_GetSysTime(&t);
    return t;
}

bool alarm_rings_today(const kvc_alarm &a)
{
    return a.wakeup_on && _KVX_Trigger_ShouldTriggerToday(a.repeat);
}

// Level bars of the wake-word screens: left from character 4 leftwards, right
// from character 4 rightwards, each at most five characters long.
void pack_level_bars(uint16_t level)
{
    int left = (level >> 8) / 4 + 1;
    int right = (level & 0xFF) / 4 + 1;
    if (left > kLevelBarChars)
        left = kLevelBarChars;
    if (right > kLevelBarChars)
        right = kLevelBarChars;
    for (int i = 0; i < left; ++i)
        __screen_ram[8 - i] |= KVX_SCREEN_LEVEL_BIT;
    for (int i = 0; i < right; ++i)
        __screen_ram[8 + i] |= KVX_SCREEN_LEVEL_BIT;
}

// Exchanges the icon words of the two images, so a second call restores the first state. Called at
// a steady interval it makes the icons that differ between the images blink.
void swap_icons()
{
    unsigned short word = __screen_ram[KVX_SCREEN_ICON_WORD];
    __screen_ram[KVX_SCREEN_ICON_WORD] = __ram_tmp[KVX_SCREEN_ICON_WORD];
    __ram_tmp[KVX_SCREEN_ICON_WORD] = word;
}

// Both animations are stopped before the buffer is cleared, as they would otherwise go on sending
// or changing it. The screen is then taken by force for the wake-word owner.
void dialogue_begin(const char *who)
{
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon_Quit();
    KVX_Screen_Clear();
    kvx_splck_take_forced(kWakeWordOwner, who);
}

// Gives the screen back to the idle display. Nothing is written when the status is already idle,
// so calling it twice does no harm.
void dialogue_end(const char *who)
{
    if (KVX_CHRL_CLOCK_STATUS.load() != kIdleOwner) {
        printf("End  %s  KVX_CHRL_CLOCK_STATUS_PRE=%d\r\n", who, KVX_CHRL_CLOCK_STATUS_PRE.load());
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }
}

void *blink_thread(void *)
{
    g_blink.run = 1;
    g_blink.set_state(1);
    // The delay is taken and reset in one step, so it applies to one blink only. It is waited out
    // in slices of 100 ms with the run flag tested between them.
    int delay = g_blink_delay.exchange(0);
    for (int waited = 0; waited < delay * 1000 && g_blink.run; waited += 100)
        g_blink.pause(100);
    int mode = g_blink_mode.load();
    int half_periods = 2 * blink_count(mode);
    // Even steps show the alternate image and odd ones the normal image. The number of steps is
    // even, so a blink that runs to its end leaves the normal image on the display.
    for (int i = 0; i < half_periods && g_blink.run; ++i) {
        if (i % 2 == 0)
            KVX_Screen_ShowTmp();
        else
            KVX_Screen_Show();
        // While a blink runs the colon thread does not draw, so the colon is kept lit in the
        // normal image here.
        if (g_colon.state.load() == 1)
            KVX_Screen_SymbolColonPack();
        g_blink.pause(mode == 3 ? 250 : 400);
    }
    g_blink.set_state(2);
    return nullptr;
}

void *colon_thread(void *)
{
    g_colon.run = 1;
    g_colon.set_state(1);
    // 20 ticks of 50 ms make a second. The colon changes every 10 ticks, so it is lit for half a
    // second and dark for the next; 5 seconds are 100 ticks.
    int ticks = g_colon_seconds.load() * 20;
    for (int tick = 0; tick < ticks && g_colon.run; ++tick) {
        // While the blink thread is running this one leaves the buffer and the display alone but
        // keeps counting, so the total time does not grow.
        if (g_blink.state.load() != 1) {
            if ((tick / 10) % 2 == 0)
                KVX_Screen_SymbolColonPack();
            else
                KVX_Screen_SymbolColonUnpack();
            KVX_Screen_Show();
        }
        g_colon.pause(50);
    }
    g_colon.set_state(2);
    return nullptr;
}

// Builds the alternate image from a copy of the current one. Bit i of a mask blanks character i: a
// time mask of 0x3 blanks the first two digits. The whole word is zeroed, so mark bits such as the
// colon in words 0 and 1 vanish with the digit.
void prepare_blink_image(unsigned short icons, unsigned int time_mask, unsigned int info_mask)
{
    memcpy(__ram_tmp, __screen_ram, sizeof(__ram_tmp));
    if (icons)
        __ram_tmp[KVX_SCREEN_ICON_WORD] ^= icons;
    for (int i = 0; i < KVX_SCREEN_TIME_CHARS; ++i)
        if (time_mask & (1u << i))
            __ram_tmp[KVX_SCREEN_TIME_FIRST + i] = 0;
    for (int i = 0; i < KVX_SCREEN_INFO_CHARS; ++i)
        if (info_mask & (1u << i))
            __ram_tmp[KVX_SCREEN_INFO_FIRST + i] = 0;
}

// Shared start of the blink threads. The normal image is sent first so that it is visible during a
// start delay. Waiting for the thread to report ensures that a following KVX_Screen_Blink_Quit
// really stops it.
void start_blink_family(int mode, void *(*fn)(void *), const char *name)
{
    g_blink_mode = mode;
    KVX_Screen_Blink_Quit();
    KVX_Screen_Show();
    if (g_blink.start(fn, name))
        g_blink.wait_started();
}

// Runs the dialogue as a loop over SPEAK_STEP. Each pass draws one screen, which returns when the
// step changes, its time is up or the exit is requested; the exit status is tested at the top of
// each pass.
void *speak_on_thread(void *)
{
    // The starter cleared the exit status before creating this thread, so a
    // stop asked for before it got here is not lost.
    std::lock_guard<std::mutex> run(g_speak_run_mutex);
    for (;;) {
        if (speak_exit()) {
            SPEAK_STEP = 0;
            if (KVX_CHRL_CLOCK_STATUS.load() != kIdleOwner) {
                printf("speakon_thread exit  KVX_CHRL_CLOCK_STATUS=%d\r\n",
                       KVX_CHRL_CLOCK_STATUS.load());
                KVX_CHRL_CLOCK_STATUS = 0;
                KVX_CHRL_CLOCK_STATUS_PRE = 0;
            }
            break;
        }
        switch (SPEAK_STEP) {
        case 1:
            KVX_Screen_ShowWakeUp();
            KVX_Driver_LampOnSet(0);
            // The step can move to 3 while the wake-up screen is showing, and that change must not
            // be overwritten. In every other case the dialogue goes on with the closing screen.
            if (SPEAK_STEP != 3)
                SPEAK_STEP = 6;
            break;
        case 3:
            KVX_Driver_LampOnSet(0);
            kvx::sleep_ms(50);
            KVX_Driver_LampBrightnessSet(50);
            KVX_Driver_LampOnSet(1);
            KVX_Screen_ShowWakeUp_Do();
            // A request to show an alarm result is served once, after the step 3 screen has ended.
            if (reWrite == 1) {
                KVX_Screen_Alarm_Show();
                reWrite = 0;
            }
            break;
        case 4:
        case 6:
            // The first pass shows the closing screen and marks the session as ended. If the next
            // pass finds the mark still set, it requests the exit, which the top of the loop then
            // carries out.
            if (isSessionEnd) {
                SPEAK_STEP = 0;
                setSpeakOnThreadExitStatus();
            } else {
                KVX_Screen_ShowWakeUp_Next();
                isSessionEnd = 1;
            }
            break;
        default:
            // Nothing to draw in this step: wait a little instead of spinning.
            speak_pause(20);
            break;
        }
    }
    return nullptr;
}

} // namespace

// 0 when no blink thread exists, 1 while it runs, 2 when it has finished but has not been quit
// yet.
int screen_blink_state()
{
    return g_blink.state.load();
}

void screen_refuse_thread_creation(bool refuse)
{
    g_refuse_threads = refuse;
}

#ifdef KVX_TEST_HOOKS
void screen_set_chime(int (*test_chime)(void))
{
    g_chime = test_chime;
}
#endif

// The threads are stopped and joined before the buffers and flags are cleared, since they would
// otherwise write to them again.
void screen_reset()
{
    KVX_Screen_SpeakOn(0);
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon_Quit();
    memset(__screen_ram, 0, sizeof(__screen_ram));
    memset(__ram_tmp, 0, sizeof(__ram_tmp));
    g_t_flag = 0;
    g_screen_off = 0;
    g_close_time = 0;
    g_default_counter = 0;
    g_chime_flag = 0;
    g_blink_delay = 0;
    g_blink_mode = 0;
}

} // namespace kvx

using namespace kvx;

extern "C" {

// ---- packing ----

void KVX_Screen_Clear(void)
{
    memset(__screen_ram, 0, sizeof(__screen_ram));
}

// Clears whole words, so the colon and the part of the T mark in these words go as well.
void KVX_Screen_TimeClear(void)
{
    for (int i = 0; i < KVX_SCREEN_TIME_CHARS; ++i)
        __screen_ram[KVX_SCREEN_TIME_FIRST + i] = 0;
}

void KVX_Screen_InfoClear(void)
{
    for (int i = 0; i < KVX_SCREEN_INFO_CHARS; ++i)
        __screen_ram[KVX_SCREEN_INFO_FIRST + i] = 0;
}

void KVX_Screen_TimePack(const char *text)
{
    if (!text)
        text = "";
    // Text longer than the time field is cut, and a shorter one leaves the remaining digits blank.
    size_t len = strnlen(text, KVX_SCREEN_TIME_CHARS);
    for (size_t i = 0; i < KVX_SCREEN_TIME_CHARS; ++i)
        __screen_ram[KVX_SCREEN_TIME_FIRST + i] = i < len ? kvx_screen_time_glyph(text[i]) : 0;
    bool has_t = strchr(text, 'T') != nullptr;
    g_t_flag = has_t ? 1 : 0;
    // The mark is set or removed on every call, so the T of an earlier text does not linger.
    t_mark(__screen_ram, has_t);
}

void KVX_Screen_TimePackWithColon(const char *text)
{
    KVX_Screen_TimePack(text);
    // The colon has to follow the digits, because packing the time assigns words 0 and 1 as a
    // whole.
    KVX_Screen_SymbolColonPack();
}

// Packs the time in 24-hour form with leading zeros, for example "0905". AM and PM are removed
// because they belong to the 12-hour form only.
void KVX_Screen_TimePackDefault(void)
{
    ZU_Priv_Time_t t = board_time();
    char text[16];
    snprintf(text, sizeof(text), "%02d%02d", t.hour, t.minute);
    KVX_Screen_TimePack(text);
    KVX_Screen_SymbolAMUnpack();
    KVX_Screen_SymbolPMUnpack();
}

void KVX_Screen_InfoPack(const char *text)
{
    if (!text)
        text = "";
    size_t len = strnlen(text, KVX_SCREEN_INFO_CHARS);
    for (size_t i = 0; i < KVX_SCREEN_INFO_CHARS; ++i) {
        unsigned short &word = __screen_ram[KVX_SCREEN_INFO_FIRST + i];
        if (i >= len)
            word = 0;
        else if (i < 3)
            word = static_cast<unsigned short>(kvx_screen_info_glyph(text[i]) |
                                               (word & KVX_SCREEN_T_BIT));
        else
            word = kvx_screen_info_glyph(text[i]);
    }
}

void KVX_Screen_InfoPackDefault(void)
{
    static const char *const days[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    ZU_Priv_Time_t t = board_time();
    char text[32];
    // The double modulo brings any weekday number into 0 to 6, so -1 becomes 6, "SAT". Monday 4
    // March gives "MON   304", which fills the nine characters exactly.
    snprintf(text, sizeof(text), "%s  %2d%02d", days[(t.weekday % 7 + 7) % 7], t.month, t.day);
    KVX_Screen_InfoPack(text);
    KVX_Screen_SymbolInfoDotPack();
}

void KVX_Screen_SymbolColonPack(void)
{
    __screen_ram[0] |= KVX_SCREEN_COLON_BIT;
    __screen_ram[1] |= KVX_SCREEN_COLON_BIT;
}

void KVX_Screen_SymbolColonUnpack(void)
{
    __screen_ram[0] &= ~KVX_SCREEN_COLON_BIT;
    __screen_ram[1] &= ~KVX_SCREEN_COLON_BIT;
}

void KVX_Screen_SymbolTPack(void)
{
    t_mark(__screen_ram, true);
}
void KVX_Screen_SymbolTUnpack(void)
{
    t_mark(__screen_ram, false);
}
void KVX_Screen_Tmp_SymbolTPack(void)
{
    t_mark(__ram_tmp, true);
}
void KVX_Screen_Tmp_SymbolTUnpack(void)
{
    t_mark(__ram_tmp, false);
}

void KVX_Screen_SymbolInfoDotPack(void)
{
    __screen_ram[KVX_SCREEN_INFO_DOT_WORD] |= KVX_SCREEN_INFO_DOT_BIT;
}
void KVX_Screen_SymbolInfoDotUnpack(void)
{
    __screen_ram[KVX_SCREEN_INFO_DOT_WORD] &= ~KVX_SCREEN_INFO_DOT_BIT;
}

// AM and PM exclude each other, so setting one clears the other.
void KVX_Screen_SymbolAMPack(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= ~KVX_ICON_PM;
    __screen_ram[KVX_SCREEN_ICON_WORD] |= KVX_ICON_AM;
}

void KVX_Screen_SymbolPMPack(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= ~KVX_ICON_AM;
    __screen_ram[KVX_SCREEN_ICON_WORD] |= KVX_ICON_PM;
}

void KVX_Screen_SymbolAMUnpack(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= ~KVX_ICON_AM;
}
void KVX_Screen_SymbolPMUnpack(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= ~KVX_ICON_PM;
}

void KVX_Screen_IconPack(unsigned short bits)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] |= bits;
}
void KVX_Screen_IconUnpack(unsigned short bits)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= ~bits;
}
void KVX_Screen_IconPackAll(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] |= KVX_ICON_ALL;
}
// The low six bits of the icon word are left as they are; the ten bits above them are cleared.
void KVX_Screen_IconClear(void)
{
    __screen_ram[KVX_SCREEN_ICON_WORD] &= 0x003F;
}

// Bit 0 of the flags lights the O in the first digit and bit 1 the one in the last; a bit that is
// not set blanks its digit. It only packs: KVX_Screen_Show is still needed.
void KVX_Screen_Show_O(int flags)
{
    __screen_ram[0] = (flags & 1) ? KVX_GLYPH_UP_O : 0;
    __screen_ram[3] = (flags & 2) ? KVX_GLYPH_UP_O : 0;
}

void KVX_Screen_IconTimeInfoShow(unsigned short icons, const char *time, const char *info)
{
    // Clearing comes first because KVX_Screen_IconPack only adds bits, so old icons would
    // otherwise remain. The image is not sent from here.
    KVX_Screen_Clear();
    KVX_Screen_IconPack(icons);
    KVX_Screen_TimePack(time);
    KVX_Screen_InfoPack(info);
}

void KVX_Screen_IconColonTimeInfoAmPmShow(unsigned short icons, const char *time, const char *info,
                                          int colon, int ampm)
{
    KVX_Screen_Clear();
    KVX_Screen_IconPack(icons);
    KVX_Screen_TimePack(time);
    if (colon)
        KVX_Screen_SymbolColonPack();
    else
        KVX_Screen_SymbolColonUnpack();
    // 1 means AM and 2 means PM. Any other value shows neither, as the clear above has removed
    // both.
    if (ampm == 1)
        KVX_Screen_SymbolAMPack();
    else if (ampm == 2)
        KVX_Screen_SymbolPMPack();
    KVX_Screen_InfoPack(info);
}

// Gathers the icons from the alarms, the screen owner, the player, the lamp and the connection
// state. Icons are only added, apart from the lamp, which is also removed when it is off; for an
// exact picture the caller clears the image first. An alarm icon is lit when its alarm is due
// today or when a flag forces it.
void KVX_Screen_PackDefaultIcons(void)
{
    kvc_alarm a1 = KVX_Clock_Alarm1_Get();
    kvc_alarm a2 = KVX_Clock_Alarm2_Get();
    unsigned short icons = 0;
    if (alarm_rings_today(a1) || ICON_ALARM)
        icons |= KVX_ICON_ALARM1;
    if (alarm_rings_today(a2) || ICON_REMDER)
        icons |= KVX_ICON_ALARM2;
    if (a1.sleep_on || a2.sleep_on || ICON_SLEEP)
        icons |= KVX_ICON_BED;
    if (KVX_CHRL_CLOCK_STATUS.load() == kSleepAidOwner)
        icons |= KVX_ICON_MOON;
    if (KVX_Player_isPlaying() && (player_end || save_end))
        icons |= KVX_ICON_MUSIC;
    if (KVX_Clock_LampOn_Get() == 1)
        icons |= KVX_ICON_LAMP;
    if (KVX_Clock_StatusBt_Get() != 0)
        icons |= KVX_ICON_BT;
    // The Wi-Fi status counts the other way round from the Bluetooth one: 0 means connected.
    if (KVX_Clock_StatusWifi_Get() == 0)
        icons |= KVX_ICON_WIFI;
    KVX_Screen_IconPack(icons);
    if (KVX_Clock_LampOn_Get() != 1)
        KVX_Screen_IconUnpack(KVX_ICON_LAMP);
}

void KVX_Screen_PackDefaultTime(void)
{
    if (KVX_Clock_Hour24_Get() != 0) {
        KVX_Screen_TimePackDefault();
        return;
    }
    ZU_Priv_Time_t t = board_time();
    int hour = 0;
    int minute = 0;
    int am = 0;
    turnTimeTo12hour(&t, &hour, &minute, &am);
    KVX_Screen_IconPack(am ? KVX_ICON_AM : KVX_ICON_PM);
    char text[16];
    // The hour is padded with a blank rather than a zero, so five past nine shows as " 905".
    snprintf(text, sizeof(text), "%2d%02d", hour, minute);
    KVX_Screen_TimePack(text);
}

// ---- showing and power ----

void KVX_Screen_Show(void)
{
    std::lock_guard<std::mutex> lock(g_show_mutex);
    ZU_Display(__screen_ram, KVX_SCREEN_BYTES);
}

void KVX_Screen_ShowTmp(void)
{
    std::lock_guard<std::mutex> lock(g_show_tmp_mutex);
    ZU_Display(__ram_tmp, KVX_SCREEN_BYTES);
}

void KVX_Screen_ShowAll(void)
{
    // Lighting every bit lights the T mark too, so the flag is set to match and a following blink
    // handles the T.
    g_t_flag = 1;
    for (auto &word : __screen_ram)
        word = 0xFFFF;
    KVX_Screen_Show();
}

void KVX_Screen_DebugShow(void)
{
    std::lock_guard<std::mutex> lock(g_debug_mutex);
    printf("start to printf screen ram data.\n");
    for (int i = 0; i < KVX_SCREEN_WORDS; ++i)
        printf("index:%4d, %4x.\n", i, __screen_ram[i]);
    printf("stop to printf screen ram data.\n");
}

// Does nothing unless the display was switched off. When it does switch on, the image is cleared,
// so the caller has to pack its content again afterwards.
void KVX_Screen_PowerOn(void)
{
    if (!g_screen_off.load())
        return;
    ZU_DisplayDriverPowerOn();
    KVX_Screen_Clear();
    KVX_Screen_Show();
    g_screen_off = 0;
}

void KVX_Screen_PowerOff(void)
{
    ZU_DisplayDriverPowerOff();
    g_screen_off = 1;
}

// Wakes the display and cancels the pending switch-off. If the sleep window is still open, the
// next KVX_Screen_SaveEnergy starts a new five-minute countdown.
void KVX_Screen_CloseDisable(void)
{
    KVX_Screen_PowerOn();
    g_close_time = 0;
}

// Applies the nightly switch-off. It returns 0 only on the call that turns the display off, 8 when
// screen sleep is disabled for this device, and 1 otherwise.
int KVX_Screen_SaveEnergy(void)
{
    const char *code = KVX_Clock_DeviceCode_Get();
    unsigned int device = 0;
    // A missing or unreadable device code counts as 0, which is below the limit, so the schedule
    // then applies whatever the enable setting says.
    if (!code || sscanf(code, "%x", &device) != 1)
        device = 0;
    if (device > 0xA019157Cu && KVX_Clock_ScreenSleepEnableGet() == 0)
        return 8;

    time_t now = kvx::wall_seconds();
    struct tm local {};
    localtime_r(&now, &local);
    int start_hour = KVX_Clock_ScreenSleepStartHourGet();
    struct tm start_tm = local;
    // Before the start hour the window in question began yesterday. With start 22 and 8 hours, at
    // 03:00 it began at 22:00 the day before and ends at 06:00. On the first of a month the day
    // becomes 0, which mktime turns into the last day of the previous month.
    if (local.tm_hour < start_hour)
        start_tm.tm_mday -= 1;
    start_tm.tm_hour = start_hour;
    start_tm.tm_min = 0;
    start_tm.tm_sec = 0;
    // Lets mktime find out whether daylight saving applies at the start time instead of reusing
    // the value that holds now.
    start_tm.tm_isdst = -1;
    time_t start = mktime(&start_tm);
    time_t end = start + static_cast<time_t>(KVX_Clock_ScreenSleepTotalHoursGet()) * 3600;

    if (start <= now && now <= end) {
        // The first call inside the window only sets the deadline, 300 seconds ahead. The display
        // goes off on the first later call that reaches it.
        if (g_close_time.load() == 0) {
            g_close_time = static_cast<long>(now) + 300;
            printf("screen closing in 5 minutes.\n");
        }
        if (now >= g_close_time.load() && !g_screen_off.load()) {
            printf("power off screen\n");
            KVX_Screen_PowerOff();
            return 0;
        }
        return 1;
    }
    // Outside the window the display is switched on again and the deadline dropped, so the next
    // window starts with a fresh countdown.
    if (g_screen_off.load()) {
        printf("power on screen\n");
        KVX_Screen_PowerOn();
    }
    g_close_time = 0;
    return 1;
}

void KVX_Screen_ShowDefaultBase(int colon)
{
    KVX_Screen_Blink_Quit();
    KVX_Screen_Clear();
    KVX_Screen_PackDefaultIcons();
    KVX_Screen_PackDefaultTime();
    if (KVX_Player_MuteGet() != 0)
        KVX_Screen_InfoPack("     MUTE");
    else
        KVX_Screen_InfoPackDefault();
    if (colon)
        KVX_Screen_SymbolColonPack();
    else
        KVX_Screen_SymbolColonUnpack();
    KVX_Screen_Show();
}

// The idle redraw, meant to be called again and again. It gives way to any other screen owner and
// draws nothing on the call that switches the display off.
void KVX_Screen_ShowDefault(void)
{
    if (KVX_CHRL_CLOCK_STATUS.load() != kIdleOwner)
        return;
    if (KVX_Screen_SaveEnergy() == 0)
        return;
    int counter = g_default_counter.fetch_add(1);
    KVX_Screen_ShowDefaultBase(counter % 2);
    ZU_Priv_Time_t t = board_time();
    // The window of seconds 0 to 2 tolerates a redraw that comes slightly late. The exchange lets
    // only the first redraw in it chime, and the first redraw after it arms the chime for the next
    // hour.
    if (t.minute == 0 && t.second <= 2) {
        if (g_chime_flag.exchange(1) == 0)
            chime();
    } else {
        g_chime_flag = 0;
    }
}

void KVX_Screen_SetAlarm(int on)
{
    KVX_Screen_Blink_Quit();
    KVX_Screen_Clear();
    if (on)
        KVX_Screen_IconPack(KVX_ICON_ALARM1);
    else
        KVX_Screen_IconUnpack(KVX_ICON_ALARM1);
    KVX_Screen_PackDefaultTime();
    KVX_Screen_Show();
    // The colon blinks for as long as the screen stays, 5 seconds, before the return to idle.
    KVX_Screen_BlinkColon(5);
    KVX_CHRL_SPLCK_ReturnToIdleTimeSet(5);
}

// ---- blinking and animations ----

void KVX_Screen_Blink(int mode, unsigned short icons, unsigned int timeMask, unsigned int infoMask)
{
    prepare_blink_image(icons, timeMask, infoMask);
    // The blanking above may have cut the T mark out of the alternate image. It is set again over
    // all of its words, or removed from all of them when the third digit (mask 0x4) blinks, so the
    // T never blinks in part.
    if (g_t_flag.load()) {
        if (timeMask & 0x4)
            KVX_Screen_Tmp_SymbolTUnpack();
        else
            KVX_Screen_Tmp_SymbolTPack();
    }
    start_blink_family(mode, &blink_thread, "screenBlink");
}

// Runs a caller's animation in place of the plain blink. The function has to report its state as
// the Wi-Fi threads below do, because the start waits for that without a time limit. A null
// function leaves everything as it is.
void KVX_Screen_Blink_CB(int mode, unsigned short icons, unsigned int timeMask,
                         unsigned int infoMask, void *(*threadFn)(void *))
{
    if (!threadFn)
        return;
    prepare_blink_image(icons, timeMask, infoMask);
    start_blink_family(mode, threadFn, "screenBlinkCB");
}

void KVX_Screen_Blink_Quit(void)
{
    g_blink.quit();
}

// Delays the start of the next KVX_Screen_Blink only; the Wi-Fi animations do not look at it.
void KVX_Screen_Deley_Set(int seconds)
{
    g_blink_delay = seconds;
}

// Restarts the colon blink for the given number of seconds. With 0 it only stops the one that is
// running.
void KVX_Screen_BlinkColon(int seconds)
{
    g_colon_seconds = seconds;
    KVX_Screen_BlinkColon_Quit();
    if (seconds == 0)
        return;
    if (g_colon.start(&colon_thread, "BlinkColon"))
        g_colon.wait_started();
}

void KVX_Screen_BlinkColon_Quit(void)
{
    g_colon.quit();
}

// One step of the "o" that runs round the time digits: the time cleared, one
// small or capital O lit by step.
static void draw_circling_o(int step)
{
    KVX_Screen_TimeClear();
    switch (step % 4) {
    case 0:
        __screen_ram[0] = KVX_GLYPH_LOW_O;
        break;
    case 1:
        __screen_ram[1] = KVX_GLYPH_UP_O;
        break;
    case 2:
        __screen_ram[2] = KVX_GLYPH_LOW_O;
        break;
    default:
        __screen_ram[3] = KVX_GLYPH_UP_O;
        break;
    }
}

// Runs on the caller's thread and blocks for up to 80 frames of 40 ms, 3.2 s. It sets the run flag
// itself, so it also works when no blink thread was started. The Wi-Fi icon changes and the "o"
// moves on every 10 frames.
void KVX_Screen_ShowHello(int withText)
{
    g_blink.run = 1;
    for (int frame = 0; frame < 80 && g_blink.run && g_chronelume_thread_run_flag.load(); ++frame) {
        int tenth = frame / 10;
        if (tenth % 2)
            KVX_Screen_IconPack(KVX_ICON_WIFI);
        else
            KVX_Screen_IconUnpack(KVX_ICON_WIFI);
        draw_circling_o(tenth);
        if (withText)
            KVX_Screen_InfoPack("  HELLO  ");
        KVX_Screen_Show();
        g_blink.pause(40);
    }
}

// Expects the run flag to be set already, otherwise it draws no frame. One call lasts up to 300
// frames of 25 ms, 7.5 s.
void KVX_Screen_PackWiFiConnecting(void)
{
    __screen_ram[0] = KVX_GLYPH_D;
    for (int frame = 0; frame < 300 && g_blink.run; ++frame) {
        int phase = (frame / 10) % 6;
        __screen_ram[1] = __screen_ram[2] = __screen_ram[3] = 0;
        // Six phases of ten frames sweep the bar over digits 1 to 3, left half before right half.
        // Phase 3 gives word 1 + 3 / 2 = 2 and the right bar.
        __screen_ram[1 + phase / 2] = (phase % 2) ? KVX_GLYPH_UP_RIGHT_BAR : KVX_GLYPH_UP_LEFT_BAR;
        if (frame % 16 == 0)
            swap_icons();
        KVX_Screen_Show();
        g_blink.pause(25);
    }
}

void *KVX_Screen_Wifi_Link_Thread(void *)
{
    g_blink.run = 1;
    g_blink.set_state(1);
    // With mode 0 this makes 6 passes of 7.5 s, 45 s in all; modes 2 and 3 make 200 passes, 25
    // minutes, unless stopped earlier.
    int passes = 2 * blink_count(g_blink_mode.load());
    for (int i = 0; i < passes && g_blink.run; ++i)
        KVX_Screen_PackWiFiConnecting();
    g_blink.set_state(2);
    return nullptr;
}

void *KVX_Screen_Wifi_Connected_Thread(void *)
{
    g_blink.run = 1;
    g_blink.set_state(1);
    int passes = 2 * blink_count(g_blink_mode.load());
    __screen_ram[0] = KVX_GLYPH_D;
    for (int i = 0; i < passes && g_blink.run; ++i) {
        for (int frame = 0; frame < 300 && g_blink.run; ++frame) {
            // Both bars are lit in all three digits at once, so the picture stands still and only
            // the icons blink.
            for (int w = 1; w <= 3; ++w)
                __screen_ram[w] = KVX_GLYPH_UP_LEFT_BAR | KVX_GLYPH_UP_RIGHT_BAR;
            if (frame % 16 == 0)
                swap_icons();
            KVX_Screen_Show();
            g_blink.pause(25);
        }
    }
    g_blink.set_state(2);
    return nullptr;
}

void *KVX_Screen_Wifi_Wait_Thread(void *)
{
    g_blink.run = 1;
    g_blink.set_state(1);
    int passes = 2 * blink_count(g_blink_mode.load());
    for (int i = 0; i < passes && g_blink.run; ++i)
        KVX_Screen_ShowHello(0);
    g_blink.set_state(2);
    return nullptr;
}

void KVX_Screen_Info_Effect_Show(int skip, int step)
{
    static const unsigned short segments[3] = {0x0200, 0x2000, 0x0020};
    if (skip)
        return;
    __screen_ram[4] = kvx_screen_info_glyph('d');
    for (int w = 5; w <= 12; ++w)
        __screen_ram[w] = 0;
    // 24 steps are 8 words of 3 segments each, and negative steps wrap round. Step 7 lights
    // segment 1 in word 5 + 2 = 7; step -1 becomes 23, segment 2 in word 12.
    int s = ((step % 24) + 24) % 24;
    __screen_ram[5 + s / 3] = segments[s % 3];
}

int getSpeakOnThreadExitStatus(void)
{
    return g_speak_exit.load();
}

void setSpeakOnThreadExitStatus(void)
{
    {
        // Written under the mutex that speak_pause waits with, so a thread just about to sleep
        // cannot miss the request.
        std::lock_guard<std::mutex> lock(g_speak_exit_mutex);
        g_speak_exit = 1;
    }
    g_speak_changed.notify_all();
}

// No notification is needed, since the waiters only wait for the status to become 1.
void clrSpeakOnThreadExitStatus(void)
{
    std::lock_guard<std::mutex> lock(g_speak_exit_mutex);
    g_speak_exit = 0;
}

// Does not request the exit itself: without setSpeakOnThreadExitStatus beforehand it waits until
// the dialogue ends of its own accord. It must not be called from the speak-on thread, which would
// then join itself.
void KVX_Screen_SpeakOn_Quit(void)
{
    // Waits for the thread to end; the join does that without holding the
    // thread's own run mutex, which it may not even have taken yet.
    std::lock_guard<std::mutex> quit(g_speak_quit_mutex);
    if (g_speak_running.load()) {
        WAKEUP_ON = 0;
        pthread_join(g_speak_tid, nullptr);
    }
    g_speak_running = 0;
}

void KVX_Screen_SpeakOn(int start)
{
    // The exit request wakes the thread's wait; the quit then waits for it
    // to end (it holds the run mutex for its whole life).
    setSpeakOnThreadExitStatus();
    KVX_Screen_SpeakOn_Quit();
    if (!start)
        return;
    std::lock_guard<std::mutex> quit(g_speak_quit_mutex);
    // The old thread has been joined by now, so clearing the request cannot keep it alive. It must
    // happen before the creation, or the new thread would see the old request and end at once.
    clrSpeakOnThreadExitStatus();
    pthread_t tid;
    if (pthread_create(&tid, nullptr, &speak_on_thread, nullptr) != 0) {
        printf("create speakon_thread failed\n");
        return;
    }
    pthread_setname_np(tid, "speakon_thread");
    g_speak_tid = tid;
    g_speak_running = 1;
}

// First dialogue screen, "HI" with a moving "o" and the microphone level, for up to 160 frames of
// 50 ms, 8 s. Without Wi-Fi it shows "offline" instead and does not react to step 3.
void KVX_Screen_ShowWakeUp(void)
{
    dialogue_begin(__func__);
    __screen_ram[0] = 0x376E; // "H"
    __screen_ram[1] = 0x3060; // "I"
    bool offline = KVX_Clock_StatusWifi_Get() != 0;
    for (int frame = 0; frame < 160 && !speak_exit(); ++frame) {
        int tenth = frame / 10;
        if (offline) {
            if (tenth % 2)
                KVX_Screen_IconPack(KVX_ICON_WIFI);
            else
                KVX_Screen_IconUnpack(KVX_ICON_WIFI);
            __screen_ram[2] = KVX_GLYPH_UP_O;
            __screen_ram[3] = KVX_GLYPH_LOW_O;
            KVX_Screen_InfoPack(" offline ");
        } else {
            KVX_Screen_IconPack(KVX_ICON_WIFI);
            if (SPEAK_STEP == 3) {
                SPEAK_OVER = 0;
                break;
            }
            // Read once per frame so that both bars come from the same value.
            uint16_t level = MicStregth;
            __screen_ram[2] = __screen_ram[3] = 0;
            switch (tenth % 4) {
            case 0:
                __screen_ram[2] = KVX_GLYPH_UP_O;
                break;
            case 1:
                __screen_ram[3] = KVX_GLYPH_UP_O;
                break;
            case 2:
                __screen_ram[3] = KVX_GLYPH_LOW_O;
                break;
            default:
                __screen_ram[2] = KVX_GLYPH_LOW_O;
                break;
            }
            // The bars only add bits, so the old ones are cleared to let them shrink when the
            // level falls.
            KVX_Screen_InfoClear();
            pack_level_bars(level);
        }
        if (frame % 10 == 0)
            swap_icons();
        KVX_Screen_Show();
        speak_pause(50);
    }
    dialogue_end(__func__);
}

// Repeats its 8-second cycle for as long as the step stays at 3, until another step or the exit
// ends it.
void KVX_Screen_ShowWakeUp_Do(void)
{
    dialogue_begin(__func__);
    KVX_Screen_IconPack(KVX_ICON_WIFI);
    for (;;) {
        for (int frame = 0; frame < 160 && !speak_exit(); ++frame) {
            uint32_t step = SPEAK_STEP;
            // Step 4 breaks off the cycle only while the session is open and isinit is 1.
            // Otherwise the current cycle runs to its end and the check after the loop leaves.
            if (step == 1 || step == 5 || step == 6 ||
                (step == 4 && !isSessionEnd && isinit == 1)) {
                printf("------%d------------\n", step);
                SPEAK_OVER = 0;
                break;
            }
            int phase = (frame / 10) % 8;
            // Phases 0 to 3 move a small "o" from the last digit to the first, and phases 4 to 7 a
            // capital one back again. Phase 1 lights word 2, phase 5 word 1.
            KVX_Screen_TimeClear();
            if (phase < 4)
                __screen_ram[3 - phase] = KVX_GLYPH_LOW_O;
            else
                __screen_ram[phase - 4] = KVX_GLYPH_UP_O;
            if (frame % 10 == 0)
                swap_icons();
            KVX_Screen_Show();
            speak_pause(50);
        }
        uint32_t step = SPEAK_STEP;
        if (speak_exit() || step == 1 || step == 4 || step == 5 || step == 6)
            break;
    }
    dialogue_end(__func__);
}

void KVX_Screen_ShowWakeUp_Next(void)
{
    if (speak_exit())
        return;
    dialogue_begin(__func__);
    KVX_Screen_IconPack(KVX_ICON_WIFI);
    g_blink.run = 1;
    // Read once for the whole screen. The bars therefore keep their length, and adding the same
    // bits in each frame needs no clearing.
    uint16_t level = MicStregth;
    for (int frame = 0; frame < 160 && !speak_exit(); ++frame) {
        uint32_t step = SPEAK_STEP;
        // Steps 5 and 6 end this screen only once the session has ended, because the speak-on
        // thread also opens it in step 6.
        if (step == 1 || step == 3 || (isSessionEnd && (step == 5 || step == 6))) {
            SPEAK_OVER = 0;
            break;
        }
        draw_circling_o(frame / 10);
        pack_level_bars(level);
        KVX_Screen_Show();
        speak_pause(50);
    }
    dialogue_end(__func__);
}

// Shows the result of an alarm or reminder request by flashing a text and an icon. It returns 0
// after showing, and -1 when there is nothing to show or the screen could not be taken. It has no
// time limit: step 4, step 6 or the exit request ends it.
int KVX_Screen_Alarm_Show(void)
{
    if (alarm_none) {
        ICON_ALARM = 0;
        return -1;
    }
    kvc_ozm_cell shown;
    {
        // The record is copied under the list lock and the lock released at once, so the lists
        // stay usable during the long display loop.
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        shown = alarmShow;
    }
    // The record's texts are fixed arrays: compare within their bounds.
    const char *domain = shown.domain;
    const char *intent = shown.intent;
    unsigned short icon = 0;
    const char *text = nullptr;
    if (strncmp(domain, "alarm", 5) == 0) {
        icon = KVX_ICON_ALARM1;
        if (strncmp(intent, "new", 3) == 0)
            text = "NEW ALARM";
        else if (strncmp(intent, "check", 5) == 0)
            text = " ALARMS ";
        else if (strncmp(intent, "delete", 6) == 0)
            text = " DELETED ";
    } else {
        if (remder_none) {
            ICON_SLEEP = 0;
            ICON_REMDER = 0;
            return -1;
        }
        if (strncmp(domain, "reminder_v2", 11) != 0)
            return -1;
        const char *note = shown.note;
        bool bedtime = false;
        for (const char *word : {"睡觉", "就寝", "休息"})
            if (strncmp(note, word, 4) == 0)
                bedtime = true;
        if (strncmp(intent, "new", 3) == 0) {
            icon = bedtime ? KVX_ICON_BED : KVX_ICON_ALARM2;
            text = bedtime ? " BEDTIME " : "ALERT ";
        } else if (strncmp(intent, "delete", 6) == 0) {
            icon = bedtime ? KVX_ICON_BED : KVX_ICON_ALARM2;
            text = bedtime ? " DELETED" : " DELETED ";
        } else if (strncmp(intent, "check", 5) == 0) {
            icon = KVX_ICON_ALARM2;
            text = " REMDERS ";
        }
    }
    // An intent that is not known leaves the text null. This is tested before taking the screen,
    // so the current owner is not disturbed for nothing.
    if (!text)
        return -1;
    if (kvx_splck_take(kAlarmShowOwner, __func__) != 1)
        return -1;
    for (int tick = 0;;) {
        uint32_t step = SPEAK_STEP;
        if (step == 4 || step == 6)
            break;
        // The picture appears at tick 10 and its icon and colon go out at tick 20, where the count
        // starts over. With 50 ms per tick each half lasts 500 ms; the time and the text stay lit
        // throughout.
        if (tick == 10) {
            KVX_Screen_PackDefaultTime();
            KVX_Screen_IconPack(icon);
            KVX_Screen_InfoPack(text);
            KVX_Screen_SymbolColonPack();
            KVX_Screen_Show();
        } else if (tick == 20) {
            KVX_Screen_IconUnpack(icon);
            KVX_Screen_SymbolColonUnpack();
            KVX_Screen_Show();
            tick = 0;
        }
        ++tick;
        if (!speak_pause(50) && speak_exit())
            break;
    }
    dialogue_end(__func__);
    return 0;
}

// A visual check of the display that blocks the caller for about 10 seconds and leaves the icons
// off.
void KVX_Screen_TestCase(void)
{
    printf("screen test: clear\n");
    KVX_Screen_Clear();
    KVX_Screen_Show();
    printf("screen test: all icons\n");
    KVX_Screen_IconPackAll();
    KVX_Screen_Show();
    kvx::sleep_ms(5000);
    printf("screen test: icons off\n");
    KVX_Screen_IconClear();
    KVX_Screen_Show();
    kvx::sleep_ms(5000);
    printf("screen test: done\n");
}

void KVX_Screen_BlinkAll(void) {}

void _Screen_Ram_Tmp_Clear(void)
{
    memset(__ram_tmp, 0, sizeof(__ram_tmp));
}

} // extern "C"
