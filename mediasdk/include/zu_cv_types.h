/*
 * The computer-vision unit's types, commands and call records, shared by
 * libzu_cv and the zu_cv kernel module. Plain C.
 */
#ifndef ZU_CV_TYPES_H
#define ZU_CV_TYPES_H

#include "zu_sys_types.h"

typedef ZU_U32 ZU_CV_DEV;
typedef ZU_U32 ZU_CV_CHN;
typedef ZU_U32 ZU_CV_PORT;

#define ZU_CV_DEVICE_PATH "/dev/zu_cv"
#define ZU_CV_MAX_DEV_NUM 1
#define ZU_CV_MAX_CHN_NUM 64

/* The two 16-bit sizes share the first four bytes, which puts the pixel format at offset 4 and the
   compress mode at 8, 12 bytes in all. A width or height above 65535 does not fit. */
typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
} ZU_CV_InputPortAttr_t;

/* Has the same fields and layout as the input attributes but is a separate type, so the compiler
   can tell a pointer to one from a pointer to the other. */
typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
} ZU_CV_OutputPortAttr_t;

/* These numbers become the low 8 bits of the command words, so library and kernel module must
   agree on them. Add a new command before E_ZU_CV_CMD_MAX and raise that by hand, as it stays one
   past the highest number. */
typedef enum {
    E_ZU_CV_INIT = 0,
    E_ZU_CV_DEINIT = 1,
    E_ZU_CV_CREATE_DEV = 2,
    E_ZU_CV_DESTROY_DEV = 3,
    E_ZU_CV_CREATE_CHN = 4,
    E_ZU_CV_DESTROY_CHN = 5,
    E_ZU_CV_SETINPUTPORTATTR = 6,
    E_ZU_CV_GETINPUTPORTATTR = 7,
    E_ZU_CV_SETOUTPUTPORTATTR = 8,
    E_ZU_CV_GETOUTPUTPORTATTR = 9,
    E_ZU_CV_GET_CDNN_CFG_BUF = 10,
    E_ZU_CV_CMD_MAX = 11
} ZU_CV_Cmd_e;

/* Call records, ids first. */
typedef struct {
    ZU_CV_DEV devId;
} ZU_CV_DevRec_t;

typedef struct {
    ZU_CV_DEV devId;
    ZU_CV_CHN chnId;
} ZU_CV_CreateChannel_t;

typedef struct {
    ZU_CV_DEV devId;
    ZU_CV_CHN chnId;
} ZU_CV_DestroyChannel_t;

/* Serves both the set and the get call. The three ids fill 12 bytes, so stAttr starts at offset 12
   and the record is 24 bytes long. */
typedef struct {
    ZU_CV_DEV devId;
    ZU_CV_CHN chnId;
    ZU_CV_PORT portId;
    ZU_CV_InputPortAttr_t stAttr;
} ZU_CV_InputPortAttrRec_t;

typedef struct {
    ZU_CV_DEV devId;
    ZU_CV_CHN chnId;
    ZU_CV_PORT portId;
    ZU_CV_OutputPortAttr_t stAttr;
} ZU_CV_OutputPortAttrRec_t;

/*
 * Where the DSP's configuration memory lies: the caller gives the size it
 * will map, the kernel fills the physical address. pVirAddr is a 32-bit
 * user address the kernel does not use.
 */
typedef struct {
    /* Kept as a 32-bit integer instead of a pointer, so the record has the same layout whatever
       the pointer width of the side that compiles it. */
    ZU_VIRT pVirAddr;
    /* Places phyAddr at offset 8 explicitly. Without it, an ABI that aligns 64-bit values to 4
       bytes would put phyAddr at offset 4. */
    ZU_U32 __pad;
    ZU_PHY phyAddr;
    ZU_U32 u32Size;
    /* Fills the record to 4 + 4 + 8 + 4 + 4 = 24 bytes, a multiple of 8, so no hidden tail padding
       is left. */
    ZU_U32 __pad2;
} ZU_CV_GetCdnnCfgBuf_t;

/* Worked out: direction 1 gives 0x40000000, the 4-byte record 0x00040000, type 'i' 0x6900 and the
   number 2, together 0x40046902. */
#define ZU_CV_CMD_CREATE_DEV ZU_IOW(E_ZU_CV_CREATE_DEV, sizeof(ZU_CV_DevRec_t))
#define ZU_CV_CMD_DESTROY_DEV ZU_IOW(E_ZU_CV_DESTROY_DEV, sizeof(ZU_CV_DevRec_t))
#define ZU_CV_CMD_CREATE_CHN ZU_IOW(E_ZU_CV_CREATE_CHN, sizeof(ZU_CV_CreateChannel_t))
#define ZU_CV_CMD_DESTROY_CHN ZU_IOW(E_ZU_CV_DESTROY_CHN, sizeof(ZU_CV_DestroyChannel_t))
#define ZU_CV_CMD_SETINPUTPORTATTR                                                                 \
    ZU_IOW(E_ZU_CV_SETINPUTPORTATTR, sizeof(ZU_CV_InputPortAttrRec_t))
/* Read-write because the ids go in and the attributes come back in the same record. With 24 bytes
   and number 7 the word is 0xC0186907. */
#define ZU_CV_CMD_GETINPUTPORTATTR                                                                 \
    ZU_IOWR(E_ZU_CV_GETINPUTPORTATTR, sizeof(ZU_CV_InputPortAttrRec_t))
#define ZU_CV_CMD_SETOUTPUTPORTATTR                                                                \
    ZU_IOW(E_ZU_CV_SETOUTPUTPORTATTR, sizeof(ZU_CV_OutputPortAttrRec_t))
#define ZU_CV_CMD_GETOUTPUTPORTATTR                                                                \
    ZU_IOWR(E_ZU_CV_GETOUTPUTPORTATTR, sizeof(ZU_CV_OutputPortAttrRec_t))
#define ZU_CV_CMD_GET_CDNN_CFG_BUF ZU_IOWR(E_ZU_CV_GET_CDNN_CFG_BUF, sizeof(ZU_CV_GetCdnnCfgBuf_t))

/* Result codes: success is the bare unit code. */
#define ZU_CV_SUCCESS ZU_UNIT_SUCCESS(E_ZU_MODULE_ID_CV)
/* Module 22 is 0x16 and the error level is 2, so the codes start from 0xA0162000; an invalid
   device id, error 1, gives 0xA0162001. */
#define ZU_CV_ERR(error) ZU_ERROR_CODE(E_ZU_MODULE_ID_CV, error)
#define ZU_CV_ERR_INVALID_DEVID ZU_CV_ERR(E_ZU_ERR_INVALID_DEVID)
#define ZU_CV_ERR_ILLEGAL_PARAM ZU_CV_ERR(E_ZU_ERR_ILLEGAL_PARAM)
#define ZU_CV_ERR_NULL_PTR ZU_CV_ERR(E_ZU_ERR_NULL_PTR)
#define ZU_CV_ERR_NOT_CONFIG ZU_CV_ERR(E_ZU_ERR_NOT_CONFIG)
#define ZU_CV_ERR_NOT_INIT ZU_CV_ERR(E_ZU_ERR_NOT_INIT)
#define ZU_CV_ERR_INITED ZU_CV_ERR(E_ZU_ERR_INITED)
#define ZU_CV_ERR_FAILED ZU_CV_ERR(E_ZU_ERR_FAILED)
/* The unit's own errors start above E_ZU_ERR_MAX (127), so they cannot collide with the shared
   ones. They also stay below bit 12 and leave the level intact: 0x2A0 gives 0xA01622A0. */
#define ZU_CV_ERR_DEV_OPENED ZU_CV_ERR(0x2A0)
#define ZU_CV_ERR_DEV_NOT_OPENED ZU_CV_ERR(0x2A1)
#define ZU_CV_ERR_NOT_CLOSED ZU_CV_ERR(0x2A2)
#define ZU_CV_ERR_CHN_CREATED ZU_CV_ERR(0x2A3)
#define ZU_CV_ERR_CHN_NOT_INITED ZU_CV_ERR(0x2A4)
#define ZU_CV_ERR_CHN_STILL_WORKING ZU_CV_ERR(0x2A7)

/* A layout change stops the build here instead of letting the two sides read different offsets.
   Record sizes are also part of the command words, so resizing a record changes its command's
   value too. */
ZU_CHECK_SIZE(ZU_CV_InputPortAttr_t, 12);
ZU_CHECK_SIZE(ZU_CV_OutputPortAttr_t, 12);
ZU_CHECK_OFFSET(ZU_CV_InputPortAttr_t, ePixelFormat, 4);
ZU_CHECK_OFFSET(ZU_CV_InputPortAttr_t, eCompressMode, 8);
ZU_CHECK_SIZE(ZU_CV_DevRec_t, 4);
ZU_CHECK_SIZE(ZU_CV_CreateChannel_t, 8);
ZU_CHECK_SIZE(ZU_CV_DestroyChannel_t, 8);
ZU_CHECK_SIZE(ZU_CV_InputPortAttrRec_t, 24);
ZU_CHECK_OFFSET(ZU_CV_InputPortAttrRec_t, stAttr, 12);
ZU_CHECK_SIZE(ZU_CV_OutputPortAttrRec_t, 24);
ZU_CHECK_OFFSET(ZU_CV_OutputPortAttrRec_t, stAttr, 12);
ZU_CHECK_SIZE(ZU_CV_GetCdnnCfgBuf_t, 24);
ZU_CHECK_OFFSET(ZU_CV_GetCdnnCfgBuf_t, phyAddr, 8);
ZU_CHECK_OFFSET(ZU_CV_GetCdnnCfgBuf_t, u32Size, 16);

#endif /* ZU_CV_TYPES_H */
