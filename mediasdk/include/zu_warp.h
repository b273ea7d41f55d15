/*
 * The warp unit's functions: exported by libzu_warp over "/dev/zu_warp", and
 * by the zu_warp kernel module to other kernel code, with the same names,
 * arguments and result codes. All return ZU_WARP_SUCCESS (0xA0150000) or a
 * warp result code.
 */
#ifndef ZU_WARP_H
#define ZU_WARP_H

#include "zu_warp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

ZU_S32 ZU_WARP_CreateDevice(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_DestroyDevice(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_StartDev(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_StopDev(ZU_WARP_DEV devId);
ZU_S32 ZU_WARP_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_TriggerChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId);
ZU_S32 ZU_WARP_SetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                ZU_WARP_InputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_GetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                ZU_WARP_InputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_SetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                 ZU_WARP_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_GetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                 ZU_WARP_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_WARP_SetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_Config_t *pstConfig);
ZU_S32 ZU_WARP_GetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_Config_t *pstConfig);

#ifdef __cplusplus
}
#endif

#endif /* ZU_WARP_H */
