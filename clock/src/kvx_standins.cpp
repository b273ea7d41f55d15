// Minimal stand-ins for clock modules that are not built yet, so the start-up
// code links and runs. Each section goes away when its real module lands.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "kvx_main.h"
#include "kvx_time.h"
#include "zu_bsp.h"


extern "C" {

// ---- stand-in: player (kvx_player.cpp) ----
int KVX_Player_Play_Bt(int bt_status)
{
    (void)bt_status;
    return 0;
}
int KVX_Player_Init(void) { return 0; }
int KVX_Player_Deinit(void) { return 0; }
int KVX_Player_PlaySys_By_Mute(const char *name)
{
    printf("play sys: %s\n", name ? name : "(null)");
    return 0;
}

// ---- stand-in: keys (kvx_key.cpp) ----
typedef struct {
    int key;
    int value;
} _keyChange_t;
void KVX_Key_Init(void) {}
int KVX_Key_Handler(uint16_t mv, uint32_t ms)
{
    (void)mv;
    (void)ms;
    return 0;
}
int KVX_Key_Get(_keyChange_t *out)
{
    if (out)
        *out = _keyChange_t{0, 0};
    return 0;
}
int is_time_key_pressed(uint16_t mv) { return mv >= 2897 && mv <= 3097; }

// ---- stand-in: screen (kvx_screen.cpp) ----
namespace {
std::mutex standin_screen_mutex;
unsigned short standin_screen_ram[16];
}  // namespace
void KVX_Screen_Clear(void)
{
    std::lock_guard<std::mutex> lock(standin_screen_mutex);
    memset(standin_screen_ram, 0, sizeof standin_screen_ram);
}
void KVX_Screen_Show(void)
{
    std::lock_guard<std::mutex> lock(standin_screen_mutex);
    ZU_Display(standin_screen_ram, 32);
}
void KVX_Screen_ShowDefault(void) {}
void KVX_Screen_CloseDisable(void) {}
void KVX_Screen_ShowHello(int with_text) { (void)with_text; }
void KVX_Screen_IconColonTimeInfoAmPmShow(unsigned short icons, const char *time, const char *info,
                                          int colon, int ampm)
{
    (void)time;
    (void)info;
    (void)ampm;
    std::lock_guard<std::mutex> lock(standin_screen_mutex);
    memset(standin_screen_ram, 0, sizeof standin_screen_ram);
    standin_screen_ram[13] = icons;
    if (colon)
        standin_screen_ram[0] |= 1, standin_screen_ram[1] |= 1;
}

// ---- stand-in: trigger (kvx_trigger.cpp) ----
void KVX_Trigger_Listener(void)
{
    while (g_chronelume_thread_run_flag)
        kvx::sleep_ms(50);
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
int KVC_CMD_WakeupDoneSet(int value) { return value; }

// ---- stand-in: control (kvx_chronelume_control.cpp) ----
std::atomic<uint8_t> isSessionEnd{0};

// ---- stand-in: autoctrl (kvx_autoctrl.cpp) ----
int KVX_GetSleepTimeFlag(void) { return 0; }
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
    return stat("/data/wifi.conf", &st) == 0 ? 0 : -1;
}
int exit_wifi_config(void) { return 0; }

}  // extern "C"
