// Minimal stand-ins for clock modules that are not built yet, so the start-up
// code links and runs. Each section goes away when its real module lands.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "kvx_autoctrl.h"
#include "kvx_bt.h"
#include "kvx_button.h"
#include "kvx_chronelume_control.h"
#include "kvx_commands.h"
#include "kvx_fn.h"
#include "kvx_main.h"
#include "kvx_outside.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "kvx_wifi.h"
#include "zu_bsp.h"

extern "C" {

// ---- stand-in: bluetooth (kvx_bt.cpp) ----
int QO_Bt_Send(int command, int volume)
{
    printf("bt send: %d, %d\n", command, volume);
    return 0;
}

// ---- stand-in: key dispatch (kvx_button.cpp) ----
int KVX_Control_KeyIdentify(int key, int value)
{
    (void)key;
    (void)value;
    return 0;
}

// ---- stand-in: fn menu (kvx_fn.cpp) ----
uint32_t get_sys_ms(int clock)
{
    uint32_t ms = static_cast<uint32_t>(clock == 0 ? kvx::wall_ms() : kvx::mono_ms());
    return ms == 0 ? 1 : ms;
}

// ---- stand-in: commands (kvx_commands.cpp) ----
int KVC_CMD_WakeupDoneSet(int value)
{
    return value;
}

// ---- stand-in: control (kvx_chronelume_control.cpp) ----
std::atomic<uint8_t> isSessionEnd{0};

// ---- stand-in: autoctrl (kvx_autoctrl.cpp) ----
int KVX_GetSleepTimeFlag(void)
{
    return 0;
}
int KVX_AutoCtrlLampAutoEnableTempCheck(int on)
{
    (void)on;
    return 0;
}
int KVX_AutoCtrlLampBrightnessSet(int brightness)
{
    (void)brightness;
    return 0;
}
int KVX_AutoCtrlScreenBrightnessSet(int contrast)
{
    (void)contrast;
    return 1;
}
void KVX_Autoctrl_Listener(void)
{
    while (g_chronelume_thread_run_flag)
        kvx::sleep_ms(100);
}

// ---- stand-in: wifi (kvx_wifi.cpp) ----
int start_wifid(void)
{
    struct stat st;
    return stat(kvx::data_path("wifi.conf").c_str(), &st) == 0 ? 0 : -1;
}
int exit_wifi_config(void)
{
    return 0;
}

// ---- stand-in: control, what the display and scheduler use (kvx_chronelume_control.cpp) ----
std::atomic<uint32_t> SPEAK_STEP{0};
std::atomic<uint8_t> SPEAK_OVER{0};
std::atomic<uint16_t> MicStregth{0};
int KVX_Control_RemindTime(void)
{
    return 0;
}
int KVX_Control_AlarmList_Get(void)
{
    return 0;
}

// ---- stand-in: fn menu flags (kvx_fn.cpp) ----
std::atomic<uint8_t> player_end{0};
std::atomic<uint8_t> save_end{0};

// ---- stand-in: 12-hour time (kvx_button.cpp) ----
int turnTimeTo12hour(ZU_Priv_Time_t *time, int *hour, int *minute, int *am)
{
    if (!time || !hour || !minute || !am)
        return -1;
    *minute = time->minute;
    *am = time->hour < 12;
    *hour = time->hour % 12 == 0 ? 12 : time->hour % 12;
    return 0;
}

// ---- stand-in: sleep mode of the automation (kvx_autoctrl.cpp) ----
int KVX_AutoCtrlDisableTempSet(void)
{
    return 1;
}

// ---- stand-in: control, what the rings use (kvx_chronelume_control.cpp) ----
std::atomic<uint8_t> SPEAK_START{0};

int KVX_Control_TipsPlay(const char *text)
{
    if (!text || !text[0]) {
        printf("tts is null\n");
        return -1;
    }
    kvx::OutsidePieces pieces = kvx::outside_pieces();
    if (!pieces.text2speech)
        return -1;
    static char tag[] = "CHRONELUME";
    return pieces.text2speech(text, static_cast<int>(strlen(text)), tag, 10);
}

// ---- stand-in: fn menu, what the rings use (kvx_fn.cpp) ----
void KVC_Fn_Force_Quit(void) {}
void show_detail(int item, int sub)
{
    (void)item;
    (void)sub;
}

} // extern "C"
