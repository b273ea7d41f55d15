/* The warp unit's state and operations, behind the handlers. */
#ifndef ZU_WARP_IMPL_H
#define ZU_WARP_IMPL_H

#include "zu_warp_types.h"

/* How long a trigger, a pass of the channel thread and a stop may wait. */
#define ZU_WARP_TRIGGER_TIMEOUT_MS 1000
#define ZU_WARP_PASS_TIMEOUT_MS	   2000
#define ZU_WARP_STOP_TIMEOUT_MS	   1000

/* Runs for the Init command and again from the process hook when a client connects, so one client
   can reach it by both routes. It takes no device id and so covers the whole unit. */
ZU_S32 ZU_WARP_IMPL_Init(void);
ZU_S32 ZU_WARP_IMPL_DeInit(void);
ZU_S32 ZU_WARP_IMPL_CreateDevice(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_IMPL_DestroyDevice(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_IMPL_StartDev(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_IMPL_StopDev(ZU_WARP_DEV devId);
/* The one channel operation with a third argument. The shared channel handler macro is not used
   for it, so its handler is written out by hand in the ioctl source. */
ZU_S32 ZU_WARP_IMPL_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				  ZU_PHY phyAddr);
ZU_S32 ZU_WARP_IMPL_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_IMPL_TriggerChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_IMPL_EnableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_IMPL_DisableChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_IMPL_EnableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				    ZU_WARP_PORT portId);
ZU_S32 ZU_WARP_IMPL_DisableInputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId);
ZU_S32 ZU_WARP_IMPL_EnableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId);
ZU_S32 ZU_WARP_IMPL_DisableOutputPort(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId);
/* The four attribute calls share one shape, ids first and then a pointer to the attributes. This
   lets a single macro build their handlers, so a changed parameter order here has to be changed in
   that macro's use as well. */
ZU_S32 ZU_WARP_IMPL_SetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId,
				     ZU_WARP_InputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_IMPL_GetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				     ZU_WARP_PORT portId,
				     ZU_WARP_InputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_IMPL_SetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId,
				      ZU_WARP_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_IMPL_GetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId,
				      ZU_WARP_PORT portId,
				      ZU_WARP_OutputPortAttr_t *pstAttr);

#endif /* ZU_WARP_IMPL_H */
