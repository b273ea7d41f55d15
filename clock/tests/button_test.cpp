// Key dispatch, the PLAY key and the set-time menu: which key does what for
// which display owner, the rate limits, and the menu's walk through the
// calendar and the 12-hour dial.
#include "control_fixture.h"
#include "kvx_key.h"
#include "kvx_player.h"

namespace {

// Peers are plain functions with no object behind them, so the log they write to sits at namespace
// scope and is shared by all tests here. SetUp and each DispatchTable row empty it first.
std::mutex g_peer_mutex;
std::vector<std::string> g_peer_calls; // guarded by g_peer_mutex

int note(const char *call)
{
    std::lock_guard<std::mutex> lock(g_peer_mutex);
    g_peer_calls.push_back(call);
    return 0;
}

// The lambdas capture nothing; each one only writes its own name to the log. SetUp passes this
// table by address, so it needs static storage that outlasts every test.
const kvx::ButtonPeers k_fake_peers = {
    [] { return note("exit_wifi_config"); },
    [] { return note("enter_wifi_config_show"); },
    [] { return note("KVX_factory_test_Init"); },
};

class ButtonTest : public ControlTest {
  protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // The fakes go in after the base fixture is up, and TearDown removes them before the base
        // is taken down, so the order is mirrored.
        kvx::set_button_peers(&k_fake_peers);
        std::lock_guard<std::mutex> lock(g_peer_mutex);
        g_peer_calls.clear();
    }

    void TearDown() override
    {
        kvx::set_button_peers(nullptr);
        ControlTest::TearDown();
    }

    // Returns a copy made under the lock, so an assertion compares a fixed snapshot even if
    // another thread adds a call meanwhile.
    static std::vector<std::string> peer_calls()
    {
        std::lock_guard<std::mutex> lock(g_peer_mutex);
        return g_peer_calls;
    }

    // Calls the menu handler directly, bypassing the dispatch in KVX_Control_KeyIdentify. Nothing
    // here takes the display for the menu, so a test that checks the owner has to take it itself.
    static int press(int key, int value = KEY_VAL_SHORT)
    {
        return setTime(_keyChange_t{key, value});
    }
    static void presses(int key, int count)
    {
        for (int i = 0; i < count; ++i)
            press(key);
    }

    static void set_board(int year, int month, int day, int hour, int minute)
    {
        // struct tm counts years from 1900 and months from 0, so February 2024 becomes 124 and 1.
        // Seconds stay 0 from the initialiser, and timegm keeps the host's time zone out of the
        // conversion.
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        zu_sim::set_board_time(timegm(&t));
    }

    // Opens the menu without Wi-Fi (straight to the 12/24-hour view) and
    // confirms up to `step`.
    static void open_to(int step)
    {
        // 1 means Wi-Fi is down. With 0 the menu would open at step 1, the automatic/manual
        // choice, and the check for step 2 below would fail.
        KVX_Clock_StatusWifi_Set(1, KVC_SRC_SYS);
        ASSERT_EQ(press(WHICH_KEY_FN), 0);
        ASSERT_EQ(kvx::set_time_step(), 2);
        // The steps run 2 12/24-hour view, 3 hour, 4 minute, 5 year, 6 month, 7 day. One OK moves
        // one step, so open_to(7) confirms five times and leaves every earlier value as it was.
        // `step` must be at least 2. A failed ASSERT leaves only this helper; the calling test
        // carries on.
        presses(WHICH_KEY_OK, step - 2);
        ASSERT_EQ(kvx::set_time_step(), step);
    }
};

TEST_F(ButtonTest, DayStepFollowsTheMonthLength)
{
    struct Case {
        int year;
        int adds; // ADD presses from day 1
        int saved;
    };
    // In 2024, 28 presses from day 1 reach 29 and one more wraps to 1. In 2023 the wrap comes a
    // press earlier: 27 presses reach 28, and 28 give 1.
    const Case cases[] = {{2024, 28, 29}, {2024, 29, 1}, {2023, 27, 28}, {2023, 28, 1}};
    for (const auto &c : cases) {
        set_board(c.year, 2, 10, 12, 0);
        open_to(7);
        // The board starts on day 10, so nine steps down land on day 1, the base the `adds` counts
        // start from.
        presses(WHICH_KEY_DEC, 9);
        presses(WHICH_KEY_ADD, c.adds);
        // OK on the day, the last step, saves and closes the menu. The next open_to depends on
        // that, because its FN would leave a menu that was still open.
        press(WHICH_KEY_OK);
        EXPECT_EQ(kvx::set_time_step(), 0);
        const ZU_Priv_Time_t t = board();
        EXPECT_EQ(t.day, c.saved) << c.year << " + " << c.adds;
        EXPECT_EQ(t.month, 2);
        EXPECT_EQ(t.year, c.year);
    }
    // DEC from day 1 goes to the month's last day.
    set_board(2024, 2, 1, 12, 0);
    open_to(7);
    press(WHICH_KEY_DEC);
    press(WHICH_KEY_OK);
    EXPECT_EQ(board().day, 29);
}

TEST_F(ButtonTest, DayThirtyOneMovedToFebruaryBecomesItsLastDay)
{
    struct Case {
        int year, last;
    };
    for (const Case &c : {Case{2024, 29}, Case{2023, 28}}) {
        set_board(c.year, 1, 31, 8, 15);
        open_to(6);
        press(WHICH_KEY_ADD);
        press(WHICH_KEY_OK);
        EXPECT_EQ(kvx::set_time_step(), 7);
        // Read while the menu is still open at step 7: confirming the month has already written
        // the board, with day 31 cut to 29 or 28.
        const ZU_Priv_Time_t t = board();
        EXPECT_EQ(t.month, 2);
        EXPECT_EQ(t.day, c.last) << c.year;
        press(WHICH_KEY_FN); // leaves at once
        EXPECT_EQ(kvx::set_time_step(), 0);
    }
}

TEST_F(ButtonTest, TwelveHourDialWrapsWithAmPm)
{
    struct Case {
        int start_hour;
        int key;
        int count;
        int saved_hour;
    };
    // Hours are given in 24-hour form. Stepping 11 to 12 crosses from AM to PM and 23 to 0 crosses
    // back; 24 steps either way pass through both halves and return to 9.
    const Case cases[] = {
        {11, WHICH_KEY_ADD, 1, 12}, {23, WHICH_KEY_ADD, 1, 0},  {0, WHICH_KEY_ADD, 1, 1},
        {12, WHICH_KEY_ADD, 1, 13}, {0, WHICH_KEY_DEC, 1, 23},  {12, WHICH_KEY_DEC, 1, 11},
        {1, WHICH_KEY_DEC, 1, 0},   {13, WHICH_KEY_DEC, 1, 12}, {9, WHICH_KEY_ADD, 24, 9},
        {9, WHICH_KEY_DEC, 24, 9},
    };
    // Set before the menu opens, because open_to confirms the 12/24-hour step without changing it.
    KVX_Clock_Hour24_Set(0, KVC_SRC_SYS);
    for (const auto &c : cases) {
        set_board(2024, 5, 5, c.start_hour, 30);
        open_to(3);
        presses(c.key, c.count);
        press(WHICH_KEY_OK);
        EXPECT_EQ(board().hour, c.saved_hour)
            << c.start_hour << " key " << c.key << " x" << c.count;
        EXPECT_EQ(board().minute, 30);
        // Confirming the hour left the menu at the minute step. TIME closes it, so the FN in the
        // next case's open_to opens a fresh one.
        press(WHICH_KEY_TIME);
    }
}

TEST_F(ButtonTest, TwentyFourHourDialAndTheRestOfTheWalk)
{
    KVX_Clock_Hour24_Set(1, KVC_SRC_SYS);
    set_board(2017, 6, 15, 23, 59);
    open_to(2);
    // Opening the menu writes nothing: the board keeps 2017 although the menu's own years start at
    // 2018.
    EXPECT_EQ(board().year, 2017);
    press(WHICH_KEY_OK);  // 24 hours
    press(WHICH_KEY_ADD); // 23 -> 0
    press(WHICH_KEY_OK);
    press(WHICH_KEY_ADD); // 59 -> 0
    press(WHICH_KEY_OK);
    press(WHICH_KEY_DEC); // 2018 (the menu's first year) -> 2030
    press(WHICH_KEY_OK);
    press(WHICH_KEY_ADD); // 6 -> 7
    press(WHICH_KEY_OK);
    EXPECT_TRUE(clock_probe::played("set_time_day"));
    press(WHICH_KEY_OK);
    EXPECT_TRUE(clock_probe::played("set_save"));
    // Each field wraps by itself with no carry: the hour went from 23 to 0 and the day is still
    // 15, and the minute went from 59 to 0 without moving the hour.
    const ZU_Priv_Time_t t = board();
    EXPECT_EQ(t.year, 2030);
    EXPECT_EQ(t.month, 7);
    EXPECT_EQ(t.day, 15);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.minute, 0);
    EXPECT_EQ(KVX_Clock_Hour24_Get(), 1);
}

TEST_F(ButtonTest, AutomaticDateEndsTheMenuAndIdleResetsIt)
{
    KVX_Clock_StatusWifi_Set(0, KVC_SRC_SYS);
    KVX_Clock_AutoDateEnable_Set(0, KVC_SRC_SYS);
    // press() does not go through the dispatcher, so the test takes the display itself. Without
    // this, the check for IDLE below would not show that the menu gives the display back.
    kvx_splck_take_forced(KVX_CHRL_STATUS_SET_TIME, "test");
    press(WHICH_KEY_TIME);
    EXPECT_EQ(kvx::set_time_step(), 1);
    EXPECT_TRUE(clock_probe::played("set_time_auto_manual"));
    press(WHICH_KEY_ADD); // Manual -> AUTO
    press(WHICH_KEY_OK);
    EXPECT_EQ(KVX_Clock_AutoDateEnable_Get(), 1);
    EXPECT_EQ(kvx::set_time_step(), 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_IDLE);
    // More than 10 s without a key: the next key finds the menu closed.
    press(WHICH_KEY_FN);
    EXPECT_EQ(kvx::set_time_step(), 1);
    clock.advance(11000);
    press(WHICH_KEY_ADD);
    EXPECT_EQ(kvx::set_time_step(), 0);
    // Other keys while open: the refusal sound.
    press(WHICH_KEY_FN);
    // Drops the prompts from the earlier steps, so the list below holds exactly one refusal for
    // PLAY and one for the long ADD.
    player_sim::clear_calls();
    press(WHICH_KEY_PLAY);
    press(WHICH_KEY_ADD, KEY_VAL_LONG);
    EXPECT_EQ(clock_probe::prompts(), (std::vector<std::string>{"btn_denied", "btn_denied"}));
}

TEST_F(ButtonTest, TwelveHourConversion)
{
    struct Case {
        int hour, dial;
        int am;
    };
    // Both 0 and 12 show as 12 on the dial, and only the AM flag tells them apart: 1 for midnight,
    // 0 for noon.
    const Case cases[] = {{0, 12, 1}, {1, 1, 1}, {11, 11, 1}, {12, 12, 0}, {13, 1, 0}, {23, 11, 0}};
    for (const auto &c : cases) {
        ZU_Priv_Time_t t{};
        t.hour = c.hour;
        t.minute = 7;
        // Starting from -1, which is no valid result, shows that all three outputs are really
        // written.
        int hour = -1, minute = -1, am = -1;
        EXPECT_EQ(turnTimeTo12hour(&t, &hour, &minute, &am), 0);
        EXPECT_EQ(hour, c.dial) << c.hour;
        EXPECT_EQ(am, c.am) << c.hour;
        EXPECT_EQ(minute, 7);
    }
    int hour, minute, am;
    ZU_Priv_Time_t t{};
    EXPECT_EQ(turnTimeTo12hour(nullptr, &hour, &minute, &am), -1);
    EXPECT_EQ(turnTimeTo12hour(&t, &hour, nullptr, &am), -1);
}

TEST_F(ButtonTest, DispatchTable)
{
    struct Case {
        const char *name;
        std::function<void()> setup;
        int key, value;
        int result;
        std::function<void()> check;
    };
    auto wifi_up = [] { KVX_Clock_StatusWifi_Set(0, KVC_SRC_SYS); };
    // The helpers return closures that run later in the loop, so `v` is captured by value; a
    // reference would dangle once the helper returned.
    auto brightness = [](int v) { return [v] { KVX_Clock_LampBrightness_Set(v, KVC_SRC_SYS); }; };
    auto expect_brightness = [](int v) {
        return [v] { EXPECT_EQ(KVX_Clock_LampBrightness_Get(), v); };
    };
    auto owned_by = [](int o) { return [o] { kvx_splck_take_forced(o, "test"); }; };
    auto expect_owner = [](int o) { return [o] { EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), o); }; };
    auto expect_peers = [](std::vector<std::string> calls) {
        return [calls] { EXPECT_EQ(peer_calls(), calls); };
    };
    // Compared as a whole vector, so the order counts too: the old configuration is left before
    // the new one is entered.
    const std::vector<std::string> provisioning = {"exit_wifi_config", "enter_wifi_config_show"};
    const Case cases[] = {
        {"FN long at 95", brightness(95), WHICH_KEY_FN, KEY_VAL_LONG, 0, expect_brightness(100)},
        {"FN long at 100", brightness(100), WHICH_KEY_FN, KEY_VAL_LONG, 0, expect_brightness(10)},
        {"FN long at 40", brightness(40), WHICH_KEY_FN, KEY_VAL_LONG, 0, expect_brightness(50)},
        {"OK short, Wi-Fi down",
         [] {
             KVX_Clock_StatusWifi_Set(1, KVC_SRC_SYS);
             KVX_Clock_LampOn_Set(0, KVC_SRC_SYS);
         },
         WHICH_KEY_OK, KEY_VAL_SHORT, 0,
         [=] {
             EXPECT_EQ(peer_calls(), provisioning);
             EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
         }},
        {"OK short, Wi-Fi up",
         [=] {
             wifi_up();
             KVX_Clock_LampOn_Set(0, KVC_SRC_SYS);
         },
         WHICH_KEY_OK, KEY_VAL_SHORT, 0, [] { EXPECT_EQ(KVX_Clock_LampOn_Get(), 1); }},
        {"RST long, idle", wifi_up, WHICH_KEY_RST, KEY_VAL_LONG, 0,
         expect_owner(KVX_CHRL_STATUS_RESET_MENU)},
        {"RST long, reset menu", owned_by(KVX_CHRL_STATUS_RESET_MENU), WHICH_KEY_RST, KEY_VAL_LONG,
         0, expect_owner(KVX_CHRL_STATUS_RESET_MENU)},
        {"RST long, start-up", owned_by(KVX_CHRL_STATUS_STARTUP), WHICH_KEY_RST, KEY_VAL_LONG, 0,
         expect_owner(KVX_CHRL_STATUS_STARTUP)},
        {"RST short, idle", wifi_up, WHICH_KEY_RST, KEY_VAL_SHORT, 0, expect_peers(provisioning)},
        {"RST short, reset menu", owned_by(KVX_CHRL_STATUS_RESET_MENU), WHICH_KEY_RST,
         KEY_VAL_SHORT, 0, expect_peers({})},
        {"TIME short opens the set-time menu", wifi_up, WHICH_KEY_TIME, KEY_VAL_SHORT, 0,
         expect_owner(KVX_CHRL_STATUS_SET_TIME)},
        {"TIME very long opens the factory test", wifi_up, WHICH_KEY_TIME, KEY_VAL_VERY_LONG, 0,
         [=] {
             EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_FACTORY_TEST);
             EXPECT_EQ(peer_calls(), std::vector<std::string>{"KVX_factory_test_Init"});
         }},
        {"TIME refused while the reset menu owns the clock", owned_by(KVX_CHRL_STATUS_RESET_MENU),
         WHICH_KEY_TIME, KEY_VAL_SHORT, 255, expect_owner(KVX_CHRL_STATUS_RESET_MENU)},
        {"unknown key", wifi_up, 9, KEY_VAL_SHORT, 0, expect_owner(KVX_CHRL_STATUS_IDLE)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave the display with a menu or the factory test. Every row starts again
        // from idle with an empty peer log, and its own setup runs after that so the reset cannot
        // undo it.
        kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, "test");
        kvx::control_reset_for_tests();
        {
            std::lock_guard<std::mutex> lock(g_peer_mutex);
            g_peer_calls.clear();
        }
        // Moves virtual time on a second, so a key limited to one press per second is not dropped
        // because of the row before.
        clock.advance(1000);
        c.setup();
        EXPECT_EQ(KVX_Control_KeyIdentify(c.key, c.value), c.result);
        c.check();
    }
}

TEST_F(ButtonTest, DialogueOkCallsTheApplicationsCallback)
{
    // Static, so the captureless callback can reach it. It starts at -1 because the expected
    // command is 0, which a zero start could not tell from no call at all.
    static std::atomic<int> last{-1};
    KVX_Control_RegisterCmdCallBack([](int command, int, int) { last = command; });
    SPEAK_STEP = 4;
    KVX_Control_KeyIdentify(WHICH_KEY_OK, KEY_VAL_SHORT);
    EXPECT_EQ(last.load(), 0);
    EXPECT_EQ(SPEAK_STEP.load(), 0u);
}

TEST_F(ButtonTest, PlayKeyFirstPressCountsAndTheSecondInTheSameSecondIsDropped)
{
    EXPECT_EQ(playerControl(_keyChange_t{WHICH_KEY_PLAY, KEY_VAL_SHORT}), 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_PLAY_KEY);
    // Virtual time has not moved since the first press, so this one falls inside the limit and
    // returns -1. A full 1000 ms later the key counts again.
    EXPECT_EQ(playerControl(_keyChange_t{WHICH_KEY_PLAY, KEY_VAL_SHORT}), -1);
    clock.advance(1000);
    EXPECT_EQ(playerControl(_keyChange_t{WHICH_KEY_PLAY, KEY_VAL_SHORT}), 0);
}

TEST_F(ButtonTest, PlayKeyLongSwitchesTheMicrophone)
{
    static std::vector<int> commands_seen;
    commands_seen.clear();
    KVX_Control_RegisterCmdCallBack(
        [](int command, int, int) { commands_seen.push_back(command); });
    KVX_Player_MuteSet(0);
    EXPECT_EQ(playerControl(_keyChange_t{WHICH_KEY_PLAY, KEY_VAL_LONG}), 0);
    EXPECT_EQ(micIsOn.load(), 0);
    // Some letters share a glyph, so the expected text goes through the same font mapping and is
    // padded to the row's width before comparing.
    EXPECT_EQ(clock_probe::shown_info(), clock_probe::as_shown("MIC   OFF", true));
    clock.advance(1000);
    EXPECT_EQ(playerControl(_keyChange_t{WHICH_KEY_PLAY, KEY_VAL_LONG}), 0);
    EXPECT_EQ(micIsOn.load(), 1);
    // The application hears of both switches: command 1 when the microphone goes off, then 2 when
    // it comes back on.
    EXPECT_EQ(commands_seen, (std::vector<int>{1, 2}));
}

TEST_F(ButtonTest, HoldingAddSkipsAtMostEvery800Ms)
{
    KVX_Clock_StatusWifi_Set(0, KVC_SRC_SYS);
    KVX_Player_ListAdd("http://music.example.invalid/a.mp3");
    KVX_Player_ListAdd("http://music.example.invalid/b.mp3");
    KVX_Player_ListStart(0);
    player_sim::clear_calls();
    clock.advance(1000);
    for (int i = 0; i < 8; ++i) { // one sample every 400 ms
        KVX_Control_KeyIdentify(WHICH_KEY_ADD, KEY_VAL_LONG);
        clock.advance(400);
    }
    // The samples fall at 0, 400, 800 and so on up to 2800 ms. Those at 0, 800, 1600 and 2400
    // skip; the four between come only 400 ms after a skip and are ignored.
    EXPECT_EQ(player_sim::calls_named("MusicPlayer::Next").size(), 4u);
    // A short ADD raises the volume instead.
    const int before = KVX_Clock_SysVolume_Get();
    KVX_Control_KeyIdentify(WHICH_KEY_ADD, KEY_VAL_SHORT);
    EXPECT_GT(KVX_Clock_SysVolume_Get(), before);
}

} // namespace
