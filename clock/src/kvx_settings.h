// The clock's settings record, for the settings-file module that loads and
// saves it. Everyone else goes through the KVX_Clock_* getters and setters.
#pragma once

#include <mutex>

#include "chronelume.h"

namespace kvx {

// Guards the record; hold it only to copy or store fields.
std::mutex &settings_record_mutex();
// The record itself (hold settings_record_mutex()).
kvc_clock_info &settings_record();

// A consistent copy of the whole record.
kvc_clock_info settings_snapshot();

}  // namespace kvx
