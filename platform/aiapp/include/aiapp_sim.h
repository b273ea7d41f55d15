// Control of the substitute assistant application: what a test scripts and
// what it reads back. A program started by a test is scripted through the
// environment instead (see aiapp_sim.cpp): AIAPP_SIM_SCRIPT holds
// comma-separated words "build=0", "exit_after=N", "term_after=N" (the
// application sends SIGTERM to its own process at the N-th IsExit call) and
// "log=<file>" (every call is appended there as one line).
#ifndef AIAPP_SIM_H
#define AIAPP_SIM_H

#include <string>
#include <vector>

#include "ai_app.h"

namespace aiapp_sim {

// Back to the unscripted application: Build succeeds, never exits by itself.
void reset();
void set_build_result(bool ok);
// IsExit answers true from its n-th call on (0: never).
void set_exit_after(int polls);

// The latest 1000 calls, one line each ("_KVX_Device_Init", "Build", "IsExit 3",
// "Destroy").
std::vector<std::string> calls();
// The record given to the last Build, as it reads now (the caller owns it).
bool last_record(AI_PCM_Data_t *out);
// The record's fields as "name=value" words on one line, in field order (the
// line logged after "Build").
std::string describe(const AI_PCM_Data_t &record);

} // namespace aiapp_sim

#endif // AIAPP_SIM_H
