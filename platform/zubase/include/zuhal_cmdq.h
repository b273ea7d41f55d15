/* The command-queue service the video-processing layer runs its jobs on. */
#ifndef ZUHAL_CMDQ_H
#define ZUHAL_CMDQ_H

#include "zu_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZUHAL_CMDQ_Service ZUHAL_CMDQ_Service_t;

/* The system's queue with buffers of the given sizes, or NULL. */
ZUHAL_CMDQ_Service_t *ZUHAL_CMDQ_GetSysCmdqService(ZU_U32 u32CmdBufSize,
						   ZU_U32 u32MloadBufSize);

#ifdef __cplusplus
}
#endif

#endif /* ZUHAL_CMDQ_H */
