/*
 * The DSP processing framework's types: the picture descriptions its
 * callback sees, the callback, and the channel port attributes, which are
 * those of the computer-vision unit the framework runs on.
 */
#ifndef ZU_CEVA_TYPES_H
#define ZU_CEVA_TYPES_H

#include "zu_cv_types.h"

#define ZU_CEVA_MAX_DEV_NUM 1
#define ZU_CEVA_MAX_CHN_NUM 64

/* Bytes of the DSP's CDNN configuration and compute buffers. */
#define ZU_CEVA_CDNN_CFG_BUF_SIZE 0x500000u
#define ZU_CEVA_CDNN_COMPUTE_BUF_SIZE 0x3E00000u

/* Flows chosen by the command registered with the callback. */
#define ZU_CEVA_CMD_PRETTIFY 0u
#define ZU_CEVA_CMD_SINK 1u
#define ZU_CEVA_CMD_STITCHING 2u

typedef enum {
    ZU_CEVA_IMAGE_FORMAT_RGBA = 0,
    ZU_CEVA_IMAGE_FORMAT_NV16 = 1,
    ZU_CEVA_IMAGE_FORMAT_NV12 = 2,
    ZU_CEVA_IMAGE_FORMAT_YONLY = 3
} ZU_CEVA_IMAGE_FORMAT_e;

/* One picture as the callback sees it: two planes. */
typedef struct {
    ZU_U32 Width;
    ZU_U32 Height;
    ZU_CEVA_IMAGE_FORMAT_e Format;
    ZU_U8 *Buffer[2];
} ZU_CEVA_BUF_t;

/*
 * Runs the application's processing over u32InputNum pictures into
 * u32OutputNum; a nonzero result asks the framework to pass the (first)
 * input through to the output.
 */
typedef ZU_U32 (*ZU_CEVA_Callback)(ZU_U32 u32Cmd, ZU_U32 u32InputNum, ZU_CEVA_BUF_t **ppstInput,
                                   ZU_U32 u32OutputNum, ZU_CEVA_BUF_t **ppstOutput);

typedef enum { E_ZU_CEVA_PORT_INPUT = 0, E_ZU_CEVA_PORT_OUTPUT = 1 } ZU_CEVA_ChnPortType_e;

typedef ZU_CV_InputPortAttr_t ZU_CEVA_InputPortAttr_t;
typedef ZU_CV_OutputPortAttr_t ZU_CEVA_OutputPortAttr_t;

typedef struct {
    ZU_U32 u32DevId;
    ZU_U32 u32ChnId;
    ZU_U32 u32PortId;
    ZU_CEVA_ChnPortType_e ePortType;
    union {
        ZU_CEVA_InputPortAttr_t stInputPortAttr;
        ZU_CEVA_OutputPortAttr_t stOutputPortAttr;
    };
} ZU_CEVA_ChnPortAttr_t;

/* Result codes: success is the bare unit code. */
#define ZU_CEVA_SUCCESS ZU_UNIT_SUCCESS(E_ZU_MODULE_ID_CEVA)
#define ZU_CEVA_ERR(error) ZU_ERROR_CODE(E_ZU_MODULE_ID_CEVA, error)
#define ZU_CEVA_ERR_ILLEGAL_PARAM ZU_CEVA_ERR(E_ZU_ERR_ILLEGAL_PARAM)
#define ZU_CEVA_ERR_FAILED ZU_CEVA_ERR(E_ZU_ERR_FAILED)

ZU_CHECK_SIZE(ZU_CEVA_ChnPortAttr_t, 28);
ZU_CHECK_OFFSET(ZU_CEVA_ChnPortAttr_t, ePortType, 12);
ZU_CHECK_OFFSET(ZU_CEVA_ChnPortAttr_t, stInputPortAttr, 16);
ZU_CHECK_OFFSET(ZU_CEVA_ChnPortAttr_t, stOutputPortAttr, 16);
#if ZU_ILP32
ZU_CHECK_SIZE(ZU_CEVA_BUF_t, 20);
ZU_CHECK_OFFSET(ZU_CEVA_BUF_t, Format, 8);
ZU_CHECK_OFFSET(ZU_CEVA_BUF_t, Buffer, 12);
#endif

#endif /* ZU_CEVA_TYPES_H */
