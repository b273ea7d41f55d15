// Minimal stand-ins for clock modules that are not built yet, so the start-up
// code links and runs. Each section goes away when its real module lands.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

#include "chronelume.h"
#include "kvx_button.h"
#include "kvx_chronelume_control.h"
#include "kvx_commands.h"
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

// ---- stand-in: commands (kvx_commands.cpp) ----
int KVC_CMD_WakeupDoneSet(int value) { return value; }

// ---- stand-in: control (kvx_chronelume_control.cpp) ----
std::atomic<uint8_t> isSessionEnd{0};

// ---- stand-in: control, what the display and scheduler use (kvx_chronelume_control.cpp) ----
std::atomic<uint32_t> SPEAK_STEP{0};
std::atomic<uint8_t> SPEAK_OVER{0};
std::atomic<uint16_t> MicStregth{0};
int KVX_Control_RemindTime(void) { return 0; }
int KVX_Control_AlarmList_Get(void) { return 0; }

// ---- stand-in: control, what the light automation uses (kvx_chronelume_control.cpp) ----
int KVX_Control_SetLamp(int on, kvc_src src)
{
    if (on == KVX_Clock_LampOn_Get())
        return 0;
    KVX_Clock_LampOn_Set(on, src);
    return 0;
}
int KVX_Control_LampBrightnessSet(int value, kvc_src src)
{
    KVX_Clock_LampOnNoBrightness_Set(value, src);
    if (value != KVX_Clock_LampBrightness_Get())
        KVX_Clock_LampBrightness_Set(value, src);
    return 0;
}
int KVX_Control_SetScreenContrast(int level, kvc_src src)
{
    if (level == KVX_Clock_ScreenContrast_Get())
        return 0;
    KVX_Clock_ScreenContrast_Set(level, src);
    return 0;
}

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
