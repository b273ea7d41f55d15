// Inside libzu_venc: the per-channel table and the NAL scan, for the
// library's own tests.
#pragma once

#include "zu_venc.h"
#include "zu_sys_types.h"

#include "zu_device.h"

#define ZU_VENC_MAX_CHN_NUM 64

typedef struct {
    ZU_U32 u32DevId;           // encoder device serving the channel, refreshed per fetch
    ZU_S32 s32Fd;              // output port descriptor from ZU_VENC_GetFd, -1 once closed
    ZU_U32 u32MaxStrmCnt;      // streams the output port keeps
    ZU_SYS_BUF_HANDLE hHandle; // buffer held since the last fetch, 0 when none
} _ZU_VENC_UsrChnInfo_t;

// One entry per channel the library can track (0 to 63); one thread per channel.
extern _ZU_VENC_UsrChnInfo_t _astUsrChnInfo[ZU_VENC_MAX_CHN_NUM];

// Marks the NAL units in pack 0 of `pstStream`, whose bytes are at `pu8Data`.
ZU_S32 _ZU_VENC_ParseNalu(ZU_VENC_Stream_t *pstStream, const ZU_U8 *pu8Data);

namespace zu {
// The library's node, "/dev/zu_venc".
DeviceNode &venc_device();
} // namespace zu
