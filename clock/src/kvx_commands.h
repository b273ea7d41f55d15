// Command handlers: the clock's side of the cloud commands that the
// assistant application passes on (settings read and write, alarm edits,
// music, firmware update, time, factory reset). JSON arguments stay the
// caller's; the handlers never release them.
#pragma once

#include "chronelume.h"

#ifdef __cplusplus
#include <mutex>
#include <string>

extern "C" {
#endif

#define KVC_CMD_SETTING(name)                                                                      \
    int KVC_CMD_##name##Get(void);                                                                 \
    int KVC_CMD_##name##Set(int value);
KVC_CMD_SETTING(SleepAidEnable)
KVC_CMD_SETTING(SleepAidTime)
KVC_CMD_SETTING(SleepAidLampBright)
KVC_CMD_SETTING(SleepAidVolume)
KVC_CMD_SETTING(SleepAidMode)
KVC_CMD_SETTING(SleepAidBrightness)
KVC_CMD_SETTING(AutoScreenContrastEnable)
KVC_CMD_SETTING(ScreenContrast)
KVC_CMD_SETTING(AutoLampBrightnessEnable)
KVC_CMD_SETTING(LampBrightness)
KVC_CMD_SETTING(AutoLampEnable)
KVC_CMD_SETTING(LampOffSpeed)
KVC_CMD_SETTING(HotEnable)
KVC_CMD_SETTING(TellHourEnable)
KVC_CMD_SETTING(AutoDateEnable)
KVC_CMD_SETTING(LampOn)
KVC_CMD_SETTING(Hour24)
KVC_CMD_SETTING(LampOnLux)
KVC_CMD_SETTING(LampOffLux)
KVC_CMD_SETTING(SensorUploadEnable)
KVC_CMD_SETTING(ScreenSleepEnable)
KVC_CMD_SETTING(ScreenSleepStartHour)
KVC_CMD_SETTING(ScreenSleepTotalHours)
#undef KVC_CMD_SETTING

// Alarm fields: index 1 alarm 1, any other index alarm 2.
#define KVC_CMD_ALARM_FIELD(name)                                                                  \
    int KVC_CMD_##name##Get(int index);                                                            \
    int KVC_CMD_##name##Set(int index, int value);
KVC_CMD_ALARM_FIELD(WakeupOn)
KVC_CMD_ALARM_FIELD(WakeupHour)
KVC_CMD_ALARM_FIELD(WakeupMin)
KVC_CMD_ALARM_FIELD(WakeupMusicMode)
KVC_CMD_ALARM_FIELD(WakeupVolume)
KVC_CMD_ALARM_FIELD(WakeupLightOn)
KVC_CMD_ALARM_FIELD(WakeupBrightness)
KVC_CMD_ALARM_FIELD(WakeupAi)
KVC_CMD_ALARM_FIELD(Snooze)
KVC_CMD_ALARM_FIELD(SleepOn)
KVC_CMD_ALARM_FIELD(SleepHour)
KVC_CMD_ALARM_FIELD(SleepMin)
KVC_CMD_ALARM_FIELD(SleepLightOn)
KVC_CMD_ALARM_FIELD(SleepVolume)
KVC_CMD_ALARM_FIELD(Repeat)
#undef KVC_CMD_ALARM_FIELD

int KVC_CMD_Vol_Get(void);
// 0, or 255 when the display is refused.
int KVC_CMD_Vol_Set(int volume);
// 0 playing, 2 no url or one shorter than 20 characters, 255 refused.
int KVC_CMD_MusicPlayOnlineSet(jansson_t *object);
// 0, or 5 when the argument is not an array.
int KVC_CMD_SysMusicUpdateSet(jansson_t *array);
// 1 when the named prompt is gone afterwards, 0 when refused or not removed.
int KVC_CMD_MusicLocalDeleteSet(jansson_t *object);
int KVC_CMD_OtaUpdateGet(void);
// 0 under way, 1 not newer, 2 not now (silent update), 3 file or url
// refused, 4 written for the recovery updater, 5 boot mark failed.
int KVC_CMD_OtaUpdateSet(jansson_t *object);
int KVC_CMD_SysTimeGet(void);
int KVC_CMD_SysTimeSet(int seconds);
int KVC_CMD_FactoryResetSet(void);
int KVC_CMD_WakeupDoneGet(int index);
int KVC_CMD_WakeupDoneSet(int value);
int KVC_CMD_SleepStartGet(void);
int KVC_CMD_SleepStartSet(int value);
int KVC_CMD_MusicSyncGet(void);
int KVC_CMD_MusicSyncSet(jansson_t *music);
int KVC_CMD_ConfigUploadGet(void);
int KVC_CMD_ConfigUploadSet(void);
int _KVC_CMD_ConfigUpload(void);
// Owned by the clock; the caller must not free it.
const char *KVC_CMD_GuidGet(void);
// Spelling kept: the assistant application links against it.
int KVC_CMD_AMARM_INFO_SET(jansson_t *object);
// Newly allocated (free it), or null.
char *KVC_CMD_ALARM_LIST_GET(jansson_t *object);
int KVC_CMD_REMDER_NORMAL_SET(jansson_t *object);
int KVC_CMD_MAIN_CTRL_SET(void);

// A newly allocated copy of `text` with every `pattern` replaced (null
// replacement: empty); null for a null text or an empty or null pattern, or
// without memory. The caller frees it.
char *str_replace(const char *text, const char *pattern, const char *replacement);

#ifdef __cplusplus
}

namespace kvx {
// Serialises writes of the update request file.
std::mutex &update_file_mutex();
// A prompt file name the clock accepts: non-empty, not "." or "..", only
// [A-Za-z0-9._-].
bool prompt_name_ok(const std::string &name);
} // namespace kvx
#endif
