/*
 * The video processing engine's types, commands and call records, as
 * libzu_vpe and the driver behind "/dev/zu_vpe" share them. Plain C.
 */
#ifndef ZU_VPE_TYPES_H
#define ZU_VPE_TYPES_H

#include "zu_sys_types.h"

/* Turns each call of the video engine into a numbered command with one fixed-size record. Callers
   fill the plain parameter structures; a call record puts the channel, and for port calls the
   port, ahead of the parameters, and the command macro joins the command number with that record's
   size. Setters and plain actions use the write form, while getters use the read-write form
   because the channel goes in and the answer comes back in the same record. The checks at the end
   pin the layouts that library and driver must agree on. */
typedef ZU_U32 ZU_VPE_CHANNEL;
typedef ZU_U32 ZU_VPE_PORT;

#define ZU_VPE_DEVICE_PATH "/dev/zu_vpe"
/* Regions one luminance request carries. */
#define ZU_VPE_MAX_REGION_NUM 6

/* The fields fill 13 bytes: two 16-bit sizes, a four-byte enum and five one-byte flags. Alignment
   to the enum adds three bytes at the end, which gives the 16 checked below. */
typedef struct {
    ZU_U16 u16MaxW;
    ZU_U16 u16MaxH;
    ZU_SYS_PixelFormat_e ePixFmt;
    ZU_BOOL bNrEn;
    ZU_BOOL bEdgeEn;
    ZU_BOOL bEsEn;
    ZU_BOOL bContrastEn;
    ZU_BOOL bUvInvert;
} ZU_VPE_ChannelAttr_t;

/* Made up of single bytes only, so there is no padding and the declaration order is the exact byte
   order the driver sees. */
typedef struct {
    ZU_U8 u8NrcSfStr;
    ZU_U8 u8NrcTfStr;
    ZU_U8 u8NrySfStr;
    ZU_U8 u8NryTfStr;
    ZU_U8 u8NryBlendMotionTh;
    ZU_U8 u8NryBlendStillTh;
    ZU_U8 u8NryBlendMotionWei;
    ZU_U8 u8NryBlendOtherWei;
    ZU_U8 u8NryBlendStillWei;
    /* Starts at offset 9, after nine single bytes. Another length would move u8Contrast away from
       offset 15 and change the size of the channel parameter record. */
    ZU_U8 u8EdgeGain[6];
    ZU_U8 u8Contrast;
} ZU_VPE_ChannelPara_t;

/* Used on the caller's side only. It holds a pointer, so its size varies with the build; the
   luminance record therefore carries the rectangles themselves. */
typedef struct {
    ZU_SYS_WindowRect_t *pstWinRect; /* u32RegionNum rectangles */
    /* The only bound on the array behind pstWinRect, so it must not exceed the number of
       rectangles the caller really supplies. */
    ZU_U32 u32RegionNum;
} ZU_VPE_RegionInfo_t;

typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
} ZU_VPE_PortMode_t;

/* These numbers go into the command values, so renumbering an entry breaks a library and driver
   built apart. A new command belongs just before the last entry. */
typedef enum {
    E_ZU_VPE_CMD_CREATE_CHANNEL = 0,
    E_ZU_VPE_CMD_DESTROY_CHANNEL = 1,
    E_ZU_VPE_CMD_GET_CHANNEL_ATTR = 2,
    E_ZU_VPE_CMD_SET_CHANNEL_ATTR = 3,
    E_ZU_VPE_CMD_START_CHANNEL = 4,
    E_ZU_VPE_CMD_STOP_CHANNEL = 5,
    E_ZU_VPE_CMD_SET_CHANNEL_PARAM = 6,
    E_ZU_VPE_CMD_GET_CHANNEL_PARAM = 7,
    E_ZU_VPE_CMD_SET_CHANNEL_CROP = 8,
    E_ZU_VPE_CMD_GET_CHANNEL_CROP = 9,
    E_ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA = 10,
    E_ZU_VPE_CMD_SET_CHANNEL_ROTATION = 11,
    E_ZU_VPE_CMD_GET_CHANNEL_ROTATION = 12,
    E_ZU_VPE_CMD_ENABLE_PORT = 13,
    E_ZU_VPE_CMD_DISABLE_PORT = 14,
    E_ZU_VPE_CMD_SET_PORT_MODE = 15,
    E_ZU_VPE_CMD_GET_PORT_MODE = 16,
    /* One past the highest command number, not a command itself; it has to move up when a command
       is added. */
    E_ZU_VPE_CMD_MAX = 17
} ZU_VPE_Cmd_e;

/* Call records: the channel first, then the parameter. */
typedef struct {
    ZU_VPE_CHANNEL VpeCh;
} ZU_VPE_ChannelRec_t;

typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_VPE_ChannelAttr_t stAttr;
} ZU_VPE_ChannelAttrRec_t;

typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_VPE_ChannelPara_t stPara;
} ZU_VPE_ChannelParaRec_t;

typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_SYS_WindowRect_t stCropWin;
} ZU_VPE_ChannelCropRec_t;

/* Carries request and answer together: rectangles, count and s32MilliSec go in, and the luminance
   values come back. Both arrays have a fixed length, so the record keeps one size however many
   regions are asked for. */
typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_SYS_WindowRect_t astWinRect[ZU_VPE_MAX_REGION_NUM];
    /* Tells how many of the six rectangle slots are in use, from 0 to ZU_VPE_MAX_REGION_NUM; with
       2, the other four slots carry nothing. */
    ZU_U32 u32RegionNum;
    ZU_U32 au32LumaData[ZU_VPE_MAX_REGION_NUM];
    ZU_S32 s32MilliSec;
} ZU_VPE_GetChannelRegionLuma_t;

typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_SYS_Rotate_e eType;
} ZU_VPE_ChannelRotationRec_t;

typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_VPE_PORT PortId;
} ZU_VPE_PortRec_t;

/* Shares its first two fields with ZU_VPE_PortRec_t, so channel and port sit at offsets 0 and 4 in
   every port command. */
typedef struct {
    ZU_VPE_CHANNEL VpeCh;
    ZU_VPE_PORT PortId;
    ZU_VPE_PortMode_t stPortMode;
} ZU_VPE_PortModeRec_t;

/* The size given here must be that of the record actually passed with the command. Growing a
   record alters what the macro is given, so both sides have to be rebuilt together. */
#define ZU_VPE_CMD_CREATE_CHANNEL                                                                  \
    ZU_IOW(E_ZU_VPE_CMD_CREATE_CHANNEL, sizeof(ZU_VPE_ChannelAttrRec_t))
#define ZU_VPE_CMD_DESTROY_CHANNEL ZU_IOW(E_ZU_VPE_CMD_DESTROY_CHANNEL, sizeof(ZU_VPE_ChannelRec_t))
#define ZU_VPE_CMD_GET_CHANNEL_ATTR                                                                \
    ZU_IOWR(E_ZU_VPE_CMD_GET_CHANNEL_ATTR, sizeof(ZU_VPE_ChannelAttrRec_t))
#define ZU_VPE_CMD_SET_CHANNEL_ATTR                                                                \
    ZU_IOW(E_ZU_VPE_CMD_SET_CHANNEL_ATTR, sizeof(ZU_VPE_ChannelAttrRec_t))
#define ZU_VPE_CMD_START_CHANNEL ZU_IOW(E_ZU_VPE_CMD_START_CHANNEL, sizeof(ZU_VPE_ChannelRec_t))
#define ZU_VPE_CMD_STOP_CHANNEL ZU_IOW(E_ZU_VPE_CMD_STOP_CHANNEL, sizeof(ZU_VPE_ChannelRec_t))
#define ZU_VPE_CMD_SET_CHANNEL_PARAM                                                               \
    ZU_IOW(E_ZU_VPE_CMD_SET_CHANNEL_PARAM, sizeof(ZU_VPE_ChannelParaRec_t))
#define ZU_VPE_CMD_GET_CHANNEL_PARAM                                                               \
    ZU_IOWR(E_ZU_VPE_CMD_GET_CHANNEL_PARAM, sizeof(ZU_VPE_ChannelParaRec_t))
#define ZU_VPE_CMD_SET_CHANNEL_CROP                                                                \
    ZU_IOW(E_ZU_VPE_CMD_SET_CHANNEL_CROP, sizeof(ZU_VPE_ChannelCropRec_t))
#define ZU_VPE_CMD_GET_CHANNEL_CROP                                                                \
    ZU_IOWR(E_ZU_VPE_CMD_GET_CHANNEL_CROP, sizeof(ZU_VPE_ChannelCropRec_t))
/* Needs the read-write form although it carries the largest input, since au32LumaData is filled in
   on the way back. */
#define ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA                                                         \
    ZU_IOWR(E_ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA, sizeof(ZU_VPE_GetChannelRegionLuma_t))
#define ZU_VPE_CMD_SET_CHANNEL_ROTATION                                                            \
    ZU_IOW(E_ZU_VPE_CMD_SET_CHANNEL_ROTATION, sizeof(ZU_VPE_ChannelRotationRec_t))
#define ZU_VPE_CMD_GET_CHANNEL_ROTATION                                                            \
    ZU_IOWR(E_ZU_VPE_CMD_GET_CHANNEL_ROTATION, sizeof(ZU_VPE_ChannelRotationRec_t))
#define ZU_VPE_CMD_ENABLE_PORT ZU_IOW(E_ZU_VPE_CMD_ENABLE_PORT, sizeof(ZU_VPE_PortRec_t))
#define ZU_VPE_CMD_DISABLE_PORT ZU_IOW(E_ZU_VPE_CMD_DISABLE_PORT, sizeof(ZU_VPE_PortRec_t))
#define ZU_VPE_CMD_SET_PORT_MODE ZU_IOW(E_ZU_VPE_CMD_SET_PORT_MODE, sizeof(ZU_VPE_PortModeRec_t))
#define ZU_VPE_CMD_GET_PORT_MODE ZU_IOWR(E_ZU_VPE_CMD_GET_PORT_MODE, sizeof(ZU_VPE_PortModeRec_t))

/* Result codes the library builds itself; the driver's own reach the caller unchanged. */
#define ZU_VPE_ERR(error) ZU_ERROR_CODE(E_ZU_MODULE_ID_VPE, error)
/* Carries the engine's module id, so a caller can tell this refusal from the same error number
   raised by another unit. */
#define ZU_VPE_ERR_ILLEGAL_PARAM ZU_VPE_ERR(E_ZU_ERR_ILLEGAL_PARAM)
#define ZU_VPE_ERR_NULL_PTR ZU_VPE_ERR(E_ZU_ERR_NULL_PTR)

/* The checks also depend on four-byte enums: a build that shrinks them would move bNrEn away from
   offset 8. */
ZU_CHECK_SIZE(ZU_VPE_ChannelAttr_t, 16);
ZU_CHECK_OFFSET(ZU_VPE_ChannelAttr_t, ePixFmt, 4);
ZU_CHECK_OFFSET(ZU_VPE_ChannelAttr_t, bNrEn, 8);
ZU_CHECK_OFFSET(ZU_VPE_ChannelAttr_t, bUvInvert, 12);
ZU_CHECK_SIZE(ZU_VPE_ChannelPara_t, 16);
ZU_CHECK_OFFSET(ZU_VPE_ChannelPara_t, u8EdgeGain, 9);
ZU_CHECK_OFFSET(ZU_VPE_ChannelPara_t, u8Contrast, 15);
ZU_CHECK_SIZE(ZU_VPE_PortMode_t, 12);
ZU_CHECK_OFFSET(ZU_VPE_PortMode_t, ePixelFormat, 4);
ZU_CHECK_OFFSET(ZU_VPE_PortMode_t, eCompressMode, 8);
#if ZU_ILP32
/* Holds only where pointers take four bytes. With eight-byte pointers the count would move to
   offset 8 and the structure would grow to 16. */
ZU_CHECK_SIZE(ZU_VPE_RegionInfo_t, 8);
ZU_CHECK_OFFSET(ZU_VPE_RegionInfo_t, u32RegionNum, 4);
#endif
ZU_CHECK_SIZE(ZU_VPE_ChannelRec_t, 4);
ZU_CHECK_SIZE(ZU_VPE_ChannelAttrRec_t, 20);
ZU_CHECK_OFFSET(ZU_VPE_ChannelAttrRec_t, stAttr, 4);
ZU_CHECK_SIZE(ZU_VPE_ChannelParaRec_t, 20);
ZU_CHECK_OFFSET(ZU_VPE_ChannelParaRec_t, stPara, 4);
ZU_CHECK_SIZE(ZU_VPE_ChannelCropRec_t, 12);
ZU_CHECK_OFFSET(ZU_VPE_ChannelCropRec_t, stCropWin, 4);
/* The sum is 4 for the channel, 6 x 8 for the rectangles, 4 for the count, 6 x 4 for the values
   and 4 for the last field, 84 in all. Raising ZU_VPE_MAX_REGION_NUM by one adds 12 bytes. */
ZU_CHECK_SIZE(ZU_VPE_GetChannelRegionLuma_t, 84);
ZU_CHECK_OFFSET(ZU_VPE_GetChannelRegionLuma_t, astWinRect, 4);
ZU_CHECK_OFFSET(ZU_VPE_GetChannelRegionLuma_t, u32RegionNum, 52);
ZU_CHECK_OFFSET(ZU_VPE_GetChannelRegionLuma_t, au32LumaData, 56);
ZU_CHECK_OFFSET(ZU_VPE_GetChannelRegionLuma_t, s32MilliSec, 80);
ZU_CHECK_SIZE(ZU_VPE_ChannelRotationRec_t, 8);
ZU_CHECK_SIZE(ZU_VPE_PortRec_t, 8);
ZU_CHECK_SIZE(ZU_VPE_PortModeRec_t, 20);
ZU_CHECK_OFFSET(ZU_VPE_PortModeRec_t, stPortMode, 8);

#endif /* ZU_VPE_TYPES_H */
