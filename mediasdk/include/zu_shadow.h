/*
 * libzu_shadow: a user-space program acting as a unit of the media SDK.
 * Functions return 0 on success, 29 (E_ZU_ERR_FAILED, without module bits)
 * for a null argument or a call the library refuses, and otherwise what the
 * shadow driver answered.
 */
#ifndef ZU_SHADOW_H
#define ZU_SHADOW_H

#include "zu_shadow_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Registers the unit; *phShadow receives its handle (ZU_SHADOW_NO_HANDLE when
 * refused). When a callback is given, a thread serves the unit's bind events
 * until the unit is unregistered.
 */
ZU_S32 ZU_SHADOW_RegisterDev(const ZU_SHADOW_RegisterDevParams_t *pstParams, ZU_HANDLE *phShadow);
/*
 * Ends the unit's thread (waiting for it) and unregisters the unit. Called
 * on one of the library's callback threads (from inside a callback), it
 * returns 29 at once and changes nothing, since that thread cannot wait for
 * itself: unregister once the callback has returned.
 */
ZU_S32 ZU_SHADOW_UnRegisterDev(ZU_HANDLE hShadow);
/* A null pbBlockedByRateCtrl is allowed; the other pointers are required. */
ZU_S32 ZU_SHADOW_GetOutputPortBuf(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId,
                                  const ZU_SYS_BufConf_t *pstBufConf, ZU_BOOL *pbBlockedByRateCtrl,
                                  ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBufHandle);
ZU_S32 ZU_SHADOW_GetInputPortBuf(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId,
                                 ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBufHandle);
ZU_S32 ZU_SHADOW_FinishBuf(ZU_HANDLE hShadow, ZU_SYS_BUF_HANDLE hBufHandle);
ZU_S32 ZU_SHADOW_RewindBuf(ZU_HANDLE hShadow, ZU_SYS_BUF_HANDLE hBufHandle);
ZU_S32 ZU_SHADOW_WaitOnInputTaskAvailable(ZU_HANDLE hShadow, ZU_S32 s32TimeOutMs);
ZU_S32 ZU_SHADOW_EnableChannel(ZU_HANDLE hShadow, ZU_U32 u32ChnId);
ZU_S32 ZU_SHADOW_DisableChannel(ZU_HANDLE hShadow, ZU_U32 u32ChnId);
ZU_S32 ZU_SHADOW_EnableOutputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId);
ZU_S32 ZU_SHADOW_DisableOutputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId);
ZU_S32 ZU_SHADOW_EnableInputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId);
ZU_S32 ZU_SHADOW_DisableInputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId);

#ifdef __cplusplus
}
#endif

#endif /* ZU_SHADOW_H */
