/*
 * halprobe: bench tests of the video-input and video-processing hardware
 * layers, driven through /proc/hal/uttest. What its files share.
 */
#ifndef HALPROBE_H
#define HALPROBE_H

#include <linux/kernel.h>
#include <linux/list.h>

#include "zu_defs.h"

#define HT_MAX_CMD_NUM 100

/* A test node of the control file. */
struct ht_node {
	char name[8];
	u8 count;
	u16 *cmds; /* HT_MAX_CMD_NUM numbers, made on each write */
};

/* One buffer, filled by the caller (size) and by HT_MallocAlign. */
typedef struct {
	u32 u32Size;
	u32 u32Spare;
	u64 u64PhyAddr;
	void *pVirtAddr;
	u32 u32Spare2;
} HT_BufInfo_t;

#define HT_YUV_KIND_YUYV     1	/* 4:2:2 YUYV, one plane */
#define HT_YUV_KIND_YUV420SP 10 /* 4:2:0 semi-planar, Y then UV */

typedef struct {
	u32 u32Kind;
	u32 u32Spare;
	HT_BufInfo_t stPlane[2];
} HT_YUVFrame_t;

/* Logs one hardware call's outcome; 0 when it passed, -1 when not. */
int ht_exec_result(bool pass, int step);
#define HT_EXEC(call, ok) ht_exec_result((call) == (ok), __LINE__)

/* Buffers from zu_sys, kept on one list. */
int HT_MallocAlign(HT_BufInfo_t *pstVbInfo, u32 u32Align);
int HT_Malloc(HT_BufInfo_t *pstVbInfo);
void HT_Free(u64 u64PhyAddr);
void *HT_FindVirAddr(u64 u64PhyAddr);
/* Frees every buffer still on the list (module unload). */
void ht_free_all_buffers(void);

int HT_WriteFile(const char *path, const void *data, u32 len, u64 pos);
int HT_ReadFile(const char *path, void *buf, u32 len, u64 pos);

int HT_MallocYUVOneFrame(HT_YUVFrame_t *pstFrame, u32 u32Pixels);
int HT_FreeYUVOneFrame(HT_YUVFrame_t *pstFrame);
int HT_ReadYUVOneFrameToBuffer(const char *path, HT_YUVFrame_t *pstFrame,
			       u64 *pu64Pos);
int HT_WriteYUVOneFrameToFile(const char *path, HT_YUVFrame_t *pstFrame,
			      u64 *pu64Pos);

int HT_MmapParser(const char *name, u32 *pu32Addr, u32 *pu32Len, u8 *pu8MiuNo);
int HT_Soft_DetileYUV(void *pDst, const void *pSrcY, const void *pSrcUV,
		      u32 u32Width, u32 u32Pitch, u32 u32Height, u8 u8TileType);

/* The tests: 0 on success, -1 on failure. */
int HT_VIF(u16 *pu16Cmd, u8 u8CmdCnt);
int HT_VPE(u16 *pu16Cmd, u8 u8CmdCnt, struct ht_node *node);
void HT_VIF_DisplayHelp(void);
void HT_VPE_DisplayHelp(void);
/* What a test keeps until the next test of its kind, given back at unload. */
void ht_vif_release(void);
void ht_vpe_release(void);

#endif /* HALPROBE_H */
