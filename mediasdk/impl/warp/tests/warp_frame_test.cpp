// The unit frame as zu_warp runs it: loading and unloading, the proc files,
// the debug level, clients of the node and the handler table's checks.
#include "warp_fixture.h"

#include <cerrno>

using namespace warptest;

namespace {

// The fixture's SetUp has already loaded the module, so the first half reads what that load left
// behind. The second half unloads it by hand and checks that the folder and the node are gone.
TEST_F(WarpModuleTest, LoadPublishesTheNodeAndItsProcFiles)
{
    EXPECT_TRUE(ksim_log_contains("module [warp] init"));
    EXPECT_EQ(proc_text("zu/zu_warp/debug_level"), "2\n");
    EXPECT_EQ(proc_text("zu/zu_warp/module_version_file"),
              "Orvik Module version: project_commit.sdk_commit.build_time ..20180402213701\n");
    const int fd = zu_dispatch_open(ZU_WARP_DEVICE_PATH, 0);
    EXPECT_GE(fd, 0);
    zu_dispatch_close(fd);

    EXPECT_EQ(ksim_module_unload(module_), 0);
    // TearDown unloads whatever module_ still points to, so it must be cleared here or the module
    // would be unloaded twice.
    module_ = nullptr;
    EXPECT_FALSE(ksim_proc_exists("zu/zu_warp"));
    EXPECT_FALSE(ksim_log_contains("non-empty directory"));
    EXPECT_LT(zu_dispatch_open(ZU_WARP_DEVICE_PATH, 0), 0);
}

// The constructor runs before SetUp, so clearing the flag there makes the inherited SetUp reset
// everything but load nothing. TearDown skips the unload as long as module_ stays null.
class WarpLoadTest : public WarpModuleTest {
  protected:
    WarpLoadTest() { load_on_setup_ = false; }
};

// One complete load counts the steps that can fail. The load is then repeated with step 1, 2 and
// so on failing, and each round must leave no proc entry, allocation or node.
TEST_F(WarpLoadTest, EveryFailingStepOfTheLoadUndoesWhatItCreated)
{
    // Arming step 0 makes nothing fail but starts the count that ksim_fault_steps returns after
    // the load.
    ksim_fault_arm(0);
    ksim_module *m = ksim_module_load(ZU_WARP_MODULE, "", nullptr);
    ASSERT_NE(m, nullptr);
    const unsigned long steps = ksim_fault_steps();
    ASSERT_EQ(ksim_module_unload(m), 0);
    // The folder, its two files and the registration at least.
    ASSERT_GE(steps, 4u);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        // The log is cleared in each round so that a "non-empty directory" line can only come from
        // this step's undo.
        ksim_log_clear();
        ksim_fault_arm(step);
        int rc = 0;
        EXPECT_EQ(ksim_module_load(ZU_WARP_MODULE, "", &rc), nullptr);
        EXPECT_LT(rc, 0);
        EXPECT_EQ(ksim_proc_count(), entries_);
        EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
        EXPECT_FALSE(ksim_log_contains("non-empty directory"));
        EXPECT_LT(zu_dispatch_open(ZU_WARP_DEVICE_PATH, 0), 0);
    }
    // The registration was the last step.
    ksim_fault_reset();
    // Keeping the handle in module_ leaves the unload to TearDown.
    module_ = ksim_module_load(ZU_WARP_MODULE, "debug_level=1", nullptr);
    ASSERT_NE(module_, nullptr);
    EXPECT_EQ(proc_text("zu/zu_warp/debug_level"), "1\n");
}

// Starting a device that was never created is a handy source of log lines: the handler prints an
// information line and the unit an error line. Level 2 shows only the error, level 3 shows the
// information line too.
TEST_F(WarpModuleTest, DebugLevelThreeTurnsOnTheHandlersInformationLines)
{
    ASSERT_EQ(ZU_WARP_StartDev(0), code(0xA0152281));
    EXPECT_FALSE(ksim_log_contains("[ZU INFO]"));
    EXPECT_TRUE(ksim_log_contains("\033[1;31m[ZU ERR ]: ZU_WARP_IMPL_StartDev["));
    EXPECT_TRUE(ksim_log_contains("Device not open\033[0m"));

    // The write returns the number of bytes it took, so "3\n" gives 2 and the "0" below, without a
    // newline, gives 1.
    ASSERT_EQ(ksim_proc_write("zu/zu_warp/debug_level", "3\n"), 2);
    EXPECT_EQ(proc_text("zu/zu_warp/debug_level"), "3\n");
    ZU_WARP_StartDev(0);
    EXPECT_TRUE(ksim_log_contains("\033[1;32m[ZU INFO]:ZU_WARP_IOCTL_StartDev["));
    EXPECT_TRUE(ksim_log_contains("<ZU_WARP_IOCTL_StartDev> Dev: 0.\033[0m"));
    ZU_WARP_InputPortAttr_t attr{};
    ZU_WARP_SetInputPortAttr(0, 0, 0, &attr);
    EXPECT_TRUE(ksim_log_contains("<ZU_WARP_IOCTL_SetInputPortAttr> Dev: 0, Chn: 0 Port: 0."));

    // Level 0 silences the errors too.
    ASSERT_EQ(ksim_proc_write("zu/zu_warp/debug_level", "0"), 1);
    // The error lines of the earlier calls are still in the log and would make the last check
    // fail.
    ksim_log_clear();
    ZU_WARP_StartDev(0);
    EXPECT_FALSE(ksim_log_contains("[ZU ERR ]"));
}

TEST_F(WarpModuleTest, ASecondClientNeitherReinitialisesNorDeinitialisesTheUnit)
{
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk); // first client, the library
    ksim_log_clear();
    const int second = zu_dispatch_open(ZU_WARP_DEVICE_PATH, 0);
    ASSERT_GE(second, 0);
    // The connect line names the client by the descriptor the dispatcher returned.
    const std::string connected = "client [" + std::to_string(second) + "] connected";
    EXPECT_TRUE(ksim_log_contains(connected.c_str()));
    EXPECT_TRUE(ksim_log_contains("WRAP IMPL: inited already"));
    EXPECT_EQ(ZU_WARP_StartDev(0), kOk); // the device survived

    ksim_log_clear();
    // The library's client is still open, so this close must leave device 0 alone. StopDev and
    // DestroyDevice succeeding afterwards prove that it did.
    zu_dispatch_close(second);
    EXPECT_TRUE(ksim_log_contains("disconnected"));
    EXPECT_TRUE(ksim_log_contains("Device 0 not closed"));
    EXPECT_EQ(ZU_WARP_StopDev(0), kOk);
    EXPECT_EQ(ZU_WARP_DestroyDevice(0), kOk);

    // The last client's close deinitialises; the next open initialises afresh.
    reset_library();
    ksim_log_clear();
    EXPECT_EQ(ZU_WARP_CreateDevice(0), kOk);
    EXPECT_FALSE(ksim_log_contains("inited already"));
}

// The command word carries the record size as well as the command number. A known number with too
// small a size gives EINVAL, an unknown number gives ENOTTY.
TEST_F(WarpModuleTest, TheHandlerTableRefusesShortRecordsAndUnknownCommands)
{
    ZU_WARP_DevRec_t tiny{0};
    // CREATE_CHN reads 16 bytes: a 4-byte record is never read past.
    EXPECT_EQ(zu::warp_device().call(ZU_IOW(E_ZU_WARP_CREATE_CHN, 4), &tiny), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(zu::warp_device().call(ZU_IOW(E_ZU_WARP_CMD_MAX, 4), &tiny), -1);
    EXPECT_EQ(errno, ENOTTY);
    auto wrapper = symbol<zu_ioctl_handler (*)(unsigned int)>("ZU_DEVICE_WrapperFunction");
    ASSERT_NE(wrapper, nullptr);
    // E_ZU_WARP_CMD_MAX is the first number past the handler table, so this checks the bound
    // itself, and 0xFF a number outside the enumeration.
    EXPECT_EQ(wrapper(E_ZU_WARP_CMD_MAX), nullptr);
    EXPECT_EQ(wrapper(0xFF), nullptr);
    EXPECT_NE(wrapper(ZU_WARP_CMD_GETINPUTPORTATTR), nullptr);
}

TEST_F(WarpModuleTest, AFaultingUserCopyFailsTheCallAndChangesNothing)
{
    // The device is created before the fault is armed, so that the steps counted from there belong
    // to StartDev alone.
    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    // Step 1 is the kernel's copy of the record, step 2 the copy in.
    ksim_fault_arm(2);
    EXPECT_EQ(ZU_WARP_StartDev(0), -1);
    EXPECT_EQ(errno, EFAULT);
    // A started device refuses to be destroyed with 0xA015201B, so success here shows that the
    // failed call did not change the state.
    EXPECT_EQ(ZU_WARP_DestroyDevice(0), kOk); // was never started
}

// Module and library both define functions with these names. symbol() looks them up in the loaded
// module, while a plain call goes to the library and through the node.
TEST_F(WarpModuleTest, TheModuleKeepsItsOwnApiBesideTheLibrarysNames)
{
    auto start = symbol<ZU_S32 (*)(ZU_WARP_DEV)>("ZU_WARP_StartDev");
    auto get_in =
        symbol<ZU_S32 (*)(ZU_WARP_DEV, ZU_WARP_CHN, ZU_WARP_PORT, ZU_WARP_InputPortAttr_t *)>(
            "ZU_WARP_GetInputPortAttr");
    auto set_config =
        symbol<ZU_S32 (*)(ZU_WARP_DEV, ZU_WARP_CHN, ZU_WARP_Config_t *)>("ZU_WARP_SetChnConfig");
    ASSERT_NE(start, nullptr);
    EXPECT_NE(reinterpret_cast<void *>(start), reinterpret_cast<void *>(&ZU_WARP_StartDev));

    ASSERT_EQ(ZU_WARP_CreateDevice(0), kOk);
    ZU_WARP_InputPortAttr_t set{720, 576, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                                E_ZU_SYS_COMPRESS_MODE_NONE};
    ASSERT_EQ(ZU_WARP_SetInputPortAttr(0, 0, 0, &set), kOk);
    ZU_WARP_InputPortAttr_t got{};
    // The attribute was set through the library and is read by the module's own function, so both
    // paths must reach the same unit state.
    EXPECT_EQ(get_in(0, 0, 0, &got), kOk);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    EXPECT_EQ(get_in(0, 0, 0, nullptr), code(0xA0152006));
    EXPECT_EQ(start(0), kOk);
    EXPECT_EQ(ZU_WARP_StopDev(0), kOk);
    EXPECT_EQ(set_config(0, 0, nullptr), kOk); // the kernel's form does nothing
}

} // namespace
