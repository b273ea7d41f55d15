// FN settings menu: what the other clock modules use of it.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
#include <atomic>

extern "C" {
#endif

// Milliseconds of the wall clock (0) or the monotonic clock (other values),
// cut to 32 bits; never 0.
uint32_t get_sys_ms(int clock);

// Closes the menu without a prompt when it owns the display (an alarm or a
// reminder takes the display).
void KVC_Fn_Force_Quit(void);
// Shows a sub-item of an item; item 0 closes the menu.
void show_detail(int item, int sub);

#ifdef __cplusplus
// Set when the menu's closing prompt has ended and when its save is done.
extern std::atomic<uint8_t> player_end;
extern std::atomic<uint8_t> save_end;
}
#endif
