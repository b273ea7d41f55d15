/* The audio bridge unit's state and operations, behind the handlers. */
#ifndef ZU_UAC_IMPL_H
#define ZU_UAC_IMPL_H

#include <linux/kernel.h>

#include "zu_uac.h"

ZU_S32 ZU_UAC_IMPL_Init(void);
ZU_S32 ZU_UAC_IMPL_Exit(void);
ZU_S32 ZU_UAC_IMPL_OpenDevice(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_IMPL_CloseDevice(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_IMPL_StartDev(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_IMPL_StopDev(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_IMPL_Get_CapturePortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				       ZU_UAC_PORT portId, ZU_U32 *pu32Attr);
ZU_S32 ZU_UAC_IMPL_Get_PlaybackPortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
					ZU_UAC_PORT portId, ZU_U32 *pu32Attr);

/*
 * zu_uac_capture with the rest of a short frame filled with `silence`
 * (the sample format's silent byte).
 */
int zu_uac_capture_silence(void __user *dst, int bytes, u8 silence);
/* Writes `bytes` bytes of `value` to user memory; 0 or -EFAULT. */
int zu_uac_fill_user(void __user *dst, u8 value, size_t bytes);

#endif /* ZU_UAC_IMPL_H */
