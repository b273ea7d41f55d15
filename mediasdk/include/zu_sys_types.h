/*
 * Types the units share with the SDK's base library: ports, buffer
 * descriptions and their configuration, pixel formats. The layouts are the
 * board's; members holding user addresses are pointers, so the types that
 * carry them match the board only where pointers are 32-bit.
 */
#ifndef ZU_SYS_TYPES_H
#define ZU_SYS_TYPES_H

#include "zu_defs.h"

/* Describes how a buffer is asked for, handed over and located. ZU_SYS_ChnPort_t names a port by
   module, device, channel and port number, ZU_SYS_BufConf_t says what kind of buffer is wanted,
   and ZU_SYS_BufInfo_t describes an actual one. In both buffer records eBufType tells which member
   of the anonymous union is meaningful, so it has to be read before the union. The checks at the
   end pin sizes and offsets, so a changed field has to be matched there. */
typedef struct {
    ZU_ModuleId_e eModId;
    ZU_U32 u32DevId;
    ZU_U32 u32ChnId;
    ZU_U32 u32PortId;
} ZU_SYS_ChnPort_t;

/* A buffer held from a port. */
typedef ZU_S32 ZU_SYS_BUF_HANDLE;

/* Selector for the unions in ZU_SYS_BufInfo_t and ZU_SYS_BufConf_t. RAW is 0, so a zeroed record
   reads as a raw buffer, not as an unset one. */
typedef enum {
    E_ZU_SYS_BUFDATA_RAW = 0,
    E_ZU_SYS_BUFDATA_FRAME = 1,
    E_ZU_SYS_BUFDATA_META = 2
} ZU_SYS_BufDataType_e;

/* The numbers are stored in buffer records and must stay as they are; a new format belongs at the
   end. They run from 0 without gaps, so FORMAT_MAX (14) is also the number of formats. */
typedef enum {
    E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV = 0,
    E_ZU_SYS_PIXEL_FRAME_ARGB8888 = 1,
    E_ZU_SYS_PIXEL_FRAME_ABGR8888 = 2,
    E_ZU_SYS_PIXEL_FRAME_RGB565 = 3,
    E_ZU_SYS_PIXEL_FRAME_ARGB1555 = 4,
    E_ZU_SYS_PIXEL_FRAME_I2 = 5,
    E_ZU_SYS_PIXEL_FRAME_I4 = 6,
    E_ZU_SYS_PIXEL_FRAME_I8 = 7,
    E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422 = 8,
    E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420 = 9,
    E_ZU_SYS_PIXEL_FRAME_YUV_ORV_420 = 10,
    E_ZU_SYS_PIXEL_FRAME_YC420_ORVTILE1_H264 = 11,
    E_ZU_SYS_PIXEL_FRAME_YC420_ORVTILE2_H265 = 12,
    E_ZU_SYS_PIXEL_FRAME_YC420_ORVTILE3_H265 = 13,
    E_ZU_SYS_PIXEL_FRAME_FORMAT_MAX = 14
} ZU_SYS_PixelFormat_e;

typedef enum {
    E_ZU_SYS_COMPRESS_MODE_NONE = 0,
    E_ZU_SYS_COMPRESS_MODE_SEG = 1,
    E_ZU_SYS_COMPRESS_MODE_LINE = 2,
    E_ZU_SYS_COMPRESS_MODE_FRAME = 3,
    E_ZU_SYS_COMPRESS_MODE_BUTT = 4
} ZU_SYS_CompressMode_e;

typedef enum {
    E_ZU_SYS_FRAME_SCAN_MODE_PROGRESSIVE = 0,
    E_ZU_SYS_FRAME_SCAN_MODE_INTERLACE = 1,
    E_ZU_SYS_FRAME_SCAN_MODE_MAX = 2
} ZU_SYS_FrameScanMode_e;

typedef enum {
    E_ZU_SYS_FRAME_TILE_MODE_NONE = 0,
    E_ZU_SYS_FRAME_TILE_MODE_16x16 = 1,
    E_ZU_SYS_FRAME_TILE_MODE_16x32 = 2,
    E_ZU_SYS_FRAME_TILE_MODE_32x16 = 3,
    E_ZU_SYS_FRAME_TILE_MODE_32x32 = 4,
    E_ZU_SYS_FRAME_TILE_MODE_MAX = 5
} ZU_SYS_FrameTileMode_e;

/* BOTH has the value of TOP and BOTTOM combined (1 | 2 = 3). */
typedef enum {
    E_ZU_SYS_FIELDTYPE_NONE = 0,
    E_ZU_SYS_FIELDTYPE_TOP = 1,
    E_ZU_SYS_FIELDTYPE_BOTTOM = 2,
    E_ZU_SYS_FIELDTYPE_BOTH = 3,
    E_ZU_SYS_FIELDTYPE_NUM = 4
} ZU_SYS_FieldType_e;

/* The value counts quarter turns, so the angle is value * 90: E_ZU_SYS_ROTATE_270 is 3, and 3 * 90
   = 270. */
typedef enum {
    E_ZU_SYS_ROTATE_NONE = 0,
    E_ZU_SYS_ROTATE_90 = 1,
    E_ZU_SYS_ROTATE_180 = 2,
    E_ZU_SYS_ROTATE_270 = 3,
    E_ZU_SYS_ROTATE_NUM = 4
} ZU_SYS_Rotate_e;

/* The three arrays run in parallel: index i in pVirAddr, phyAddr and u32Stride belongs to the same
   plane. Step between rows with u32Stride, not with a value worked out from u16Width. */
typedef struct {
    ZU_SYS_FrameTileMode_e eTileMode;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
    ZU_SYS_FrameScanMode_e eFrameScanMode;
    ZU_SYS_FieldType_e eFieldType;
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    void *pVirAddr[3];
    ZU_PHY phyAddr[3];
    ZU_U32 u32Stride[3];
    ZU_U32 u32BufSize;
} ZU_SYS_FrameData_t;

/* u32BufSize and u32ContentSize are separate fields, so the size of the buffer must not be taken
   for the amount of data in it. */
typedef struct {
    void *pVirAddr;
    ZU_PHY phyAddr;
    ZU_U32 u32BufSize;
    ZU_U32 u32ContentSize;
    ZU_BOOL bEndOfFrame;
    ZU_U64 u64SeqNum;
} ZU_SYS_RawData_t;

typedef struct {
    void *pVirAddr;
    ZU_PHY phyAddr;
    ZU_U32 u32Size;
    ZU_U32 u32ExtraData;
    ZU_ModuleId_e eDataFromModule;
} ZU_SYS_MetaData_t;

/* The union is as large as its largest member, the frame description. Writing one member
   overwrites the others, so eBufType and the member filled in must agree. */
typedef struct {
    ZU_U64 u64Pts;
    ZU_U64 u64SidebandMsg;
    ZU_SYS_BufDataType_e eBufType;
    ZU_BOOL bEndOfStream;
    ZU_BOOL bUsrBuf;
    union {
        ZU_SYS_FrameData_t stFrameData;
        ZU_SYS_RawData_t stRawData;
        ZU_SYS_MetaData_t stMetaData;
    };
} ZU_SYS_BufInfo_t;

typedef struct {
    ZU_U16 u16BufHAlignment;
    ZU_U16 u16BufVAlignment;
} ZU_SYS_FrameBufExtraConfig_t;

typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_FrameScanMode_e eFrameScanMode;
    ZU_SYS_PixelFormat_e eFormat;
    ZU_SYS_FrameBufExtraConfig_t stFrameBufExtraConf;
} ZU_SYS_BufFrameConfig_t;

typedef struct {
    ZU_U32 u32Size;
} ZU_SYS_BufRawConfig_t;

typedef struct {
    ZU_U32 u32Size;
} ZU_SYS_BufMetaConfig_t;

typedef struct {
    ZU_SYS_BufDataType_e eBufType;
    ZU_U32 u32Flags;
    ZU_U64 u64TargetPts;
    union {
        ZU_SYS_BufFrameConfig_t stFrameCfg;
        ZU_SYS_BufRawConfig_t stRawCfg;
        ZU_SYS_BufMetaConfig_t stMetaCfg;
    };
} ZU_SYS_BufConf_t;

/* Coordinates are 16-bit, so no value can exceed 65535. ZU_VENC_Rect_t uses 32-bit fields and is
   twice the size; copy between the two field by field. */
typedef struct {
    ZU_U16 u16X;
    ZU_U16 u16Y;
    ZU_U16 u16Width;
    ZU_U16 u16Height;
} ZU_SYS_WindowRect_t;

ZU_CHECK_SIZE(ZU_SYS_ChnPort_t, 16);
ZU_CHECK_OFFSET(ZU_SYS_ChnPort_t, u32DevId, 4);
ZU_CHECK_OFFSET(ZU_SYS_ChnPort_t, u32ChnId, 8);
ZU_CHECK_OFFSET(ZU_SYS_ChnPort_t, u32PortId, 12);
ZU_CHECK_SIZE(ZU_SYS_BufConf_t, 32);
ZU_CHECK_OFFSET(ZU_SYS_BufConf_t, u32Flags, 4);
ZU_CHECK_OFFSET(ZU_SYS_BufConf_t, u64TargetPts, 8);
/* The three configurations share offset 16, right after the 8-byte target time. */
ZU_CHECK_OFFSET(ZU_SYS_BufConf_t, stFrameCfg, 16);
ZU_CHECK_OFFSET(ZU_SYS_BufConf_t, stRawCfg, 16);
ZU_CHECK_OFFSET(ZU_SYS_BufConf_t, stMetaCfg, 16);
ZU_CHECK_SIZE(ZU_SYS_BufFrameConfig_t, 16);
ZU_CHECK_OFFSET(ZU_SYS_BufFrameConfig_t, u16Height, 2);
ZU_CHECK_OFFSET(ZU_SYS_BufFrameConfig_t, eFrameScanMode, 4);
/* Relies on enums taking 4 bytes. With short enums, eFormat would land at 5 instead of 8. */
ZU_CHECK_OFFSET(ZU_SYS_BufFrameConfig_t, eFormat, 8);
ZU_CHECK_OFFSET(ZU_SYS_BufFrameConfig_t, stFrameBufExtraConf, 12);
ZU_CHECK_SIZE(ZU_SYS_WindowRect_t, 8);
/* Holds for 32-bit and 64-bit pointers alike: phyAddr needs 8-byte alignment, so a 4-byte pointer
   is followed by 4 bytes of padding and an 8-byte one by none. */
ZU_CHECK_SIZE(ZU_SYS_RawData_t, 40);
ZU_CHECK_OFFSET(ZU_SYS_RawData_t, phyAddr, 8);
ZU_CHECK_OFFSET(ZU_SYS_RawData_t, u32BufSize, 16);
ZU_CHECK_OFFSET(ZU_SYS_RawData_t, u32ContentSize, 20);
ZU_CHECK_OFFSET(ZU_SYS_RawData_t, bEndOfFrame, 24);
ZU_CHECK_OFFSET(ZU_SYS_RawData_t, u64SeqNum, 32);
ZU_CHECK_SIZE(ZU_SYS_MetaData_t, 32);
ZU_CHECK_OFFSET(ZU_SYS_MetaData_t, phyAddr, 8);
ZU_CHECK_OFFSET(ZU_SYS_MetaData_t, u32Size, 16);
ZU_CHECK_OFFSET(ZU_SYS_MetaData_t, u32ExtraData, 20);
ZU_CHECK_OFFSET(ZU_SYS_MetaData_t, eDataFromModule, 24);
#if ZU_ILP32
ZU_CHECK_SIZE(ZU_SYS_FrameData_t, 80);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, ePixelFormat, 4);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, eCompressMode, 8);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, eFrameScanMode, 12);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, eFieldType, 16);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, u16Width, 20);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, u16Height, 22);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, pVirAddr, 24);
/* The three 4-byte pointers end at 24 + 12 = 36, and alignment moves phyAddr up to 40. With 8-byte
   pointers they would end at 48, which is why this group is conditional. */
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, phyAddr, 40);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, u32Stride, 64);
ZU_CHECK_OFFSET(ZU_SYS_FrameData_t, u32BufSize, 76);
/* The header takes 24 bytes and the largest union member 80, which gives 104. */
ZU_CHECK_SIZE(ZU_SYS_BufInfo_t, 104);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, u64SidebandMsg, 8);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, eBufType, 16);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, bEndOfStream, 20);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, bUsrBuf, 21);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, stFrameData, 24);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, stRawData, 24);
ZU_CHECK_OFFSET(ZU_SYS_BufInfo_t, stMetaData, 24);
#endif

#endif /* ZU_SYS_TYPES_H */
