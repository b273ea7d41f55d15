// Stand-alone sensor loop: a simpler lamp automation beside the light and
// presence automation, with its own lamp stepper. Exported for an outside
// caller; nothing in the clock starts it.
#pragma once

#include <stdint.h>

#include <atomic>

extern "C" {

// 1 after a time without presence has run out; passes counted without
// presence; stepper calls held at the top level.
extern std::atomic<uint8_t> g_nobody_state;
extern std::atomic<uint8_t> g_nobody_counter;
extern std::atomic<uint8_t> g_keep_state_counter;

void KVX_Sensor_Listener(void);
// Adds one light sample (volts) to the ring of ten; returns the new sum.
double KVX_Sensor_ComputeLightMean(double volts);
// Light value 0..255 of a voltage.
int KVX_Sensor_GetLightLux(double volts);
void KVX_Sensor_LampAutoControl(double mean, int state);
int KVX_Sensor_IsSleepTime(void);
void KVX_Sensor_SleepLampControl(int a);

} // extern "C"
