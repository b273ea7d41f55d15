// Wi-Fi provisioning and station: what the start-up sequence and the FN
// menu call in it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the station from the stored credentials; 0 started, -1 no
// credentials.
int start_wifid(void);
// Ends provisioning.
int exit_wifi_config(void);
// Starts provisioning (ends any running one first).
int enter_wifi_config(void);
// Starts provisioning from the keys, with the FN menu's Wi-Fi screen.
int enter_wifi_config_show(void);

#ifdef __cplusplus
}
#endif
