// The zu_warp module loaded on the kernel substitute, reached end to end
// through libzu_warp and the in-process dispatcher.
#pragma once

#include "warp_library_reset.h"

#include "ksim.h"
#include "unit_module_test.h"
#include "zu_basemod_sim.h"
#include "zu_common.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace warptest {

inline const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
constexpr ZU_S32 kOk = ZU_WARP_SUCCESS;
constexpr ZU_SYS_ChnPort_t kWarpPort{E_ZU_MODULE_ID_WARP, 0, 0, 0};

using unittest::code;
using unittest::proc_text;

inline bool wait_for(const std::function<bool()> &done, int ms = 3000)
{
    for (int i = 0; i < ms; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// Issues one command on the library's node with a record of the caller's.
template <typename Record> ZU_S32 raw_call(ZU_U32 cmd, Record rec)
{
    return zu::warp_device().call(cmd, &rec);
}

class WarpModuleTest : public unittest::UnitModuleTest {
  protected:
    void SetUp() override
    {
        zu::set_device_ops(&kDispatchOps);
        reset_library();
        zuhal_warp_sim_reset();
        open_accounts();
        if (load_on_setup_) {
            int rc = 1;
            module_ = ksim_module_load(ZU_WARP_MODULE, "", &rc);
            ASSERT_NE(module_, nullptr) << rc;
        }
    }

    void TearDown() override
    {
        // Whatever a test left set up is taken down before the module goes.
        zuhal_warp_sim_hang(0);
        ZU_WARP_DestroyChannel(0, 0);
        ZU_WARP_StopDev(0);
        ZU_WARP_DestroyDevice(0);
        reset_library();
        if (module_ != nullptr) {
            EXPECT_EQ(ksim_module_unload(module_), 0);
        }
        expect_accounts_closed();
        EXPECT_EQ(zuhal_warp_sim_devices(), 0);
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
        zu::set_device_ops(nullptr);
    }

    template <typename Fn> Fn symbol(const char *name)
    {
        return reinterpret_cast<Fn>(ksim_module_symbol(module_, name));
    }

    // Device 0 with its channel created through the library, started.
    void start_channel()
    {
        ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
        ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
        ASSERT_EQ(ZU_WARP_StartDev(0), kOk);
    }

    // An NV16 frame in the arena, queued at the warp unit's input port.
    ZU_PHY queue_frame(ZU_U16 width, ZU_U16 height, ZU_U64 pts, bool end_of_stream,
                       ZU_SYS_BufInfo_t *queued = nullptr)
    {
        const ZU_U32 luma = static_cast<ZU_U32>(width) * height;
        ZU_PHY phy = 0;
        EXPECT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", luma * 2, &phy), 0);
        auto *bytes = static_cast<unsigned char *>(zu_sys_sim_phys_to_virt(phy, luma * 2));
        ZU_SYS_BufInfo_t info{};
        info.u64Pts = pts;
        info.eBufType = E_ZU_SYS_BUFDATA_FRAME;
        info.bEndOfStream = end_of_stream;
        info.stFrameData.ePixelFormat = E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422;
        info.stFrameData.u16Width = width;
        info.stFrameData.u16Height = height;
        info.stFrameData.pVirAddr[0] = bytes;
        info.stFrameData.pVirAddr[1] = bytes + luma;
        info.stFrameData.phyAddr[0] = phy;
        info.stFrameData.phyAddr[1] = phy + luma;
        EXPECT_GT(zu_sys_sim_queue_input(&kWarpPort, &info), 0);
        if (queued != nullptr)
            *queued = info;
        return phy;
    }

    bool load_on_setup_ = true;
    ksim_module *module_ = nullptr;
};

} // namespace warptest
