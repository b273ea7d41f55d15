/*
 * The video processing engine's functions, exported by libzu_vpe over
 * "/dev/zu_vpe": one command each, whose result they return (0 on success).
 */
#ifndef ZU_VPE_H
#define ZU_VPE_H

#include "zu_vpe_types.h"

#ifdef __cplusplus
extern "C" {
#endif

ZU_S32 ZU_VPE_CreateChannel(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelAttr_t *pstAttr);
ZU_S32 ZU_VPE_DestroyChannel(ZU_VPE_CHANNEL VpeCh);
ZU_S32 ZU_VPE_GetChannelAttr(ZU_VPE_CHANNEL VpeCh, ZU_VPE_ChannelAttr_t *pstAttr);
ZU_S32 ZU_VPE_SetChannelAttr(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelAttr_t *pstAttr);
ZU_S32 ZU_VPE_StartChannel(ZU_VPE_CHANNEL VpeCh);
ZU_S32 ZU_VPE_StopChannel(ZU_VPE_CHANNEL VpeCh);
ZU_S32 ZU_VPE_SetChannelParam(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelPara_t *pstPara);
ZU_S32 ZU_VPE_GetChannelParam(ZU_VPE_CHANNEL VpeCh, ZU_VPE_ChannelPara_t *pstPara);
ZU_S32 ZU_VPE_SetChannelCrop(ZU_VPE_CHANNEL VpeCh, const ZU_SYS_WindowRect_t *pstCropInfo);
ZU_S32 ZU_VPE_GetChannelCrop(ZU_VPE_CHANNEL VpeCh, ZU_SYS_WindowRect_t *pstCropInfo);
/*
 * Luminance of up to six regions: pu32LumaData receives one value per
 * region. More regions are refused with 0xA0072003 before any command.
 */
ZU_S32 ZU_VPE_GetChannelRegionLuma(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_RegionInfo_t *pstRegionInfo,
                                   ZU_U32 *pu32LumaData, ZU_S32 s32MilliSec);
ZU_S32 ZU_VPE_SetChannelRotation(ZU_VPE_CHANNEL VpeCh, ZU_SYS_Rotate_e eType);
ZU_S32 ZU_VPE_GetChannelRotation(ZU_VPE_CHANNEL VpeCh, ZU_SYS_Rotate_e *pType);
ZU_S32 ZU_VPE_EnablePort(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId);
ZU_S32 ZU_VPE_DisablePort(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId);
ZU_S32 ZU_VPE_SetPortMode(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId,
                          const ZU_VPE_PortMode_t *pstVpeMode);
ZU_S32 ZU_VPE_GetPortMode(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId, ZU_VPE_PortMode_t *pstVpeMode);

#ifdef __cplusplus
}
#endif

#endif /* ZU_VPE_H */
