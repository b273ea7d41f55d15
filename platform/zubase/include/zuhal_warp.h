/*
 * The warp engine's hardware layer: one device per engine, one instance per
 * channel. A trigger starts one pass over the configuration buffer; the
 * layer calls back when the pass completes and raises the engine's
 * interrupt, which the unit forwards to ZUHAL_WARP_IsrProc.
 * All functions return 0 on success.
 */
#ifndef ZUHAL_WARP_H
#define ZUHAL_WARP_H

#include "zu_warp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZUHAL_WARP_IRQ 206

typedef int (*ZUHAL_WARP_Callback)(void *pInstance, void *pUsrData);

int ZUHAL_WARP_CreateDevice(unsigned int u32DevId, void **ppDevice);
int ZUHAL_WARP_DestroyDevice(void *pDevice);
int ZUHAL_WARP_CreateInstance(void *pDevice, void **ppInstance);
int ZUHAL_WARP_DestroyInstance(void *pInstance);
/* 0 when the engine can take a pass. */
int ZUHAL_WARP_CheckState(void *pInstance);
int ZUHAL_WARP_Trigger(void *pInstance, ZU_WARP_Config_t *pstConfig,
		       ZUHAL_WARP_Callback pfnCallback, void *pUsrData);
/* `identity` is the address of the device handle; 0 when the interrupt was
 * ours. */
int ZUHAL_WARP_IsrProc(void *identity);

#ifdef __cplusplus
}
#endif

#endif /* ZUHAL_WARP_H */
