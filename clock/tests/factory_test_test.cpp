// The factory test's step machine over the simulated board.
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "kvx_bt.h"
#include "kvx_factory_test.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_system.h"
#include "kvx_wifi.h"
#include "settings_fixture.h"
#include "testsupport/clock_pump.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"
#include "zu_wlan_sim.h"

using testsupport::ClockPump;
using testsupport::wait_until_real;

namespace {

constexpr int kOk = 1;

// Gives the newest recorded display image as 16 words, copied from its 32 bytes. With no image
// recorded yet the words stay zero, so callers can index the result without checking.
std::array<uint16_t, 16> last_image()
{
    std::array<uint16_t, 16> words{};
    auto images = zu_sim::display_images();
    if (!images.empty())
        memcpy(words.data(), images.back().data(), 32);
    return words;
}

// Describes the newest image as text, which lets a test search for a word such as DONE without
// knowing its position. Empty when nothing has been drawn.
std::string last_text()
{
    auto images = zu_sim::display_images();
    return images.empty() ? "" : zu_sim::describe_image(images.back().data(), 32);
}

// Runs the step machine against simulated hardware. Each test drives it by calling
// KVX_factory_test directly, so "call" in these tests is the unit of time, and only step 4 needs
// the virtual clock as well.
class FactoryTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_sim::reset();
        // Recording has to be on before the first call of the step machine, because last_image and
        // last_text read the recorded images.
        zu_sim::start_recording();
        zu_wlan_sim::reset();
        // Commands are not executed here; each one is reported as successful with 0.
        kvx::set_command_runner([](const std::vector<std::string> &) { return 0; });
        kvx::BtSettings bt;
        // A path inside the test's own directory takes the place of the serial device, which keeps
        // the host's devices out of the test.
        bt.device = dir.file("no-serial-line");
        kvx::set_bt_settings(bt);
        KVX_Clock_Init();
        // Both the current and the previous status name the factory test; the end of the reset
        // step is expected to clear the two of them.
        KVX_CHRL_CLOCK_STATUS = KVX_CHRL_STATUS_FACTORY_TEST;
        KVX_CHRL_CLOCK_STATUS_PRE = KVX_CHRL_STATUS_FACTORY_TEST;
        KVX_factory_test_Init();
    }

    void TearDown() override
    {
        // Leaves step 4 (its thread) and any radio thread behind.
        if (kvx::factory_test_step() == 4)
            KVX_factory_test(kOk, 1);
        exit_wifi_config();
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
        kvx::set_bt_settings(kvx::BtSettings());
        kvx::set_command_runner(nullptr);
        SettingsTest::TearDown();
    }

    // From the start to the first call of `step` (its entry actions run).
    void go_to(int step)
    {
        KVX_factory_test(0, 0); // step 0 becomes step 1
        // One OK leaves one step. For step 4 the loop presses at s = 1, 2 and 3, on top of the
        // call that left step 0.
        for (int s = 1; s < step; ++s)
            KVX_factory_test(kOk, 1);
        ASSERT_EQ(step, kvx::factory_test_step());
    }
};

} // namespace

// The cases fix the edge of the window: samples at calls 1 and 12 have ten calls between them and
// still count, while 1 and 13 have eleven and do not. In the last case sensor 0 is shown at call
// 10 and forgotten by call 20, when the samples at 6 and 16 show sensor 1.
TEST_F(FactoryTest, PresenceNeedsTwoSamplesWithinTenCalls)
{
    constexpr uint16_t o = KVX_GLYPH_UP_O;
    struct Case {
        const char *what;
        std::vector<int> motion0, motion1;  // calls of step 2 with motion
        std::array<uint16_t, 2> at10, at20; // words 0 and 3 shown at calls 10 and 20
    } cases[] = {
        {"one sample", {1}, {}, {0, 0}, {0, 0}},
        {"two within ten calls, forgotten later", {1, 5}, {}, {o, 0}, {0, 0}},
        {"ten calls between", {1, 12}, {}, {0, 0}, {o, 0}},
        {"eleven calls between", {1, 13}, {}, {0, 0}, {0, 0}},
        {"second sensor", {}, {3, 4}, {0, o}, {0, 0}},
        {"both", {2, 3}, {6, 16}, {o, 0}, {0, o}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KVX_factory_test_Init();
        zu_sim::reset();
        go_to(2);
        // Calls are counted from the first one made in step 2, which is call 0. The sensor levels
        // are set before the call, so the call with that number is the one that samples them.
        for (int call = 0; call <= 20; ++call) {
            auto has = [call](const std::vector<int> &v) {
                return std::find(v.begin(), v.end(), call) != v.end();
            };
            zu_sim::set_pir(0, has(c.motion0) ? 1 : 0);
            zu_sim::set_pir(1, has(c.motion1) ? 1 : 0);
            KVX_factory_test(0, 0);
            const auto words = last_image();
            const std::array<uint16_t, 2> shown = {words[0], words[3]};
            if (call == 10) {
                EXPECT_EQ(c.at10, shown);
            }
            if (call == 20) {
                EXPECT_EQ(c.at20, shown);
            }
        }
    }
}

// Full scale is reached at 3.0 V: 1.5 V shows 50, and 3.3 V stays at 100 instead of going above
// it.
TEST_F(FactoryTest, LightSensorShowsItsPercentage)
{
    struct Case {
        double volts;
        const char *info;
    } cases[] = {{3.3, "   100   "}, {1.5, "    50   "}, {0.0, "     0   "}, {3.0, "   100   "}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volts);
        KVX_factory_test_Init();
        zu_sim::set_light_volts(c.volts);
        go_to(2);
        KVX_factory_test(0, 0); // the first call of step 2 reads the light
        const auto words = last_image();
        // The nine info characters occupy words 4 to 12. Bit 0 of each word is masked off, so only
        // the glyph itself is compared.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(kvx_screen_info_glyph(c.info[i]), words[4 + i] & ~1u) << i;
    }
}

TEST_F(FactoryTest, BuildDateAndBluetoothStep)
{
    go_to(3);
    KVX_Clock_StatusBt_TmpSet(0);
    KVX_factory_test(0, 0);
    auto words = last_image();
    // __DATE__ has the form "Mmm dd yyyy", so this takes the month and the two day characters. A
    // day below 10 is padded with a space, which keeps the text at 4 + 3 + 2 = 9 characters.
    const std::string info =
        std::string("0080") + std::string(__DATE__, 3) + std::string(__DATE__ + 4, 2);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(kvx_screen_info_glyph(info[i]), words[4 + i] & ~1u) << i;
    EXPECT_EQ(kvx_screen_time_glyph('b'), words[1]);
    EXPECT_EQ(0, words[13] & KVX_ICON_BT);
    // The icon must follow the status on the very next call, without leaving the step.
    KVX_Clock_StatusBt_TmpSet(1);
    KVX_factory_test(0, 0);
    EXPECT_NE(0, last_image()[13] & KVX_ICON_BT);
    KVX_Clock_StatusBt_TmpSet(0);
}

TEST_F(FactoryTest, WifiStepRetriesTheTestNetworkUntilOk)
{
    dir.write("wifi.conf", R"({ssid:"Home",passwd:"abcdefgh",encrypt:""})");
    ClockPump pump(clock);
    go_to(4);
    KVX_factory_test(0, 0);
    EXPECT_FALSE(dir.exists("wifi.conf"));
    // The simulated station has not reached COMPLETED, so attempts keep coming; eight of them show
    // that the step retries and does not stop after the first. The pump supplies the virtual time
    // between them.
    ASSERT_TRUE(wait_until_real([] { return zu_wlan_sim::connects().size() >= 8; }));
    const ZU_WLAN_ConnectInfo_t first = zu_wlan_sim::connects()[0];
    EXPECT_STREQ("chronelume", first.ssid);
    EXPECT_STREQ("90817263", first.passwd);
    EXPECT_EQ(0, first.security);
    KVX_factory_test(0, 0);
    EXPECT_EQ(0, last_image()[13] & KVX_ICON_WIFI);

    zu_wlan_sim::set_state("COMPLETED");
    KVX_factory_test(0, 0);
    EXPECT_NE(0, last_image()[13] & KVX_ICON_WIFI);
    KVX_factory_test(kOk, 1); // stops and joins the test thread
    EXPECT_EQ(5, kvx::factory_test_step());
    // Counted after the OK that joins the thread. Ten more virtual seconds must then add no
    // attempt.
    const size_t attempts = zu_wlan_sim::connects().size();
    clock.advance(10000);
    EXPECT_EQ(attempts, zu_wlan_sim::connects().size());
}

TEST_F(FactoryTest, FiveOkPressesReachTheResetWhichResetsAndThenReleasesTheDisplay)
{
    dir.write("wifi.conf", R"({ssid:"Home",passwd:"abcdefgh",encrypt:""})");
    // A value other than the expected 0, so that the check after the reset can tell it was really
    // cleared.
    KVX_Clock_HotEnable_Set(1, 2);
    ClockPump pump(clock);
    KVX_factory_test(kOk, 1); // step 0 becomes step 1
    for (int press = 0; press < 4; ++press)
        KVX_factory_test(kOk, 1);
    ASSERT_EQ(5, kvx::factory_test_step());
    KVX_factory_test(0, 0); // the reset
    EXPECT_FALSE(dir.exists("wifi.conf"));
    EXPECT_EQ(0, KVX_Clock_HotEnable_Get());
    EXPECT_NE(std::string::npos, last_text().find("DONE"));

    // The reset was the first call of step 5. These 149 bring the total to 150 with the status
    // still held, and the next call releases the display.
    for (int call = 1; call < 150; ++call)
        KVX_factory_test(0, 0);
    EXPECT_EQ(KVX_CHRL_STATUS_FACTORY_TEST, KVX_CHRL_CLOCK_STATUS.load());
    KVX_factory_test(0, 0);
    EXPECT_EQ(0, KVX_CHRL_CLOCK_STATUS.load());
    EXPECT_EQ(0, KVX_CHRL_CLOCK_STATUS_PRE.load());
    // The contrast ends at 3; step 1 runs at 7, as the blink test below checks.
    EXPECT_EQ(3, zu_sim::contrast());
}

TEST_F(FactoryTest, SegmentsBlinkEveryTwentyNineCalls)
{
    go_to(1);
    zu_sim::clear_calls();
    int changes = 0;
    // Starting from lit makes the dark image of call 0 count as the first change. Calls 0 to 58
    // are 59 in all, so the third change falls on the last one.
    bool lit = true;
    for (int call = 0; call < 59; ++call) {
        KVX_factory_test(0, 0);
        bool now = last_image()[14] == 0xFFFF;
        changes += now != lit;
        lit = now;
    }
    EXPECT_EQ(3, changes); // calls 0, 29 and 58
    EXPECT_EQ(7, zu_sim::contrast());
}
