/*
 * Controls of the host's video-input, video-processing and command-queue
 * layers, for tests: every call is recorded as one text line, any call can
 * be made to fail once, and the video-input layer's capture can be held.
 */
#ifndef ZUHAL_SIM_H
#define ZUHAL_SIM_H

#include <stddef.h>

#include "zu_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets the calls, the failures, the held capture and the frames. */
void zuhal_sim_reset(void);
/* The calls since the reset, one line each ("ZuHal_VIF_Init()\n"). */
size_t zuhal_sim_calls(char *buf, size_t size);
unsigned int zuhal_sim_call_count(void);
/* The next call of the function of that name fails. */
void zuhal_sim_fail_next(const char *function);

/* While held, queued frames are never captured. */
void zuhal_vif_sim_hold_capture(int hold);
/* Frames captured so far. */
unsigned int zuhal_vif_sim_captured(void);
/*
 * Size of the n-th captured frame (from 0; 0 when none), with its channel
 * and port, and its bytes (planes one after the other) into buf.
 */
size_t zuhal_vif_sim_frame(unsigned int n, ZU_U32 *chn, ZU_U32 *port, void *buf,
			   size_t size);
/* Frames queued and not dequeued. */
unsigned int zuhal_vif_sim_queued(void);
/* The byte the layer writes at `offset` of the n-th frame it captures. */
unsigned char zuhal_vif_sim_pattern(unsigned int n, size_t offset);

/*
 * A processing pass fills each output plane with the input frame's first
 * plane from its start (again from the start when longer) and writes the
 * port number as the plane's first byte.
 */
/* Video-processing instances alive. */
int zuhal_vpe_sim_instances(void);

#ifdef __cplusplus
}
#endif

#endif /* ZUHAL_SIM_H */
