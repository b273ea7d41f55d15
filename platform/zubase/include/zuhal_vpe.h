/*
 * The video-processing hardware layer: an IQ, an ISP and a scaler
 * instance per channel; the scaler has four output ports. Every function
 * returns 1 on success, 0 on failure.
 */
#ifndef ZUHAL_VPE_H
#define ZUHAL_VPE_H

#include "zu_defs.h"
#include "zuhal_cmdq.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZUHAL_VPE_OUTPUT_PORTS 4
#define ZUHAL_VPE_IQ_ROW_SIZE  16

/* Buffers the layer asks of its caller: 0 on success. */
typedef int (*ZuHalVpeAllocFn)(ZU_U32 u32Size, ZU_PHY *pu64PhyAddr);
typedef int (*ZuHalVpeFreeFn)(ZU_PHY u64PhyAddr);

typedef struct {
	ZuHalVpeAllocFn pfnAlloc;
	ZuHalVpeFreeFn pfnFree;
	ZU_U16 u16MaxWidth;
	ZU_U16 u16MaxHeight;
} ZuHalVpeInstCfg_t;

typedef struct {
	ZU_BOOL bNr;
	ZU_BOOL bEdge;
	ZU_BOOL bEs;
	ZU_BOOL bContrast;
	ZU_BOOL bUv;
} ZuHalVpeIqOnOff_t;

typedef struct {
	ZU_BOOL bEnable;
	ZU_U16 u16X;
	ZU_U16 u16Y;
	ZU_U16 u16Width;
	ZU_U16 u16Height;
} ZuHalVpeCrop_t;

/* A frame in memory: plane 1 is used for 4:2:0 only. */
typedef struct {
	ZU_U16 u16Width;
	ZU_U16 u16Height;
	ZU_U32 u32Format; /* 0 4:2:0 semi-planar, 1 4:2:2 YUYV */
	ZU_PHY u64PhyAddr[2];
	ZU_U32 u32Stride[2];
} ZuHalVpeFrame_t;

int ZuHalVpeCreateIqInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppIq);
int ZuHalVpeCreateIspInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppIsp);
int ZuHalVpeCreateSclInstance(const ZuHalVpeInstCfg_t *pstCfg, void **ppScl);
int ZuHalVpeDestroyIqInstance(void *pIq);
int ZuHalVpeDestroyIspInstance(void *pIsp);
int ZuHalVpeDestroySclInstance(void *pScl);

int ZuHalVpeIqOnOff(void *pIq, const ZuHalVpeIqOnOff_t *pstOnOff);
int ZuHalVpeIqConfig(void *pIq, const ZU_U8 *pu8Row);
int ZuHalVpeIspRotationConfig(void *pIsp, ZU_U32 u32Rotation);
int ZuHalVpeSclCropConfig(void *pScl, const ZuHalVpeCrop_t *pstCrop);
/* The format pair is the layer's own (0 and 9 for 4:2:0, 1 and 0 for 4:2:2). */
int ZuHalVpeIspInputConfig(void *pIsp, ZU_U32 u32Format, ZU_U32 u32Bayer,
			   ZU_U16 u16Width, ZU_U16 u16Height);
int ZuHalVpeSclOutputSizeConfig(void *pScl, ZU_U32 u32Port, ZU_U16 u16Width,
				ZU_U16 u16Height);
int ZuHalVpeSclOutputDmaConfig(void *pScl, ZU_U32 u32Port, ZU_U32 u32Format);

int ZuHalVpeIqProcess(void *pIq, ZUHAL_CMDQ_Service_t *pstCmdq);
/* The four output frames the next ISP pass writes. */
int ZuHalVpeSclProcess(void *pScl, ZUHAL_CMDQ_Service_t *pstCmdq,
		       const ZuHalVpeFrame_t *pstOutputs);
/* Runs the pass: the input frame through IQ, ISP and scaler. */
int ZuHalVpeIspProcess(void *pIsp, ZUHAL_CMDQ_Service_t *pstCmdq,
		       const ZuHalVpeFrame_t *pstInput);

#ifdef __cplusplus
}
#endif

#endif /* ZUHAL_VPE_H */
