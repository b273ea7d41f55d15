// Control interface and dialogue hooks: what the other clock modules use of
// them.
#pragma once

#include <stdint.h>

#include "chronelume.h"

#ifdef __cplusplus
#include <atomic>

extern "C" {

// Dialogue state written by the control hooks and read by the display, the
// rings and the lists (single stores, hence atomic).
extern std::atomic<uint32_t> SPEAK_STEP;
extern std::atomic<uint8_t> SPEAK_OVER;
extern std::atomic<uint8_t> isSessionEnd;
extern std::atomic<uint16_t> MicStregth;
// 1 when the wake word was heard while the sleep aid, an alarm or a reminder
// runs; read and cleared by those threads.
extern std::atomic<uint8_t> SPEAK_START;
#endif

// Speaks the hourly time when the chime is on.
int KVX_Control_RemindTime(void);
// Asks the assistant for the alarm list.
int KVX_Control_AlarmList_Get(void);
// Has the assistant speak `text`, tagged as the clock's: the SDK's result;
// -1 for a null or empty text, or when the program gave the clock no SDK.
int KVX_Control_TipsPlay(const char *text);

// Lamp and screen as the light automation drives them: each leaves a
// setting that already holds the value alone.
int KVX_Control_SetLamp(int on, kvc_src src);
int KVX_Control_LampBrightnessSet(int value, kvc_src src);
int KVX_Control_SetScreenContrast(int level, kvc_src src);

#ifdef __cplusplus
}
#endif
