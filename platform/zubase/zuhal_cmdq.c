/* The command-queue service on the host: one system queue, never busy. */
#include "zuhal_cmdq.h"
#include "zuhal_sim_internal.h"

#include <linux/kernel.h>

struct ZUHAL_CMDQ_Service {
	ZU_U32 cmd_size;
	ZU_U32 mload_size;
};

static ZUHAL_CMDQ_Service_t cmdq_sys;

ZUHAL_CMDQ_Service_t *ZUHAL_CMDQ_GetSysCmdqService(ZU_U32 u32CmdBufSize,
						   ZU_U32 u32MloadBufSize)
{
	if (zuhal_sim_call(__func__, "%u, %u", u32CmdBufSize, u32MloadBufSize))
		return NULL;
	/* Sizes are the caller's; the queue keeps the first it was given. */
	if (!cmdq_sys.cmd_size) {
		cmdq_sys.cmd_size = u32CmdBufSize;
		cmdq_sys.mload_size = u32MloadBufSize;
	}
	return &cmdq_sys;
}
