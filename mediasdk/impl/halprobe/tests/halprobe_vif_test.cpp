// The video-input test through the control file: two passes captured into
// one output buffer per port, the calls made of the video-input layer,
// refusals before any of them, the capture's time-out in virtual time, a
// failing call at every step, and every allocation failing in turn.
#include "halprobe_fixture.h"

using namespace halprobetest;

namespace {

constexpr const char *kOutputLine = R"(output channel buffer phyaddr ([0-9a-f]+), size is (\d+))";
const std::vector<std::string> kPerFrameCalls = {
    "ZuHal_VIF_QueryFrames", "ZuHal_VIF_DequeueFrameBuffer", "ZuHal_VIF_QueueFrameBuffer"};

// Channel 0's main port in 4:2:0 (64 x 16: 1536 bytes a frame) and channel
// 5's sub port in YUYV (32 x 8: 512 bytes a frame).
const std::string kTwoGroups = "vif 0 0 64 16 0 5 1 32 8 1";

// What the layer captured for a port, in capture order.
std::string delivered(ZU_U32 chn, ZU_U32 port)
{
    std::string bytes;
    for (unsigned int n = 0; n < zuhal_vif_sim_captured(); ++n) {
        ZU_U32 c = 0, p = 0;
        const size_t size = zuhal_vif_sim_frame(n, &c, &p, nullptr, 0);
        if (c != chn || p != port)
            continue;
        std::string frame(size, '\0');
        zuhal_vif_sim_frame(n, nullptr, nullptr, frame.data(), frame.size());
        bytes += frame;
    }
    return bytes;
}

TEST_F(HalprobeTest, TwoPassesLandInEachPortsBufferAsTheLayerDeliveredThem)
{
    ASSERT_EQ(write_advancing(kTwoGroups), len(kTwoGroups)) << log_text();
    EXPECT_EQ(zuhal_vif_sim_captured(), 4u);
    const auto buffers = reported_buffers(kOutputLine, 16);
    ASSERT_EQ(buffers.size(), 2u) << log_text();
    // Two frames fill each buffer: 3 x 64 x 16 and 4 x 32 x 8 bytes.
    EXPECT_EQ(buffers[0].second, 3072u);
    EXPECT_EQ(buffers[1].second, 1024u);
    const std::string main_port = delivered(0, 0);
    const std::string sub_port = delivered(5, 1);
    ASSERT_EQ(main_port.size(), 3072u);
    ASSERT_EQ(sub_port.size(), 1024u);
    EXPECT_TRUE(bytes_at(buffers[0].first, buffers[0].second) == main_port);
    EXPECT_TRUE(bytes_at(buffers[1].first, buffers[1].second) == sub_port);
    EXPECT_EQ(zuhal_vif_sim_queued(), 0u);
    EXPECT_TRUE(ksim_log_contains("malloc output buff success"));
    EXPECT_TRUE(ksim_log_contains("group1 pixformat:26 "));

    const std::string expected = "ZuHal_VIF_Init()\n"
                                 "ZuHal_VIF_DevSetConfig(0, 2, 0xff000000, 0xff0000)\n"
                                 "ZuHal_VIF_DevEnable(0)\n"
                                 "ZuHal_VIF_DevSetConfig(1, 2, 0xff000000, 0xff0000)\n"
                                 "ZuHal_VIF_DevEnable(1)\n"
                                 "ZuHal_VIF_ChnSetConfig(0, 0, 0, 64, 16, 2, 1, 23)\n"
                                 "ZuHal_VIF_ChnEnable(0)\n"
                                 "ZuHal_VIF_SubChnSetConfig(5, 0, 0, 32, 8, 2, 1, 26)\n"
                                 "ZuHal_VIF_SubChnEnable(5)\n"
                                 "ZuHal_VIF_DevDisable(0)\n"
                                 "ZuHal_VIF_DevDisable(1)\n"
                                 "ZuHal_VIF_ChnDisable(0)\n"
                                 "ZuHal_VIF_SubChnDisable(5)\n"
                                 "ZuHal_VIF_Deinit()\n";
    EXPECT_EQ(calls_without(kPerFrameCalls), expected);
    EXPECT_NE(read().find("vif      0 0 64 16 0 5 1 32 8 1   10\n"), std::string::npos) << read();

    // The next test lets go of this one's buffers before it starts.
    zuhal_sim_reset();
    ASSERT_EQ(write_advancing("vif 3 0 16 4 1"), len("vif 3 0 16 4 1"));
    const auto again = reported_buffers(kOutputLine, 16);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(bytes_at(again[2].first, again[2].second) == delivered(3, 0));
    // Its output buffer and the two frames it captured (one plane each).
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 3u);
}

TEST_F(HalprobeTest, VideoInputNumbersAreCheckedBeforeAnyHardwareCall)
{
    std::string seventeen = "vif";
    for (int g = 0; g < 17; ++g)
        seventeen += " " + std::to_string(g % 16) + " " + std::to_string(g / 16) + " 8 8 0";
    struct Case {
        const char *name;
        std::string text;
        const char *log;
    } cases[] = {
        {"channel 16", "vif 16 0 64 16 0", "ChnId is Invalid\r\n"},
        {"four numbers", "vif 0 0 64 16", "Parse Counts is Invalid\r\n"},
        {"seventeen groups", seventeen, "Parse Counts is Invalid\r\n"},
        {"port 2", "vif 0 2 64 16 0", "Parse is Invalid\r\n"},
        {"pixel format 2", "vif 0 0 64 16 2", "Parse is Invalid\r\n"},
        {"width 4097", "vif 0 0 4097 16 0", "Parse is Invalid\r\n"},
        // 4 x 65535 x 65535 does not fit 32 bits.
        {"largest sides", "vif 0 0 65535 65535 1", "Parse is Invalid\r\n"},
        {"same port twice", "vif 1 0 64 16 0 1 0 32 8 1", "Parse is Invalid\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.text, c.log);
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), 0u);
    }
}

TEST_F(HalprobeTest, ACaptureThatNeverCompletesTimesOutInVirtualTime)
{
    zuhal_vif_sim_hold_capture(1);
    const auto started = std::chrono::steady_clock::now();
    // Big steps: the default time-out of 5 s passes on the kernel clock.
    EXPECT_EQ(write_advancing("vif 2 0 64 16 0", 100), -EINVAL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_TRUE(ksim_log_contains("VIF capture time out"));
    EXPECT_EQ(ksim_thread_count(), threads_);
    // The hardware was stopped before the frames it held were freed.
    const std::string seq = calls();
    EXPECT_NE(seq.find("ZuHal_VIF_ChnDisable(2)\nZuHal_VIF_Deinit()\n"), std::string::npos) << seq;
    EXPECT_EQ(zuhal_vif_sim_queued(), 0u);
    EXPECT_EQ(zu_sys_sim_kernel_mappings(), 1u); // the output buffer only
    // A failed test leaves the node without numbers.
    EXPECT_NE(read().find("vif     -" + std::string(26, ' ') + "-\n"), std::string::npos);

    zuhal_vif_sim_hold_capture(0);
    EXPECT_EQ(write_advancing("vif 2 0 64 16 0"), len("vif 2 0 64 16 0"));
    EXPECT_EQ(zuhal_vif_sim_captured(), 2u);
}

TEST_F(HalprobeTest, AFailingVideoInputCallEndsTheTest)
{
    struct Case {
        const char *function;
        const char *log;
    } cases[] = {
        {"ZuHal_VIF_Init", "VIF INIT FAILURE\r\n"},
        {"ZuHal_VIF_DevSetConfig", "VIF SET DEV FAILURE\r\n"},
        {"ZuHal_VIF_DevEnable", "VIF SET DEV FAILURE\r\n"},
        {"ZuHal_VIF_SubChnSetConfig", "VIF SET CHN PORT FAILURE\r\n"},
        {"ZuHal_VIF_ChnEnable", "VIF SET CHN PORT FAILURE\r\n"},
        {"ZuHal_VIF_QueueFrameBuffer", "exec function failed"},
        {"ZuHal_VIF_DevDisable", "VIF DISABLE DEV FAILURE\r\n"},
        {"ZuHal_VIF_SubChnDisable", "VIF DISABLE CHN FAILURE\r\n"},
        {"ZuHal_VIF_Deinit", "VIF DeInit FAILURE\r\n"},
    };
    const std::string text = "vif 0 0 32 8 0 4 1 16 4 1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        zuhal_sim_reset();
        ksim_log_clear();
        zuhal_sim_fail_next(c.function);
        EXPECT_EQ(write_advancing(text), -EINVAL);
        EXPECT_TRUE(ksim_log_contains(c.log)) << log_text();
        EXPECT_TRUE(ksim_log_contains("exec function failed"));
        EXPECT_EQ(ksim_thread_count(), threads_);
    }
    // A dequeue that fails is tried again on the next tick.
    zuhal_sim_reset();
    zuhal_sim_fail_next("ZuHal_VIF_DequeueFrameBuffer");
    EXPECT_EQ(write_advancing(text), len(text));
    const auto buffers = reported_buffers(kOutputLine, 16);
    ASSERT_GE(buffers.size(), 2u);
    const auto &last = buffers[buffers.size() - 2];
    EXPECT_TRUE(bytes_at(last.first, last.second) == delivered(0, 0));
}

TEST_F(HalprobeTest, EveryFailingStepOfAVideoInputTestLeavesNothingBehind)
{
    const std::string text = "vif 0 0 32 8 0 4 1 16 4 1";
    ksim_fault_reset();
    ASSERT_EQ(write_advancing(text), len(text));
    const unsigned long steps = ksim_fault_steps();
    ASSERT_GT(steps, 8u);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        zuhal_sim_reset();
        ksim_fault_arm(step);
        const int rc = write_advancing(text);
        ksim_fault_reset();
        EXPECT_TRUE(rc == len(text) || rc < 0) << rc;
        EXPECT_EQ(ksim_thread_count(), threads_);
    }
    // Unloading (in TearDown) finds every allocation given back.
}

} // namespace
