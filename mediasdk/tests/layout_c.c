/*
 * The shared headers compiled as C, as the kernel side compiles them: the
 * sizes and offsets its compiler gives, for the C++ side to compare.
 */
#include "layout_c.h"

#include "zu_sys_types.h"
#include "zu_venc_cmd.h"

#define ENTRY(type, field)                                                                         \
    {                                                                                              \
#type "." #field, sizeof(type), __builtin_offsetof(type, field)                            \
    }

static const struct zu_layout_entry entries[] = {
    ENTRY(_ZU_WRAPPER_Arg_t, __ptr),
    ENTRY(ZU_SYS_ChnPort_t, u32PortId),
    ENTRY(ZU_SYS_BufInfo_t, stRawData),
    ENTRY(ZU_SYS_BufConf_t, stFrameCfg),
    ENTRY(ZU_VENC_Stream_t, stH265Info),
    ENTRY(ZU_VENC_Pack_t, asackInfo),
    ENTRY(ZU_VENC_ChnAttr_t, stRcAttr),
    ENTRY(ZU_VENC_RcParam_t, pRcParam),
    ENTRY(ZU_VENC_ParamH264Vui_t, stVuiVideoSignal),
    ENTRY(ZU_VENC_ParamH265Vui_t, stVuiVideoSignal),
    ENTRY(ZU_VENC_ModParam_t, stJpegeModParam),
    ENTRY(_ZU_VENC_GetStreamArg_t, s32MilliSec),
    ENTRY(_ZU_VENC_ChnAttrArg_t, stAttr),
    ENTRY(_ZU_VENC_GetRoiCfgArg_t, stRoiCfg),
    ENTRY(_ZU_VENC_UserDataArg_t, u32Len),
    ENTRY(_ZU_VENC_RcParamArg_t, stParam),
    ENTRY(_ZU_VENC_IdrArg_t, bFlag),
};

const struct zu_layout_entry *zu_layout_from_c(unsigned int *count)
{
    *count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}
