// Light and presence automation: what the other clock modules call in it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1 while the night window is on (learned night values apply).
int KVX_GetSleepTimeFlag(void);
// Told when the lamp is switched by anything but the automation.
int KVX_AutoCtrlLampAutoEnableTempCheck(int on);
// Told when a brightness or contrast is chosen by anything but the automation.
int KVX_AutoCtrlLampBrightnessSet(int brightness);
int KVX_AutoCtrlScreenBrightnessSet(int contrast);
// Stops the automation's temporary lamp control (sleep mode).
int KVX_AutoCtrlDisableTempSet(void);
// Body of the sensor thread; returns when the clock stops.
void KVX_Autoctrl_Listener(void);

#ifdef __cplusplus
}
#endif
