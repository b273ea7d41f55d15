// Key dispatch, play key and set-time menu: what the other clock modules
// call in them.
#pragma once

#include "zu_bsp.h"

#ifdef __cplusplus
extern "C" {
#endif

// Acts on one decoded key event.
int KVX_Control_KeyIdentify(int key, int value);
// The hour of `time` on a 12-hour dial; 0, or -1 for a null argument.
int turnTimeTo12hour(ZU_Priv_Time_t *time, int *hour, int *minute, int *am);

#ifdef __cplusplus
}
#endif
