// The audio bridge unit: its commands through the node and the in-kernel
// API, the device states, locks given back on every failure, binding,
// dumps, and the two transfers with the SDK's ports.
#include "uac_fixture.h"

#include <algorithm>
#include <atomic>

using namespace uactest;

namespace {

// Each word packs the direction in its top two bits, the record size from bit 16, the type byte
// 0x69 and the command number. OpenDevice sends a 4-byte record inwards as number 2, hence
// 0x40046902; the attribute commands carry 16 bytes both ways, hence 0xC0106904. A changed record
// size or a reordered command enum fails the build here, before a user library could disagree with
// the kernel.
static_assert(ZU_UAC_CMD_INIT == 0x00006900u, "Init command word");
static_assert(ZU_UAC_CMD_OPEN_DEV == 0x40046902u, "OpenDevice command word");
static_assert(ZU_UAC_CMD_GET_CAPTURE_PORT_ATTR == 0xC0106904u, "capture attribute word");
static_assert(ZU_UAC_CMD_GET_PLAYBACK_PORT_ATTR == 0xC0106905u, "playback attribute word");
static_assert(ZU_UAC_CMD_STOP_DEV == 0x40046907u, "StopDev command word");

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class UacUnitTest : public UacTest {};

// One command on "/dev/zu_uac" as a user library issues it.
int node_call(int fd, ZU_U32 cmd, void *record, ZU_S32 len)
{
    // The record travels as an integer address next to its length. Init and Exit have no record
    // and pass a null pointer with length 0.
    _ZU_WRAPPER_Arg_t arg{len, 0, reinterpret_cast<uintptr_t>(record)};
    return zu_dispatch_ioctl(fd, cmd, &arg);
}

// Walks one client through the whole life of device 0. The order matters: the attribute needs an
// open port, and closing is refused while the device is started. Exit returns 0 even when it
// refuses, so its result alone does not show that the module shut down.
TEST_F(UacUnitTest, TheNodeServesTheEightCommands)
{
    const int fd = zu_dispatch_open("/dev/zu_uac", 0);
    ASSERT_GE(fd, 0);
    // The line is matched in two parts because the text between the brackets is not fixed here.
    EXPECT_TRUE(ksim_log_contains("client ["));
    EXPECT_TRUE(ksim_log_contains("] connected"));
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_INIT, nullptr, 0), 0);
    ZU_UAC_DevRec_t dev{0};
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_OPEN_DEV, &dev, sizeof dev), 0);
    // The marker shows whether the word was written: a successful call must replace 0xDEADBEEF
    // with 0, while the failing playback call below must leave it alone.
    ZU_UAC_PortAttrRec_t attr{0, 0, 0, 0xDEADBEEF};
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_GET_CAPTURE_PORT_ATTR, &attr, sizeof attr), 0);
    EXPECT_EQ(attr.u32Attr, 0u); // the word nothing sets
    ZU_UAC_PortAttrRec_t play{1, 0, 0, 0xDEADBEEF};
    errno = 0;
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_GET_PLAYBACK_PORT_ATTR, &play, sizeof play), -1);
    EXPECT_EQ(play.u32Attr, 0xDEADBEEFu);
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_START_DEV, &dev, sizeof dev), 0);
    // The channel's enabled mark follows the zu_sys_EnableChannel call in StartDev and its
    // counterpart in StopDev.
    EXPECT_TRUE(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_UAC, 0, 0));
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_STOP_DEV, &dev, sizeof dev), 0);
    EXPECT_FALSE(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_UAC, 0, 0));
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_CLOSE_DEV, &dev, sizeof dev), 0);
    EXPECT_EQ(node_call(fd, ZU_UAC_CMD_EXIT, nullptr, 0), 0);
    EXPECT_EQ(zu_dispatch_close(fd), 0);
    EXPECT_TRUE(ksim_log_contains("] disconnected"));
}

TEST_F(UacUnitTest, LoadingPublishesTheUnitsProcFiles)
{
    EXPECT_TRUE(ksim_log_contains("module [uac] init"));
    char text[256];
    ASSERT_GT(ksim_proc_read("zu/zu_uac/module_version_file", text, sizeof text), 0);
    EXPECT_NE(std::strstr(text, "Orvik Module version: project_commit.sdk_commit.build_time "
                                "..20180402213641"),
              nullptr);
    ASSERT_GT(ksim_proc_read("zu/zu_uac/debug_level", text, sizeof text), 0);
    EXPECT_STREQ(text, "2\n");
    // Information lines show from level 3 on.
    ASSERT_EQ(api_.Init(), 0);
    // The log is not cleared in this test, so the absence of the line has to be checked before the
    // level is raised.
    EXPECT_FALSE(ksim_log_contains("<ZU_UAC_IOCTL_Init>"));
    ASSERT_GT(ksim_proc_write("zu/zu_uac/debug_level", "3"), 0);
    // The module is initialised by now, but a repeated Init still returns 0, so the same call can
    // produce the line.
    ASSERT_EQ(api_.Init(), 0);
    EXPECT_TRUE(ksim_log_contains("<ZU_UAC_IOCTL_Init>"));
}

// One long sequence in which rows rely on the state left by earlier rows, so none can be moved or
// dropped alone. The code for a closed device differs by command: 0xA0182007 from StartDev,
// 0xA01822E1 from StopDev and 0xA018201B from CloseDevice.
TEST_F(UacUnitTest, CommandsFollowTheDeviceStates)
{
    ZU_U32 attr = 7;
    struct Step {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
        // Null means that the log is not checked for the step. The number in "Device not stopped"
        // is the device state: 0 for closed, 2 for started.
        const char *line;
    } steps[] = {
        {"open before init", [&] { return api_.OpenDevice(0); }, code(0xA0182015),
         "Module not inited"},
        {"exit before init", [&] { return api_.Exit(); }, 0, "Module not inited"},
        {"init", [&] { return api_.Init(); }, 0, nullptr},
        {"init again", [&] { return api_.Init(); }, 0, "UAC IMPL: inited already"},
        {"open device 2", [&] { return api_.OpenDevice(2); }, code(0xA0182001),
         "Invalid Device Id"},
        {"start before open", [&] { return api_.StartDev(1); }, code(0xA0182007),
         "Device not open"},
        {"stop before open", [&] { return api_.StopDev(1); }, code(0xA01822E1), "Device not open"},
        {"close before open", [&] { return api_.CloseDevice(0); }, code(0xA018201B),
         "Device not stopped: 0"},
        {"capture attribute, port not opened", [&] { return api_.GetCapturePortAttr(0, 0, &attr); },
         code(0xA0182007), "Input port not inited"},
        {"open capture", [&] { return api_.OpenDevice(0); }, 0, nullptr},
        {"open capture again", [&] { return api_.OpenDevice(0); }, code(0xA01822E0),
         "Device Opened already"},
        {"capture attribute", [&] { return api_.GetCapturePortAttr(0, 0, &attr); }, 0, nullptr},
        {"capture attribute of channel 1", [&] { return api_.GetCapturePortAttr(0, 1, &attr); },
         code(0xA0182003), "Invalid Param ChnId=1,PortId=0"},
        {"playback attribute, valid ids", [&] { return api_.GetPlaybackPortAttr(1, 0, &attr); }, -1,
         nullptr},
        {"playback attribute of device 3", [&] { return api_.GetPlaybackPortAttr(3, 0, &attr); },
         code(0xA0182001), "Invalid Id ,DevId=3"},
        {"open playback", [&] { return api_.OpenDevice(1); }, 0, nullptr},
        {"start playback", [&] { return api_.StartDev(1); }, 0, nullptr},
        {"start playback again", [&] { return api_.StartDev(1); }, 0, nullptr},
        {"close started playback", [&] { return api_.CloseDevice(1); }, code(0xA018201B),
         "Device not stopped: 2"},
        {"stop playback", [&] { return api_.StopDev(1); }, 0, nullptr},
        {"stop playback again", [&] { return api_.StopDev(1); }, 0, nullptr},
        {"close capture", [&] { return api_.CloseDevice(0); }, 0, nullptr},
        {"exit with playback open", [&] { return api_.Exit(); }, 0, "Device 1 not closed"},
        {"still initialised", [&] { return api_.OpenDevice(0); }, 0, nullptr},
        {"close capture again", [&] { return api_.CloseDevice(0); }, 0, nullptr},
        {"close playback", [&] { return api_.CloseDevice(1); }, 0, nullptr},
        {"exit", [&] { return api_.Exit(); }, 0, nullptr},
        {"open after exit", [&] { return api_.OpenDevice(1); }, code(0xA0182015),
         "Module not inited"},
    };
    // Exit with playback open returns 0 and only logs its refusal, so the row after it opens
    // device 0 to show that the module is still initialised.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // Several rows expect the same text, so the log is cleared to make sure that the line
        // comes from this step.
        ksim_log_clear();
        attr = 7;
        EXPECT_EQ(s.call(), s.rc);
        if (s.line != nullptr) {
            EXPECT_TRUE(ksim_log_contains(s.line));
        }
    }
}

// The in-kernel getters store the word only when the command returned 0. The 7 must become 0 for
// capture and survive both playback calls, which return -1 for either valid device id.
TEST_F(UacUnitTest, AttributeWordsReachTheCallerOnlyOnSuccess)
{
    ASSERT_EQ(api_.Init(), 0);
    ASSERT_EQ(api_.OpenDevice(0), 0);
    ASSERT_EQ(api_.OpenDevice(1), 0);
    ZU_U32 attr = 7;
    EXPECT_EQ(api_.GetCapturePortAttr(0, 0, &attr), 0);
    EXPECT_EQ(attr, 0u);
    attr = 7;
    EXPECT_EQ(api_.GetPlaybackPortAttr(1, 0, &attr), -1);
    EXPECT_EQ(api_.GetPlaybackPortAttr(0, 0, &attr), -1);
    EXPECT_EQ(attr, 7u);
}

// Stopping disables the output port and its channel, and starting enables them again without the
// device being reopened.
TEST_F(UacUnitTest, StopAndStartOfThePlaybackDeviceSwitchItsOutputPort)
{
    start_playback();
    const Bytes one = pattern(64, 1);
    EXPECT_EQ(api_.playback(one.data(), 64), 0);
    ASSERT_EQ(api_.StopDev(1), 0);
    EXPECT_FALSE(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_UAC, 1, 0));
    // The refusal comes from the device state, before an output buffer is asked for. If this
    // second copy of the first pattern got through, the played list would hold three frames.
    EXPECT_EQ(api_.playback(one.data(), 64), code(0xA01822E1));
    ASSERT_EQ(api_.StartDev(1), 0);
    EXPECT_TRUE(zu_sys_sim_channel_enabled(E_ZU_MODULE_ID_UAC, 1, 0));
    const Bytes two = pattern(64, 2);
    EXPECT_EQ(api_.playback(two.data(), 64), 0);
    EXPECT_EQ(played(), (std::vector<Bytes>{one, two}));
}

// Every refusal of every operation, each followed by operations that need
// the module mutex, the semaphore and both device mutexes.
TEST_F(UacUnitTest, EveryFailureGivesItsLocksBack)
{
    // The module already loaded goes first, since each case below loads a fresh one.
    unload();
    Bytes buf(256, 0);
    ZU_U32 attr = 0;
    // Setup results are ignored; the expected code tells which check the call reached. For
    // capture, 0xA0182015 means no Init, 0xA01822E1 a device not started, and 0xA0182018 no
    // binding or no frame.
    struct Case {
        const char *name;
        std::function<void()> setup;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
    } cases[] = {
        {"open, not initialised", [] {}, [&] { return api_.OpenDevice(0); }, code(0xA0182015)},
        {"close, not initialised", [] {}, [&] { return api_.CloseDevice(0); }, code(0xA0182015)},
        {"start, not initialised", [] {}, [&] { return api_.StartDev(0); }, code(0xA0182015)},
        {"stop, not initialised", [] {}, [&] { return api_.StopDev(0); }, code(0xA0182015)},
        {"capture attribute, not initialised", [] {},
         [&] { return api_.GetCapturePortAttr(0, 0, &attr); }, code(0xA0182015)},
        {"playback attribute, not initialised", [] {},
         [&] { return api_.GetPlaybackPortAttr(1, 0, &attr); }, code(0xA0182015)},
        {"exit, not initialised", [] {}, [&] { return api_.Exit(); }, 0},
        {"capture, not initialised", [] {}, [&] { return api_.capture(buf.data(), 64); },
         code(0xA0182015)},
        {"playback, not initialised", [] {}, [&] { return api_.playback(buf.data(), 64); },
         code(0xA0182015)},
        {"open device 2", [&] { api_.Init(); }, [&] { return api_.OpenDevice(2); },
         code(0xA0182001)},
        {"close device 2", [&] { api_.Init(); }, [&] { return api_.CloseDevice(2); },
         code(0xA0182001)},
        {"start device 2", [&] { api_.Init(); }, [&] { return api_.StartDev(2); },
         code(0xA0182001)},
        {"init twice", [&] { api_.Init(); }, [&] { return api_.Init(); }, 0},
        {"close, closed", [&] { api_.Init(); }, [&] { return api_.CloseDevice(0); },
         code(0xA018201B)},
        {"start, closed", [&] { api_.Init(); }, [&] { return api_.StartDev(0); }, code(0xA0182007)},
        {"stop, closed", [&] { api_.Init(); }, [&] { return api_.StopDev(1); }, code(0xA01822E1)},
        {"capture attribute, closed", [&] { api_.Init(); },
         [&] { return api_.GetCapturePortAttr(0, 0, &attr); }, code(0xA0182007)},
        {"playback attribute", [&] { api_.Init(); },
         [&] { return api_.GetPlaybackPortAttr(1, 0, &attr); }, -1},
        {"capture, closed", [&] { api_.Init(); }, [&] { return api_.capture(buf.data(), 64); },
         code(0xA01822E1)},
        {"playback, closed", [&] { api_.Init(); }, [&] { return api_.playback(buf.data(), 64); },
         code(0xA01822E1)},
        {"open, zu_sys refuses",
         [&] {
             api_.Init();
             // Armed after Init so that the fault meets the registration. OpenDevice then gets no
             // handle, returns 0xA018201D and leaves the device closed.
             ksim_fault_arm(1);
         },
         [&] { return api_.OpenDevice(0); }, code(0xA018201D)},
        {"open twice",
         [&] {
             api_.Init();
             api_.OpenDevice(0);
         },
         [&] { return api_.OpenDevice(0); }, code(0xA01822E0)},
        {"exit with a device open",
         [&] {
             api_.Init();
             api_.OpenDevice(0);
         },
         [&] { return api_.Exit(); }, 0},
        {"capture, not started",
         [&] {
             api_.Init();
             api_.OpenDevice(0);
         },
         [&] { return api_.capture(buf.data(), 64); }, code(0xA01822E1)},
        {"unbind, not bound",
         [&] {
             api_.Init();
             api_.OpenDevice(0);
         },
         [&] { return zu_sys_sim_unbind(&kFeeder, &kCapturePort); }, -1},
        {"bind twice", [&] { start_capture(); },
         [&] { return zu_sys_sim_bind(&kFeeder, &kCapturePort); }, -1},
        {"capture, not bound",
         [&] {
             // Started but not bound: the state check lets the call through and the binding check
             // refuses it.
             api_.Init();
             api_.OpenDevice(0);
             api_.StartDev(0);
         },
         [&] { return api_.capture(buf.data(), 64); }, code(0xA0182018)},
        {"close, started", [&] { start_capture(); }, [&] { return api_.CloseDevice(0); },
         code(0xA018201B)},
        {"capture, no frame", [&] { start_capture(); },
         [&] { return api_.capture(buf.data(), 64); }, code(0xA0182018)},
        {"capture, the application's memory faults",
         [&] {
             start_capture();
             queue_capture(pattern(64, 3));
             // Armed last, once the frame is queued, so that the fault lands on the copy to the
             // application and not on the setup.
             ksim_fault_arm(1);
         },
         [&] { return api_.capture(buf.data(), 64); }, -EFAULT},
        {"capture, negative size", [&] { start_capture(); },
         [&] { return api_.capture(buf.data(), -1); }, code(0xA0182003)},
        {"playback, not started",
         [&] {
             api_.Init();
             api_.OpenDevice(1);
         },
         [&] { return api_.playback(buf.data(), 64); }, code(0xA01822E1)},
        {"playback, nothing to send", [&] { start_playback(); },
         [&] { return api_.playback(buf.data(), 0); }, 0},
        {"playback, the application's memory faults",
         [&] {
             start_playback();
             // The output buffer has been obtained by the time this fault strikes, so the failing
             // path has both a buffer and its locks to give back.
             ksim_fault_arm(1);
         },
         [&] { return api_.playback(buf.data(), 64); }, -EFAULT},
        {"bind output while started", [&] { start_playback(); },
         [&] { return zu_sys_sim_bind(&kPlaybackPort, &kSink); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(""));
        c.setup();
        EXPECT_EQ(c.call(), c.rc);
        // A fault that the call did not use up must not disturb the calls below.
        ksim_fault_reset();
        // The results of these calls do not matter, only that the whole set comes back. A lock
        // still held from the case would leave one of them waiting.
        expect_returns(
            [this] {
                ZU_U32 word = 0;
                // Device mutexes are taken only when the module is initialised, so cases that
                // never called Init need this to reach them. Where the module is initialised
                // already, Init leaves the mutexes as they are, and one still held stays
                // noticeable.
                api_.Init();
                // This call takes the mutex of device 0 and the next one that of device 1.
                api_.GetCapturePortAttr(0, 0, &word);
                api_.GetPlaybackPortAttr(1, 0, &word);
                // A started device refuses to close, so both are stopped before the closes below.
                api_.StopDev(0);
                api_.StopDev(1);
                Bytes b(16);
                api_.capture(b.data(), 16);
                api_.playback(b.data(), 16);
                zu_sys_sim_unbind(&kFeeder, &kCapturePort);
                api_.CloseDevice(0);
                api_.CloseDevice(1);
                api_.Exit();
            },
            c.name);
        // Unloading, dropping the frames and resetting the simulated SDK keep one case's frames
        // and bindings from reaching the next.
        unload();
        frames_.clear();
        zu_sys_sim_reset();
    }
}

// A fault in the application's memory must lose no audio on capture and send none on playback.
TEST_F(UacUnitTest, FailedTransfersLeaveTheFramesWhereTheyWere)
{
    start_capture();
    start_playback();
    Bytes buf(64, 0);
    queue_capture(pattern(64, 9));
    ksim_fault_arm(1); // the copy to the application
    EXPECT_EQ(api_.capture(buf.data(), 64), -EFAULT);
    // The rewind left the frame queued, so the retry reads the same 64 bytes. The armed fault
    // strikes once, which lets the retry succeed.
    EXPECT_EQ(zu_sys_sim_queued_input(&kCapturePort), 1u);
    EXPECT_EQ(api_.capture(buf.data(), 64), 0);
    EXPECT_EQ(buf, pattern(64, 9));

    ksim_fault_arm(1); // the copy from the application
    EXPECT_EQ(api_.playback(buf.data(), 64), -EFAULT);
    // Nothing was played and no buffer is still held: the one taken for the failed transfer was
    // given back.
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(zu_sys_sim_kernel_buffers(), 0u);
}

TEST_F(UacUnitTest, CaptureGivesWhatOverlapsAndSilenceAfter)
{
    start_capture();
    // Equal sizes, a longer frame, a shorter one and an empty one. With 512 bytes queued and 1024
    // asked, the second 512 are zeros; with 2048 queued, the last 1024 are dropped; the empty
    // frame gives 16 zeros.
    struct Case {
        size_t frame;
        int asked;
    } cases[] = {{1024, 1024}, {2048, 1024}, {512, 1024}, {0, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " bytes for " + std::to_string(c.asked));
        const Bytes sent = pattern(c.frame, static_cast<unsigned char>(c.frame));
        queue_capture(sent);
        // Filled with 0xAA so that zeros after the frame can only have been written by the
        // transfer.
        Bytes got(static_cast<size_t>(c.asked), 0xAA);
        EXPECT_EQ(api_.capture(got.data(), c.asked), 0);
        Bytes want(static_cast<size_t>(c.asked), 0);
        std::copy_n(sent.begin(), std::min(sent.size(), want.size()), want.begin());
        EXPECT_EQ(got, want);
        // One read uses up one frame whatever its size, so the tail of the 2048-byte frame is not
        // kept for the next read.
        EXPECT_EQ(zu_sys_sim_queued_input(&kCapturePort), 0u);
    }
}

// Closing clears the binding although nobody unbound the port, so the reopened device starts out
// unbound.
TEST_F(UacUnitTest, ACloseWhileBoundLeavesNoBindingBehind)
{
    start_capture();
    // The stop is needed for two reasons: a started device will not close, and a port still
    // enabled would be logged as enabled instead of bound.
    ASSERT_EQ(api_.StopDev(0), 0);
    EXPECT_EQ(api_.CloseDevice(0), 0);
    EXPECT_TRUE(ksim_log_contains("Inputport 0 is still bound"));

    ASSERT_EQ(api_.OpenDevice(0), 0);
    ASSERT_EQ(api_.StartDev(0), 0);
    queue_capture(pattern(32, 5));
    Bytes buf(32);
    // Nothing feeds the device until something binds it again.
    EXPECT_EQ(api_.capture(buf.data(), 32), code(0xA0182018));
    EXPECT_EQ(zu_sys_sim_bind(&kFeeder, &kCapturePort), 0);
    EXPECT_EQ(api_.capture(buf.data(), 32), 0);
    // The frame was queued before the new binding and is delivered after it.
    EXPECT_EQ(buf, pattern(32, 5));
}

// Goes through the input callbacks and then the output ones, with rows relying on bindings made
// earlier. Both devices are open but not started, because the output port takes a binding only
// while its device is opened or stopped.
TEST_F(UacUnitTest, BindingCallbacksCheckTheirPortAndDevice)
{
    ASSERT_EQ(api_.Init(), 0);
    ASSERT_EQ(api_.OpenDevice(0), 0);
    ASSERT_EQ(api_.OpenDevice(1), 0);
    // The right unit and device, but channel 1, whereas each device has channel 0 alone.
    const ZU_SYS_ChnPort_t capture_chn1{E_ZU_MODULE_ID_UAC, 0, 1, 0};
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 rc;
        const char *line;
    } cases[] = {
        {"bind the capture input", [&] { return zu_sys_sim_bind(&kFeeder, &kCapturePort); }, 0,
         nullptr},
        {"bind it again", [&] { return zu_sys_sim_bind(&kFeeder, &kCapturePort); }, -1, nullptr},
        {"unbind it", [&] { return zu_sys_sim_unbind(&kFeeder, &kCapturePort); }, 0, nullptr},
        {"unbind it again", [&] { return zu_sys_sim_unbind(&kFeeder, &kCapturePort); }, -1,
         "Input port not bound"},
        // zu_sys hands the callbacks the port it was given: the device's own
        // checks see a port of the right unit with a wrong channel.
        {"a channel the device lacks", [&] { return zu_sys_sim_bind(&kFeeder, &capture_chn1); }, -1,
         "Invalid cur port"},
        {"bind the playback output", [&] { return zu_sys_sim_bind(&kPlaybackPort, &kSink); }, 0,
         nullptr},
        {"bind it again", [&] { return zu_sys_sim_bind(&kPlaybackPort, &kSink); }, -1, nullptr},
        {"unbind it", [&] { return zu_sys_sim_unbind(&kPlaybackPort, &kSink); }, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ksim_log_clear();
        EXPECT_EQ(c.call(), c.rc);
        if (c.line != nullptr) {
            EXPECT_TRUE(ksim_log_contains(c.line));
        }
    }
}

// The device dump prints its counter in a field eleven wide, so 0 shows as ten spaces and the
// digit. Opening the device is what sets the counter to 0.
TEST_F(UacUnitTest, DumpsPrintTheirBanners)
{
    ASSERT_EQ(api_.Init(), 0);
    ASSERT_EQ(api_.OpenDevice(0), 0);
    ASSERT_EQ(api_.OpenDevice(1), 0);
    char buf[512];
    // The dev field picks the registered device and id is handed on to its callback, which is why
    // the input dump of device 0 can refuse id 2.
    struct Case {
        ZU_U32 dev;
        ZU_SYS_SIM_Dump_e which;
        ZU_U32 id;
        ZU_S32 rc;
        const char *text;
    } cases[] = {
        {0, ZU_SYS_SIM_DUMP_DEV, 0, 0,
         "\n=====================Private UAC0 Info ==========================\n          0\n"},
        {1, ZU_SYS_SIM_DUMP_DEV, 1, 0,
         "\n=====================Private UAC1 Info ==========================\n          0\n"},
        {0, ZU_SYS_SIM_DUMP_INPUT_PORT, 0, 0,
         "------------------- Input Port Info --------------------------------\n"},
        {0, ZU_SYS_SIM_DUMP_INPUT_PORT, 2, code(0xA0182001), ""},
        {1, ZU_SYS_SIM_DUMP_OUTPUT_PORT, 1, 0,
         "------------------- Output Port Info --------------------------------\n"},
        {0, ZU_SYS_SIM_DUMP_OUTPUT_PORT, 0, -1, ""}, // the capture device has none
        {1, ZU_SYS_SIM_DUMP_INPUT_PORT, 1, -1, ""},  // nor the playback device an input
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dev) + "/" + std::to_string(c.which));
        // A refused dump prints nothing, so the buffer is emptied first to keep the previous
        // case's text out of the comparison.
        buf[0] = '\0';
        EXPECT_EQ(zu_sys_sim_dump(E_ZU_MODULE_ID_UAC, c.dev, c.which, c.id, buf, sizeof buf), c.rc);
        EXPECT_STREQ(buf, c.text);
    }
}

// Puts the locks under load. No transfer result is checked, since a transfer may meet a stopped
// device or an empty queue at any moment; what counts is that the threads finish.
TEST_F(UacUnitTest, TransfersFromManyThreadsWhileTheDevicesStopAndStart)
{
    start_capture();
    start_playback();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        Bytes b = pattern(128, 1);
        ZU_SYS_ChnPort_t port = kPlaybackPort;
        ZU_SYS_BufInfo_t info{};
        ZU_SYS_BUF_HANDLE handle = 0;
        while (!stop) {
            api_.playback(b.data(), 128);
            // The SDK's side takes each frame, so the port never fills.
            while (ZU_SYS_ChnOutputPortGetBuf(&port, &info, &handle) == 0)
                ZU_SYS_ChnOutputPortPutBuf(handle);
        }
    });
    threads.emplace_back([&] {
        Bytes b(128);
        while (!stop)
            api_.capture(b.data(), 128);
    });
    // Sets the length of the test: 200 rounds alternating between the devices, so 100 stop and
    // start pairs for each. The flag raised afterwards lets the two transfer loops end.
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            api_.StopDev(i % 2);
            api_.StartDev(i % 2);
        }
        stop = true;
    });
    // Feeds capture from the main thread with at most 200 frames, and ends early once the rounds
    // are over.
    for (int i = 0; i < 200 && !stop; ++i)
        queue_capture(pattern(128, 3));
    // The threads use locals of this function by reference, so they must be joined before it
    // returns.
    for (auto &t : threads)
        t.join();
    played();
}

} // namespace
