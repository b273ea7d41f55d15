// The warp unit end to end: ids, the state table, the configuration buffer
// shared with the kernel, frames through the channel thread, stopping,
// triggers, the interrupt line, binding and the dump texts.
#include "warp_fixture.h"

#include <atomic>
#include <vector>

using namespace warptest;

namespace {

// The functions taken from the module are called directly, without opening the node, so nothing
// has initialised the unit yet. Device 0 then fails with 0xA0152015, while device 1 fails with the
// id error, which shows the order of the checks.
TEST_F(WarpModuleTest, OtherIdsAreRefusedBeforeTheUnitIsEvenLookedAt)
{
    // No client: the unit is not initialised, yet the ids are checked first.
    auto create = symbol<ZU_S32 (*)(ZU_WARP_DEV)>("ZU_WARP_CreateDevice");
    auto trigger = symbol<ZU_S32 (*)(ZU_WARP_DEV, ZU_WARP_CHN)>("ZU_WARP_TriggerChannel");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(0), code(0xA0152015));
    EXPECT_TRUE(ksim_log_contains("Module not inited"));
    EXPECT_EQ(create(1), code(0xA0152001));
    EXPECT_TRUE(ksim_log_contains("Invalid devId=1"));
    EXPECT_EQ(trigger(0, 1), code(0xA0152003));
    EXPECT_TRUE(ksim_log_contains("Invalid Param: devId=0, Chn=1"));

    ZU_WARP_InputPortAttr_t in{};
    ZU_WARP_OutputPortAttr_t out{};
    // These calls go through the library. A wrong device gives 0xA0152001 even where the channel
    // is valid, and a wrong channel or port on device 0 gives 0xA0152003.
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
    } cases[] = {
        {"CreateDevice(2)", [] { return ZU_WARP_CreateDevice(2); }, code(0xA0152001)},
        {"StartDev(1)", [] { return ZU_WARP_StartDev(1); }, code(0xA0152001)},
        {"StopDev(1)", [] { return ZU_WARP_StopDev(1); }, code(0xA0152001)},
        {"DestroyDevice(1)", [] { return ZU_WARP_DestroyDevice(1); }, code(0xA0152001)},
        {"TriggerChannel(1,0)", [] { return ZU_WARP_TriggerChannel(1, 0); }, code(0xA0152001)},
        {"SetInputPortAttr port 1", [&] { return ZU_WARP_SetInputPortAttr(0, 0, 1, &in); },
         code(0xA0152003)},
        {"GetOutputPortAttr chn 1", [&] { return ZU_WARP_GetOutputPortAttr(0, 1, 0, &out); },
         code(0xA0152003)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.rc);
    }
}

// The steps form one script: each starts from the state the previous ones left, so they can't be
// reordered or run alone.
TEST_F(WarpModuleTest, CommandsFollowTheDeviceAndChannelStates)
{
    ZU_WARP_OutputPortAttr_t out{1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422,
                                 E_ZU_SYS_COMPRESS_MODE_NONE};
    // The raw commands reach single transitions of the unit. ZU_WARP_DestroyChannel succeeds from
    // the same state in which the raw destroy and disable are refused, so it can't stand in for
    // them.
    const ZU_WARP_ChnRec_t chn{0, 0};
    struct Step {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
    } steps[] = {
        {"destroy before create", [] { return ZU_WARP_DestroyDevice(0); }, code(0xA0152281)},
        {"start before create", [] { return ZU_WARP_StartDev(0); }, code(0xA0152281)},
        {"create", [] { return ZU_WARP_CreateDevice(0); }, kOk},
        {"create again", [] { return ZU_WARP_CreateDevice(0); }, code(0xA0152280)},
        {"output attribute before the channel",
         [&] { return ZU_WARP_SetOutputPortAttr(0, 0, 0, &out); }, code(0xA0152281)},
        {"output attribute never set", [&] { return ZU_WARP_GetOutputPortAttr(0, 0, 0, &out); },
         code(0xA0152007)},
        {"trigger without a channel", [] { return ZU_WARP_TriggerChannel(0, 0); },
         code(0xA0152015)},
        {"channel", [] { return ZU_WARP_CreateChannel(0, 0); }, kOk},
        {"channel again",
         [&] {
             // The library's own buffer address is passed again, so that the address is acceptable
             // and the refusal comes from the existing channel, 0xA0152283, and not from the
             // address check, 0xA0152003.
             return raw_call(ZU_WARP_CMD_CREATE_CHN,
                             ZU_WARP_CreateChannel_t{0, 0, _stWarpModule.stDev.stChn.phyConfAddr});
         },
         code(0xA0152283)},
        {"output attribute", [&] { return ZU_WARP_SetOutputPortAttr(0, 0, 0, &out); }, kOk},
        {"start", [] { return ZU_WARP_StartDev(0); }, kOk},
        {"destroy while started", [] { return ZU_WARP_DestroyDevice(0); }, code(0xA015201B)},
        {"stop", [] { return ZU_WARP_StopDev(0); }, kOk},
        {"destroy with a channel", [] { return ZU_WARP_DestroyDevice(0); }, code(0xA0152287)},
        {"destroy an enabled channel", [&] { return raw_call(ZU_WARP_CMD_DESTROY_CHN, chn); },
         code(0xA0152285)},
        {"disable with the output port working",
         [&] { return raw_call(ZU_WARP_CMD_DISABLECHANNEL, chn); }, code(0xA0152018)},
        {"destroy the channel", [] { return ZU_WARP_DestroyChannel(0, 0); }, kOk},
        {"destroy it again", [&] { return raw_call(ZU_WARP_CMD_DESTROY_CHN, chn); },
         code(0xA0152284)},
        {"destroy", [] { return ZU_WARP_DestroyDevice(0); }, kOk},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(), s.rc);
    }
    // Destroying the device must also end the engine's worker, which other tests count as the one
    // thread left while a device exists without a channel.
    EXPECT_EQ(ksim_thread_count(), 0);
    EXPECT_EQ(zu_gfx_sim_open_count(), 0);
}

// The same bytes are compared twice: once read back through the library, once as the engine saw
// them during a pass. Any difference in layout or any stale copy between the two sides would show.
TEST_F(WarpModuleTest, TheConfigurationBytesAreTheOnesTheEngineReads)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    // The braces zero the structure, and the values set below are spread over it, among them a
    // negative coefficient, so a shifted field changes the comparison.
    ZU_WARP_Config_t config{};
    config.u32Mode = 7;
    config.op_mode = ZU_WARP_OP_MODE_MAP;
    config.disp_table.resolution = ZU_WARP_MAP_RESLOUTION_16X16;
    config.u32Coeff[ZU_WARP_PERSECTIVE_COEFFS_C22] = -5;
    config.input_image.width = 640;
    config.fill_value[1] = 0x80;
    config.num_output_tiles = 12;
    ASSERT_EQ(ZU_WARP_SetChnConfig(0, 0, &config), kOk);
    ZU_WARP_Config_t back{};
    ASSERT_EQ(ZU_WARP_GetChnConfig(0, 0, &back), kOk);
    EXPECT_EQ(std::memcmp(&back, &config, sizeof config), 0);

    // The trigger returns before the pass has run, so the test waits for the pass counter before
    // it asks for the engine's copy. No frame is queued here, so the image descriptions must stay
    // as configured.
    ASSERT_EQ(ZU_WARP_TriggerChannel(0, 0), kOk);
    ASSERT_TRUE(wait_for([] { return zuhal_warp_sim_passes() == 1; }));
    ZU_WARP_Config_t seen{};
    zuhal_warp_sim_last_config(&seen);
    EXPECT_EQ(std::memcmp(&seen, &config, sizeof config), 0);
}

TEST_F(WarpModuleTest, CreateChannelTakesOnlyABufferInsideTheAllocationRegion)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    // This is the first address past the region. A buffer at end - 8 starts inside but its
    // configuration would run over the end, and for the highest address adding a size wraps
    // around.
    const ZU_PHY end = ZU_SYS_SIM_PHYS_BASE + ZU_SYS_SIM_ARENA_SIZE;
    for (ZU_PHY phy : {ZU_PHY{0}, ZU_PHY{0x1000}, end - 8, end, ~ZU_PHY{0}}) {
        SCOPED_TRACE(phy);
        EXPECT_EQ(raw_call(ZU_WARP_CMD_CREATE_CHN, ZU_WARP_CreateChannel_t{0, 0, phy}),
                  code(0xA0152003));
    }
    // Each refusal must come before the hardware layer is asked for an instance or a channel
    // thread is started.
    EXPECT_EQ(zuhal_warp_sim_instances(), 0);
    EXPECT_EQ(ksim_thread_count(), 1); // the engine's worker only
}

// One frame is followed from the input queue through the channel thread and the engine to the
// output queue. The input is 320x240 and the output 1920x1080, with no port attribute set by the
// test.
TEST_F(WarpModuleTest, AFrameComesOutWarpedWithItsTimeStampAndEndOfStream)
{
    zuhal_warp_sim_set_pass_ms(0);
    start_channel();
    ZU_SYS_BufInfo_t in{};
    queue_frame(320, 240, 1234, true, &in);

    ZU_SYS_BufInfo_t out{};
    ZU_SYS_BUF_HANDLE handle = 0;
    ZU_SYS_ChnPort_t port = kWarpPort;
    // The thread works on its own time, so the output is polled. Once a call succeeds, the buffer
    // is held through its handle until it is put back below.
    ASSERT_TRUE(wait_for([&] { return ZU_SYS_ChnOutputPortGetBuf(&port, &out, &handle) == 0; }));
    EXPECT_EQ(out.u64Pts, 1234u);
    EXPECT_EQ(out.bEndOfStream, 1);
    EXPECT_EQ(out.eBufType, E_ZU_SYS_BUFDATA_FRAME);
    EXPECT_EQ(out.stFrameData.u16Width, 1920);
    EXPECT_EQ(out.stFrameData.u16Height, 1080);

    // The image descriptions the thread wrote before the pass.
    ZU_WARP_Config_t seen{};
    zuhal_warp_sim_last_config(&seen);
    EXPECT_EQ(seen.input_image.format, ZU_WARP_IMAGE_FROMAT_NV16);
    EXPECT_EQ(seen.input_image.width, 320u);
    EXPECT_EQ(seen.input_image.height, 240u);
    EXPECT_EQ(seen.input_data.num_planes, 2u);
    // The configuration holds only the low 32 bits of the plane's virtual address, hence the cast.
    // For 320x240 the second plane starts 76800 bytes after the first.
    EXPECT_EQ(seen.input_data.data[0],
              static_cast<ZU_U32>(reinterpret_cast<uintptr_t>(in.stFrameData.pVirAddr[0])));
    EXPECT_EQ(seen.input_data.data[1],
              static_cast<ZU_U32>(reinterpret_cast<uintptr_t>(in.stFrameData.pVirAddr[1])));
    EXPECT_EQ(seen.output_image.width, 1920u);
    EXPECT_EQ(seen.output_image.height, 1080u);
    EXPECT_EQ(seen.output_data.data[0],
              static_cast<ZU_U32>(reinterpret_cast<uintptr_t>(out.stFrameData.pVirAddr[0])));
    // The pass's interrupt reached the hardware layer with the device's identity.
    void *identity = nullptr;
    ASSERT_EQ(ksim_irq_requested(206, &identity), 1);
    EXPECT_EQ(zuhal_warp_sim_last_isr_identity(), identity);

    // The output buffer has to go back before the counts are read, or it would still be counted as
    // held.
    EXPECT_EQ(ZU_SYS_ChnOutputPortPutBuf(handle), 0);
    EXPECT_TRUE(wait_for([] { return zu_sys_sim_kernel_buffers() == 0; }));
    EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
}

// When no output buffer can be had, the thread must still give the input back. The engine runs no
// pass and nothing appears at the output.
TEST_F(WarpModuleTest, WithheldOutputFinishesTheInputUnprocessed)
{
    start_channel();
    zu_sys_sim_withhold_output(&kWarpPort, 1);
    queue_frame(64, 32, 1, false);
    // An empty queue only shows that the thread took the frame. The count of kernel buffers must
    // also reach zero to show that it finished with it.
    ASSERT_TRUE(wait_for([] {
        return zu_sys_sim_queued_input(&kWarpPort) == 0 && zu_sys_sim_kernel_buffers() == 0;
    }));
    EXPECT_EQ(zuhal_warp_sim_passes(), 0u);
    EXPECT_EQ(zu_sys_sim_queued_output(&kWarpPort), 0u);

    // The next frame goes through.
    queue_frame(64, 32, 2, false);
    EXPECT_TRUE(wait_for([] { return zu_sys_sim_queued_output(&kWarpPort) == 1; }));
}

TEST_F(WarpModuleTest, ABusyEngineLeavesTheFramesWaiting)
{
    start_channel();
    zuhal_warp_sim_set_busy(1);
    queue_frame(64, 32, 1, false);
    // There is no event to wait for when nothing should happen, so the thread gets 50 ms in which
    // it could wrongly take the frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zu_sys_sim_queued_input(&kWarpPort), 1u); // not taken, not lost
    EXPECT_EQ(zu_sys_sim_kernel_buffers(), 0u);
    zuhal_warp_sim_set_busy(0);
    EXPECT_TRUE(wait_for([] { return zu_sys_sim_queued_output(&kWarpPort) == 1; }));
}

TEST_F(WarpModuleTest, StopDevReturnsWithAndWithoutAChannel)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    ASSERT_EQ(ZU_WARP_StartDev(0), kOk);
    EXPECT_EQ(ZU_WARP_StopDev(0), kOk); // no thread to acknowledge
    EXPECT_EQ(ZU_WARP_StopDev(0), kOk); // stopped already
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    // The outputs are never fetched, so they pile up: round 0 waits for one queued output and
    // round 2 for three.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ZU_WARP_StartDev(0), kOk);
        // Started again, frames flow: both run flags were cleared.
        queue_frame(32, 16, static_cast<ZU_U64>(round), false);
        EXPECT_TRUE(wait_for([&] {
            return zu_sys_sim_queued_output(&kWarpPort) == static_cast<ZU_U32>(round + 1);
        }));
        EXPECT_EQ(ZU_WARP_StopDev(0), kOk);
    }
    // Stopped, the thread leaves new frames alone.
    queue_frame(32, 16, 9, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(zu_sys_sim_queued_input(&kWarpPort), 1u);
}

TEST_F(WarpModuleTest, StopDevGivesUpWhenThePassNeverCompletes)
{
    start_channel();
    // The hang must be set before the frame is queued, or the pass could complete before StopDev
    // is called.
    zuhal_warp_sim_hang(1);
    queue_frame(32, 16, 1, false);
    // The empty input queue shows that the thread has taken the frame, so StopDev meets a thread
    // that is busy with it.
    ASSERT_TRUE(wait_for([] { return zu_sys_sim_queued_input(&kWarpPort) == 0; }));
    std::atomic<ZU_S32> rc{0};
    // StopDev blocks until the simulated clock moves, and this test is what moves it, so the call
    // needs a thread of its own.
    std::thread stopper([&] { rc = ZU_WARP_StopDev(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // StopDev is waiting
    // The stop's bound (1 s) passes while the pass may still run (2 s).
    ksim_advance_ms(1000);
    stopper.join();
    EXPECT_EQ(rc.load(), code(0xA0152019));
    EXPECT_TRUE(ksim_log_contains("Device 0 did not stop in time"));
    zuhal_warp_sim_hang(0);
    // The pass completes, the frames go on and the device stops.
    EXPECT_TRUE(wait_for([] { return zu_sys_sim_kernel_buffers() == 0; }));
    // The failed stop must leave the device in a state from which a later stop succeeds.
    EXPECT_EQ(ZU_WARP_StopDev(0), kOk);
}

TEST_F(WarpModuleTest, ASecondTriggerWaitsForTheFirstPassToComplete)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    // The pass is made long enough for the counter to be read between the two triggers. It is 0
    // after the first returns and 1 after the second, whose own pass is still running.
    zuhal_warp_sim_set_pass_ms(300);
    EXPECT_EQ(ZU_WARP_TriggerChannel(0, 0), kOk); // returns at once
    EXPECT_EQ(zuhal_warp_sim_passes(), 0u);
    EXPECT_EQ(ZU_WARP_TriggerChannel(0, 0), kOk);
    EXPECT_EQ(zuhal_warp_sim_passes(), 1u); // the first completed in between

    // A pass that never completes: the next trigger gives up in time.
    ASSERT_TRUE(wait_for([] { return zuhal_warp_sim_passes() == 2; }));
    zuhal_warp_sim_hang(1);
    EXPECT_EQ(ZU_WARP_TriggerChannel(0, 0), kOk);
    std::atomic<ZU_S32> rc{0};
    // This trigger waits for the hung pass and ends only when the simulated clock is advanced by a
    // second. TearDown lifts the hang before it destroys the channel.
    std::thread second([&] { rc = ZU_WARP_TriggerChannel(0, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ksim_advance_ms(1000);
    second.join();
    EXPECT_EQ(rc.load(), code(0xA0152019));
}

TEST_F(WarpModuleTest, AFailedHardwareTriggerLeavesTheChannelUsable)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    zuhal_warp_sim_fail_next(ZUHAL_WARP_SIM_TRIGGER);
    EXPECT_EQ(ZU_WARP_TriggerChannel(0, 0), code(0xA015201D));
    EXPECT_TRUE(ksim_log_contains("device 0 chn 0 fail to destroy instance in HAL layer."));
    // No completion will come for the failed pass: the trigger gave its
    // semaphore back itself, so the next triggers run as before.
    for (unsigned int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(ZU_WARP_TriggerChannel(0, 0), kOk);
        // Waiting for each pass keeps the triggers apart, so each one finds the semaphore free
        // unless the failed trigger kept it.
        ASSERT_TRUE(wait_for([pass] { return zuhal_warp_sim_passes() == pass; }));
    }
    EXPECT_FALSE(ksim_log_contains("previous pass not completed"));
}

// The pointer given when the interrupt is requested must be the one handed to the hardware layer
// and the one used to free it, since the kernel finds the handler to remove by that pointer.
TEST_F(WarpModuleTest, Interrupt206IsForwardedAndFreedWithTheSameIdentity)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    void *identity = nullptr;
    ASSERT_EQ(ksim_irq_requested(206, &identity), 1);
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(ksim_raise_irq(206), 0); // nothing pending: not ours
    EXPECT_EQ(zuhal_warp_sim_last_isr_identity(), identity);
    EXPECT_EQ(zuhal_warp_sim_isr_calls(), 1u);
    ASSERT_EQ(ZU_WARP_DestroyDevice(0), kOk);
    EXPECT_EQ(ksim_irq_requested(206, nullptr), 0);
    EXPECT_EQ(ksim_irq_last_freed(206), identity);
}

// A counted creation gives the number of steps, and the loop fails them one by one. After each
// round no engine device, registration or interrupt may remain.
TEST_F(WarpModuleTest, EveryFailingStepOfDeviceCreationLeavesNothingTaken)
{
    ksim_fault_arm(0);
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    const unsigned long steps = ksim_fault_steps();
    ASSERT_EQ(ZU_WARP_DestroyDevice(0), kOk);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_log_clear();
        ksim_fault_arm(step);
        const ZU_S32 rc = ZU_WARP_CreateDevice(0);
        // The fault is disarmed at once, so that the destroy and the checks below can't run into
        // it.
        ksim_fault_reset();
        if (rc == kOk) {
            // Only the interrupt may fail without failing the call.
            EXPECT_TRUE(ksim_log_contains("request_irq failed. u32IrqId = 206"));
            EXPECT_EQ(ksim_irq_requested(206, nullptr), 0);
            EXPECT_EQ(ZU_WARP_DestroyDevice(0), kOk);
            // With the request failed there is no interrupt to free, and the destroy must know
            // that.
            EXPECT_FALSE(ksim_log_contains("Trying to free already-free IRQ"));
        }
        EXPECT_EQ(zuhal_warp_sim_devices(), 0);
        EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_WARP, 0), 0);
        EXPECT_EQ(ksim_irq_requested(206, nullptr), 0);
        // 0xA0152281 is what StartDev returns for a device that was never created, so the state
        // was rolled back too.
        EXPECT_EQ(ZU_WARP_StartDev(0), code(0xA0152281));
    }
    // The hardware layer's failure is injected separately from the kernel's steps and must also
    // undo the registration.
    zuhal_warp_sim_fail_next(ZUHAL_WARP_SIM_CREATE_DEVICE);
    EXPECT_EQ(ZU_WARP_CreateDevice(0), code(0xA015201D));
    EXPECT_TRUE(ksim_log_contains("Create zuhal_warp dev 0 failed"));
    EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_WARP, 0), 0);
}

TEST_F(WarpModuleTest, EveryFailingStepOfChannelCreationLeavesNothingTaken)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    const ZU_WARP_ChnRec_t chn{0, 0};
    // One round trip comes before the count, so that work done only by the first creation is not
    // among the counted steps.
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    ASSERT_EQ(ZU_WARP_DestroyChannel(0, 0), kOk);
    ksim_fault_arm(0);
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    const unsigned long steps = ksim_fault_steps();
    ASSERT_EQ(ZU_WARP_DestroyChannel(0, 0), kOk);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_fault_arm(step);
        // The result is ignored because the round is judged by what remains. The destroy runs in
        // either case and must cope with a channel that was not created.
        ZU_WARP_CreateChannel(0, 0);
        ksim_fault_reset();
        ZU_WARP_DestroyChannel(0, 0);
        EXPECT_EQ(zuhal_warp_sim_instances(), 0);
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
        // The raw destroy reports 0xA0152284 when the unit has no channel, which shows that no
        // half-made one was left behind.
        EXPECT_EQ(raw_call(ZU_WARP_CMD_DESTROY_CHN, chn), code(0xA0152284));
    }
    zuhal_warp_sim_fail_next(ZUHAL_WARP_SIM_CREATE_INSTANCE);
    EXPECT_EQ(ZU_WARP_CreateChannel(0, 0), code(0xA015201D));
    EXPECT_TRUE(ksim_log_contains("fail to create instance in HAL layer."));
    EXPECT_EQ(ksim_thread_count(), 1); // the engine's worker only
}

// The unit remembers one peer for its input port. A second bind is refused, the device can't be
// destroyed while the binding lasts, and only one unbind succeeds.
TEST_F(WarpModuleTest, BindingCallbacksKeepTheFirstBinding)
{
    const ZU_SYS_ChnPort_t vpe{E_ZU_MODULE_ID_VPE, 0, 1, 0};
    const ZU_SYS_ChnPort_t other_chn{E_ZU_MODULE_ID_WARP, 0, 1, 0};
    EXPECT_EQ(zu_sys_sim_bind(&vpe, &kWarpPort), 0); // no unit device yet: nothing to call
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    // The bind made before the device existed left no trace in the unit, so this one counts as the
    // first.
    EXPECT_EQ(zu_sys_sim_bind(&vpe, &kWarpPort), kOk);
    EXPECT_EQ(zu_sys_sim_bind(&vpe, &kWarpPort), code(0xA015201D));
    EXPECT_EQ(ZU_WARP_DestroyDevice(0), code(0xA0152288));
    EXPECT_TRUE(ksim_log_contains("Inputport is still bound"));
    EXPECT_EQ(zu_sys_sim_bind(&vpe, &other_chn), code(0xA015201D));
    EXPECT_TRUE(ksim_log_contains("Invalid cur port"));
    EXPECT_TRUE(ksim_log_contains("mod: 21 dev: 0 chn: 1 port: 0"));
    EXPECT_EQ(zu_sys_sim_unbind(&vpe, &kWarpPort), kOk);
    EXPECT_EQ(zu_sys_sim_unbind(&vpe, &kWarpPort), code(0xA015201D));
    EXPECT_TRUE(ksim_log_contains("Input port not bound"));

    // The output port binds only while the device is created or stopped.
    EXPECT_EQ(zu_sys_sim_bind(&kWarpPort, &vpe), kOk);
    EXPECT_EQ(zu_sys_sim_unbind(&kWarpPort, &vpe), kOk);
    ASSERT_EQ(ZU_WARP_StartDev(0), kOk);
    EXPECT_EQ(zu_sys_sim_bind(&kWarpPort, &vpe), code(0xA015201D));
    ASSERT_EQ(ZU_WARP_StopDev(0), kOk);
    // Both ports are unbound by now, so the destroy that failed above with 0xA0152288 goes
    // through.
    EXPECT_EQ(ZU_WARP_DestroyDevice(0), kOk);
}

TEST_F(WarpModuleTest, DumpCallbacksPrintTheirBanners)
{
    // The callbacks are registered when the device is created, so without it there would be
    // nothing to print the banners.
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    unittest::expect_warp_dump_banners(E_ZU_MODULE_ID_WARP);
}

} // namespace
