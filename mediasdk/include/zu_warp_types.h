/*
 * The warp unit's types, commands and call records, shared by libzu_warp,
 * the zu_warp kernel module and the warp hardware layer. Plain C.
 *
 * The channel configuration lives in one physically contiguous buffer that
 * the application fills through the library and the kernel writes its image
 * descriptions into; both sides use this one 156-byte layout. The table
 * pointers inside it are 32-bit addresses, as the board sees them, so the
 * layout is the same on every build.
 */
#ifndef ZU_WARP_TYPES_H
#define ZU_WARP_TYPES_H

#include "zu_sys_types.h"

/* Describes how work reaches the warp unit by two paths. Small call records, with device, channel
   and port ids in front, travel with numbered commands that create, start, trigger and set up
   ports. The large channel configuration has no command of its own and is passed through the
   shared buffer instead. Image descriptions, displacement and bounding-box tables and coefficients
   all hang off that configuration, so its offsets matter as much as the command numbers. The
   checks at the end pin both kinds of layout. */
typedef ZU_U32 ZU_WARP_DEV;
typedef ZU_U32 ZU_WARP_CHN;
typedef ZU_U32 ZU_WARP_PORT;

#define ZU_WARP_DEVICE_PATH "/dev/zu_warp"

/* Has the same fields and 12-byte layout as the output attributes but is a separate type, so the
   compiler catches an input structure handed to an output call. */
typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
} ZU_WARP_InputPortAttr_t;

typedef struct {
    ZU_U16 u16Width;
    ZU_U16 u16Height;
    ZU_SYS_PixelFormat_e ePixelFormat;
    ZU_SYS_CompressMode_e eCompressMode;
} ZU_WARP_OutputPortAttr_t;

typedef enum { ZU_WARP_OP_MODE_PERSPECTIVE = 0, ZU_WARP_OP_MODE_MAP = 1 } ZU_WARP_OP_MODE_E;

/* The value is stored in the shared configuration as a number, so existing entries must keep
   theirs. */
typedef enum {
    ZU_WARP_MAP_RESLOUTION_8X8 = 0,
    ZU_WARP_MAP_RESLOUTION_16X16 = 1
} ZU_WARP_MAP_RESLOUTION_E;

/* Decides how the displacement table is read: absolute entries take 8 bytes and relative ones 4,
   so 100 entries need 800 or 400 bytes. A format that disagrees with the table would make the
   reader step through it wrongly. */
typedef enum {
    ZU_WARP_MAP_FORMAT_ABSOLUTE = 0,
    ZU_WARP_MAP_FORMAT_RELATIVE = 1
} ZU_WARP_MAP_FORMAT_E;

typedef enum {
    ZU_WARP_IMAGE_FROMAT_RGBA = 0,
    ZU_WARP_IMAGE_FROMAT_NV16 = 1,
    ZU_WARP_IMAGE_FROMAT_NV12 = 2
} ZU_WARP_IMAGE_FROMAT_E;

/* Indices into the coefficient array, row by row: the index is row x 3 + column, so C12 is 1 x 3 +
   2 = 5. */
typedef enum {
    ZU_WARP_PERSECTIVE_COEFFS_C00 = 0,
    ZU_WARP_PERSECTIVE_COEFFS_C01 = 1,
    ZU_WARP_PERSECTIVE_COEFFS_C02 = 2,
    ZU_WARP_PERSECTIVE_COEFFS_C10 = 3,
    ZU_WARP_PERSECTIVE_COEFFS_C11 = 4,
    ZU_WARP_PERSECTIVE_COEFFS_C12 = 5,
    ZU_WARP_PERSECTIVE_COEFFS_C20 = 6,
    ZU_WARP_PERSECTIVE_COEFFS_C21 = 7,
    ZU_WARP_PERSECTIVE_COEFFS_C22 = 8,
    /* The array length rather than an index. Adding a coefficient before it would lengthen the
       configuration and shift everything from input_image on. */
    ZU_WARP_PERSECTIVE_COEFFS_NUM_COEFFS = 9
} ZU_WARP_PERSECTIVE_COEFFS_E;

/* Entries of the displacement and bounding-box tables. */
typedef struct {
    ZU_S32 y;
    ZU_S32 x;
} ZU_WARP_DISPLAY_ABSOLUTE_ENTRY_T;
/* Half the size of the absolute entry, so each displacement must fit a signed 16-bit value, -32768
   to 32767. As in the other tables, y comes before x. */
typedef struct {
    ZU_S16 y;
    ZU_S16 x;
} ZU_WARP_DISPLAY_RELATIVE_ENTRY_T;
/* Eight bytes per box, with height before width and y before x; swapping a pair would still
   compile and still pass the size checks. */
typedef struct {
    ZU_S16 height;
    ZU_S16 width;
    ZU_S16 y;
    ZU_S16 x;
} ZU_WARP_BOUND_BOX_ENTRY_T;

typedef struct {
    ZU_WARP_MAP_RESLOUTION_E resolution;
    ZU_WARP_MAP_FORMAT_E format;
    /* All three members share the same four bytes, so writing one replaces the others; the format
       field is what tells which kind of entry the address leads to. */
    union {
        ZU_U32 absolute_table; /* ZU_WARP_DISPLAY_ABSOLUTE_ENTRY_T * */
        ZU_U32 relative_table; /* ZU_WARP_DISPLAY_RELATIVE_ENTRY_T * */
        ZU_U32 overlay;        /* ZU_U32 * */
    } table;
} ZU_WARP_DISPLAY_TABLE_T;

typedef struct {
    ZU_S32 size;
    ZU_U32 table; /* ZU_WARP_BOUND_BOX_ENTRY_T * */
} ZU_WARP_BOUND_BOX_TABLE_T;

typedef struct {
    ZU_WARP_IMAGE_FROMAT_E format;
    ZU_U32 width;
    ZU_U32 height;
} ZU_WARP_IMAGE_DESC_T;

/* Has room for two plane addresses, so num_planes must not exceed 2. The addresses are 32 bits
   wide, and a buffer placed above 4 GB cannot be described here. */
typedef struct {
    ZU_U32 num_planes;
    ZU_U32 data[2]; /* plane addresses */
} ZU_WARP_IMAGE_DATA_T;

/* Read and written in place by both sides, so a field may not be moved, resized or inserted
   without rebuilding both. It contains no native pointers, which keeps it at 156 bytes on 32-bit
   and 64-bit builds alike. */
typedef struct {
    ZU_U32 u32Mode;
    ZU_WARP_OP_MODE_E op_mode;
    ZU_WARP_DISPLAY_TABLE_T disp_table;
    ZU_WARP_BOUND_BOX_TABLE_T bb_table;
    /* Signed values despite the u32 prefix, so negative coefficients are valid; index it with the
       ZU_WARP_PERSECTIVE_COEFFS_E entries. */
    ZU_S32 u32Coeff[ZU_WARP_PERSECTIVE_COEFFS_NUM_COEFFS];
    ZU_WARP_IMAGE_DESC_T input_image;
    ZU_WARP_IMAGE_DATA_T input_data;
    ZU_WARP_IMAGE_DESC_T output_image;
    ZU_WARP_IMAGE_DATA_T output_data;
    ZU_U32 afbc_en;
    /* Two bytes at offset 116, followed by two bytes of padding that bring the next field to
       offset 120. */
    ZU_U8 fill_value[2];
    ZU_U32 axi_max_read_burst_size;
    ZU_U32 axi_max_write_burst_size;
    ZU_U32 axi_max_read_outstanding;
    ZU_U32 axi_max_write_outstanding;
    ZU_U32 debug_bypass_displacement_en;
    ZU_U32 debug_bypass_interp_en;
    ZU_U32 output_tiles_width;
    ZU_U32 output_tiles_height;
    ZU_U32 num_output_tiles;
} ZU_WARP_Config_t;

/* The numbers are shared between library and kernel module and must stay fixed. The order is not
   the same for both port directions: output attributes come before input attributes. */
typedef enum {
    E_ZU_WARP_INIT = 0,
    E_ZU_WARP_DEINIT = 1,
    E_ZU_WARP_CREATE_DEV = 2,
    E_ZU_WARP_DESTROY_DEV = 3,
    E_ZU_WARP_STARTDEV = 4,
    E_ZU_WARP_STOPDEV = 5,
    E_ZU_WARP_CREATE_CHN = 6,
    E_ZU_WARP_DESTROY_CHN = 7,
    E_ZU_WARP_TRIGGER_CHN = 8,
    E_ZU_WARP_ENABLECHANNEL = 9,
    E_ZU_WARP_DISABLECHANNEL = 10,
    E_ZU_WARP_ENABLEINPUTPORT = 11,
    E_ZU_WARP_DISABLEINPUTPORT = 12,
    E_ZU_WARP_ENABLEOUTPUTPORT = 13,
    E_ZU_WARP_DISABLEOUTPUTPORT = 14,
    E_ZU_WARP_SETOUTPUTPORTATTR = 15,
    E_ZU_WARP_GETOUTPUTPORTATTR = 16,
    E_ZU_WARP_SETINPUTPORTATTR = 17,
    E_ZU_WARP_GETINPUTPORTATTR = 18,
    /* One past the last command number; a new command goes before it and raises it. */
    E_ZU_WARP_CMD_MAX = 19
} ZU_WARP_Cmd_e;

/* Call records, ids first. */
typedef struct {
    ZU_WARP_DEV devId;
} ZU_WARP_DevRec_t;

/* Differs from the other channel record by the address at its end, so the two cannot be exchanged
   even though the ids match. */
typedef struct {
    ZU_WARP_DEV devId;
    ZU_WARP_CHN chnId;
    /* A 64-bit physical address on every build. ZU_WARP_CreateChannel takes only the two ids, so
       its caller never supplies this value. */
    ZU_PHY phyAddr;
} ZU_WARP_CreateChannel_t;

typedef struct {
    ZU_WARP_DEV devId;
    ZU_WARP_CHN chnId;
} ZU_WARP_ChnRec_t;

typedef struct {
    ZU_WARP_DEV devId;
    ZU_WARP_CHN chnId;
    ZU_WARP_PORT portId;
} ZU_WARP_PortRec_t;

/* Three ids of 4 bytes and 12 bytes of attributes make 24. The ids must be filled in for a get as
   well, since they select the port whose attributes come back. */
typedef struct {
    ZU_WARP_DEV devId;
    ZU_WARP_CHN chnId;
    ZU_WARP_PORT portId;
    ZU_WARP_InputPortAttr_t stAttr;
} ZU_WARP_InputPortAttrRec_t;

typedef struct {
    ZU_WARP_DEV devId;
    ZU_WARP_CHN chnId;
    ZU_WARP_PORT portId;
    ZU_WARP_OutputPortAttr_t stAttr;
} ZU_WARP_OutputPortAttrRec_t;

/* This command and the next carry no record, so they name no device and need no argument. */
#define ZU_WARP_CMD_INIT ZU_IO(E_ZU_WARP_INIT)
#define ZU_WARP_CMD_DEINIT ZU_IO(E_ZU_WARP_DEINIT)
#define ZU_WARP_CMD_CREATE_DEV ZU_IOW(E_ZU_WARP_CREATE_DEV, sizeof(ZU_WARP_DevRec_t))
#define ZU_WARP_CMD_DESTROY_DEV ZU_IOW(E_ZU_WARP_DESTROY_DEV, sizeof(ZU_WARP_DevRec_t))
#define ZU_WARP_CMD_STARTDEV ZU_IOW(E_ZU_WARP_STARTDEV, sizeof(ZU_WARP_DevRec_t))
#define ZU_WARP_CMD_STOPDEV ZU_IOW(E_ZU_WARP_STOPDEV, sizeof(ZU_WARP_DevRec_t))
#define ZU_WARP_CMD_CREATE_CHN ZU_IOW(E_ZU_WARP_CREATE_CHN, sizeof(ZU_WARP_CreateChannel_t))
#define ZU_WARP_CMD_DESTROY_CHN ZU_IOW(E_ZU_WARP_DESTROY_CHN, sizeof(ZU_WARP_ChnRec_t))
#define ZU_WARP_CMD_TRIGGER_CHN ZU_IOW(E_ZU_WARP_TRIGGER_CHN, sizeof(ZU_WARP_ChnRec_t))
#define ZU_WARP_CMD_ENABLECHANNEL ZU_IOW(E_ZU_WARP_ENABLECHANNEL, sizeof(ZU_WARP_ChnRec_t))
#define ZU_WARP_CMD_DISABLECHANNEL ZU_IOW(E_ZU_WARP_DISABLECHANNEL, sizeof(ZU_WARP_ChnRec_t))
#define ZU_WARP_CMD_ENABLEINPUTPORT ZU_IOW(E_ZU_WARP_ENABLEINPUTPORT, sizeof(ZU_WARP_PortRec_t))
#define ZU_WARP_CMD_DISABLEINPUTPORT ZU_IOW(E_ZU_WARP_DISABLEINPUTPORT, sizeof(ZU_WARP_PortRec_t))
#define ZU_WARP_CMD_ENABLEOUTPUTPORT ZU_IOW(E_ZU_WARP_ENABLEOUTPUTPORT, sizeof(ZU_WARP_PortRec_t))
#define ZU_WARP_CMD_DISABLEOUTPUTPORT ZU_IOW(E_ZU_WARP_DISABLEOUTPUTPORT, sizeof(ZU_WARP_PortRec_t))
#define ZU_WARP_CMD_SETOUTPUTPORTATTR                                                              \
    ZU_IOW(E_ZU_WARP_SETOUTPUTPORTATTR, sizeof(ZU_WARP_OutputPortAttrRec_t))
/* Read-write because the ids go in and stAttr comes back in the same record; the set command only
   sends it. */
#define ZU_WARP_CMD_GETOUTPUTPORTATTR                                                              \
    ZU_IOWR(E_ZU_WARP_GETOUTPUTPORTATTR, sizeof(ZU_WARP_OutputPortAttrRec_t))
#define ZU_WARP_CMD_SETINPUTPORTATTR                                                               \
    ZU_IOW(E_ZU_WARP_SETINPUTPORTATTR, sizeof(ZU_WARP_InputPortAttrRec_t))
#define ZU_WARP_CMD_GETINPUTPORTATTR                                                               \
    ZU_IOWR(E_ZU_WARP_GETINPUTPORTATTR, sizeof(ZU_WARP_InputPortAttrRec_t))

/* Result codes: success is the bare unit code. */
#define ZU_WARP_SUCCESS ZU_UNIT_SUCCESS(E_ZU_MODULE_ID_WARP)
/* Callers should compare results with ZU_WARP_SUCCESS, not with 0, because success in this unit is
   itself a nonzero code. */
#define ZU_WARP_ERR(error) ZU_ERROR_CODE(E_ZU_MODULE_ID_WARP, error)
#define ZU_WARP_ERR_DEV_OPENED ZU_WARP_ERR(0x280)
#define ZU_WARP_ERR_DEV_NOT_OPENED ZU_WARP_ERR(0x281)
#define ZU_WARP_ERR_NOT_CLOSED ZU_WARP_ERR(0x282)
#define ZU_WARP_ERR_CHN_CREATED ZU_WARP_ERR(0x283)
#define ZU_WARP_ERR_CHN_NOT_INITED ZU_WARP_ERR(0x284)
#define ZU_WARP_ERR_CHN_WORKING ZU_WARP_ERR(0x285)
/* The numbering jumps from 0x285 to 0x287; keep the gap, since closing it would change the codes
   callers already test for. */
#define ZU_WARP_ERR_CHN_STILL_WORKING ZU_WARP_ERR(0x287)
#define ZU_WARP_ERR_PORT_BOUND ZU_WARP_ERR(0x288)

ZU_CHECK_SIZE(ZU_WARP_InputPortAttr_t, 12);
ZU_CHECK_SIZE(ZU_WARP_OutputPortAttr_t, 12);
ZU_CHECK_SIZE(ZU_WARP_DISPLAY_TABLE_T, 12);
ZU_CHECK_SIZE(ZU_WARP_BOUND_BOX_TABLE_T, 8);
ZU_CHECK_SIZE(ZU_WARP_IMAGE_DESC_T, 12);
ZU_CHECK_SIZE(ZU_WARP_IMAGE_DATA_T, 12);
/* The size alone would miss two swapped fields of equal width, which is why the offsets of the
   main blocks are checked too. */
ZU_CHECK_SIZE(ZU_WARP_Config_t, 156);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, disp_table, 8);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, bb_table, 20);
/* Nine coefficients of 4 bytes fill offsets 28 to 63, so input_image must begin at 64. */
ZU_CHECK_OFFSET(ZU_WARP_Config_t, u32Coeff, 28);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, input_image, 64);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, input_data, 76);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, output_image, 88);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, output_data, 100);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, afbc_en, 112);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, fill_value, 116);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, axi_max_read_burst_size, 120);
ZU_CHECK_OFFSET(ZU_WARP_Config_t, num_output_tiles, 152);
ZU_CHECK_SIZE(ZU_WARP_DevRec_t, 4);
/* Two ids of 4 bytes put the 8-byte address at offset 8 without padding, on builds with either
   alignment rule for 64-bit values. */
ZU_CHECK_SIZE(ZU_WARP_CreateChannel_t, 16);
ZU_CHECK_OFFSET(ZU_WARP_CreateChannel_t, phyAddr, 8);
ZU_CHECK_SIZE(ZU_WARP_ChnRec_t, 8);
ZU_CHECK_SIZE(ZU_WARP_PortRec_t, 12);
ZU_CHECK_SIZE(ZU_WARP_InputPortAttrRec_t, 24);
ZU_CHECK_SIZE(ZU_WARP_OutputPortAttrRec_t, 24);

#endif /* ZU_WARP_TYPES_H */
