/*
 * The media SDK's base library as the user libraries call it: port buffers,
 * physically contiguous memory, mappings, cache maintenance, pollable port
 * descriptors and the per-unit debug level. All functions return 0 on
 * success or a result code of the SYS module (0xA009xxxx).
 */
#ifndef ZU_SYS_H
#define ZU_SYS_H

#include "zu_sys_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "No buffer": nothing is ready at an output port. */
#define ZU_SYS_ERR_NOBUF ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_NOBUF)

/* The unit's debug level, ZU_DBG_NONE to ZU_DBG_ALL. */
ZU_S32 _ZU_PRINT_GetDebugLevel(const char *pszUnit);

ZU_S32 ZU_SYS_ChnOutputPortGetBuf(ZU_SYS_ChnPort_t *pstPort, ZU_SYS_BufInfo_t *pstBufInfo,
                                  ZU_SYS_BUF_HANDLE *phBuf);
ZU_S32 ZU_SYS_ChnOutputPortPutBuf(ZU_SYS_BUF_HANDLE hBuf);
/* Waits up to s32MilliSec for a frame buffer arriving at the input port. */
ZU_S32 ZU_SYS_ChnInputPortGetBuf(ZU_SYS_ChnPort_t *pstPort, ZU_SYS_BufConf_t *pstBufConf,
                                 ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBuf,
                                 ZU_S32 s32MilliSec);
ZU_S32 ZU_SYS_ChnInputPortPutBuf(ZU_SYS_BUF_HANDLE hBuf, ZU_SYS_BufInfo_t *pstBufInfo,
                                 ZU_BOOL bDropBuf);
/* How many buffers the port keeps: the user's depth and the total. */
ZU_S32 ZU_SYS_SetChnOutputPortDepth(ZU_SYS_ChnPort_t *pstPort, ZU_U32 u32UserFrameDepth,
                                    ZU_U32 u32BufQueueDepth);
/* A descriptor that polls readable while the port has output ready. */
ZU_S32 ZU_SYS_GetFd(ZU_SYS_ChnPort_t *pstPort, ZU_S32 *ps32Fd);
ZU_S32 ZU_SYS_CloseFd(ZU_S32 s32Fd);
ZU_S32 ZU_SYS_FlushInvCache(void *pVirtAddr, ZU_U32 u32Length);
ZU_S32 ZU_SYS_MMA_Alloc(const char *pszHeapName, ZU_U32 u32Size, ZU_PHY *pPhyAddr);
ZU_S32 ZU_SYS_MMA_Free(ZU_PHY phyAddr);
ZU_S32 ZU_SYS_Mmap(ZU_PHY phyAddr, ZU_U32 u32Size, void **ppVirtAddr, ZU_BOOL bCache);
ZU_S32 ZU_SYS_Munmap(void *pVirtAddr, ZU_U32 u32Size);

#ifdef __cplusplus
}
#endif

#endif /* ZU_SYS_H */
