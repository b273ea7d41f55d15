// Trigger scheduler: about twice a second decides whether a wake light, a
// reminder, an alarm or a bedtime reminder is due and starts its mode thread;
// keeps the list icons; offers the sleep mode; calendar conversions between
// the board's compact date-time record and UTC seconds.
#pragma once

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#endif

#include "kvx_modethread.h"

#ifdef __cplusplus
extern "C" {
#endif

// Compact date-time record: seconds, minutes, hours, weekday (0 Sunday),
// day of month, month (1-12), year minus 2000.
enum {
    KVX_RTC_SEC = 0,
    KVX_RTC_MIN = 1,
    KVX_RTC_HOUR = 2,
    KVX_RTC_WEEKDAY = 3,
    KVX_RTC_DAY = 4,
    KVX_RTC_MONTH = 5,
    KVX_RTC_YEAR = 6,
    KVX_RTC_SIZE = 7,
};

// Set by the wake light at index 1 or 2: let the next due alarm pass once.
extern uint8_t jump_this_alarm[3];

extern pthread_t g_TriggerTidWakeupAI;
extern pthread_t g_TriggerTidWakeupRing;
extern pthread_t g_TriggerTidSleepRing;
extern pthread_t g_TriggerTidSleepAid;
extern pthread_t g_TriggerTidRemmederRing;

void KVX_Trigger_Listener(void);
void KVX_Trigger_JoinAllThreads(void);
int KVX_Trigger_JoinThreadSleepRing(void);
int KVX_Trigger_JoinThreadWakeupRing(void);
int KVX_Trigger_JoinThreadWakeupAI(void);
int KVX_Trigger_JoinThreadSleepAid(void);
int KVX_Trigger_RemderRing(void);
void KVX_Trigger_CreateThreadSleepRing(void);
void KVX_Trigger_CreateThreadWakeupRing(void);
void KVX_Trigger_CreateThreadWakeupAI(void);
void KVX_Trigger_CreateThreadSleepAid(void);
void KVX_Trigger_SleepStart(void);
void KVX_Trigger_SleepStart1(void);
void KVX_Trigger_SleepStop(void);
void KVX_Trigger_AidModeEndCallback(void);
uint8_t KVX_TriggerGetNextInSleepMode(void);
int KVX_Trigger_SleepAidMode(void);
int KVX_Trigger_wakeupAI_new(void);
int KVX_Trigger_Ozm_alarm(void);
int KVX_Trigger_Ozm_remder(int mode);
int KVX_Trigger_CondWakeupRingAlarm(int alarm);
int KVX_Trigger_CondSleepRingAlarm(int alarm);
int KVX_Trigger_CondWakeupAIAlarm(int alarm);
int KVX_Trigger_Ozm_alarm1(int mode);
int _KVX_Trigger_ShouldTriggerToday(uint8_t repeat);
int _KVX_Trigger_ShouldTriggerSeconds(int hour, int minute, int seconds);
int _KVX_Trigger_ShouldTriggerInSleep(int hour, int minute);

// Calendar.
int date2week(int year, int month, int day);
int date2Ydays(int year, int month, int day);
int daysofyear(int year);
int daysofmonth(int month, int february);
void Ydays2monthday(int year, int yday, int *month, int *day);
uint32_t bjrtctime2utctimestamp(const uint8_t *rtc, uint32_t *seconds);
int utctimestamp2bjrtctime(uint32_t seconds, uint8_t *rtc);
uint32_t gmtrtctime2utctimestamp(const uint8_t *rtc, uint32_t *seconds);
int utctimestamp2gmtrtctime(uint32_t seconds, uint8_t *rtc);

#ifdef __cplusplus
}

namespace kvx {
// Scan indices, flags and mode threads back to start-up state (tests).
void trigger_reset();
// The body started for a mode (tests start test threads); nullptr restores
// the ring thread.
void trigger_set_body(Mode mode, ModeThread::Body body);
// One scheduler check (steps 2-8 of a pass), for tests and the benchmark.
void trigger_check_once();
// The sleep aid ended on time: the night mode starts when a bedtime is near
// (KVX_Trigger_AidModeEndCallback); true when it did.
bool trigger_aid_mode_end();
// The sleep aid's end: gives the display back and forgets a bedtime seen
// during the aid, in one step against the bedtime look-ahead.
void trigger_sleep_aid_hand_back(const char *who);
#ifdef KVX_TEST_HOOKS
// Tests: `pause` runs inside the look-ahead between its look at the display
// owner and its store of the flag (nullptr: none).
void trigger_set_look_ahead_pause(std::function<void()> pause);
// Times the look-ahead or the hand-back had to wait for the other.
int trigger_sleep_mode_waits();
#endif
// The wake light was ended by the user with the coming alarm cancelled: the
// alarm at index 1 or 2 due at the moment the wake light was started for
// passes once; another alarm is not skipped.
void trigger_jump_alarm(int index);
} // namespace kvx
#endif
