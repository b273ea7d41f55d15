// The clock's modes: the alarm ring, the bedtime and reminder rings, the
// sleep aid and the smart wake light. Each runs as a mode thread (see
// kvx_modethread.h) started by the trigger scheduler or the control
// interface; each takes the display, reads the key ring, and restores the
// lamp, the screen contrast and the volume when it ends.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
#include <string>

extern "C" {
#endif

// Thread bodies; the argument is the address of the alarm number byte (1 or
// 2) where the thread takes one. Each ends with pthread_exit.
void *KVX_Mode_WakeupRing(void *arg);
void *KVX_Mode_SleepRing(void *arg);
void *KVX_RemderRing(void *arg);
void *KVX_Mode_WakeUpAI(void *arg);
void *KVX_Mode_SleepAid(void *arg);

#ifdef __cplusplus
// Stop requests of the assistant (KVX_Control_StopRing): 1 ends the alarm,
// the bedtime reminder, the cloud reminder; each ring clears its own at its
// end. Single-byte stores from several threads, hence atomic.
extern std::atomic<uint8_t> alarmExitFlag;
extern std::atomic<uint8_t> sleepExitflag;
extern std::atomic<uint8_t> remderExitflag;
#endif

// Hand-over from the wake light to the alarm ring: the lamp level the wake
// light reached and the time (UTC seconds) it ended, per alarm number.
void set_wake_up_1_lamp_brightness(uint8_t level);
uint8_t get_wake_up_1_lamp_brightness(void);
void set_wake_up_1_time(long seconds);
long get_wake_up_1_time(void);
void set_wake_up_2_lamp_brightness(uint8_t level);
uint8_t get_wake_up_2_lamp_brightness(void);
void set_wake_up_2_time(long seconds);
long get_wake_up_2_time(void);

// Ramp parameters of the sleep aid: how many steps between two changes and
// the signed change, to go from `start` to `end` in `change_ms` with steps of
// `step_ms`. 0 done, -1 change time below the step time, -2 a null output.
int get_lamp_brightness_changed_parameter(int change_ms, int step_ms, int start, int end,
                                          int *steps_for_a_change, int *brightness_for_a_change);
int get_volume_changed_parameter(int change_ms, int step_ms, int start, int end,
                                 int *steps_for_a_change, int *volume_for_a_change);

#ifdef __cplusplus
} // extern "C"

namespace kvx {

// The reminder's spoken text: the note followed by "的时间到了", the whole
// at most `limit` bytes; a note that does not fit is cut on a UTF-8
// character boundary.
std::string reminder_announcement(const std::string &note, size_t limit = 199);

#ifdef KVX_TEST_HOOKS
// Wake-light hand-over and stop flags back to their start values.
void modes_reset();
#endif

} // namespace kvx
#endif
