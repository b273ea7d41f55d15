// libzu_warp against a scripted warp unit: the command each function
// issues with its record, the configuration buffer's life, and the results.
#include "warp_library_reset.h"

#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using warptest::reset_library;

// Exercises the exported ZU_WARP calls with the device operations routed to a scripted unit, then
// compares what reached the unit, what is left in _stWarpModule and what the caller got back. The
// fixture installs the operations and clears the library's global state around each test, because
// that state outlives a single test. A test scripts an answer for a command number, calls the
// library and reads unit.calls() in issue order. Buffer checks go through the simulated base
// library, which can also be told to fail an operation.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
constexpr ZU_S32 kOk = ZU_WARP_SUCCESS;
// Spelled as numbers instead of through ZU_WARP_ERR, so a change in how the library composes its
// codes fails here.
constexpr ZU_S32 kFailed = static_cast<ZU_S32>(0xA015201D);
constexpr ZU_S32 kIllegal = static_cast<ZU_S32>(0xA0152003);

class WarpLibraryTest : public ::testing::Test {
  protected:
    // reset_library only zeroes the buffer fields and frees nothing. Left set from an earlier
    // test, they would send the next CreateChannel down its reuse path with an old address.
    void SetUp() override
    {
        zu::set_device_ops(&kDispatchOps);
        zu_sys_sim_reset();
        reset_library();
        // These two answers decide what CreateChannel and DestroyChannel return; the library does
        // not look at the results of the enable and disable commands.
        unit.answer(E_ZU_WARP_CREATE_CHN, kOk);
        unit.answer(E_ZU_WARP_DESTROY_CHN, kOk);
    }
    // The unit member is still alive here, so the node's descriptor is closed before the unit goes
    // away and before the operations are withdrawn.
    void TearDown() override
    {
        reset_library();
        zu::set_device_ops(nullptr);
    }

    // Reduces the recorded calls to their command words, so that a whole sequence and its order
    // can be compared at once.
    std::vector<ZU_U32> words() const
    {
        std::vector<ZU_U32> w;
        for (const auto &c : unit.calls())
            w.push_back(c.cmd);
        return w;
    }

    zvtest::ScriptedUnit unit{"warp", E_ZU_WARP_CMD_MAX};
};

TEST_F(WarpLibraryTest, EachPlainFunctionIssuesItsCommandWithItsRecord)
{
    // Sizes and formats differ between the two, so swapping input and output would show in the
    // record. Width fills the low half of a word and height the high half: 1920 and 1080 give
    // 0x04380780.
    ZU_WARP_InputPortAttr_t in{1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422,
                               E_ZU_SYS_COMPRESS_MODE_NONE};
    ZU_WARP_OutputPortAttr_t out{1920, 1080, E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV,
                                 E_ZU_SYS_COMPRESS_MODE_LINE};
    // The words follow the Linux ioctl layout, with the record size in bits 16 to 29 and the
    // command number in the low byte: 0x4018690F carries 0x18 = 24 bytes, the six words listed
    // beside it, and number 0x0F. The get cases pass filled attributes yet expect zeros, which
    // shows that the caller's values are not sent.
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_U32 word; // the board's command word
        std::vector<ZU_U32> record;
    } cases[] = {
        {"CreateDevice", [] { return ZU_WARP_CreateDevice(0); }, 0x40046902, {0}},
        {"DestroyDevice", [] { return ZU_WARP_DestroyDevice(3); }, 0x40046903, {3}},
        {"StartDev", [] { return ZU_WARP_StartDev(0); }, 0x40046904, {0}},
        {"StopDev", [] { return ZU_WARP_StopDev(1); }, 0x40046905, {1}},
        {"TriggerChannel", [] { return ZU_WARP_TriggerChannel(0, 2); }, 0x40086908, {0, 2}},
        {"SetOutputPortAttr",
         [&] { return ZU_WARP_SetOutputPortAttr(0, 0, 0, &out); },
         0x4018690F,
         {0, 0, 0, 1920 | 1080u << 16, 0, 2}},
        {"SetInputPortAttr",
         [&] { return ZU_WARP_SetInputPortAttr(0, 1, 2, &in); },
         0x40186911,
         {0, 1, 2, 1280 | 720u << 16, 8, 0}},
        {"GetOutputPortAttr",
         [&] { return ZU_WARP_GetOutputPortAttr(0, 0, 0, &out); },
         0xC0186910,
         {0, 0, 0, 0, 0, 0}},
        {"GetInputPortAttr",
         [&] { return ZU_WARP_GetInputPortAttr(0, 0, 0, &in); },
         0xC0186912,
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit.clear_calls();
        // Not being the success code, this value also keeps the get calls from overwriting in and
        // out.
        unit.answer(ZU_IOC_NR_OF(c.word), 0x12345);
        EXPECT_EQ(c.call(), 0x12345); // the unit's result, unchanged
        // Asserted, since the lines below index the first call.
        ASSERT_EQ(unit.calls().size(), 1u);
        EXPECT_EQ(unit.calls()[0].cmd, c.word);
        std::vector<ZU_U32> record(unit.calls()[0].record.size() / 4);
        std::memcpy(record.data(), unit.calls()[0].record.data(), record.size() * 4);
        EXPECT_EQ(record, c.record);
    }
}

TEST_F(WarpLibraryTest, GetCallsCopyTheAttributesBackOnlyOnSuccess)
{
    // Byte 12 is where the attributes begin, after three 32-bit ids.
    auto fill = [](ZU_U32, std::vector<uint8_t> &record) {
        const ZU_U16 wh[2] = {640, 480};
        std::memcpy(record.data() + 12, wh, sizeof wh);
        return kOk;
    };
    unit.on(E_ZU_WARP_GETINPUTPORTATTR, fill);
    ZU_WARP_InputPortAttr_t in{};
    EXPECT_EQ(ZU_WARP_GetInputPortAttr(0, 0, 0, &in), kOk);
    EXPECT_EQ(in.u16Width, 640);
    EXPECT_EQ(in.u16Height, 480);

    // The record is filled and an error is reported as well, so an untouched out proves that the
    // result was checked, not that there was nothing to copy.
    unit.on(E_ZU_WARP_GETOUTPUTPORTATTR, [&](ZU_U32 cmd, std::vector<uint8_t> &record) {
        fill(cmd, record);
        return static_cast<int>(0xA0152007);
    });
    ZU_WARP_OutputPortAttr_t out{1, 2, E_ZU_SYS_PIXEL_FRAME_I8, E_ZU_SYS_COMPRESS_MODE_SEG};
    EXPECT_EQ(ZU_WARP_GetOutputPortAttr(0, 0, 0, &out), static_cast<ZU_S32>(0xA0152007));
    EXPECT_EQ(out.u16Width, 1);
    EXPECT_EQ(out.u16Height, 2);

    EXPECT_EQ(ZU_WARP_GetOutputPortAttr(0, 0, 0, nullptr), static_cast<ZU_S32>(0xA0152006));
}

TEST_F(WarpLibraryTest, CreatingAChannelHandsTheBufferAddressThenEnables)
{
    EXPECT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    // Create, enable channel, enable input port, enable output port.
    EXPECT_EQ(words(), (std::vector<ZU_U32>{0x40106906, 0x40086909, 0x400C690B, 0x400C690D}));
    const zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    ASSERT_NE(c.phyConfAddr, 0u);
    ZU_PHY handed = 0;
    // The address stands at byte 8, behind the two 32-bit ids.
    std::memcpy(&handed, unit.calls()[0].record.data() + 8, sizeof handed);
    EXPECT_EQ(handed, c.phyConfAddr);
    EXPECT_EQ(c.virConfAddr, zu_sys_sim_phys_to_virt(c.phyConfAddr, sizeof(ZU_WARP_Config_t)));

    // Again without a destroy: the buffer is reused.
    zu_sys_sim_set_debug_level("warp", ZU_DBG_INFO);
    unit.clear_calls();
    testing::internal::CaptureStdout();
    // The create command goes out again on this second call; only allocation and mapping are
    // skipped, which the information line reveals.
    EXPECT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Dev0_Chn0 instanceBuf has been alloced, phyAddr[" +
                       std::to_string(c.phyConfAddr) + "]"),
              std::string::npos);
    EXPECT_EQ(unit.calls().size(), 4u);
}

TEST_F(WarpLibraryTest, AFailedCreationKeepsTheBufferForTheNextAttempt)
{
    unit.answer(E_ZU_WARP_CREATE_CHN, kIllegal);
    // The unit's own code is replaced by the general failure code.
    EXPECT_EQ(ZU_WARP_CreateChannel(0, 0), kFailed);
    EXPECT_EQ(words(), (std::vector<ZU_U32>{0x40106906})); // nothing enabled
    const ZU_PHY first = _stWarpModule.stDev.stChn.phyConfAddr;
    EXPECT_NE(first, 0u);
    unit.answer(E_ZU_WARP_CREATE_CHN, kOk);
    EXPECT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    EXPECT_EQ(_stWarpModule.stDev.stChn.phyConfAddr, first);
}

TEST_F(WarpLibraryTest, BaseLibraryFailuresAndOtherIdsFailCreation)
{
    // ZU_SYS_SIM_OP_COUNT marks a case with no injected failure. The mapping case must stay last:
    // it leaves a physical address behind, and an allocation case after it would skip the
    // allocation that is meant to fail.
    struct Case {
        const char *name;
        ZU_WARP_DEV dev;
        ZU_WARP_CHN chn;
        ZU_SYS_SIM_Op_e fail;
    } cases[] = {
        {"device 1", 1, 0, ZU_SYS_SIM_OP_COUNT},
        {"channel 1", 0, 1, ZU_SYS_SIM_OP_COUNT},
        {"allocation", 0, 0, ZU_SYS_SIM_MMA_ALLOC},
        {"mapping", 0, 0, ZU_SYS_SIM_MMAP},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit.clear_calls();
        if (c.fail != ZU_SYS_SIM_OP_COUNT)
            zu_sys_sim_fail_next(c.fail, -1);
        EXPECT_EQ(ZU_WARP_CreateChannel(c.dev, c.chn), kFailed);
        // Each of these failures comes before the create command.
        EXPECT_TRUE(unit.calls().empty());
        EXPECT_EQ(_stWarpModule.stDev.stChn.virConfAddr, nullptr);
    }
}

TEST_F(WarpLibraryTest, DestroyDisablesInOrderThenFreesTheBuffer)
{
    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    unit.clear_calls();
    EXPECT_EQ(ZU_WARP_DestroyChannel(0, 0), kOk);
    // The exact reverse of creation: output port, input port, channel, then destroy.
    EXPECT_EQ(words(), (std::vector<ZU_U32>{0x400C690E, 0x400C690C, 0x4008690A, 0x40086907}));
    EXPECT_EQ(_stWarpModule.stDev.stChn.phyConfAddr, 0u);
    EXPECT_EQ(_stWarpModule.stDev.stChn.virConfAddr, nullptr);
    // The block went back: the next channel gets the same one.
    ZU_PHY phy = 0;
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", sizeof(ZU_WARP_Config_t), &phy), 0);
    EXPECT_EQ(phy, ZU_SYS_SIM_PHYS_BASE);

    // Destroy reports a foreign channel as an illegal parameter, where create reports a general
    // failure.
    EXPECT_EQ(ZU_WARP_DestroyChannel(0, 1), kIllegal);
    unit.answer(E_ZU_WARP_DESTROY_CHN, kIllegal);
    EXPECT_EQ(ZU_WARP_DestroyChannel(0, 0), kFailed);
}

TEST_F(WarpLibraryTest, TheConfigurationCopiesNeedTheBuffer)
{
    ZU_WARP_Config_t config{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_WARP_GetChnConfig(0, 0, &config), kFailed);
    // Printed without raising the debug level, unlike the traced lines.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Dev0_Chn0 instanceBuf has not been created\n");

    ASSERT_EQ(ZU_WARP_CreateChannel(0, 0), kOk);
    // Multiplying by an odd number gives 256 different values before repeating (1, 8, 15, ... 253,
    // then 4), so a shifted or shortened copy cannot compare equal.
    for (size_t i = 0; i < sizeof config; ++i)
        reinterpret_cast<unsigned char *>(&config)[i] = static_cast<unsigned char>(i * 7 + 1);
    EXPECT_EQ(ZU_WARP_SetChnConfig(0, 0, &config), kOk);
    ZU_WARP_Config_t back{};
    EXPECT_EQ(ZU_WARP_GetChnConfig(0, 0, &back), kOk);
    EXPECT_EQ(std::memcmp(&config, &back, sizeof config), 0);
    // The bytes are in the buffer the kernel was given.
    EXPECT_EQ(std::memcmp(zu_sys_sim_phys_to_virt(_stWarpModule.stDev.stChn.phyConfAddr, 156),
                          &config, 156),
              0);
    EXPECT_EQ(ZU_WARP_SetChnConfig(0, 1, &config), kFailed);
    EXPECT_EQ(ZU_WARP_SetChnConfig(0, 0, nullptr), static_cast<ZU_S32>(0xA0152006));
}

TEST_F(WarpLibraryTest, TracedFunctionsPrintTheirInformationLinesAtLevelThree)
{
    ZU_WARP_InputPortAttr_t in{};
    testing::internal::CaptureStdout();
    ZU_WARP_SetInputPortAttr(0, 0, 0, &in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    zu_sys_sim_set_debug_level("warp", ZU_DBG_INFO);
    testing::internal::CaptureStdout();
    ZU_WARP_SetInputPortAttr(0, 0, 0, &in);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start of the output.
    EXPECT_EQ(out.rfind("\33[1;32m[ZU INFO]:ZU_WARP_SetInputPortAttr[", 0), 0u) << out;
    EXPECT_NE(out.find("ZU_WARP_SetInputPortAttr Function In\n\33[0m"), std::string::npos);
    EXPECT_NE(out.find("ZU_WARP_SetInputPortAttr Function Exit\n\33[0m"), std::string::npos);
}

} // namespace
