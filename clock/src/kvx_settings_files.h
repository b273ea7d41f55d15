// Loading, saving and resetting the clock's settings document.
#pragma once

#include "chronelume.h"

namespace kvx {

// File names in the data folder.
constexpr const char *k_user_settings_file = "config-clock-user.json";
constexpr const char *k_sys_settings_file = "config-clock-sys.json";

#ifdef KVX_TEST_HOOKS
// Forgets the loaded settings as a restart of the process would (the files
// stay), so the next KVX_Clock_Init loads them again.
void settings_forget_for_tests();
#endif

} // namespace kvx
