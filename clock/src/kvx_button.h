// Key dispatch on the clock face, the PLAY-key control and the set-time
// menu (date source, 12/24 hours, hour, minute, year, month, day).
#pragma once

#include "kvx_key.h"
#include "zu_bsp.h"

#ifdef __cplusplus
#include <atomic>
#include <stdint.h>

extern "C" {
// 1 while the assistant's microphone is on (switched with a long PLAY).
extern std::atomic<uint8_t> micIsOn;
#endif

// Acts on one key event; 255 when an owner change is refused.
int KVX_Control_KeyIdentify(int key, int value);
// PLAY key: 0, or -1 when rate-limited or refused.
int playerControl(_keyChange_t event);
// One key event of the set-time menu; -1 when the system time cannot be read.
int setTime(_keyChange_t event);
void initSetTimeStatus(void);
// The hour of `time` on a 12-hour dial; 0, or -1 for a null argument.
int turnTimeTo12hour(ZU_Priv_Time_t *time, int *hour, int *minute, int *am);

#ifdef __cplusplus
}

namespace kvx {

// What the key dispatcher starts in other pieces: Wi-Fi provisioning and the
// factory test. Tests put their own in place (nullptr: the clock's).
struct ButtonPeers {
    int (*exit_wifi_config)(void);
    int (*enter_wifi_config_show)(void);
    int (*factory_test_init)(void);
};
void set_button_peers(const ButtonPeers *peers);

#ifdef KVX_TEST_HOOKS
// Set-time step (0 inactive .. 7 day) and the dispatcher's rate limits back
// to start-up state.
int set_time_step();
void button_reset_for_tests();
#endif

} // namespace kvx
#endif
