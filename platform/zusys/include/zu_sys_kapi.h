/*
 * The base module zu_sys as kernel units call it: device registration with
 * port binding and dump callbacks, channel and port switches, the frames
 * arriving at and leaving a unit's ports, kernel mappings of physical
 * memory, contiguous allocations, the board's memory map and the log. On
 * the host it shares the user-side base library's arena and ports.
 * Plain C: kernel modules include it.
 */
#ifndef ZU_SYS_KAPI_H
#define ZU_SYS_KAPI_H

#include "zu_sys_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct proc_dir_entry;

typedef struct {
    ZU_ModuleId_e eModuleId;
    ZU_U32 u32DevId;
    ZU_U32 u32InputPortNum;
    ZU_U32 u32OutputPortNum;
    ZU_U32 u32ChannelNum;
} zu_sys_DevInfo_t;

/* Binding callbacks: the unit's own port, the peer port, the user data. */
typedef ZU_S32 (*zu_sys_BindCallback)(ZU_SYS_ChnPort_t *pstCurPort, ZU_SYS_ChnPort_t *pstPeerPort,
                                      void *pUsrData);
typedef struct {
    zu_sys_BindCallback OnBindInputPort;
    zu_sys_BindCallback OnUnBindInputPort;
    zu_sys_BindCallback OnBindOutputPort;
    zu_sys_BindCallback OnUnBindOutputPort;
    void *pReserved;
} zu_sys_DevBindOps_t;

typedef int (*zu_sys_PrintFunc)(void *pCtx, const char *fmt, ...);
/* Dump callbacks: a print function, its context, an id, the user data. */
typedef ZU_S32 (*zu_sys_DumpCallback)(zu_sys_PrintFunc pfnPrint, void *pCtx, ZU_U32 u32Id,
                                      void *pUsrData);
typedef struct {
    zu_sys_DumpCallback OnDumpDevAttr;
    zu_sys_DumpCallback OnDumpChannelAttr;
    zu_sys_DumpCallback OnDumpInputPortAttr;
    zu_sys_DumpCallback OnDumpOutputPortAttr;
    zu_sys_DumpCallback OnHelp;
} zu_sys_DevDumpOps_t;

typedef void *ZU_SYS_DRV_HANDLE;

/* The device's handle, or NULL on failure. */
ZU_SYS_DRV_HANDLE zu_sys_RegisterDev(zu_sys_DevInfo_t *pstInfo, zu_sys_DevBindOps_t *pstOps,
                                     void *pUsrData, zu_sys_DevDumpOps_t *pstDumpOps,
                                     struct proc_dir_entry *pstDir);
ZU_S32 zu_sys_UnRegisterDev(ZU_SYS_DRV_HANDLE hHandle);

ZU_S32 zu_sys_EnableChannel(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn);
ZU_S32 zu_sys_DisableChannel(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn);
ZU_S32 zu_sys_EnableInputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port);
ZU_S32 zu_sys_DisableInputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port);
ZU_S32 zu_sys_EnableOutputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port);
ZU_S32 zu_sys_DisableOutputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port);

/* 0 once a frame waits at one of the device's input ports, else non-zero. */
ZU_S32 zu_sys_WaitOnInputTaskAvailable(ZU_SYS_DRV_HANDLE hHandle, ZU_S32 s32MilliSec);
/* The next frame at the input port, or NULL. */
ZU_SYS_BufInfo_t *zu_sys_GetInputPortBuf(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port,
                                         ZU_U32 u32Flags);
/*
 * A new frame for the output port as configured, or NULL; *pbWithheld is
 * set when the port's rate control holds the output back.
 */
ZU_SYS_BufInfo_t *zu_sys_GetOutputPortBuf(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port,
                                          ZU_SYS_BufConf_t *pstConf, ZU_BOOL *pbWithheld);
/* Hands the frame on (an input frame is done, an output frame goes out). */
ZU_S32 zu_sys_FinishBuf(ZU_SYS_BufInfo_t *pstBuf);
/* Puts the frame back: an input frame is taken again later. */
ZU_S32 zu_sys_RewindBuf(ZU_SYS_BufInfo_t *pstBuf);

/* Kernel mapping of physical memory; NULL outside the memory it knows. */
void *zu_sys_Vmap(ZU_PHY phyAddr, ZU_U32 u32Size, ZU_BOOL bCache);
void zu_sys_UnVmap(void *pVirtAddr);
ZU_S32 zu_sys_MMA_Alloc(const char *pszHeapName, ZU_U32 u32Size, ZU_PHY *pPhyAddr);
ZU_S32 zu_sys_MMA_Free(ZU_PHY phyAddr);

/* An entry of the board's memory map. */
typedef struct {
    ZU_PHY u64Addr;
    ZU_U32 u32Size;
    ZU_U32 u32Align;
    ZU_U32 u32MiuNo;
} ZU_SYSCFG_MmapInfo_t;
/* 1 with the entry named `name`, 0 when the map has none. */
ZU_BOOL ZU_SYSCFG_GetMmapInfo(const char *name, const ZU_SYSCFG_MmapInfo_t **ppstEntry);

int ZU_SYS_LOG_IMPL_PrintLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* ZU_SYS_KAPI_H */
