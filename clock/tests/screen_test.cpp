// Segment display: 32-byte images as the simulated board received them, the
// night power saving, the hourly chime, blinking and the dialogue screens.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_chronelume_control.h"
#include "kvx_main.h"
#include "kvx_screen.h"
#include "kvx_settings_files.h"
#include "kvx_splck.h"
#include "kvx_storage.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

namespace {

// The hourly chime, counted here in place of the control interface's.
std::atomic<int> g_chimes{0};
int count_chime(void)
{
    ++g_chimes;
    return 0;
}

// Monday 26 November 2018, 00:00 UTC.
constexpr time_t kMonday = 1543190400;
time_t at(int hour, int minute, int second = 0)
{
    return kMonday + hour * 3600 + minute * 60 + second;
}

using testsupport::wait_until_real;
using Words = std::vector<uint16_t>;

// An image as the board receives it: 16 little-endian words.
std::vector<uint8_t> image_of(const Words &words)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 16; ++i) {
        uint16_t w = i < words.size() ? words[i] : 0;
        bytes.push_back(static_cast<uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

std::vector<uint8_t> last_image()
{
    auto images = zu_sim::display_images();
    return images.empty() ? std::vector<uint8_t>() : images.back();
}

uint16_t word_of(const std::vector<uint8_t> &image, int i)
{
    return static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
}

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        kvx::set_data_dir(dir_.path());
        kvx::settings_forget_for_tests();
        kvx::lists_clear_for_tests();
        KVX_Clock_Init();
        kvc_alarm off = KVX_Clock_Alarm1_Get();
        off.wakeup_on = 0;
        off.sleep_on = 0;
        KVX_Clock_Alarm1_Set(off);
        KVX_Clock_Alarm2_Set(off);
        KVX_Clock_Hour24_Set(1, 9);
        KVX_Clock_StatusWifi_Set(0, 9);
        KVX_Clock_LampOn_Set(0, 9);
        KVX_Clock_ScreenSleepEnableSet(1, 9);
        KVX_Clock_ScreenSleepStartHourSet(22, 9);
        KVX_Clock_ScreenSleepTotalHoursSet(8, 9);
        KVX_CHRL_CLOCK_STATUS = 0;
        g_chronelume_thread_run_flag = 1;
        SPEAK_STEP = 0;
        MicStregth = 0;
        g_chimes = 0;
        kvx::screen_set_chime(&count_chime);
        kvx::screen_reset();
        zu_sim::reset();
        zu_sim::start_recording();
    }

    void TearDown() override
    {
        kvx::screen_reset();
        kvx::screen_set_chime(nullptr);
        g_chronelume_thread_run_flag = 0;
        kvx::lists_clear_for_tests();
        kvx::settings_forget_for_tests();
        KVX_CHRL_CLOCK_STATUS = 0;
    }

    // Moves virtual time once the animation thread waits on it.
    void advance_when_waiting(int64_t ms)
    {
        ASSERT_TRUE(wait_until_real([&] { return clock_.sleepers() >= 1; }));
        clock_.advance(ms);
    }

    // Moves time in steps, each once the animation thread waits again, until
    // `ready` (a slow thread never sees time run past it).
    bool step_until(const std::function<bool()> &ready, int64_t step_ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (!wait_until_real([&] { return clock_.sleepers() >= 1 || ready(); }))
                return false;
            if (!ready())
                clock_.advance(step_ms);
        }
        return true;
    }

    static size_t shown() { return zu_sim::display_images().size(); }

    testsupport::TempDir dir_;
    testsupport::VirtualClock clock_{at(7, 8)};
};

// Glyphs used below: time font '0' 7EFC '1' 3060 '2' 6DDA '3' 79F2 '4' 3366
// '5' 5BB6 '7' 70E0 '8' 7FFE 'T' 4081 'E' 4F9E; information font 'A' 7780
// 'B' 78A4 'H' 3780 'E' 4F80 'L' 0E00 'O' 7E00 'W' 360A 'R' 6782 'M' 3650
// 'N' 3642 '1' 3010 '2' 6D80 '6' 5F80.
TEST_F(ScreenTest, PackedTextsAsTheBoardShowsThem)
{
    struct Case {
        const char *name;
        std::function<void()> draw;
        Words words;
    } cases[] = {
        {"time text", [] { KVX_Screen_TimePack("1234"); }, {0x3060, 0x6DDA, 0x79F2, 0x3366}},
        {"short time text leaves the rest blank",
         [] { KVX_Screen_TimePack("12"); },
         {0x3060, 0x6DDA, 0, 0}},
        // 'S' has no glyph; a T lights the mark in words 3-6.
        {"time text with T",
         [] { KVX_Screen_TimePack("TEST"); },
         {0x4081, 0x4F9E, 0, 0x4081, 0x0001, 0x0001, 0x0001}},
        {"colon", [] { KVX_Screen_TimePackWithColon("1234"); }, {0x3061, 0x6DDB, 0x79F2, 0x3366}},
        // Inside the text the T mark stays; past it the word is blank whole.
        {"two-character information text",
         [] {
             KVX_Screen_TimePack("T");
             KVX_Screen_InfoPack("AB");
         },
         {0x4081, 0, 0, 0x0001, 0x7781, 0x78A5}},
        {"twelve-character information text shows nine",
         [] { KVX_Screen_InfoPack("HELLO WORLD!"); },
         {0, 0, 0, 0, 0x3780, 0x4F80, 0x0E00, 0x0E00, 0x7E00, 0, 0x360A, 0x7E00, 0x6782}},
        {"small letters show as capitals",
         [] { KVX_Screen_InfoPack("ab"); },
         {0, 0, 0, 0, 0x7780, 0x78A4}},
        {"characters outside the fonts are blank",
         [] {
             KVX_Screen_TimePack("#@");
             KVX_Screen_InfoPack("#@");
         },
         {}},
        {"icons, AM then PM",
         [] {
             KVX_Screen_IconPack(KVX_ICON_ALARM1 | KVX_ICON_LAMP);
             KVX_Screen_SymbolAMPack();
             KVX_Screen_SymbolPMPack();
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4214}},
        {"icons cleared keep AM/PM",
         [] {
             KVX_Screen_IconPackAll();
             KVX_Screen_SymbolAMPack();
             KVX_Screen_IconClear();
         },
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0028}},
        {"running-segment effect, step 7",
         [] { KVX_Screen_Info_Effect_Show(0, 7); },
         {0, 0, 0, 0, 0x7824, 0, 0, 0x2000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVX_Screen_Clear();
        c.draw();
        KVX_Screen_Show();
        EXPECT_EQ(last_image(), image_of(c.words));
    }
}

// Every digit in both fonts, as the board receives it.
TEST_F(ScreenTest, BothFontsOverAllTenDigits)
{
    const uint16_t time_glyphs[10] = {0x7EFC, 0x3060, 0x6DDA, 0x79F2, 0x3366,
                                      0x5BB6, 0x5FBE, 0x70E0, 0x7FFE, 0x7BF6};
    const uint16_t info_glyphs[10] = {0x7E00, 0x3010, 0x6D80, 0x7880, 0x3380,
                                      0x5B80, 0x5F80, 0x7200, 0x7F80, 0x7B80};
    for (int d = 0; d < 10; ++d) {
        SCOPED_TRACE(d);
        const std::string digits(9, static_cast<char>('0' + d));
        KVX_Screen_Clear();
        KVX_Screen_TimePack(digits.c_str());
        KVX_Screen_InfoPack(digits.c_str());
        KVX_Screen_Show();
        Words words(13, info_glyphs[d]);
        for (int i = 0; i < 4; ++i)
            words[i] = time_glyphs[d];
        EXPECT_EQ(last_image(), image_of(words));
    }
}

// The marks of the information row: the T mark (bit 0x0001 of words 3-6)
// and the dot (bit 0x0001 of word 10). An information text keeps the T mark
// on its first three positions only, and blanks every position past its end.
TEST_F(ScreenTest, MarkBitsOfEveryInformationPosition)
{
    KVX_Screen_Clear();
    KVX_Screen_SymbolTPack();
    KVX_Screen_SymbolInfoDotPack();
    KVX_Screen_Show();
    EXPECT_EQ(last_image(), image_of({0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1}));

    const uint16_t eight = 0x7F80;
    for (size_t len = 0; len <= 9; ++len) {
        SCOPED_TRACE(len);
        KVX_Screen_Clear();
        KVX_Screen_SymbolTPack();
        KVX_Screen_SymbolInfoDotPack();
        KVX_Screen_InfoPack(std::string(len, '8').c_str());
        KVX_Screen_Show();
        Words words(13, 0);
        words[3] = 1; // the time row keeps its part of the mark
        for (size_t i = 0; i < 9; ++i) {
            uint16_t &w = words[4 + i];
            if (i < len)
                w = static_cast<uint16_t>(eight | (i < 3 ? 1 : 0));
        }
        EXPECT_EQ(last_image(), image_of(words));
    }
}

TEST_F(ScreenTest, DefaultFaceIn24And12HourForm)
{
    // 07:08 on Monday 26 November: "0708", colon, "MON  11.26", Wi-Fi icon.
    KVX_Screen_ShowDefaultBase(1);
    EXPECT_EQ(last_image(), image_of({0x7EFD, 0x70E1, 0x7EFC, 0x7FFE, 0x3650, 0x7E00, 0x3642, 0, 0,
                                      0x3010, 0x3011, 0x6D80, 0x5F80, KVX_ICON_WIFI}));

    KVX_Clock_Hour24_Set(0, 9);
    struct Case {
        time_t now;
        Words time;
        uint16_t ampm;
    } cases[] = {
        {at(0, 5), {0x3061, 0x6DDB, 0x7EFC, 0x5BB6}, KVX_ICON_AM},   // "1205"
        {at(13, 7), {0x0001, 0x3061, 0x7EFC, 0x70E0}, KVX_ICON_PM},  // " 107"
        {at(12, 30), {0x3061, 0x6DDB, 0x79F2, 0x7EFC}, KVX_ICON_PM}, // "1230"
    };
    for (const Case &c : cases) {
        clock_.set_wall(c.now);
        KVX_Screen_ShowDefaultBase(1);
        auto image = last_image();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(word_of(image, i), c.time[i]) << c.now << " word " << i;
        EXPECT_EQ(word_of(image, 13) & (KVX_ICON_AM | KVX_ICON_PM), c.ampm) << c.now;
    }
}

TEST_F(ScreenTest, DefaultIconsFollowTheClockState)
{
    kvc_alarm a1 = KVX_Clock_Alarm1_Get();
    a1.wakeup_on = 1;
    a1.repeat = 0x02; // Mondays
    KVX_Clock_Alarm1_Set(a1);
    kvc_alarm a2 = KVX_Clock_Alarm2_Get();
    a2.wakeup_on = 1;
    a2.repeat = 0x04; // Tuesdays: not today
    a2.sleep_on = 1;
    KVX_Clock_Alarm2_Set(a2);
    KVX_Clock_StatusWifi_Set(3, 9);
    ICON_REMDER = 0;
    KVX_Screen_ShowDefaultBase(0);
    EXPECT_EQ(word_of(last_image(), 13), KVX_ICON_ALARM1 | KVX_ICON_BED);
    ICON_REMDER = 1;
    KVX_Screen_ShowDefaultBase(0);
    EXPECT_EQ(word_of(last_image(), 13), KVX_ICON_ALARM1 | KVX_ICON_ALARM2 | KVX_ICON_BED);
    ICON_REMDER = 0;
}

TEST_F(ScreenTest, NightPowerSaving)
{
    KVX_Clock_DeviceCode_Set("a0000001");
    struct Step {
        time_t now;
        int result;
        size_t offs; // power-off calls so far
        size_t ons;  // power-on calls so far
    } steps[] = {
        {at(21, 59), 1, 0, 0},          {at(22, 0), 1, 0, 0}, // close time 22:05:00
        {at(22, 4, 59), 1, 0, 0},       {at(22, 5), 0, 1, 0}, // dark
        {at(23, 0), 1, 1, 0},                                 // still dark, drawing goes on
        {at(6, 0) + 86400, 1, 1, 0},                          // end of the window, inclusive
        {at(6, 0, 1) + 86400, 1, 1, 1}, {at(6, 0, 2) + 86400, 1, 1, 1},
    };
    for (const Step &s : steps) {
        clock_.set_wall(s.now);
        EXPECT_EQ(KVX_Screen_SaveEnergy(), s.result) << s.now;
        EXPECT_EQ(zu_sim::calls_named("ZU_DisplayDriverPowerOff").size(), s.offs) << s.now;
        EXPECT_EQ(zu_sim::calls_named("ZU_DisplayDriverPowerOn").size(), s.ons) << s.now;
    }

    // Newer devices follow the screen-sleep switch; a code that is not
    // hexadecimal reads as 0 and keeps the window.
    struct Device {
        const char *code;
        int enable;
        int result_at_night;
    } devices[] = {
        {"a019157d", 0, 8},
        {"a019157d", 1, 1},
        {"a019157c", 0, 1},
        {"zzzz", 0, 1},
    };
    for (const Device &d : devices) {
        kvx::screen_reset();
        KVX_Clock_DeviceCode_Set(d.code);
        KVX_Clock_ScreenSleepEnableSet(static_cast<int8_t>(d.enable), 9);
        clock_.set_wall(at(23, 0));
        EXPECT_EQ(KVX_Screen_SaveEnergy(), d.result_at_night) << d.code << " " << d.enable;
    }
}

TEST_F(ScreenTest, HourlyChimeOncePerHour)
{
    for (time_t t = at(7, 59, 58); t <= at(8, 0, 4); ++t) {
        for (int draw = 0; draw < 2; ++draw) { // the face is drawn about twice a second
            clock_.set_wall(t);
            KVX_Screen_ShowDefault();
        }
    }
    EXPECT_EQ(g_chimes.load(), 1);
    clock_.set_wall(at(9, 0, 2));
    KVX_Screen_ShowDefault();
    EXPECT_EQ(g_chimes.load(), 2);
    // Another owner holds the display: no face, no chime.
    KVX_CHRL_CLOCK_STATUS = 41;
    size_t shown = zu_sim::display_images().size();
    clock_.set_wall(at(10, 0));
    KVX_Screen_ShowDefault();
    EXPECT_EQ(g_chimes.load(), 2);
    EXPECT_EQ(zu_sim::display_images().size(), shown);
}

TEST_F(ScreenTest, BlinkCountsAndPeriodsPerMode)
{
    struct Case {
        int mode;
        int blinks;
        int half_period_ms;
    } cases[] = {{0, 3, 400}, {1, 3, 400}, {2, 100, 400}, {3, 100, 250}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        zu_sim::reset();
        KVX_Screen_Clear();
        KVX_Screen_TimePack("1234");
        KVX_Screen_Blink(c.mode, 0, 0x3, 0); // characters 0 and 1 blink
        ASSERT_EQ(kvx::screen_blink_state(), 1);
        for (size_t n = 2; n <= static_cast<size_t>(1 + 2 * c.blinks); ++n)
            ASSERT_TRUE(step_until([&] { return shown() >= n; }, c.half_period_ms)) << n;
        ASSERT_TRUE(step_until([] { return kvx::screen_blink_state() == 2; }, c.half_period_ms));
        auto calls = zu_sim::calls_named("ZU_Display");
        auto images = zu_sim::display_images();
        // The first transfer shows the current image, then off/on pairs.
        ASSERT_EQ(images.size(), static_cast<size_t>(1 + 2 * c.blinks));
        EXPECT_EQ(images[1], image_of({0, 0, 0x79F2, 0x3366}));
        EXPECT_EQ(images[2], image_of({0x3060, 0x6DDA, 0x79F2, 0x3366}));
        for (size_t i = 2; i < calls.size(); ++i)
            EXPECT_EQ(calls[i].wall_ms - calls[i - 1].wall_ms, c.half_period_ms);
        KVX_Screen_Blink_Quit();
        EXPECT_EQ(kvx::screen_blink_state(), 0);
    }
}

TEST_F(ScreenTest, BlinkDelayAppliesToOneBlinkOnly)
{
    KVX_Screen_TimePack("1234");
    KVX_Screen_Deley_Set(3);
    KVX_Screen_Blink(0, 0, 0x1, 0);
    ASSERT_TRUE(step_until([] { return shown() >= 2; }, 100));
    ASSERT_TRUE(step_until([] { return kvx::screen_blink_state() == 2; }, 400));
    auto calls = zu_sim::calls_named("ZU_Display");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].wall_ms - calls[0].wall_ms, 3000);

    zu_sim::reset();
    KVX_Screen_Blink(0, 0, 0x1, 0);
    ASSERT_TRUE(step_until([] { return kvx::screen_blink_state() == 2; }, 400));
    calls = zu_sim::calls_named("ZU_Display");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].wall_ms - calls[0].wall_ms, 0);
}

TEST_F(ScreenTest, ColonBlinksOncePerSecond)
{
    KVX_Screen_TimePack("1234");
    KVX_Screen_BlinkColon(2);
    // 2 s of 50 ms ticks: colon on for ten ticks, off for ten.
    ASSERT_TRUE(step_until([] { return shown() >= 40; }, 50));
    auto images = zu_sim::display_images();
    ASSERT_GE(images.size(), 40u);
    for (size_t tick = 0; tick < 40; ++tick) {
        bool on = (tick / 10) % 2 == 0;
        EXPECT_EQ(word_of(images[tick], 0) & 1, on ? 1 : 0) << tick;
        EXPECT_EQ(word_of(images[tick], 1) & 1, on ? 1 : 0) << tick;
    }
    KVX_Screen_BlinkColon_Quit();
}

TEST_F(ScreenTest, GreetingAnimation)
{
    std::thread hello([] { KVX_Screen_ShowHello(1); });
    bool drawn = step_until([] { return shown() >= 11; }, 40);
    g_chronelume_thread_run_flag = 0; // the clock stops: the greeting ends
    clock_.advance(100);
    hello.join();
    ASSERT_TRUE(drawn);
    auto images = zu_sim::display_images();
    // "  HELLO  ": H E L L O in characters 2-6.
    const Words text = {0, 0, 0x3780, 0x4F80, 0x0E00, 0x0E00, 0x7E00, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(word_of(images[0], 4 + i), text[i]) << i;
        EXPECT_EQ(word_of(images[10], 4 + i), text[i]) << i;
    }
    // Frames 0-9: lower "o" in character 0, Wi-Fi icon off; 10-19: upper
    // "o" in character 1, icon on.
    EXPECT_EQ(word_of(images[0], 0), KVX_GLYPH_LOW_O);
    EXPECT_EQ(word_of(images[0], 1), 0);
    EXPECT_EQ(word_of(images[0], 13) & KVX_ICON_WIFI, 0);
    EXPECT_EQ(word_of(images[10], 0), 0);
    EXPECT_EQ(word_of(images[10], 1), KVX_GLYPH_UP_O);
    EXPECT_EQ(word_of(images[10], 13) & KVX_ICON_WIFI, KVX_ICON_WIFI);
    auto calls = zu_sim::calls_named("ZU_Display");
    EXPECT_EQ(calls[10].wall_ms - calls[0].wall_ms, 400); // 40 ms frames
}

TEST_F(ScreenTest, QuitStopsALongBlinkAtOnce)
{
    KVX_Screen_TimePack("1234");
    KVX_Screen_Blink(2, KVX_ICON_MUSIC, 0, 0);
    advance_when_waiting(1000);
    KVX_Screen_Blink_Quit(); // would otherwise run 80 s
    EXPECT_EQ(kvx::screen_blink_state(), 0);
}

TEST_F(ScreenTest, FailedThreadStartDoesNotLeaveTheCallerWaiting)
{
    kvx::screen_refuse_thread_creation(true);
    std::atomic<bool> done{false};
    std::thread caller([&] {
        KVX_Screen_TimePack("1234");
        KVX_Screen_Blink(0, 0, 0x1, 0);
        KVX_Screen_BlinkColon(5);
        KVX_Screen_Blink_CB(0, 0, 0, 0, &KVX_Screen_Wifi_Link_Thread);
        done = true;
    });
    bool returned = wait_until_real([&] { return done.load(); });
    kvx::screen_refuse_thread_creation(false);
    if (returned) {
        caller.join();
    } else {
        caller.detach();
        FAIL() << "the caller still waits for a thread that was never created";
    }
    EXPECT_EQ(kvx::screen_blink_state(), 0);
    KVX_Screen_Blink_Quit();
    KVX_Screen_BlinkColon_Quit();
}

TEST_F(ScreenTest, LevelBarsStayInsideTheInformationRow)
{
    struct Case {
        uint16_t level;
        Words bars; // words 4-12
    } cases[] = {
        {0x0000, {0, 0, 0, 0, 4, 0, 0, 0, 0}}, {0x0404, {0, 0, 0, 4, 4, 4, 0, 0, 0}},
        {0x0F0F, {0, 4, 4, 4, 4, 4, 4, 4, 0}}, // 15: four characters each
        {0x1313, {4, 4, 4, 4, 4, 4, 4, 4, 4}}, // 19: five, the whole row
        {0xFFFF, {4, 4, 4, 4, 4, 4, 4, 4, 4}}, // capped at five
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        zu_sim::reset();
        MicStregth = c.level;
        SPEAK_STEP = 4;
        clrSpeakOnThreadExitStatus(); // as the speak-on thread does first
        std::thread screen([] { KVX_Screen_ShowWakeUp_Next(); });
        bool drawn = zu_sim::wait_display_images(1, 60000);
        SPEAK_STEP = 1; // the answer screen ends on a new wake word
        if (drawn)
            advance_when_waiting(200);
        else
            setSpeakOnThreadExitStatus();
        screen.join();
        ASSERT_TRUE(drawn);
        auto image = zu_sim::display_images().front();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(word_of(image, 4 + i), c.bars[i]) << "word " << 4 + i;
        EXPECT_EQ(word_of(image, 13), KVX_ICON_WIFI);
        EXPECT_EQ(word_of(image, 14), 0);
        EXPECT_EQ(word_of(image, 15), 0);
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    }
}

TEST_F(ScreenTest, AlarmAndReminderConfirmationScreens)
{
    struct Case {
        const char *name;
        const char *domain;
        const char *intent;
        const char *note;
        int owner;
        int result;
        uint16_t icon;
        uint16_t word4; // first information character
        uint16_t word5;
    } cases[] = {
        {"new alarm", "alarm", "new", "", 0, 0, KVX_ICON_ALARM1, 0x3642 /* N */, 0x4F80 /* E */},
        {"alarms checked", "alarm", "check", "", 0, 0, KVX_ICON_ALARM1, 0, 0x7780 /* A */},
        {"new bedtime reminder", "reminder_v2", "new", "睡觉", 0, 0, KVX_ICON_BED, 0,
         0x78A4 /* B */},
        {"new plain reminder", "reminder_v2", "new", "开会", 0, 0, KVX_ICON_ALARM2, 0x7780 /* A */,
         0x0E00 /* L */},
        {"the FN menu keeps the display", "alarm", "new", "", 130, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(kvx::lists_mutex());
            snprintf(alarmShow.domain, sizeof(alarmShow.domain), "%s", c.domain);
            snprintf(alarmShow.intent, sizeof(alarmShow.intent), "%s", c.intent);
            snprintf(alarmShow.note, sizeof(alarmShow.note), "%s", c.note);
        }
        alarm_none = 0;
        remder_none = 0;
        KVX_CHRL_CLOCK_STATUS = c.owner;
        KVX_Screen_Clear(); // as the dialogue screens before it leave the RAM
        zu_sim::reset();
        SPEAK_STEP = 3;
        clrSpeakOnThreadExitStatus();
        std::atomic<int> result{99};
        std::thread screen([&] { result = KVX_Screen_Alarm_Show(); });
        bool drawn = true;
        if (c.result == 0) {
            drawn = step_until([] { return shown() >= 1; }, 50); // tick 10 draws it
            SPEAK_STEP = 6;                                      // the answer has ended
            if (!drawn)
                setSpeakOnThreadExitStatus();
            advance_when_waiting(100);
        }
        screen.join();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(result.load(), c.result);
        if (c.result != 0)
            continue;
        auto image = zu_sim::display_images().front();
        EXPECT_EQ(word_of(image, 13) & 0xFFC0, c.icon);
        EXPECT_EQ(word_of(image, 4), c.word4);
        EXPECT_EQ(word_of(image, 5), c.word5);
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    }
    KVX_CHRL_CLOCK_STATUS = 0;
    alarm_none = 1;
    EXPECT_EQ(KVX_Screen_Alarm_Show(), -1);
}

TEST_F(ScreenTest, SpeakOnThreadWaitsBetweenPolls)
{
    SPEAK_STEP = 0;
    KVX_Screen_SpeakOn(1);
    // Nothing to draw: the thread waits on the clock instead of spinning.
    ASSERT_TRUE(wait_until_real([&] { return clock_.sleepers() >= 1; }));
    KVX_Screen_SpeakOn(0);
    EXPECT_EQ(getSpeakOnThreadExitStatus(), 1);
    EXPECT_TRUE(zu_sim::display_images().empty());

    // A stop right after a start, before the thread has begun, still ends it.
    for (int i = 0; i < 50; ++i) {
        KVX_Screen_SpeakOn(1);
        KVX_Screen_SpeakOn(0);
    }
    EXPECT_EQ(getSpeakOnThreadExitStatus(), 1);
}

} // namespace
