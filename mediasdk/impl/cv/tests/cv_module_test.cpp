// The computer-vision unit end to end: libzu_cv through the in-process
// dispatcher to the loaded zu_cv module, on the kernel substitute.
#include "cv_api.h"

#include "ksim.h"
#include "library_test.h"
#include "unit_module_test.h"
#include "zu_common.h"
#include "zu_dispatch.h"
#include "zu_sys_kapi.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr ZU_S32 kOk = ZU_CV_SUCCESS;
constexpr ZU_SYS_ChnPort_t kVpePort{E_ZU_MODULE_ID_VPE, 0, 1, 0};
constexpr ZU_U32 kCevaSize = 0x500000;
// The buffer is the last 5 MiB (0x500000 bytes) of the simulated arena and ends exactly where the
// arena ends.
constexpr ZU_PHY kCevaAddr = ZU_SYS_SIM_PHYS_BASE + ZU_SYS_SIM_ARENA_SIZE - kCevaSize;

using unittest::code;
using unittest::proc_text;

// The channel is not checked, so cv_port(64) can build the out-of-range port that the binding test
// needs.
ZU_SYS_ChnPort_t cv_port(ZU_U32 chn)
{
    return {E_ZU_MODULE_ID_CV, 0, chn, 0};
}

// The dispatcher's calls, counted: a refusal made before any command shows.
std::atomic<int> g_ioctls{0};
// Counts before forwarding, so a command that the module refuses counts as well. The counter is
// atomic because the thread test issues commands from eight threads.
int counting_ioctl(int fd, unsigned long cmd, void *arg)
{
    ++g_ioctls;
    return zu_dispatch_ioctl(fd, cmd, arg);
}
const zu::DeviceOps kCountingOps{zu_dispatch_open, counting_ioctl, zu_dispatch_close};

// Loads the module afresh for each test and routes the library's calls through kCountingOps. The
// library opens its node when a call first needs it, so a test starts with no client on the
// module.
class CvModuleTest : public unittest::UnitModuleTest {
  protected:
    // The accounts are opened before the module loads and checked after it unloads, so they span
    // both. The node is closed first, so that no descriptor from an earlier test is carried over.
    void SetUp() override
    {
        zu::set_device_ops(&kCountingOps);
        close_node();
        open_accounts();
        int rc = 1;
        module_ = ksim_module_load(ZU_CV_MODULE, "", &rc);
        ASSERT_NE(module_, nullptr) << rc;
        // The counter is global and still holds the commands of earlier tests, including the
        // destroy calls of their teardown.
        g_ioctls = 0;
    }

    void TearDown() override
    {
        // Whatever a test left set up is taken down before the module goes.
        if (module_ != nullptr) {
            // Channels go before the device, since ZU_CV_DestroyDev refuses with 0xA01622A7 while
            // one is still working. The return codes are ignored: in many tests some or all of
            // these were never created, or are already gone.
            for (ZU_CV_CHN chn = 0; chn < ZU_CV_MAX_CHN_NUM; ++chn)
                ZU_CV_DestroyChn(0, chn);
            ZU_CV_DestroyDev(0);
        }
        close_node();
        // Null when the load failed or when the test unloaded the module itself; a second unload
        // of the same handle must not happen.
        if (module_ != nullptr) {
            EXPECT_EQ(ksim_module_unload(module_), 0);
        }
        expect_accounts_closed();
        EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_CV, 0), 0);
        EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
        zu::set_device_ops(nullptr);
    }

    static void close_node() { libtest::close_node(zu::cv_device()); }

    // The cast is unchecked: the caller must name the function's real type, and should test the
    // result for null before calling it.
    template <typename Fn> Fn symbol(const char *name)
    {
        return reinterpret_cast<Fn>(ksim_module_symbol(module_, name));
    }

    // Issues one command on the library's node with a record of the caller's.
    template <typename Record> static ZU_S32 raw_call(ZU_U32 cmd, Record rec)
    {
        // `rec` is a copy, so whatever the module writes back is lost. Tests that need the answer
        // pass their own record to cv_device().call. This path also skips the library's own id
        // checks.
        return zu::cv_device().call(cmd, &rec);
    }

    // A test that unloads the module must set this to null, because TearDown takes a non-null
    // value to mean that the module is still loaded.
    ksim_module *module_ = nullptr;
};

TEST_F(CvModuleTest, LoadPublishesTheNodeAndItsProcFiles)
{
    EXPECT_TRUE(ksim_log_contains("module [cv] init"));
    // The level after loading is 2. The macros print when the level is greater than their own
    // constant, so errors (0) and warnings (1) appear and information lines (2) do not.
    EXPECT_EQ(proc_text("zu/zu_cv/debug_level"), "2\n");
    EXPECT_EQ(proc_text("zu/zu_cv/module_version_file"),
              "Orvik Module version: project_commit.sdk_commit.build_time ..20180402213615\n");
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    EXPECT_TRUE(ksim_log_contains("client [")); // the library's open made it a client
    ASSERT_EQ(ZU_CV_DestroyDev(0), kOk);
    close_node();
    EXPECT_TRUE(ksim_log_contains("disconnected"));

    EXPECT_EQ(ksim_module_unload(module_), 0);
    module_ = nullptr;
    // After unloading, both ways in must be gone: the proc directory and the device node, whose
    // open now fails with a negative value.
    EXPECT_FALSE(ksim_proc_exists("zu/zu_cv"));
    EXPECT_LT(zu_dispatch_open(ZU_CV_DEVICE_PATH, 0), 0);
}

TEST_F(CvModuleTest, DebugLevelThreeTurnsOnTheHandlersInformationLines)
{
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    ksim_log_clear();
    ASSERT_EQ(ZU_CV_CreateChn(0, 5), kOk);
    EXPECT_FALSE(ksim_log_contains("[ZU INFO]"));
    // The write returns the bytes consumed, here the digit and the newline. Level 3 is above
    // ZU_DBG_LEVEL_INFO (2), so the handlers' lines appear from the next command on.
    ASSERT_EQ(ksim_proc_write("zu/zu_cv/debug_level", "3\n"), 2);
    ZU_CV_OutputPortAttr_t out{};
    ASSERT_EQ(ZU_CV_GetOutputPortAttr(0, 5, 0, &out), kOk);
    EXPECT_TRUE(ksim_log_contains("\033[1;32m[ZU INFO]:ZU_CV_IOCTL_GetOutputPortAttr["));
    EXPECT_TRUE(
        ksim_log_contains("<ZU_CV_IOCTL_GetOutputPortAttr> Dev: 0, Chn: 5 Port: 0.\033[0m"));
    ASSERT_EQ(ZU_CV_DestroyChn(0, 5), kOk);
    EXPECT_TRUE(ksim_log_contains("<ZU_CV_IOCTL_DestroyChannel> Dev: 0, Chn: 5."));

    // Level 0 silences the errors too.
    ASSERT_EQ(ksim_proc_write("zu/zu_cv/debug_level", "0"), 1);
    // With level 0 even the error test, 0 > 0, is false. The destroy below must still return its
    // error code; it is just the log line that disappears.
    ksim_log_clear();
    EXPECT_EQ(ZU_CV_DestroyChn(0, 5), code(0xA01622A4));
    EXPECT_FALSE(ksim_log_contains("[ZU"));
}

TEST_F(CvModuleTest, ChannelIdsAreCheckedBeforeAnyCommand)
{
    // Valid channels are 0 to 63, so 64 is the first one out of range. Device 0 is the one valid
    // device, and the library answers a bad device here with the same code as a bad channel.
    EXPECT_EQ(ZU_CV_CreateChn(0, 64), code(0xA0162003));
    EXPECT_EQ(ZU_CV_DestroyChn(0, 64), code(0xA0162003));
    EXPECT_EQ(ZU_CV_CreateChn(1, 0), code(0xA0162003));
    // Zero commands shows that the library itself refused the three calls, without asking the
    // module.
    EXPECT_EQ(g_ioctls.load(), 0);

    // The module checks the same ids before it takes any lock.
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
        const char *line;
    } cases[] = {
        {"channel 64",
         [] {
             // raw_call goes round the library's check, so the refusal comes from the module. No
             // device exists yet: an id code instead of 0xA01622A1 (device not open) shows that
             // ids are checked before state.
             return raw_call(ZU_CV_CMD_CREATE_CHN, ZU_CV_CreateChannel_t{0, 64});
         },
         code(0xA0162003), "Invalid Param: devId=0, Chn=64"},
        {"device 1", [] { return raw_call(ZU_CV_CMD_CREATE_DEV, ZU_CV_DevRec_t{1}); },
         code(0xA0162001), "Invalid devId=1"},
        {"port 1",
         [] {
             return raw_call(ZU_CV_CMD_GETINPUTPORTATTR, ZU_CV_InputPortAttrRec_t{0, 0, 1, {}});
         },
         code(0xA0162003), "Invalid Param: devId=0, Chn=0 Port=1"},
        {"device 2 of a channel",
         [] {
             // The module gives a bad device its own code, 0xA0162001, even in a channel command,
             // whereas the library answered 0xA0162003 for device 1 above.
             return raw_call(ZU_CV_CMD_DESTROY_CHN, ZU_CV_DestroyChannel_t{2, 0});
         },
         code(0xA0162001), "Invalid Device Id"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ksim_log_clear();
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_TRUE(ksim_log_contains(c.line));
    }
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    // The raw cases and CreateDev have been counted by now. From zero, the create on the highest
    // valid channel, 63, must cost exactly one command.
    g_ioctls = 0;
    EXPECT_EQ(ZU_CV_CreateChn(0, 63), kOk);
    EXPECT_EQ(g_ioctls.load(), 1);
    EXPECT_EQ(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_CV, 0, 63), 1);
}

TEST_F(CvModuleTest, CommandsFollowTheDeviceAndChannelStates)
{
    ZU_CV_InputPortAttr_t in{1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                             E_ZU_SYS_COMPRESS_MODE_NONE};
    ZU_CV_OutputPortAttr_t out{416, 416, E_ZU_SYS_PIXEL_FRAME_ARGB8888,
                               E_ZU_SYS_COMPRESS_MODE_NONE};
    // The steps form a sequence and cannot be reordered: each starts from the state its
    // predecessors left. "destroy with the channel", for example, gets 0xA01622A7 because channel
    // 3 was created a few steps earlier, and the final destroy succeeds because that channel has
    // been destroyed in between.
    struct Step {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
        const char *line; // nullptr: none expected
    } steps[] = {
        {"destroy before create", [] { return ZU_CV_DestroyDev(0); }, code(0xA01622A1),
         "Device not opened"},
        // Without a device there is no zu_sys handle: refused before the channel is looked at.
        {"channel before the device", [] { return ZU_CV_CreateChn(0, 3); }, code(0xA01622A1),
         "device 0 not open"},
        {"channel destroyed before the device", [] { return ZU_CV_DestroyChn(0, 3); },
         code(0xA01622A1), "device 0 not open"},
        {"input attribute before the device", [&] { return ZU_CV_SetInputPortAttr(0, 3, 0, &in); },
         code(0xA01622A1), "device 0 not open"},
        {"create", [] { return ZU_CV_CreateDev(0); }, kOk, nullptr},
        {"create again", [] { return ZU_CV_CreateDev(0); }, code(0xA01622A0),
         "Device has been Created already"},
        {"input attribute never set", [&] { return ZU_CV_GetInputPortAttr(0, 3, 0, &in); },
         code(0xA0162007), "Input port not inited"},
        {"output attribute never set", [&] { return ZU_CV_GetOutputPortAttr(0, 3, 0, &out); },
         code(0xA0162007), "Output port not inited"},
        {"output attribute without the channel",
         [&] { return ZU_CV_SetOutputPortAttr(0, 3, 0, &out); }, code(0xA01622A1),
         "device 0 is not open or chn is not enable"},
        {"destroy a channel never created", [] { return ZU_CV_DestroyChn(0, 3); }, code(0xA01622A4),
         "device 0 chn 3  chn not inited"},
        {"channel", [] { return ZU_CV_CreateChn(0, 3); }, kOk, nullptr},
        {"channel again", [] { return ZU_CV_CreateChn(0, 3); }, code(0xA01622A3),
         "device 0 chn 3 has been Created"},
        {"input attribute", [&] { return ZU_CV_SetInputPortAttr(0, 3, 0, &in); }, kOk, nullptr},
        {"output attribute", [&] { return ZU_CV_SetOutputPortAttr(0, 3, 0, &out); }, kOk, nullptr},
        {"destroy with the channel", [] { return ZU_CV_DestroyDev(0); }, code(0xA01622A7),
         "channel 3 is still working"},
        {"destroy the channel", [] { return ZU_CV_DestroyChn(0, 3); }, kOk, nullptr},
        {"output attribute gone with it", [&] { return ZU_CV_GetOutputPortAttr(0, 3, 0, &out); },
         code(0xA0162007), "Output port not inited"},
        {"destroy", [] { return ZU_CV_DestroyDev(0); }, kOk, nullptr},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Cleared per step, so that a matching line, or the absence of errors, belongs to this
        // step and not to an earlier one.
        ksim_log_clear();
        EXPECT_EQ(s.call(), s.rc);
        if (s.line != nullptr) {
            EXPECT_TRUE(ksim_log_contains(s.line));
        } else {
            // A step that succeeds must not log any error.
            EXPECT_FALSE(ksim_log_contains("[ZU ERR ]"));
        }
    }
    EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_CV, 0), 0);
}

TEST_F(CvModuleTest, PortRecordsCarryTheAttributesBothWays)
{
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CV_CreateChn(0, 9), kOk);
    EXPECT_EQ(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_CV, 0, 9), 1);

    // Right after the channel the output port is set, with a zero attribute.
    ZU_CV_OutputPortAttr_t out{7, 7, E_ZU_SYS_PIXEL_FRAME_I2, E_ZU_SYS_COMPRESS_MODE_SEG};
    // `out` starts with 7, 7 and non-zero enums, so the zeros below must have been written by the
    // call and cannot be left over from initialisation.
    EXPECT_EQ(ZU_CV_GetOutputPortAttr(0, 9, 0, &out), kOk);
    EXPECT_EQ(out.u16Width, 0);
    EXPECT_EQ(out.u16Height, 0);
    // This enumerator is what a zeroed attribute reads as; nobody has chosen the format yet.
    EXPECT_EQ(out.ePixelFormat, E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV);
    EXPECT_EQ(out.eCompressMode, E_ZU_SYS_COMPRESS_MODE_NONE);

    // The 24-byte record as the board lays it out, answered by the kernel.
    const unsigned char golden[24] = {
        0x00, 0x00, 0x00, 0x00, // devId 0
        0x09, 0x00, 0x00, 0x00, // chnId 9
        0x00, 0x00, 0x00, 0x00, // portId 0
        0xA0, 0x01, 0x68, 0x01, // 416 x 360
        0x09, 0x00, 0x00, 0x00, // semi-planar 4:2:0
        0x02, 0x00, 0x00, 0x00, // line compression
    };
    ZU_CV_OutputPortAttrRec_t rec{};
    // Three 4-byte ids, two 2-byte sizes and two 4-byte enums make 12 + 4 + 8 = 24 bytes with no
    // padding. The copy below relies on this.
    static_assert(sizeof rec == sizeof golden, "record size");
    std::memcpy(&rec, golden, sizeof golden);
    EXPECT_EQ(raw_call(ZU_CV_CMD_SETOUTPUTPORTATTR, rec), kOk);
    EXPECT_EQ(ZU_CV_GetOutputPortAttr(0, 9, 0, &out), kOk);
    // The bytes are little-endian: A0 01 is 0x01A0 = 416, and 68 01 is 0x0168 = 360.
    EXPECT_EQ(out.u16Width, 416);
    EXPECT_EQ(out.u16Height, 360);
    EXPECT_EQ(out.ePixelFormat, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    EXPECT_EQ(out.eCompressMode, E_ZU_SYS_COMPRESS_MODE_LINE);

    // What the library sends is byte for byte that record.
    ZU_CV_InputPortAttr_t in{416, 360, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                             E_ZU_SYS_COMPRESS_MODE_LINE};
    // Now the other direction: the library sets the input port, and the raw read below must give
    // back the golden bytes. The output record's bytes can serve because the input record has the
    // same layout.
    EXPECT_EQ(ZU_CV_SetInputPortAttr(0, 9, 0, &in), kOk);
    ZU_CV_InputPortAttrRec_t back{};
    // The device and port ids stay 0 from the initialiser. The ids are compared too, so the reply
    // must still hold channel 9.
    back.chnId = 9;
    EXPECT_EQ(zu::cv_device().call(ZU_CV_CMD_GETINPUTPORTATTR, &back), kOk);
    EXPECT_EQ(std::memcmp(&back, golden, sizeof golden), 0);
}

TEST_F(CvModuleTest, AFailedRegistrationLeavesTheDeviceClosed)
{
    // Armed with 0, no step fails; the run just counts the steps at which a fault could strike.
    ksim_fault_arm(0);
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    // Read before the destroy call, so that steps taken by it cannot enter the count.
    const unsigned long steps = ksim_fault_steps();
    ASSERT_EQ(ZU_CV_DestroyDev(0), kOk);
    ASSERT_GE(steps, 1u);
    // Fails a different step each round, from the first to the last. After every failure the
    // device must be unregistered and still count as not open, which the channel create shows with
    // 0xA01622A1.
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_log_clear();
        ksim_fault_arm(step);
        const ZU_S32 rc = ZU_CV_CreateDev(0);
        // Disarmed before the checks, so that they run without a fault of their own.
        ksim_fault_reset();
        EXPECT_NE(rc, kOk); // the record's copy or the registration
        EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_CV, 0), 0);
        EXPECT_EQ(ZU_CV_CreateChn(0, 0), code(0xA01622A1));
    }
    // The registration is the last step.
    ksim_fault_arm(steps);
    EXPECT_EQ(ZU_CV_CreateDev(0), code(0xA016201D));
    ksim_fault_reset();
    EXPECT_TRUE(ksim_log_contains("Register Module Device fail"));
    // Had a failed attempt left the device marked as created, this would return 0xA01622A0
    // instead.
    EXPECT_EQ(ZU_CV_CreateDev(0), kOk);
}

TEST_F(CvModuleTest, DestroyDeviceNamesTheLowestChannelStillWorking)
{
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    // Channel 9 is created before channel 5, so naming 5 shows that the lowest id is reported and
    // not the oldest channel.
    ASSERT_EQ(ZU_CV_CreateChn(0, 9), kOk);
    ASSERT_EQ(ZU_CV_CreateChn(0, 5), kOk);
    ksim_log_clear();
    EXPECT_EQ(ZU_CV_DestroyDev(0), code(0xA01622A7));
    EXPECT_TRUE(ksim_log_contains("channel 5 is still working"));
    EXPECT_FALSE(ksim_log_contains("channel 9 is still working"));
    // A refused destroy changes nothing: the unit is still registered and can be destroyed later.
    EXPECT_EQ(zu_sys_sim_registered(E_ZU_MODULE_ID_CV, 0), 1);

    ASSERT_EQ(ZU_CV_DestroyChn(0, 5), kOk);
    ksim_log_clear();
    EXPECT_EQ(ZU_CV_DestroyDev(0), code(0xA01622A7));
    EXPECT_TRUE(ksim_log_contains("channel 9 is still working"));
    ASSERT_EQ(ZU_CV_DestroyChn(0, 9), kOk);
    EXPECT_EQ(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_CV, 0, 9), 0);
    EXPECT_EQ(ZU_CV_DestroyDev(0), kOk);
}

TEST_F(CvModuleTest, TheCdnnBufferIsTheBoardsCevaEntry)
{
    ksim_log_clear();
    void *virt = nullptr;
    ZU_PHY phy = 0;
    ASSERT_EQ(ZU_CV_GetCdnnCfgBuf(&virt, kCevaSize, &phy), kOk);
    EXPECT_EQ(phy, kCevaAddr);
    // The library's user address must be the simulator's own view of the same physical range, not
    // a copy.
    EXPECT_EQ(virt, zu_sys_sim_phys_to_virt(kCevaAddr, kCevaSize));
    // Builds the expected log line at run time because the address depends on the simulator's
    // base. %x prints no leading zeros, and at most eight digits plus the terminator fit the 16
    // bytes.
    const std::string addr = "Main buffer Addr =  0x" + [] {
        char b[16];
        std::snprintf(b, sizeof b, "%x", static_cast<unsigned int>(kCevaAddr));
        return std::string(b);
    }() + " \n";
    EXPECT_TRUE(ksim_log_contains(addr.c_str()));
    EXPECT_TRUE(ksim_log_contains("Main buffer size =  0x500000 \n"));
    EXPECT_TRUE(ksim_log_contains("Main buffer u32Align =  0x1000 \n"));
    EXPECT_TRUE(ksim_log_contains("Main buffer u8MiuNo =  0x0 \n"));
    // The mapping belongs to the caller, who ends it with ZU_SYS_Munmap and the size that was
    // asked for.
    EXPECT_EQ(zu_sys_sim_user_mappings(), 1u);
    EXPECT_EQ(ZU_SYS_Munmap(virt, kCevaSize), 0);

    // No device, no client state needed; a smaller size maps just that.
    ASSERT_EQ(ZU_CV_GetCdnnCfgBuf(&virt, 0x1000, nullptr), kOk);
    EXPECT_EQ(ZU_SYS_Munmap(virt, 0x1000), 0);

    // The DSP framework's way, many times: nothing stays mapped.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ZU_CV_GetCdnnCfgBuf(nullptr, kCevaSize, nullptr), kOk);
    // With a null `virt` the caller has no address to unmap, so the library must not leave a
    // mapping behind; one leaked per call would show here as 50.
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
}

TEST_F(CvModuleTest, TheCdnnBufferIsRefusedWithoutTheEntryOrBeyondIt)
{
    struct Case {
        const char *name;
        ZU_U32 entry_size; // 0: no entry
        ZU_U32 asked;
        ZU_S32 kernel_rc;
        const char *line;
    } cases[] = {
        {"no entry", 0, kCevaSize, code(0xA016201D), "Get Ceva buffer Fail \n"},
        {"one byte beyond", kCevaSize, kCevaSize + 1, code(0xA0162003),
         "size 0x500001 above the Ceva buffer's 0x500000"},
        {"a small entry", 0x1000, kCevaSize, code(0xA0162003),
         "size 0x500000 above the Ceva buffer's 0x1000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the board's entry for this case. The limit is the entry's size, not a constant:
        // 0x500001 fails against 0x500000, and 0x500000 fails against 0x1000.
        zu_sys_sim_set_mmap_entry("E_EMAC_ID_CEVA", kCevaAddr, c.entry_size, 0x1000, 0);
        ksim_log_clear();
        ZU_CV_GetCdnnCfgBuf_t rec{};
        rec.u32Size = c.asked;
        // Asks the module directly, because its codes tell a missing entry (0xA016201D) from a
        // size that is too large (0xA0162003).
        EXPECT_EQ(zu::cv_device().call(ZU_CV_CMD_GET_CDNN_CFG_BUF, &rec), c.kernel_rc);
        EXPECT_EQ(rec.phyAddr, 0u);
        EXPECT_TRUE(ksim_log_contains(c.line));

        // Both outputs start non-zero, so the checks below show that a failing call clears them.
        // The library returns 0xA016201D in all three cases, whatever the module answered.
        void *virt = &rec;
        ZU_PHY phy = 1;
        EXPECT_EQ(ZU_CV_GetCdnnCfgBuf(&virt, c.asked, &phy), code(0xA016201D));
        EXPECT_EQ(virt, nullptr);
        EXPECT_EQ(phy, 0u);
    }
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
}

TEST_F(CvModuleTest, TheKernelFormsCheckIdsAndHandBackAKernelMapping)
{
    // The module exports functions under the same names as the library. Looking them up through
    // the module handle gets the kernel versions, and the address comparison below confirms that
    // they are not the library's.
    auto create_chn = symbol<ZU_S32 (*)(ZU_CV_DEV, ZU_CV_CHN)>("ZU_CV_CreateChn");
    auto get_buf = symbol<ZU_S32 (*)(void **, ZU_U32, ZU_PHY *)>("ZU_CV_GetCdnnCfgBuf");
    ASSERT_NE(create_chn, nullptr);
    ASSERT_NE(get_buf, nullptr);
    ASSERT_NE(reinterpret_cast<void *>(create_chn), reinterpret_cast<void *>(&ZU_CV_CreateChn));
    ksim_log_clear();
    EXPECT_EQ(create_chn(0, 64), code(0xA0162003));
    EXPECT_FALSE(ksim_log_contains("Invalid Param")); // refused before the handler
    // No client has opened the node: the unit is not initialised.
    EXPECT_EQ(create_chn(0, 0), code(0xA0162015));
    EXPECT_TRUE(ksim_log_contains("Module not inited"));

    void *virt = nullptr;
    ZU_PHY phy = 0;
    ASSERT_EQ(get_buf(&virt, kCevaSize, &phy), kOk);
    EXPECT_EQ(phy, kCevaAddr);
    EXPECT_NE(virt, nullptr);
    // With a non-null `virt` the kernel mapping stays until the caller releases it with
    // zu_sys_UnVmap. The call with null pointers further down must leave none.
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 1u);
    zu_sys_UnVmap(virt);
    ASSERT_EQ(get_buf(nullptr, kCevaSize, nullptr), kOk);
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
}

TEST_F(CvModuleTest, BindingCallbacksKeepTheFirstBinding)
{
    const ZU_SYS_ChnPort_t chn7 = cv_port(7);
    const ZU_SYS_ChnPort_t bad = cv_port(64);
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    ksim_log_clear();
    // The source comes first, so this binds the input port of channel 7. A second bind is refused
    // and the first stays, which is why one unbind succeeds and the next fails. Every refusal
    // returns 0xA016201D; the log lines tell the causes apart.
    EXPECT_EQ(zu_sys_sim_bind(&kVpePort, &chn7), kOk);
    EXPECT_EQ(zu_sys_sim_bind(&kVpePort, &chn7), code(0xA016201D));
    EXPECT_EQ(zu_sys_sim_bind(&kVpePort, &bad), code(0xA016201D));
    EXPECT_TRUE(ksim_log_contains("Invalid cur port"));
    EXPECT_EQ(zu_sys_sim_unbind(&kVpePort, &chn7), kOk);
    EXPECT_EQ(zu_sys_sim_unbind(&kVpePort, &chn7), code(0xA016201D));
    EXPECT_TRUE(ksim_log_contains("Input port not bound"));

    // The output port: bound once, unbound freely, and only while the device exists.
    ksim_log_clear();
    // With channel 7 as the source, its output port is bound. Unlike the input port, it may be
    // unbound twice without an error.
    EXPECT_EQ(zu_sys_sim_bind(&chn7, &kVpePort), kOk);
    EXPECT_EQ(zu_sys_sim_bind(&chn7, &kVpePort), code(0xA016201D));
    EXPECT_EQ(zu_sys_sim_unbind(&chn7, &kVpePort), kOk);
    EXPECT_EQ(zu_sys_sim_unbind(&chn7, &kVpePort), kOk);
    EXPECT_EQ(zu_sys_sim_bind(&chn7, &kVpePort), kOk);
    // The second bind of the output port was refused by its return code alone, with no error line.
    EXPECT_FALSE(ksim_log_contains("[ZU ERR ]"));
}

TEST_F(CvModuleTest, DumpCallbacksPrintTheWarpBanners)
{
    // Creating the device registers the unit with zu_sys; before that it has no registration
    // there.
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    unittest::expect_warp_dump_banners(E_ZU_MODULE_ID_CV);
}

TEST_F(CvModuleTest, ASecondClientFindsTheUnitInitialisedAndLeavesItSo)
{
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    ksim_log_clear();
    // Opened beside the library's own node, so the unit has two clients at once.
    const int second = zu_dispatch_open(ZU_CV_DEVICE_PATH, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(ksim_log_contains("inited already"));
    zu_dispatch_close(second);
    EXPECT_TRUE(ksim_log_contains("Device 0 not closed"));
    // The first client's device is still there.
    EXPECT_EQ(ZU_CV_CreateChn(0, 0), kOk);
    EXPECT_EQ(ZU_CV_DestroyChn(0, 0), kOk);
}

TEST_F(CvModuleTest, ThreadsOnManyChannelsAtOnce)
{
    ASSERT_EQ(ZU_CV_CreateDev(0), kOk);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (ZU_CV_CHN t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                // Thread t keeps to channels t * 8 to t * 8 + 7, so no two threads share one, and
                // together they cover 0 to 63. Thread 3 in round 13, for example, uses 24 + 5 =
                // 29.
                const ZU_CV_CHN chn = t * 8 + static_cast<ZU_CV_CHN>(round % 8);
                // The channel number doubles as the width, so an attribute that ended up on
                // another channel would be noticed on reading it back.
                ZU_CV_InputPortAttr_t in{static_cast<ZU_U16>(chn), 1, E_ZU_SYS_PIXEL_FRAME_I8,
                                         E_ZU_SYS_COMPRESS_MODE_NONE};
                ZU_CV_InputPortAttr_t back{};
                // The chain stops at the first failure and then skips the destroy, so a channel
                // can stay up and make later rounds fail too. `failures` is therefore not a count
                // of separate faults.
                if (ZU_CV_CreateChn(0, chn) != kOk ||
                    ZU_CV_SetInputPortAttr(0, chn, 0, &in) != kOk ||
                    ZU_CV_GetInputPortAttr(0, chn, 0, &back) != kOk || back.u16Width != chn ||
                    ZU_CV_DestroyChn(0, chn) != kOk)
                    ++failures;
                // Runs alongside the other threads' channel commands. With a null `virt` there is
                // nothing to unmap afterwards.
                if (ZU_CV_GetCdnnCfgBuf(nullptr, 0x1000, nullptr) != kOk)
                    ++failures;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Succeeds only if no channel is left working, so it also confirms that every create was
    // matched by a destroy.
    EXPECT_EQ(ZU_CV_DestroyDev(0), kOk);
}

} // namespace
