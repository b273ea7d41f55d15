// Bluetooth module: what the other clock modules call in it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Sends one command (0 play, 1 pause, 2 next, 3 previous, ...) to the module.
int QO_Bt_Send(int command, int volume);

#ifdef __cplusplus
}
#endif
