/*
 * The computer-vision unit's functions, exported by libzu_cv over
 * "/dev/zu_cv". All return ZU_CV_SUCCESS (0xA0160000) or a cv result code.
 */
#ifndef ZU_CV_H
#define ZU_CV_H

#include "zu_cv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

ZU_S32 ZU_CV_CreateDev(ZU_CV_DEV devId);
ZU_S32 ZU_CV_DestroyDev(ZU_CV_DEV devId);
ZU_S32 ZU_CV_CreateChn(ZU_CV_DEV devId, ZU_CV_CHN chnId);
ZU_S32 ZU_CV_DestroyChn(ZU_CV_DEV devId, ZU_CV_CHN chnId);
ZU_S32 ZU_CV_SetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                              ZU_CV_InputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_GetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                              ZU_CV_InputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_SetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                               ZU_CV_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_GetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                               ZU_CV_OutputPortAttr_t *pstAttr);

/*
 * Maps u32Size bytes of the configuration memory the kernel reserves for the
 * DSP, uncached. On success *ppVirAddr holds the mapping, which the caller
 * owns and removes with ZU_SYS_Munmap(*ppVirAddr, u32Size), and *pPhyAddr
 * the block's physical address. Either pointer may be NULL: without
 * ppVirAddr the mapping is only tried and removed again at once. On failure
 * both are cleared and the result is 0xA016201D.
 */
ZU_S32 ZU_CV_GetCdnnCfgBuf(void **ppVirAddr, ZU_U32 u32Size, ZU_PHY *pPhyAddr);

#ifdef __cplusplus
}
#endif

#endif /* ZU_CV_H */
