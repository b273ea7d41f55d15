// Key input: the resistor ladder's voltage, sampled every 20 ms, turned into
// key events for the key-dispatch thread (one-slot mailbox) and a small ring
// for the mode threads.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Key numbers.
enum {
    WHICH_KEY_NONE = 0,
    WHICH_KEY_OK = 1,
    WHICH_KEY_PLAY = 2,
    WHICH_KEY_FN = 3,
    WHICH_KEY_ADD = 4,
    WHICH_KEY_DEC = 5,
    WHICH_KEY_TIME = 6,
    WHICH_KEY_RST = 7,
    WHICH_KEY_LAMP = 8, // the FN menu's lamp-adjust pseudo key
};

typedef enum {
    KEY_VAL_NONE = 0,
    KEY_VAL_SHORT = 1,
    KEY_VAL_DOUBLE = 2,
    KEY_VAL_TRIPLE = 3,
    KEY_VAL_LONG = 4,
    KEY_VAL_VERY_LONG = 5,
    KEY_VAL_EXTRA_LONG = 6,
    KEY_VAL_LIGHT_UP = 7,
    KEY_VAL_LIGHT_DOWN = 8,
    KEY_VAL_LONG_RELEASE = 9,
} _KEY_VAL;

typedef struct {
    int key;   // WHICH_KEY_*
    int value; // _KEY_VAL
} _keyChange_t;

void KVX_Key_Init(void);
// One ladder sample (mV) at `ms` (monotonic). 7 when it produced a RST event.
int KVX_Key_Handler(uint16_t mv, uint32_t ms);
int KVX_Key_Get(_keyChange_t *out);
int KVX_Key_Set_For_Other(int key, int value);
int KVX_Key_Get_For_Other(_keyChange_t *out);
int KVX_Key_Clr_Other(void);
int is_time_key_pressed(uint16_t mv);
int KVX_Key_GetWhichKey(uint16_t mv);

#ifdef __cplusplus
}
#endif
