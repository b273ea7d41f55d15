// The C side (kernel modules) and the C++ side (libraries) agree on every
// shared layout; the board's sizes themselves are checked at compile time.
#include "layout_c.h"

#include "zu_sys_types.h"
#include "zu_venc_cmd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

#define ENTRY(type, field)                                                                         \
    {                                                                                              \
#type "." #field, sizeof(type), offsetof(type, field)                                      \
    }

const zu_layout_entry kCxx[] = {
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

TEST(SharedLayout, CAndCxxAgree)
{
    unsigned int count = 0;
    const zu_layout_entry *c = zu_layout_from_c(&count);
    ASSERT_EQ(count, sizeof kCxx / sizeof kCxx[0]);
    for (unsigned int i = 0; i < count; ++i) {
        SCOPED_TRACE(kCxx[i].name);
        EXPECT_EQ(std::string(c[i].name), kCxx[i].name);
        EXPECT_EQ(c[i].size, kCxx[i].size);
        EXPECT_EQ(c[i].offset, kCxx[i].offset);
    }
}

} // namespace
