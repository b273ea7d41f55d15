// Functions the clock calls in the pieces that the device's main program
// loads beside it: the boot-environment store and the device identity store
// through the table the program installs (chronelume_outside.h), and the
// assistant SDK through its exported interface.
#pragma once

#include "chronelume_outside.h"

#ifdef __cplusplus

namespace kvx {

// A copy of the table installed last (all null before).
OutsidePieces outside_pieces();

// The four assistant SDK functions the clock calls (text to speech, account
// from a client id, configuration value, semantic text request).
struct AssistantSdk {
    int (*text2speech)(const char *text, int len, void *user_data, int user_data_len);
    int (*set_account_by_client_id)(const char *client_id, int need_refresh);
    const char *(*get_config)(int key);
    int (*complex_semantic2semantic)(const char *json, int len, void *user_data, int user_data_len,
                                     int flags);
};
// The SDK's own functions unless a test installed others.
AssistantSdk assistant_sdk();
// Installs `sdk` (kept by address; nullptr: the SDK's own). Tests.
void set_assistant_sdk(const AssistantSdk *sdk);

} // namespace kvx
#endif
