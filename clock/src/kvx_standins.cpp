// Minimal stand-ins for clock modules that are not built yet, so the start-up
// code links and runs. Each section goes away when its real module lands.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "kvx_main.h"
#include "kvx_modethread.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "zu_bsp.h"


extern "C" {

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

// ---- stand-in: fn menu, what Wi-Fi provisioning opens (kvx_fn.cpp) ----
void KVC_Fn_WiFi_Provision(void) {}
int show_detail(int item, int sub)
{
    (void)item;
    (void)sub;
    return 0;
}
int KVX_Control_KeyIdentify_fn(int key, int value)
{
    (void)key;
    (void)value;
    return 0;
}

// ---- stand-in: control, what the display and scheduler use (kvx_chronelume_control.cpp) ----
std::atomic<uint32_t> SPEAK_STEP{0};
std::atomic<uint8_t> SPEAK_OVER{0};
std::atomic<uint16_t> MicStregth{0};
int KVX_Control_RemindTime(void) { return 0; }
int KVX_Control_AlarmList_Get(void) { return 0; }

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
int KVX_AutoCtrlDisableTempSet(void) { return 1; }

// ---- stand-in: ring threads (kvx_mode.cpp) ----
static void *standin_ring(kvx::Mode mode, int64_t length_ms)
{
    kvx::ModeThread &self = kvx::mode_thread(mode);
    self.clr_exit();
    for (int64_t waited = 0; waited < length_ms && self.exit_flag() == 0; waited += 50)
        self.step_sleep(50);
    self.set_exit();
    return nullptr;
}
void *KVX_Mode_WakeupRing(void *) { return standin_ring(kvx::Mode::kAlarm, 300000); }
void *KVX_Mode_SleepRing(void *) { return standin_ring(kvx::Mode::kBedtime, 15000); }
void *KVX_RemderRing(void *) { return standin_ring(kvx::Mode::kReminder, 60000); }
void *KVX_Mode_WakeUpAI(void *) { return standin_ring(kvx::Mode::kWakeLight, 600000); }
void *KVX_Mode_SleepAid(void *) { return standin_ring(kvx::Mode::kSleepAid, 600000); }

}  // extern "C"
