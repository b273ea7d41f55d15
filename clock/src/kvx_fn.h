// FN settings menu: a two-level menu (item, sub-item) on the segment display
// with spoken prompts, driven by the keys of whoever holds the display as FN
// menu (owner 130). It edits copies of the settings and writes them back
// with OK. Also the voice-prompt switch and the clock reader get_sys_ms.
#pragma once

#include <stdint.h>

#include <atomic>

#include "chronelume.h"

// Items (focus = item * 256 + sub-item).
enum {
    KVX_FN_NONE = 0,
    KVX_FN_ALARM1 = 1,
    KVX_FN_ALARM2 = 2,
    KVX_FN_BEDTIME = 3,
    KVX_FN_SLEEP_AID = 4,
    KVX_FN_LAMP = 5,
    KVX_FN_SCREEN = 6,
    KVX_FN_BT = 7,
    KVX_FN_WIFI = 8,
};

extern "C" {

// Player flags read by the clock face's music icon.
extern std::atomic<uint8_t> player_end;
extern std::atomic<uint8_t> save_end;
// 1 after an ADD or DEC, 0 after OK or FN.
extern std::atomic<uint8_t> data_change;
// 1 when the menu was opened at the Bluetooth item's resume position.
extern std::atomic<uint8_t> is_continue;
// 1 when Wi-Fi provisioning opened the menu: the next close plays no prompt.
extern std::atomic<uint8_t> is_play_exit;
// On the Wi-Fi failure screen: 1 retry, 0 exit.
extern std::atomic<uint8_t> FnWifiRetry;
// The alarm record being edited (alarm and bedtime items).
extern kvc_alarm alarm_tmp;
// Texts of the repeat classes; X in the last is the number of days.
extern const char repeat_string[5][10];

int KVC_Fn_Init(void);
int KVX_Control_KeyIdentify_fn(int key, int value);
int KVC_Fn_Force_Quit(void);
int FN_Long_Press(void);
int KVC_Fn_Alarm(kvc_alarm alarm);
int KVC_Fn_Sleep(void);
int KVC_Fn_SleepAid(void);
int KVC_Fn_Light(void);
int KVC_Fn_Screen(void);
int KVC_Fn_Bt(void);
int KVC_Fn_WiFi(void);
int show_fn(int item, int sub);
int show_detail(int item, int sub);
// Milliseconds of clock 0 (realtime), 1 (monotonic), 2 or 3 (CPU times),
// wrapping at 32 bits; 0 reads as 1.
uint32_t get_sys_ms(int clock);

} // extern "C"

namespace kvx {

// Wi-Fi item steps: 0 online, 1 reset, 2 set Wi-Fi, 3 exit, 4 waiting,
// 5 linking, 6 done.
void fn_set_wifi_step(int step);
int fn_wifi_step();
// What the menu asks of Wi-Fi provisioning and the Bluetooth module; tests
// put their own in place (nullptr restores the clock's).
struct FnPeers {
    int (*enter_wifi_config)(void);
    int (*exit_wifi_config)(void);
    int (*start_wifid)(void);
    int (*bt_send)(int command, int volume);
};
void set_fn_peers(const FnPeers *peers);

// Repeat class of a weekday mask: 0 everyday, 1 one day, 2 workday,
// 3 weekend, 4 X days.
int fn_repeat_class(uint8_t mask);

} // namespace kvx
