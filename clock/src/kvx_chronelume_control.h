// Control interface: the clock's actions with a visible effect (lamp,
// contrast, volume, sleep aid, factory-reset menu, playback), the hooks
// through which the assistant application reports a voice dialogue, and the
// clock's calls into the assistant SDK.
#pragma once

#include <stdint.h>

#include "chronelume.h"

#ifdef __cplusplus
#include <atomic>

extern "C" {
#endif

// The assistant application's command callback: (command, 0, 0); 0 OK pressed
// while the assistant speaks, 1 microphone off, 2 microphone on.
typedef void (*kvx_cmd_callback)(int command, int arg1, int arg2);
typedef void (*kvx_report_callback)(const char *, const char *, int, long long);

#ifdef __cplusplus
// Dialogue state written by the hooks and read by the display, the rings,
// the key dispatcher and the lists (single stores, hence atomic).
extern std::atomic<uint32_t> SPEAK_STEP;
extern std::atomic<uint8_t> SPEAK_START;
extern std::atomic<int32_t> SPEAK_OVER;
extern std::atomic<uint8_t> wakeup_show;
extern std::atomic<int32_t> request_lamp;
extern std::atomic<int32_t> isSessionEnd;
extern std::atomic<uint16_t> MicStregth;
extern std::atomic<kvx_cmd_callback> vtest;
#endif

// Lamp, contrast, volume. -1 when the display owner rule refuses.
int KVX_Control_SetLamp(int on, kvc_src src);
int KVX_Control_SetScreenContrast(int level, kvc_src src);
int KVX_Control_SetScreenContrast_Auto(int level, kvc_src src);
int KVX_Control_GetScreenContrast(void);
int KVX_Control_LampBrightnessGet(void);
int KVX_Control_ScreenContrastSet(int level, kvc_src src);
int KVX_Control_ScreenContrastAdjust(int value, kvc_src src, int type);
int KVX_Control_LampBrightnessAdjust(int value, kvc_src src, int type);
int KVX_Control_LampBrightnessSet(int value, kvc_src src);
int KVX_Control_LampBrightnessSetEnd(void);
int KVX_Control_LampOffSpeedSet(int value, kvc_src src);
int KVX_Control_AutoLampEnableSet(int value, kvc_src src);
int KVX_Control_SetSound(int unused, int volume, int unused2);
int KVX_Control_SetSoundEnable(int value, kvc_src src);
int KVX_Control_SetSoundVolume(int direction, int unused);
int KVX_Control_VolumeUp(int direction, kvc_src src);
int KVX_Control_VolumeDown(int direction, kvc_src src);
int KVX_Control_SetVolume(int volume, kvc_src src);
int KVX_Control_GetVolume(void);
int KVX_Control_VolumeMute(void);

// Settings pass-throughs.
int KVX_Control_SleepAidTimeSet(int value, kvc_src src);
int KVX_Control_SleepAidLampBrightSet(int value, kvc_src src);
int KVX_Control_SleepAidVolumeSet(int value, kvc_src src);
int KVX_Control_SleepAidBrightnessSet(int value, kvc_src src);
int KVX_Control_AutoScreenContrastEnableSet(int value, kvc_src src);
int KVX_Control_AutoLampBrightnessEnableSet(int value, kvc_src src);
int KVX_Control_HotEnableSet(int value, kvc_src src);
int KVX_Control_TellHourEnableSet(int value, kvc_src src);
int KVX_Control_AutoDateEnableSet(int value, kvc_src src);
int KVX_Control_LampOnSet(int value, kvc_src src);
int KVX_Control_Hour24Set(int value, kvc_src src);

// Alarm 1 setters.
int KVX_Control_WakeupOnSet(int value);
int KVX_Control_WakeupHourSet(int value);
int KVX_Control_WakeupMinSet(int value);
int KVX_Control_WakeupMusicModeSet(int value);
int KVX_Control_WakeupVolumeSet(int value);
int KVX_Control_WakeupLightOnSet(int value);
int KVX_Control_WakeupBrightnessSet(int value);
int KVX_Control_WakeupAiSet(int value);
int KVX_Control_SnoozeSet(int value);
int KVX_Control_SleepOnSet(int value);
int KVX_Control_SleepHourSet(int value);
int KVX_Control_SleepMinSet(int value);
int KVX_Control_SleepLightOnSet(int value);
int KVX_Control_SleepVolumeSet(int value);
int KVX_Control_RepeatSet(int value);
int KVX_Control_SysTimeSet(int seconds);

// Sleep aid; the two names behave alike.
int KVX_Control_SleepAidEnableSet(int value, kvc_src src);
int KVX_Control_SleepAidEnableSet1(int value, kvc_src src);

// Hourly chime and the night window.
int KVX_Control_RemindTime(void);
int IsDeepnight(void);

// Factory-reset menu (keys 1 OK, 4 ADD, 5 DEC, 7 RST; key 0 the idle tick).
int KVX_Control_ResetFactoryStatusInit(void);
int KVX_Control_Reset_Clock(int unused, int key, int value);

// Playback.
int KVX_Control_PlayNext(void);
int KVX_Control_PlayPrev(void);
int KVX_Control_PlayPause(void);
int KVX_Control_PlayPlay(void);
int KVX_Control_PlayStop(void);
int KVX_Control_isPlaying(void);
int KVX_Control_DefaultScreenShow(int value);
int KVX_Control_BTRepair(void);

// Dialogue hooks, in the order of a dialogue.
int KVX_Control_WakeUp(void);
int KVX_Control_AudioStart(void);
int KVX_Control_VadStop(void);
int KVX_Control_NLPResult(const char *text);
int KVX_Control_TTSInit(int codec);
int KVX_Control_TTSPlay(unsigned char *data, int len);
int KVX_Control_TTSDeInit(void);
int KVX_Control_SessionEnd(int ended);
int KVX_Control_NetWorkError(void);

// Registrations and the assistant SDK.
int KVX_Control_RegisterCmdCallBack(kvx_cmd_callback fn);
int KVX_Control_RegisterReportCallback(kvx_report_callback fn);
int KVX_Control_SetMICStrength(int value);
int KVX_Control_TipsPlay(const char *text);
int KVX_Control_SetAccountByClientId(const char *client_id, int unused);
// The device GUID, copied from the SDK; "" while the SDK has none yet. Valid
// on the calling thread until its next call.
const char *KVX_Control_GetConfigByGUID(int unused);
// Asks the assistant for the user's alarm list; the answer comes later
// through KVX_Control_NLPResult.
int KVX_Control_AlarmList_Get(void);
int KVX_Control_AddAlarm(int unused, int unused2);
int KVX_Control_StopRing(void);

#ifdef __cplusplus
}

namespace kvx {
// The fixed alarm-list query (104 bytes).
extern const char k_alarm_list_query[];
#ifdef KVX_TEST_HOOKS
// Back to start-up state: dialogue flags, brightness feedback, reset menu.
void control_reset_for_tests();
#endif
} // namespace kvx
#endif
