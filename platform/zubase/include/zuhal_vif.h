/*
 * The video-input hardware layer: four capture devices of four channels
 * each, every channel with a main port (0) and a sub port (1). Frames are
 * captured into buffers queued by the caller and dequeued once filled.
 * All functions return 0 on success.
 */
#ifndef ZUHAL_VIF_H
#define ZUHAL_VIF_H

#include "zu_defs.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZUHAL_VIF_DEV_NUM    4
#define ZUHAL_VIF_CHN_NUM    16
#define ZUHAL_VIF_PORT_NUM   2
#define ZUHAL_VIF_PIX_YUV420 23 /* 4:2:0 semi-planar */
#define ZUHAL_VIF_PIX_YUV422 26 /* 4:2:2 YUYV */

typedef struct {
	ZU_U16 u16X;
	ZU_U16 u16Y;
	ZU_U16 u16Width;
	ZU_U16 u16Height;
} ZuHal_VIF_Window_t;

/* The two settings values are the layer's own (the tests pass 2 and 1). */
typedef struct {
	ZuHal_VIF_Window_t stCapWin;
	ZU_U32 u32CapSel;
	ZU_U32 u32ScanMode;
	ZU_U32 u32PixCode;
} ZuHal_VIF_ChnCfg_t;

/* One frame buffer: plane 1 is used for 4:2:0 only. */
typedef struct {
	ZU_PHY u64PhyAddr[2];
	ZU_U32 u32Stride[2];
	ZU_U64 u64Pts; /* filled on dequeue */
} ZuHal_VIF_FrameBuf_t;

int ZuHal_VIF_Init(void);
int ZuHal_VIF_Deinit(void);
int ZuHal_VIF_DevSetConfig(ZU_U32 u32Dev, ZU_U32 u32Mode, ZU_U32 u32Mask0,
			   ZU_U32 u32Mask1);
int ZuHal_VIF_DevEnable(ZU_U32 u32Dev);
int ZuHal_VIF_DevDisable(ZU_U32 u32Dev);
int ZuHal_VIF_ChnSetConfig(ZU_U32 u32Chn, const ZuHal_VIF_ChnCfg_t *pstCfg);
int ZuHal_VIF_ChnEnable(ZU_U32 u32Chn);
int ZuHal_VIF_ChnDisable(ZU_U32 u32Chn);
int ZuHal_VIF_SubChnSetConfig(ZU_U32 u32Chn, const ZuHal_VIF_ChnCfg_t *pstCfg);
int ZuHal_VIF_SubChnEnable(ZU_U32 u32Chn);
int ZuHal_VIF_SubChnDisable(ZU_U32 u32Chn);
int ZuHal_VIF_QueueFrameBuffer(ZU_U32 u32Chn, ZU_U32 u32Port,
			       const ZuHal_VIF_FrameBuf_t *pstBuf);
/* Frames captured and waiting to be dequeued. */
int ZuHal_VIF_QueryFrames(ZU_U32 u32Chn, ZU_U32 u32Port, ZU_U32 *pu32Count);
int ZuHal_VIF_DequeueFrameBuffer(ZU_U32 u32Chn, ZU_U32 u32Port,
				 ZuHal_VIF_FrameBuf_t *pstBuf);

#ifdef __cplusplus
}
#endif

#endif /* ZUHAL_VIF_H */
