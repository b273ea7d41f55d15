// The simulated board keeps calls and images only while a test records.
#include <gtest/gtest.h>

#include "zu_sim.h"

namespace {

// Runs the board simulation through its public calls to pin down what recording keeps, what it
// drops and what goes on without it. The board is one object shared by the whole process, so the
// fixture puts it into a known state before each test and turns recording off again afterwards.
class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // reset() leaves recording as it is, so it has to be stopped separately.
        zu_sim::stop_recording();
        zu_sim::reset();
    }
    void TearDown() override { zu_sim::stop_recording(); }

    static void show(uint8_t first)
    {
        // Sixteen 16-bit words make the 32 bytes that ZU_Display accepts; the other fifteen are
        // zero.
        unsigned short image[16] = {first};
        ASSERT_EQ(ZU_Display(image, 32), 0);
    }
};

TEST_F(RecordingTest, NothingIsKeptUntilATestAsks)
{
    double volts = 0;
    for (int i = 0; i < 1000; ++i) {
        ZU_ADC_ReadKey(&volts);
        show(1);
    }
    EXPECT_TRUE(zu_sim::calls().empty());
    EXPECT_TRUE(zu_sim::display_images().empty());
    // Images are still counted for those who wait for them.
    EXPECT_TRUE(zu_sim::wait_display_images(1000, 0));
    // One more than was shown fails at once with a zero timeout, so the count is exact.
    EXPECT_FALSE(zu_sim::wait_display_images(1001, 0));
}

TEST_F(RecordingTest, KeepsTheLatestCallsAndImagesOfTheRing)
{
    zu_sim::start_recording(3);
    for (int i = 1; i <= 5; ++i)
        ZU_SetScreenContrast(i);
    auto calls = zu_sim::calls();
    ASSERT_EQ(calls.size(), 3u);
    // With room for three, calls 1 and 2 have dropped out and 3, 4, 5 remain.
    EXPECT_EQ(calls.front().args, "3");
    EXPECT_EQ(calls.back().args, "5");

    for (int i = 1; i <= 5; ++i)
        show(static_cast<uint8_t>(i));
    auto images = zu_sim::display_images();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images.front()[0], 3);
    EXPECT_EQ(images.back()[0], 5);
}

TEST_F(RecordingTest, ResetKeepsRecordingAndStopDropsTheRecords)
{
    zu_sim::start_recording();
    zu_sim::reset();
    ZU_PWM_SetLampOn();
    EXPECT_EQ(zu_sim::calls_named("ZU_PWM_SetLampOn").size(), 1u);

    zu_sim::stop_recording();
    EXPECT_TRUE(zu_sim::calls().empty());
    ZU_PWM_SetLampOn();
    EXPECT_TRUE(zu_sim::calls().empty());
    EXPECT_TRUE(zu_sim::lamp_on()); // outputs still follow the calls
}

} // namespace
