/*
 * Starts, runs and ends the clock's threads, and adds a few timing and string helpers.
 * KVX_Main_Enter sets the run flag, prepares the modules, launches the start-up sequence and then
 * creates the main threads. One of these feeds key voltages to the key handler while another takes
 * finished key events and passes them to the control code. The start-up thread waits for Wi-Fi and
 * leaves its result for KVX_Startup_Join. KVX_Main_Exit clears the flag and joins the threads
 * before it releases the display and the player.
 */
#include "kvx_main.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_autoctrl.h"
#include "kvx_button.h"
#include "kvx_fn.h"
#include "kvx_key.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "kvx_wifi.h"
#include "zu_bsp.h"

extern "C" {
std::atomic<int> g_chronelume_thread_run_flag{0};
pthread_t g_TidMainSensor;
pthread_t g_TidMainKeyManager;
pthread_t g_TidMainScreen;
pthread_t g_TidMainServer;
pthread_t g_TidMainAlarm;
pthread_t g_TidMainDispatch;
pthread_t g_TidMainBT;
}

namespace {

// The entries are matched to MainCollaborators by position. start_wifi, exit_wifi_config and
// player_deinit share one type, so swapping them would still compile.
const kvx::MainCollaborators k_collaborators = {
    start_wifid,
    exit_wifi_config,
    KVX_Player_PlaySys_By_Mute,
    KVX_Screen_ShowHello,
    KVX_Screen_IconColonTimeInfoAmPmShow,
    KVX_Player_Deinit,
    KVX_Key_Handler,
};
std::atomic<const kvx::MainCollaborators *> g_collaborators{&k_collaborators};

// Loads the pointer on each call, so a newly installed table takes effect with the next call. The
// installed object must stay alive as long as a thread may call through it.
const kvx::MainCollaborators &with()
{
    return *g_collaborators.load();
}

constexpr unsigned short kIconWifi = 0x0040;
constexpr int64_t kWifiWaitMs = 120000;
constexpr int64_t kSetWifiShowMs = 30000;

enum StartupState { kStartupNone = 0, kStartupRunning = 1, kStartupDone = 2 };

// Enter and Exit may come from different threads (a restart is asked for by
// the assistant application); one at a time.
std::mutex g_main_mutex;
bool g_running = false; // guarded by g_main_mutex

std::atomic<int> g_startup_state{kStartupNone};
std::atomic<bool> g_startup_stop{false}; // asks the start-up thread to end
// Start-up thread and greeting thread: created by KVX_Startup_Enter, joined
// by KVX_Startup_Join (greeting normally by the start-up thread itself).
std::mutex g_startup_mutex;
pthread_t g_startup_tid;
bool g_startup_joinable = false; // guarded by g_startup_mutex
pthread_t g_hello_tid;
std::atomic<bool> g_hello_joinable{false};

bool running()
{
    return g_chronelume_thread_run_flag.load() != 0;
}

void name_thread(const char *name)
{
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

// Truncates to whole millivolts and saturates at the limits of uint16_t: 0.5 V gives 500, 70 V
// gives 65535. The negated comparison also turns NaN into 0, which mv <= 0.0 would let through to
// the cast.
uint16_t volts_to_mv(double volts)
{
    double mv = volts * 1000.0;
    if (!(mv > 0.0))
        return 0;
    if (mv >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(mv);
}

void *sensor_thread(void *)
{
    name_thread("thread_Main_Sensor");
    KVX_Autoctrl_Listener();
    return nullptr;
}

void *key_handler_thread(void *)
{
    name_thread("thread_Main_KeyHandler");
    while (running()) {
        double volts = 0;
        if (ZU_ADC_ReadKey(&volts) == 0)
            with().key_handler(volts_to_mv(volts), get_sys_ms(1));
        kvx_msleep(20);
    }
    return nullptr;
}

// Runs in place of key_handler_thread when KVX_MAIN_FLAG_KEY_TEST is set. It feeds random values
// from 1 to 3200 mV, with a made-up time that starts at 0 and advances 40 ms per sample.
void *key_test_thread(void *)
{
    name_thread("Main_KeyHandler_Test");
    uint32_t ms = 0;
    while (running()) {
        srand(static_cast<unsigned>(kvx::wall_seconds()) + static_cast<unsigned>(rand()));
        with().key_handler(static_cast<uint16_t>(rand() % 3200 + 1), ms);
        ms += 40;
        kvx_msleep(40);
    }
    return nullptr;
}

void *screen_thread(void *)
{
    name_thread("thread_Main_Screen");
    while (running()) {
        KVX_Screen_ShowDefault();
        kvx_msleep(494);
    }
    return nullptr;
}

void *server_thread(void *)
{
    return nullptr;
}

void *trigger_thread(void *)
{
    name_thread("thread_Main_Trigger");
    KVX_Trigger_Listener();
    return nullptr;
}

void *dispatch_thread(void *)
{
    name_thread("thread_Main_KeyDispatch");
    while (running()) {
        _keyChange_t event{0, 0};
        KVX_Key_Get(&event);
        KVX_Control_KeyIdentify(event.key, event.value);
        kvx_msleep(35);
    }
    return nullptr;
}

// An id of 0 means there is nothing to join. Clearing the id keeps a later call from joining the
// same thread twice, which is undefined.
void join_and_clear(pthread_t &tid)
{
    if (tid != 0) {
        pthread_join(tid, nullptr);
        tid = 0;
    }
}

bool startup_go_on()
{
    return running() && !g_startup_stop.load();
}

// Shows the time with the Wi-Fi icon, the colon and `text` for half a
// second, then the bare time for half a second.
void blink_time_with(const char *text)
{
    char time_text[16] = "";
    ZU_Priv_Time_t now{};
    // If the time cannot be read, the text stays empty and the rest of the line is still drawn.
    // The remainders keep each number to two digits: 7:05 becomes 0705.
    if (ZU_GetSysTime(&now) == 0)
        snprintf(time_text, sizeof time_text, "%02d%02d", static_cast<int>(now.hour % 100),
                 static_cast<int>(now.minute % 100));
    with().show_time_line(kIconWifi, time_text, text, 1, 0);
    KVX_Screen_Show();
    kvx_msleep(500);
    if (!startup_go_on())
        return; // a stop is seen within half a second
    with().show_time_line(0, time_text, "", 0, 0);
    KVX_Screen_Show();
    kvx_msleep(500);
}

void join_hello()
{
    // Both the start-up thread and KVX_Startup_Join come through here; the exchange lets just one
    // of them do the join.
    if (g_hello_joinable.exchange(false))
        pthread_join(g_hello_tid, nullptr);
}

void *hello_thread(void *)
{
    name_thread("startup_hello");
    with().show_hello(1);
    return nullptr;
}

void *startup_thread(void *)
{
    name_thread("startupStartup");
    g_startup_state = kStartupRunning;
    kvx_splck_take_forced(KVX_CHRL_STATUS_STARTUP, __func__);
    KVX_Clock_StatusWifi_Set(2, 9);

    int result = 0;
    bool set_up = true;
    if (with().start_wifi() != 0) {
        puts("no config file!\r");
        join_hello();
        with().play_prompt("please_set_wifi");
        set_up = false;
    } else {
        // start_wifi ran while the greeting was showing. Waiting for the greeting to end keeps it
        // from sharing the display with the blinking time.
        join_hello();
        int64_t start = kvx::mono_ms();
        // A stop seen at the top of this loop leaves set_up true, so the SET WIFI phase is skipped
        // and the result is 0. The time limit is checked after a blink of about a second, so the
        // wait can run slightly past 120 s.
        for (;;) {
            if (KVX_Clock_StatusWifi_Get() == 0 || !startup_go_on())
                break;
            blink_time_with(" Linking ");
            if (kvx::mono_ms() - start > kWifiWaitMs) {
                puts("connect to ap fail!----\r");
                with().exit_wifi_config();
                with().play_prompt("set_wifi_fail");
                set_up = false;
                break;
            }
        }
    }

    if (!set_up) {
        KVX_Clock_StatusWifi_Set(3, 9);
        kvx_splck_take_forced(KVX_CHRL_STATUS_STARTUP_NO_WIFI, __func__);
        int64_t start = kvx::mono_ms();
        while (startup_go_on() && kvx::mono_ms() - start < kSetWifiShowMs)
            blink_time_with(" SET WIFI ");
        result = 1;
    }

    printf("\r\n------------------- exit startup: %d ------------------------\r\n", result);
    kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, __func__);
    g_startup_state = kStartupDone;
    return reinterpret_cast<void *>(static_cast<intptr_t>(result));
}

// A thread that could not be created keeps the id 0, so Exit skips it.
void create(pthread_t &tid, void *(*body)(void *))
{
    if (pthread_create(&tid, nullptr, body, nullptr) != 0)
        tid = 0;
}

void start_threads(int flags)
{
    create(g_TidMainSensor, sensor_thread);
    create(g_TidMainKeyManager,
           (flags & KVX_MAIN_FLAG_KEY_TEST) ? key_test_thread : key_handler_thread);
    create(g_TidMainScreen, screen_thread);
    create(g_TidMainServer, server_thread);
    create(g_TidMainAlarm, trigger_thread);
    create(g_TidMainDispatch, dispatch_thread);
}

} // namespace

void kvx::set_main_collaborators(const MainCollaborators *collaborators)
{
    g_collaborators = collaborators ? collaborators : &k_collaborators;
}

extern "C" {

int KVX_Main_Enter(int flags)
{
    std::lock_guard<std::mutex> lock(g_main_mutex);
    if (g_running)
        return 0; // a second start would leave the first threads unjoined
    g_running = true;

    // Must be set before the threads are created, because their loops end as soon as they read 0.
    g_chronelume_thread_run_flag = 1;
    puts("|--------GOD--------BUDDHA--------LAOJUN--------BLESS--------ME--------BUG--------GONE"
         "--------|");
    KVX_Clock_Init();
    KVX_Clock_Save();
    KVX_Player_Init();
    KVX_Key_Init();
    KVX_Clock_LampOnNoBrightness_Set(0, 2);
    KVX_CHRL_SPLCK_ReturnToIdleSigRegister();
    KVX_Startup_Enter();
    KVX_Screen_Clear();
    KVX_Screen_Show();
    KVX_Clock_Dump();
    start_threads(flags);
    return 0;
}

int KVX_Main_Exit(void)
{
    std::lock_guard<std::mutex> lock(g_main_mutex);
    if (!g_running)
        return 0;
    g_running = false;

    // Must come before the joins, which wait for loops that watch this flag. It also ends the
    // start-up thread's loops through startup_go_on(), so KVX_Startup_Join below need not wait out
    // the Wi-Fi time limit.
    g_chronelume_thread_run_flag = 0;
    join_and_clear(g_TidMainDispatch);
    join_and_clear(g_TidMainBT);
    join_and_clear(g_TidMainAlarm);
    join_and_clear(g_TidMainServer);
    join_and_clear(g_TidMainScreen);
    join_and_clear(g_TidMainKeyManager);
    join_and_clear(g_TidMainSensor);
    puts("KVX_chronelume_Exit done: ");
    KVX_Startup_Join();
    KVX_Startup_Exit();
    // The trigger thread is joined, so no new ring can start; the running
    // ones still use the player and must end before it is released.
    kvx::mode_threads_stop_all();
    ZU_DisplayDeinit();
    with().player_deinit();
    return 0;
}

int KVX_Main_Restart(void)
{
    // KVX_Startup_Enter sees this mark, skips the greeting and clears the mark again.
    // KVX_Main_Exit and KVX_Main_Enter each lock g_main_mutex themselves, so it must not be held
    // here.
    KVX_Clock_OtaMute_Set(1);
    KVX_Main_Exit();
    KVX_Main_Enter(0);
    return 0;
}

int KVX_Startup_Enter(void)
{
    kvx_splck_take_forced(KVX_CHRL_STATUS_STARTUP, __func__);
    KVX_Driver_LampOnSet(0);
    if (!KVX_Clock_AutoScreenContrastEnable_Get()) {
        int level = KVX_Clock_ScreenContrast_Get();
        // The printed table has four entries; a level of 4 has none.
        int value = level >= 0 && level < 4 ? contrast_level[level] : 0;
        printf("\r\n\r\n%d, %d\r\n", value, level);
        KVX_Driver_ScreenContrastSet(level);
    } else {
        puts("auto constrast!\r");
    }

    if (KVX_Clock_OtaMute_Get()) {
        KVX_Clock_OtaMute_Set(0);
    } else if (pthread_create(&g_hello_tid, nullptr, hello_thread, nullptr) == 0) {
        g_hello_joinable = true;
    }

    std::lock_guard<std::mutex> lock(g_startup_mutex);
    // A stop request left over from an earlier run would end the new thread's loops at once.
    g_startup_stop = false;
    int rc = pthread_create(&g_startup_tid, nullptr, startup_thread, nullptr);
    g_startup_joinable = rc == 0;
    return rc;
}

// Returns 1 if the start-up thread ended without Wi-Fi being set up, otherwise 0, also when there
// was no thread to join. The second join_hello() covers a greeting whose start-up thread could not
// be created.
int KVX_Startup_Join(void)
{
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(g_startup_mutex);
        if (g_startup_joinable) {
            void *ret = nullptr;
            pthread_join(g_startup_tid, &ret);
            g_startup_joinable = false;
            result = static_cast<int>(reinterpret_cast<intptr_t>(ret));
        }
    }
    join_hello();
    g_startup_state = kStartupDone;
    KVX_CHRL_CLOCK_STATUS = 0;
    KVX_CHRL_SPLCK_ClearTimeSet();
    KVX_CHRL_CLOCK_STATUS_PRE = 0;
    printf("_start join:%d\r\n", result);
    return result;
}

int KVX_Startup_Exit(void)
{
    // Stopped cooperatively: the thread's loops look at the flag at least
    // once a second.
    if (g_startup_state.load() != kStartupRunning)
        return -1;
    g_startup_stop = true;
    return 0;
}

// The key counts as pressed only if two readings 40 ms apart agree, which filters out a brief
// spike. A failed reading counts as not pressed.
int check_is_test_mode(void)
{
    double volts = 0;
    if (ZU_ADC_ReadKey(&volts) != 0)
        return 0;
    printf("check_is_test_mode----------1-----:%f\n", volts);
    if (!is_time_key_pressed(volts_to_mv(volts)))
        return 0;
    kvx_msleep(40);
    if (ZU_ADC_ReadKey(&volts) != 0)
        return 0;
    printf("check_is_test_mode------2---------:%f\n", volts);
    return is_time_key_pressed(volts_to_mv(volts)) ? 1 : 0;
}

void kvx_msleep(unsigned int ms)
{
    kvx::sleep_ms(ms);
}

void kvx_waitms(unsigned int ms)
{
    kvx::sleep_ms(ms);
}

// The result counts from the beginning of text, not from start: looking for "bc" in "abcabc" from
// 2 gives 4. ~0u stands for no match, a null argument, or a start at or past the end.
unsigned int kvx_strpos(const char *text, const char *pattern, unsigned int start)
{
    if (!text || !pattern || start >= strlen(text))
        return ~0u;
    const char *found = strstr(text + start, pattern);
    return found ? static_cast<unsigned int>(found - text) : ~0u;
}

// Copies exactly count bytes and adds no terminator: "clock" with start 1 and count 3 gives the
// bytes "loc". A range that passes the end of text copies nothing and returns null.
char *kvx_substr(const char *text, unsigned int start, unsigned int count, char *out)
{
    if (!text || !out || strlen(text) < static_cast<size_t>(start) + count)
        return nullptr;
    memcpy(out, text + start, count);
    return out;
}

// out needs room for count + 1 bytes. A count of 0 or less gives an empty string.
void kvx_rand_numstr(char *out, int count)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (!out)
        return;
    int i = 0;
    for (; i < count; ++i)
        out[i] = alphabet[rand() % 62];
    out[i] = '\0';
}

} // extern "C"
