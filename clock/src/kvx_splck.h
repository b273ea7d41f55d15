// Display ownership: which activity owns the display and the keys, the
// admission rule between activities, and the return-to-idle time-out.
#pragma once

#include <stdint.h>

#include <atomic>

// Owner values (the hundreds digit groups related activities).
enum {
    KVX_CHRL_STATUS_IDLE = 0,
    KVX_CHRL_STATUS_LAMP_OFF_SPEED = 22,
    KVX_CHRL_STATUS_LAMP_BRIGHTNESS = 24,
    KVX_CHRL_STATUS_SCREEN_CONTRAST = 26,
    KVX_CHRL_STATUS_VOLUME = 34,
    KVX_CHRL_STATUS_OTA = 36,
    KVX_CHRL_STATUS_ONLINE_MESSAGE = 38,
    KVX_CHRL_STATUS_PLAY_KEY = 41,
    KVX_CHRL_STATUS_ALARM_SHOW = 42,
    KVX_CHRL_STATUS_LAMP_SWITCH = 50,
    KVX_CHRL_STATUS_VOICE_PROMPTS = 61,
    KVX_CHRL_STATUS_REMINDER_RING = 109,
    KVX_CHRL_STATUS_BEDTIME_RING = 110,
    KVX_CHRL_STATUS_ALARM_RING = 120,
    KVX_CHRL_STATUS_FN_MENU = 130,
    KVX_CHRL_STATUS_SET_TIME = 131,
    KVX_CHRL_STATUS_SLEEP_AID = 150,
    KVX_CHRL_STATUS_WAKE_LIGHT = 160,
    KVX_CHRL_STATUS_WAKE_WORD = 170,
    KVX_CHRL_STATUS_FACTORY_TEST = 200,
    KVX_CHRL_STATUS_RESET_MENU = 1000,
    KVX_CHRL_STATUS_STARTUP = 1100,
    KVX_CHRL_STATUS_STARTUP_NO_WIFI = 1101,
};

typedef enum {
    TIMEOUT_EVENT_NONE = 0,
    TIMEOUT_EVENT_HOST = 1, // the assistant application's own
    TIMEOUT_EVENT_RETURN_IDLE = 2,
} TIMEOUT_EVENT_t;

extern "C" {

// Current owner (0 idle) and the owner as last taken. Shared by the key,
// mode, start-up and assistant threads, hence atomic.
extern std::atomic<int> KVX_CHRL_CLOCK_STATUS;
extern std::atomic<int> KVX_CHRL_CLOCK_STATUS_PRE;
// Set by the dialogue hooks; the next return-to-idle arming clears it.
extern std::atomic<uint8_t> WAKEUP_ON;

int KVX_CHRL_SPLCK_Check_Pass(int value);
void _KVX_CHRL_SPLCK_ReturnIdle(int unused);
void KVX_CHRL_SPLCK_ReturnToIdleTimeSet(int seconds);
void KVX_CHRL_SPLCK_ClearTimeSet(void);
void setAlarmTimeout(TIMEOUT_EVENT_t event, int seconds);
void ClearAlarmTimeout(TIMEOUT_EVENT_t event, int unused);
TIMEOUT_EVENT_t GetTIMEOUT_EVENT_Status(void);
void ClearTIMEOUT_EVENT_Status(TIMEOUT_EVENT_t unused);
void KVX_CHRL_SPLCK_ReturnToIdleSigRegister(void);

// Admission test and take in one step: the owner becomes `value` only if the
// rule admits it against the owner seen at that instant. Prints the take (or
// "reject in") line with `who`, cancels a pending time-out when the owner
// changed, wakes the display. Returns 1 taken, -1 refused.
int kvx_splck_take(int value, const char *who);
// Take without the admission test (rings, mode threads, dialogue screens,
// start-up, reset menu, and freeing with 0).
void kvx_splck_take_forced(int value, const char *who);
// Give the display back: when not idle, "End ..." and both numbers 0.
void kvx_splck_give_back(const char *who);

} // extern "C"
