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
#include "kvx_outside.h"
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

}  // extern "C"
