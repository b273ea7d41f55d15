// The warp unit end to end on the kernel substitute: frames per second
// through the channel thread with the substitute hardware layer (no pass
// delay), and the cost of one ioctl round trip from libzu_warp through the
// dispatcher to the module's handler.
#include "warp_library_reset.h"

#include "ksim.h"
#include "zu_basemod_sim.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

// Sends the library's open, ioctl and close calls to the dispatcher inside this process. The
// library is given the address of this table, so it has to outlive every WarpUnit, which its
// namespace scope ensures.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
constexpr ZU_SYS_ChnPort_t kWarpPort{E_ZU_MODULE_ID_WARP, 0, 0, 0};

// The module loaded, device 0 created with its channel, started.
class WarpUnit {
  public:
    // The device operations are installed before the first ZU_WARP call, and both simulators are
    // reset before the module loads, so each benchmark starts from the same state. Creating the
    // device, creating its channel and starting it then run in that order, and the first failure
    // leaves ok_ false.
    WarpUnit()
    {
        zu::set_device_ops(&kDispatchOps);
        zu_sys_sim_reset();
        zuhal_warp_sim_reset();
        zuhal_warp_sim_set_pass_ms(0);
        module_ = ksim_module_load(ZU_WARP_MODULE, "debug_level=0", nullptr);
        ok_ = module_ != nullptr && ZU_WARP_CreateDevice(0) == ZU_WARP_SUCCESS &&
              ZU_WARP_CreateChannel(0, 0) == ZU_WARP_SUCCESS &&
              ZU_WARP_StartDev(0) == ZU_WARP_SUCCESS;
    }
    // Runs in full even after a failed start. The operations table is removed last, because the
    // library calls above it still go through the dispatcher, and the module is unloaded only once
    // they are done.
    ~WarpUnit()
    {
        ZU_WARP_DestroyChannel(0, 0);
        ZU_WARP_StopDev(0);
        ZU_WARP_DestroyDevice(0);
        warptest::reset_library();
        if (module_ != nullptr)
            ksim_module_unload(module_);
        zu::set_device_ops(nullptr);
    }
    bool ok() const { return ok_; }

  private:
    ksim_module *module_ = nullptr;
    bool ok_ = false;
};

void BM_WarpFramesThroughChannelThread(benchmark::State &state)
{
    WarpUnit unit;
    if (!unit.ok()) {
        state.SkipWithError("warp unit did not come up");
        return;
    }
    const ZU_U32 w = 640;
    const ZU_U32 h = 360;
    ZU_PHY phy = 0;
    // Room for two planes of w * h bytes each: 640 * 360 = 230,400, so 460,800 in all, with the
    // second plane starting at offset 230,400.
    ZU_SYS_MMA_Alloc("mma_heap_name0", w * h * 2, &phy);
    auto *bytes = static_cast<unsigned char *>(zu_sys_sim_phys_to_virt(phy, w * h * 2));
    ZU_SYS_BufInfo_t in{};
    in.eBufType = E_ZU_SYS_BUFDATA_FRAME;
    in.stFrameData.u16Width = static_cast<ZU_U16>(w);
    in.stFrameData.u16Height = static_cast<ZU_U16>(h);
    in.stFrameData.pVirAddr[0] = bytes;
    in.stFrameData.pVirAddr[1] = bytes + w * h;
    ZU_SYS_ChnPort_t port = kWarpPort;
    ZU_U64 pts = 0;
    for (auto _ : state) {
        // The same buffer is queued on each pass; only the timestamp changes, counting up from 1.
        in.u64Pts = ++pts;
        zu_sys_sim_queue_input(&kWarpPort, &in);
        ZU_SYS_BufInfo_t out{};
        ZU_SYS_BUF_HANDLE handle = 0;
        // The output comes from the channel thread, so this polls until the frame is there and
        // yields the processor in between. Only one frame is under way at a time, which makes the
        // result the full trip of a single frame and not the rate of a filled queue.
        while (ZU_SYS_ChnOutputPortGetBuf(&port, &out, &handle) != 0)
            std::this_thread::yield();
        ZU_SYS_ChnOutputPortPutBuf(handle);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is needed because the work happens on another thread, which the CPU time of the
// benchmark's own thread would leave out. The fps counter is divided by the same wall time.
BENCHMARK(BM_WarpFramesThroughChannelThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WarpIoctlRoundTrip(benchmark::State &state)
{
    WarpUnit unit;
    if (!unit.ok()) {
        state.SkipWithError("warp unit did not come up");
        return;
    }
    ZU_WARP_InputPortAttr_t attr{1920, 1080, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422,
                                 E_ZU_SYS_COMPRESS_MODE_NONE};
    // Set once before the loop, so the getter has a stored attribute to return and only the getter
    // is timed.
    ZU_WARP_SetInputPortAttr(0, 0, 0, &attr);
    for (auto _ : state) {
        const ZU_S32 rc = ZU_WARP_GetInputPortAttr(0, 0, 0, &attr);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WarpIoctlRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
