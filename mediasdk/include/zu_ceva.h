/*
 * libzu_ceva: the application's own picture processing (on the DSP) as the
 * body of the computer-vision unit. Commands 0 (prettify) and 1 (sink) run
 * per channel, 2 (stitching) once per device over all channels. All return
 * ZU_CEVA_SUCCESS (0xA0170000) or a DSP result code.
 */
#ifndef ZU_CEVA_H
#define ZU_CEVA_H

#include "zu_ceva_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The destroys join the device's or the channel's thread. Called on one of
 * the framework's threads (from inside the callback), they return
 * ZU_CEVA_ERR_ILLEGAL_PARAM (0xA0172003) at once and change nothing, since
 * that thread cannot wait for itself: destroy once the callback has returned.
 */
ZU_S32 ZU_CEVA_CreateDev(ZU_U32 devId);
ZU_S32 ZU_CEVA_DestroyDev(ZU_U32 devId);
ZU_S32 ZU_CEVA_CreateChn(ZU_U32 devId, ZU_U32 chnId);
ZU_S32 ZU_CEVA_DestroyChn(ZU_U32 devId, ZU_U32 chnId);
ZU_S32 ZU_CEVA_SetChnPortAttr(const ZU_CEVA_ChnPortAttr_t *pstAttr);
ZU_S32 ZU_CEVA_GetChnPortAttr(ZU_U32 devId, ZU_U32 chnId, ZU_U32 portId,
                              ZU_CEVA_ChnPortType_e ePortType, ZU_CEVA_ChnPortAttr_t *pstAttr);
/*
 * Waits for the current stitching cycle; called from the stitching callback
 * (on the device's thread, which holds that cycle's lock), it returns
 * ZU_CEVA_ERR_ILLEGAL_PARAM at once and changes nothing.
 */
ZU_S32 ZU_CEVA_RegisterCallback(ZU_U32 devId, ZU_U32 u32Cmd, ZU_CEVA_Callback pfCallback);
ZU_S32 ZU_CEVA_Run(ZU_U32 devId, ZU_U32 chnId);
ZU_S32 ZU_CEVA_Stop(ZU_U32 devId, ZU_U32 chnId);

/*
 * The buffers come back through out-parameters so that the caller can use
 * and release them. The configuration buffer: *ppVirAddr receives the
 * uncached mapping of its ZU_CEVA_CDNN_CFG_BUF_SIZE bytes (removed with
 * ZU_SYS_Munmap); a null ppVirAddr only checks that it can be had.
 */
ZU_S32 ZU_CEVA_GetCdnnCfgBuf(void **ppVirAddr);
/* ZU_CEVA_CDNN_COMPUTE_BUF_SIZE bytes, given back with ZU_CEVA_ReleaseCdnnComputeBuf. */
ZU_S32 ZU_CEVA_GetCdnnComputeBuf(ZU_PHY *pPhyAddr, void **ppVirAddr);
ZU_S32 ZU_CEVA_ReleaseCdnnComputeBuf(ZU_PHY phyAddr, void *pVirAddr);

#ifdef __cplusplus
}
#endif

#endif /* ZU_CEVA_H */
