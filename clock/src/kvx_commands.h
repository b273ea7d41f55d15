// Command handlers of the assistant application: what the clock calls in
// them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int KVC_CMD_WakeupDoneSet(int value);

#ifdef __cplusplus
}
#endif
