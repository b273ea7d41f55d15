// The video-processing test through the control file, over generated input
// files: the calls made of the processing layer for one channel, what lands
// in the four output buffers, refusals before any call, and a failing call
// at every step leaving no instance behind.
#include "halprobe_fixture.h"

using namespace halprobetest;

namespace {

constexpr const char *kOutputLine =
    R"(\[CHANNEL \d+ port ID \d\]viraddr \S+, phyaddr (\d+), size (\d+))";
constexpr size_t kYuyvFrame = 640 * 480 * 2;
constexpr size_t kYuv420Frame = 640 * 480 * 3 / 2;

// Two frames, each byte telling its frame and position apart.
std::string input_frames(size_t frame_size)
{
    std::string bytes(2 * frame_size, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / frame_size * 101 + (i >> 9));
    return bytes;
}

class HalprobeVpeTest : public HalprobeTest {
  protected:
    void SetUp() override
    {
        load_on_setup_ = false;
        HalprobeTest::SetUp();
        // Only the 640 x 480 inputs exist: input size 0 must read them.
        write_file(dir_ + "/yuyv640.yuv", input_frames(kYuyvFrame));
        write_file(dir_ + "/yuv420sp640.yuv", input_frames(kYuv420Frame));
        load("yuyv_files=" + dir_ + "/a," + dir_ + "/b," + dir_ + "/c," + dir_ +
             "/yuyv640.yuv yuv420sp_files=" + dir_ + "/d," + dir_ + "/e," + dir_ + "/f," + dir_ +
             "/yuv420sp640.yuv");
    }
};

std::string configure_block(const char *onoff, const char *row, const char *rotation,
                            const char *crop, const char *input, const char *dma)
{
    std::string s = std::string("ZuHalVpeIqOnOff(") + onoff + ")\n" + "ZuHalVpeIqConfig(" + row +
                    ")\n" + "ZuHalVpeIspRotationConfig(" + rotation + ")\n" +
                    "ZuHalVpeSclCropConfig(" + crop + ")\n" + "ZuHalVpeIspInputConfig(" + input +
                    ")\n";
    for (int port = 0; port < 4; ++port)
        s += "ZuHalVpeSclOutputSizeConfig(" + std::to_string(port) +
             ", 640, 480)\nZuHalVpeSclOutputDmaConfig(" + std::to_string(port) + ", " + dma + ")\n";
    return s;
}

TEST_F(HalprobeVpeTest, OneChannelMakesTheseCallsInThisOrder)
{
    // Channel 3, IQ row 2, rotation 1, crop window 2, 640 x 480 in and out,
    // YUYV.
    const std::string text = "vpe 3 2 1 2 0 0 1";
    ASSERT_EQ(write(text), len(text)) << log_text();
    const std::string configure =
        configure_block("1, 1, 1, 1, 1", "50 3c 50 3c 04 08 10 04 00 00 14 50 78 a0 a0 00", "1",
                        "1, 0, 0, 720, 480", "1, 0, 640, 480", "1");
    const std::string process = "ZuHalVpeIqProcess()\n"
                                "ZuHalVpeSclProcess(640x480)\n"
                                "ZuHalVpeIspProcess(640x480, 1)\n";
    EXPECT_EQ(calls(), "ZUHAL_CMDQ_GetSysCmdqService(1024, 1024)\n"
                       "ZuHalVpeCreateIqInstance(1920, 1088)\n"
                       "ZuHalVpeCreateIspInstance(1920, 1088)\n"
                       "ZuHalVpeCreateSclInstance(1920, 1088)\n" +
                           configure + process + configure + process +
                           "ZuHalVpeDestroyIqInstance()\n"
                           "ZuHalVpeDestroyIspInstance()\n"
                           "ZuHalVpeDestroySclInstance()\n");
    EXPECT_TRUE(ksim_log_contains("channelID 3   Crop 0 0 720 480  input size 640*480  "
                                  "outputsize 640*480 ,pxiel 1"))
        << log_text();
}

TEST_F(HalprobeVpeTest, EachPortsBufferHoldsItsTwoProcessedFrames)
{
    struct Case {
        const char *text;
        size_t frame;
        const char *iq_config;
    } cases[] = {
        {"vpe 7 0 0 0 0 0 1", kYuyvFrame, "ff ff ff ff 0e 0f 10 10 10 ff ff ff ff ff 00 ff"},
        {"vpe 9 3 0 4 0 0 10", kYuv420Frame, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ksim_log_clear();
        zuhal_sim_reset();
        ASSERT_EQ(write(c.text), len(c.text)) << log_text();
        EXPECT_NE(calls().find(std::string("ZuHalVpeIqConfig(") + c.iq_config + ")"),
                  std::string::npos);
        const auto buffers = reported_buffers(kOutputLine, 10);
        ASSERT_EQ(buffers.size(), 4u);
        const std::string input = input_frames(c.frame);
        for (ZU_U32 port = 0; port < 4; ++port) {
            SCOPED_TRACE(port);
            ASSERT_EQ(buffers[port].second, 2 * c.frame);
            // Each output plane is the input frame's first plane (YUYV: the
            // frame; 4:2:0: its 640 x 480 bytes of Y, from the start again
            // for the UV plane) with the port number as its first byte.
            const size_t plane = c.frame == kYuyvFrame ? kYuyvFrame : 640 * 480;
            std::string expected;
            for (size_t f = 0; f < 2; ++f) {
                std::string frame = input.substr(f * c.frame, plane);
                frame[0] = static_cast<char>(port);
                if (plane < c.frame) {
                    frame += input.substr(f * c.frame, c.frame - plane);
                    frame[plane] = static_cast<char>(port);
                }
                expected += frame;
            }
            EXPECT_TRUE(bytes_at(buffers[port].first, buffers[port].second) == expected);
        }
        EXPECT_EQ(zuhal_vpe_sim_instances(), 0);
        // The four output buffers stay until the next test or unload.
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), 4u);
    }
}

TEST_F(HalprobeVpeTest, ProcessingNumbersAreCheckedBeforeAnyHardwareCall)
{
    struct Case {
        const char *name;
        const char *text;
        const char *log;
    } cases[] = {
        {"crop 5", "vpe 1 0 0 5 0 0 1", "1<crop param<5 error\r\n"},
        {"same channel twice", "vpe 1 0 0 0 0 0 1 1 0 0 0 0 0 10", "0 and 1 channel ID same\r\n"},
        {"IQ parameter 4", "vpe 1 4 0 0 0 0 1", "[613]exec function failed\n"},
        {"input size 4", "vpe 1 0 0 0 4 0 1", "[613]exec function failed\n"},
        {"output size 4", "vpe 1 0 0 0 0 4 1", "[613]exec function failed\n"},
        {"pixel format 9", "vpe 1 0 0 0 0 0 9", "pixel fomat set error pixel is 9\r\n"},
        {"six numbers", "vpe 1 0 0 0 0 0", "channel work 0 cmdcnt 6\r\n"},
        {"eight numbers", "vpe 1 0 0 0 0 0 1 2", "channel work 1 cmdcnt 8\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.text, c.log);
    }
}

TEST_F(HalprobeVpeTest, AFailingProcessingCallLeavesNoInstanceBehind)
{
    const std::string text = "vpe 2 1 0 1 0 0 1 4 0 3 0 0 0 10";
    ASSERT_EQ(write(text), len(text)) << log_text();
    // Every function the test calls fails once in turn.
    std::vector<std::string> functions;
    const std::string all = calls();
    for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1) {
        const std::string name = all.substr(at, all.find('(', at) - at);
        if (std::find(functions.begin(), functions.end(), name) == functions.end())
            functions.push_back(name);
    }
    ASSERT_EQ(functions.size(), 17u);
    for (const std::string &f : functions) {
        SCOPED_TRACE(f);
        zuhal_sim_reset();
        ksim_log_clear();
        zuhal_sim_fail_next(f.c_str());
        EXPECT_EQ(write(text), -EINVAL);
        EXPECT_TRUE(ksim_log_contains("exec function failed"));
        // An instance the layer would not destroy is tried again by the
        // next test (or at unload); every other failure leaves none.
        const bool destroy = f.rfind("ZuHalVpeDestroy", 0) == 0;
        EXPECT_EQ(zuhal_vpe_sim_instances(), destroy ? 1 : 0) << calls();
        // What stays is the two channels' four output buffers each (and
        // the work buffer of an instance not destroyed).
        EXPECT_EQ(zu_sys_sim_kernel_mappings(), destroy ? 9u : 8u);
    }
}

TEST_F(HalprobeVpeTest, AMissingInputFileFailsTheTest)
{
    // Input size 1 names a file that is not there.
    EXPECT_EQ(write("vpe 1 0 0 0 1 0 1"), -EINVAL);
    EXPECT_TRUE(ksim_log_contains(("Open file:" + dir_ + "/c error.").c_str())) << log_text();
    EXPECT_EQ(zuhal_vpe_sim_instances(), 0);
}

} // namespace
