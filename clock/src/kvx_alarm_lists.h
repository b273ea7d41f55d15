// The assistant's alarm and reminder lists kept on the device.
#pragma once

#include <mutex>

#include "chronelume.h"

namespace kvx {

// Guards the list arrays, alarmShow, alarm_global and the parsed documents.
// Taken after the settings' own mutex and before the settings-file mutex.
std::mutex &lists_mutex();

// Stores a copy of the assistant's latest alarm or reminder result as the
// text that KVX_Ozm_Clock_Save saves (null clears it).
void lists_set_result_text(const char *text);

#ifdef KVX_TEST_HOOKS
// Puts entries and documents back to the empty start state.
void lists_clear_for_tests();
#endif

} // namespace kvx
