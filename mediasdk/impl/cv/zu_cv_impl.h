/* The computer-vision unit's state and operations, behind the handlers. */
#ifndef ZU_CV_IMPL_H
#define ZU_CV_IMPL_H

#include "zu_cv_types.h"

/* The board memory-map entry of the DSP's configuration memory. */
#define ZU_CV_CEVA_MMAP_NAME "E_EMAC_ID_CEVA"

/* Declares the operations that the handlers call, returning ZU_CV_SUCCESS or an error code. Call
   init first, then create the device, then its channels, and take them down in reverse, since each
   outer level refuses to close while the inner one is up. */
ZU_S32 ZU_CV_IMPL_Init(void);
ZU_S32 ZU_CV_IMPL_DeInit(void);
ZU_S32 ZU_CV_IMPL_CreateDevice(ZU_CV_DEV devId);
ZU_S32 ZU_CV_IMPL_DestroyDevice(ZU_CV_DEV devId);
ZU_S32 ZU_CV_IMPL_CreateChannel(ZU_CV_DEV devId, ZU_CV_CHN chnId);
ZU_S32 ZU_CV_IMPL_DestroyChannel(ZU_CV_DEV devId, ZU_CV_CHN chnId);
/* The attribute functions do not test pstAttr for null, so the caller must. */
ZU_S32 ZU_CV_IMPL_SetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				   ZU_CV_PORT portId,
				   ZU_CV_InputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_IMPL_GetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				   ZU_CV_PORT portId,
				   ZU_CV_InputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_IMPL_SetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				    ZU_CV_PORT portId,
				    ZU_CV_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_IMPL_GetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId,
				    ZU_CV_PORT portId,
				    ZU_CV_OutputPortAttr_t *pstAttr);
ZU_S32 ZU_CV_IMPL_GetCdnnCfgBuf(ZU_CV_GetCdnnCfgBuf_t *pstBuf);

#endif /* ZU_CV_IMPL_H */
