/* Sizes and offsets of the shared types as a C compiler lays them out. */
#ifndef LAYOUT_C_H
#define LAYOUT_C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Lets the layouts a C compiler gives the shared types be compared with those of a C++ compiler.
   Both languages expand the same list of (type, field) pairs into an array of these entries, and
   zu_layout_from_c hands the C array across. Coming from one list, the arrays match by index, so
   entry i describes the same pair on both sides. A type added to the list must be declared in both
   places that expand it. */
struct zu_layout_entry {
    const char *name; /* "type.field" */
    /* Of the whole type, so a change behind the listed field is noticed too. */
    unsigned long size;
    /* In bytes from the start of the type; it moves when an earlier member grows or its padding
       changes. */
    unsigned long offset;
};

/* The array is static and stays with the callee, so it is not to be freed. count is written
   unconditionally and must not be null. */
const struct zu_layout_entry *zu_layout_from_c(unsigned int *count);

/* The records both sides list, as (type, one field of it). */
#define ZU_LAYOUT_ENTRIES(X)                                                                       \
    X(_ZU_WRAPPER_Arg_t, __ptr)                                                                    \
    X(ZU_SYS_ChnPort_t, u32PortId)                                                                 \
    X(ZU_SYS_BufInfo_t, stRawData)                                                                 \
    X(ZU_SYS_BufConf_t, stFrameCfg)                                                                \
    X(ZU_VENC_Stream_t, stH265Info)                                                                \
    X(ZU_VENC_Pack_t, asackInfo)                                                                   \
    X(ZU_VENC_ChnAttr_t, stRcAttr)                                                                 \
    X(ZU_VENC_RcParam_t, pRcParam)                                                                 \
    X(ZU_VENC_ParamH264Vui_t, stVuiVideoSignal)                                                    \
    X(ZU_VENC_ParamH265Vui_t, stVuiVideoSignal)                                                    \
    X(ZU_VENC_ModParam_t, stJpegeModParam)                                                         \
    X(_ZU_VENC_GetStreamArg_t, s32MilliSec)                                                        \
    X(_ZU_VENC_ChnAttrArg_t, stAttr)                                                               \
    X(_ZU_VENC_GetRoiCfgArg_t, stRoiCfg)                                                           \
    X(_ZU_VENC_UserDataArg_t, u32Len)                                                              \
    X(_ZU_VENC_RcParamArg_t, stParam)                                                              \
    X(_ZU_VENC_EnableIdrArg_t, bEnableIdr)                                                         \
    X(ZU_CV_InputPortAttrRec_t, stAttr)                                                            \
    X(ZU_CV_GetCdnnCfgBuf_t, u32Size)                                                              \
    X(ZU_VPE_ChannelAttr_t, bUvInvert)                                                             \
    X(ZU_VPE_GetChannelRegionLuma_t, s32MilliSec)                                                  \
    X(ZU_VPE_PortModeRec_t, stPortMode)
/* Yields one initialiser with its trailing comma: X(ZU_SYS_ChnPort_t, u32PortId) becomes an entry
   named "ZU_SYS_ChnPort_t.u32PortId". */
#define ZU_LAYOUT_ENTRY(type, field)                                                               \
    {#type "." #field, sizeof(type), __builtin_offsetof(type, field)},

#ifdef __cplusplus
}
#endif

#endif /* LAYOUT_C_H */
