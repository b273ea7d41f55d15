// FN settings menu: value wraps, the way through each item, saving with OK,
// leaving without saving, the idle limits and the Wi-Fi item, in virtual time.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "clock_probe.h"
#include "kvx_fn.h"
#include "kvx_key.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "player_sim.h"
#include "settings_fixture.h"
#include "zu_sim.h"

namespace {

// Peers of the menu: what it asked of Wi-Fi provisioning and Bluetooth.
std::mutex g_peer_mutex;
std::vector<std::string> g_peer_calls; // guarded by g_peer_mutex

// Takes the lock because the menu may run on the thread that press() starts, while the test body
// reads the list from its own.
void note(const std::string &call)
{
    std::lock_guard<std::mutex> lock(g_peer_mutex);
    g_peer_calls.push_back(call);
}

// Each entry records its call and reports success with 0. The tests compare the whole list, so
// both the order of the calls and an unexpected extra call matter. The object is global because
// the menu is handed its address.
const kvx::FnPeers k_fake_peers = {
    [] {
        note("enter_wifi_config");
        return 0;
    },
    [] {
        note("exit_wifi_config");
        return 0;
    },
    [] {
        note("start_wifid");
        return 0;
    },
    [](int command, int volume) {
        note("bt " + std::to_string(command) + "," + std::to_string(volume));
        return 0;
    },
};

// Opens the FN menu on simulated hardware before each test, with the Wi-Fi and Bluetooth calls
// going to the recording peers. Tests jump to a screen with show_fn and show_detail, send keys
// through press(), and then look at the focus, the display, the prompts and the stored settings.
class FnMenuTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_sim::reset();
        zu_sim::start_recording();
        player_sim::reset();
        kvx::screen_reset();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        {
            // The inner scope releases the mutex before the menu opens. note() takes the same
            // mutex, which is not recursive, so a peer called with the lock still held would hang.
            std::lock_guard<std::mutex> lock(g_peer_mutex);
            g_peer_calls.clear();
        }
        // The peers are in place before the menu opens, so no test reaches real provisioning or
        // Bluetooth through them. TearDown takes them out again with a null pointer.
        kvx::set_fn_peers(&k_fake_peers);
        is_play_exit = 0;
        open_menu();
    }

    void TearDown() override
    {
        kvx::screen_reset();
        kvx::set_fn_peers(nullptr);
        SettingsTest::TearDown();
    }

    // Gives the menu the display whatever held it before, then forgets the player calls made so
    // far. A later played() or prompts() therefore sees only what came after the opening.
    void open_menu()
    {
        kvx_splck_take_forced(KVX_CHRL_STATUS_FN_MENU, "test");
        player_sim::clear_calls();
    }

    // Runs `call` on a thread of its own while virtual time moves on, as a
    // closing menu sleeps; returns its result.
    int with_time(const std::function<int()> &call) { return clock_probe::with_time(clock, call); }

    // Needed wherever the key may close the menu, since closing sleeps in virtual time and would
    // wait forever if nothing moved the clock. Tests that check an exact time limit call the
    // handler directly while the menu is to stay open, because there the clock must stand still.
    int press(int key, int value = KEY_VAL_SHORT)
    {
        return with_time([=] { return KVX_Control_KeyIdentify_fn(key, value); });
    }

    bool menu_open() const { return KVX_CHRL_CLOCK_STATUS == KVX_CHRL_STATUS_FN_MENU; }
    // The focus is item * 256 + sub, with sub 0 for the item's title: 1027 is item 4, sub 3.
    int focus() const { return KVX_Clock_Get_Focus(); }

    static std::vector<std::string> prompts() { return clock_probe::prompts(); }
    static bool played(const std::string &name) { return clock_probe::played(name); }
    static std::string shown_info() { return clock_probe::shown_info(); }
    static std::string shown_time() { return clock_probe::shown_time(); }
    static std::string as_shown(const std::string &text, bool info)
    {
        return clock_probe::as_shown(text, info);
    }

    // Reads the stored alarm, lets `edit` change it and writes it back, so fields that `edit` does
    // not touch keep their earlier values, including those from a previous case.
    static void set_alarm1(const std::function<void(kvc_alarm &)> &edit)
    {
        kvc_alarm a = KVX_Clock_Alarm1_Get();
        edit(a);
        KVX_Clock_Alarm1_Set(a);
    }
};

// ---- values ----

TEST_F(FnMenuTest, ValueWrapsOfEachItem)
{
    // One row is one key press: `setup` stores the starting value, `item` and `sub` pick the
    // screen, `key` is pressed once, and `saved` reads the setting after OK.
    struct Case {
        const char *name;
        std::function<void()> setup;
        int item, sub, key;
        std::function<int()> saved;
        int expected;
    };
    // The alarm has to be on. With it off, OK on the title closes the menu and the detail screens
    // are not reached.
    auto alarm_volume = [](int v) {
        return [v] { set_alarm1([v](kvc_alarm &a) { a.wakeup_on = 1, a.wakeup_volume = v; }); };
    };
    // Alarm 1's bedtime, on, with `edit` applied.
    auto bedtime = [](std::function<void(kvc_alarm &)> edit) {
        // Returns a setup that switches bedtime on before `edit` runs, so an edit could still
        // override the flag. `edit` is captured by value because the setup is called only later,
        // from the case loop.
        return [edit] {
            KVX_Clock_SleepIdx_Set(0);
            set_alarm1([&](kvc_alarm &a) {
                a.sleep_on = 1;
                edit(a);
            });
        };
    };
    auto bedtime_volume = [=](int v) { return bedtime([v](kvc_alarm &a) { a.sleep_volume = v; }); };
    auto alarm_time = [](int h, int m) {
        return [h, m] {
            set_alarm1(
                [h, m](kvc_alarm &a) { a.wakeup_on = 1, a.wakeup_hour = h, a.wakeup_min = m; });
        };
    };
    // A time of -1 stands for off. Mode 0 keeps the sound on; in mode 2 the volume screen would be
    // skipped, as the sleep-aid test below shows.
    auto aid = [](int time, int volume, int lamp) {
        return [=] {
            KVX_Clock_SleepAidTime_Set(time, KVC_SRC_CMD);
            KVX_Clock_SleepAidMode_Set(0, KVC_SRC_CMD);
            KVX_Clock_SleepAidVolume_Set(volume, KVC_SRC_CMD);
            KVX_Clock_SleepAidLampBright_Set(lamp, KVC_SRC_CMD);
        };
    };
    // Stores the automatic flag first and the brightness second, so the rows with automatic on
    // also have a manual value in store. That stored 40 must not be the starting point of a key
    // press: ADD gives 10 and DEC gives 100.
    auto lamp = [](int automatic, int brightness) {
        return [=] {
            KVX_Clock_LampOnNoBrightness_Set(0, KVC_SRC_SYS);
            KVX_Clock_AutoLampBrightnessEnable_Set(automatic, KVC_SRC_CMD);
            KVX_Clock_LampBrightness_Set_No_Op(brightness, KVC_SRC_AUTOCTRL);
        };
    };
    auto screen = [](int automatic, int level) {
        return [=] {
            KVX_Clock_AutoScreenContrastEnable_Set(automatic, KVC_SRC_CMD);
            KVX_Clock_ScreenContrast_Set(level, KVC_SRC_AUTOCTRL);
        };
    };
    // The ring list and the bedtime sound list, each from one of its ids.
    auto ring = [](int32_t id) {
        return [id] { set_alarm1([id](kvc_alarm &a) { a.wakeup_on = 1, a.ring_id = id; }); };
    };
    auto sound = [=](int32_t id) { return bedtime([id](kvc_alarm &a) { a.sleep_voice_id = id; }); };
    // The ids come from the device's own lists, so the rows speak of positions and not of id
    // values. They need at least ten rings and three sounds, with the wrap falling exactly at
    // those lengths.
    const int32_t *rings = KVX_Clock_Ring_Idx_Get();
    const int32_t *sounds = KVX_Clock_Music_Idx_Get();
    auto ring_id = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().ring_id); };
    auto sound_id = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().sleep_voice_id); };
    auto wakeup_volume = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().wakeup_volume); };
    auto sleep_volume = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().sleep_volume); };
    auto hour = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().wakeup_hour); };
    auto minute = [] { return static_cast<int>(KVX_Clock_Alarm1_Get().wakeup_min); };
    auto duration = [] { return KVX_Clock_SleepAidTime_Get(); };
    auto aid_volume = [] { return KVX_Clock_SleepAidVolume_Get(); };
    auto aid_lamp = [] { return KVX_Clock_SleepAidLampBright_Get(); };
    // Lamp and screen: automatic as -1, else the manual value.
    auto lamp_value = [] {
        // Folds two settings into one number so that a row has a single expected value; -1 cannot
        // be mistaken for a brightness.
        return KVX_Clock_AutoLampBrightnessEnable_Get() ? -1 : KVX_Clock_LampBrightness_Get();
    };
    auto screen_value = [] {
        return KVX_Clock_AutoScreenContrastEnable_Get() ? -1 : KVX_Clock_ScreenContrast_Get();
    };
    const int ADD = WHICH_KEY_ADD, DEC = WHICH_KEY_DEC;
    // The wraps differ by item. Alarm and bedtime volume go from 100 to 5 and so pass over 0,
    // while the sleep-aid volume goes from 100 to 0. Duration has off between 30 and 1, and lamp
    // and contrast have automatic between their ends. For contrast the two directions differ: ADD
    // leaves 3 for automatic, while DEC leaves automatic for 4.
    const std::vector<Case> cases = {
        {"alarm volume 100 + 5 wraps to 5", alarm_volume(100), 1, 5, ADD, wakeup_volume, 5},
        {"alarm volume 95 + 5", alarm_volume(95), 1, 5, ADD, wakeup_volume, 100},
        {"alarm volume 10 - 5", alarm_volume(10), 1, 5, DEC, wakeup_volume, 5},
        {"alarm volume 0 - 5 becomes 100", alarm_volume(0), 1, 5, DEC, wakeup_volume, 100},
        {"alarm hour 23 + 1", alarm_time(23, 0), 1, 1, ADD, hour, 0},
        {"alarm hour 0 - 1", alarm_time(0, 0), 1, 1, DEC, hour, 23},
        {"alarm minute 59 + 1", alarm_time(7, 59), 1, 2, ADD, minute, 0},
        {"alarm minute 0 - 1", alarm_time(7, 0), 1, 2, DEC, minute, 59},
        {"ring 1 - 1 wraps to ring 10", ring(rings[0]), 1, 4, DEC, ring_id, rings[9]},
        {"ring 10 + 1 wraps to ring 1", ring(rings[9]), 1, 4, ADD, ring_id, rings[0]},
        {"sound 1 - 1 wraps to sound 3", sound(sounds[0]), 3, 5, DEC, sound_id, sounds[2]},
        {"sound 3 + 1 wraps to sound 1", sound(sounds[2]), 3, 5, ADD, sound_id, sounds[0]},
        {"sound 2 - 1", sound(sounds[1]), 3, 5, DEC, sound_id, sounds[0]},
        {"bedtime volume 100 + 5", bedtime_volume(100), 3, 6, ADD, sleep_volume, 5},
        {"bedtime volume 10 - 5", bedtime_volume(10), 3, 6, DEC, sleep_volume, 5},
        {"bedtime volume 5 - 5 becomes 100", bedtime_volume(5), 3, 6, DEC, sleep_volume, 100},
        {"duration 30 + 1 is off", aid(30, 50, 50), 4, 1, ADD, duration, -1},
        {"duration off + 1", aid(-1, 50, 50), 4, 1, ADD, duration, 1},
        {"duration 1 - 1 is off", aid(1, 50, 50), 4, 1, DEC, duration, -1},
        {"duration off - 1", aid(-1, 50, 50), 4, 1, DEC, duration, 30},
        {"sleep-aid volume 100 + 5", aid(10, 100, 50), 4, 3, ADD, aid_volume, 0},
        {"sleep-aid volume 0 - 5", aid(10, 0, 50), 4, 3, DEC, aid_volume, 100},
        {"sleep-aid lamp 100 + 10", aid(10, 50, 100), 4, 4, ADD, aid_lamp, 0},
        {"sleep-aid lamp 35 to the next ten", aid(10, 50, 35), 4, 4, ADD, aid_lamp, 40},
        {"sleep-aid lamp 0 - 10", aid(10, 50, 0), 4, 4, DEC, aid_lamp, 100},
        {"sleep-aid lamp 10 - 10", aid(10, 50, 10), 4, 4, DEC, aid_lamp, 0},
        {"lamp 100 + 10 is automatic", lamp(0, 100), 5, 1, ADD, lamp_value, -1},
        {"lamp automatic - 10 is 100", lamp(1, 40), 5, 1, DEC, lamp_value, 100},
        {"lamp automatic + 10 is 10", lamp(1, 40), 5, 1, ADD, lamp_value, 10},
        {"lamp 10 - 10 is automatic", lamp(0, 10), 5, 1, DEC, lamp_value, -1},
        {"lamp 50 + 10", lamp(0, 50), 5, 1, ADD, lamp_value, 60},
        {"contrast 3 + 1 is automatic", screen(0, 3), 6, 1, ADD, screen_value, -1},
        {"contrast automatic + 1 is 1", screen(1, 2), 6, 1, ADD, screen_value, 1},
        {"contrast 1 - 1 is automatic", screen(0, 1), 6, 1, DEC, screen_value, -1},
        {"contrast automatic - 1 is 4", screen(1, 2), 6, 1, DEC, screen_value, 4},
        {"contrast 2 + 1", screen(0, 2), 6, 1, ADD, screen_value, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        // Reopened for each row, because the OK of the previous one may have closed the menu, as
        // it does on an item's last screen.
        open_menu();
        show_fn(c.item, 0);
        show_detail(c.item, c.sub);
        press(c.key);
        // The flag is raised by the edit and dropped by the OK that saves it. Reading the setting
        // only afterwards shows that the value really reached the store.
        EXPECT_EQ(data_change.load(), 1);
        press(WHICH_KEY_OK);
        EXPECT_EQ(data_change.load(), 0);
        EXPECT_EQ(c.saved(), c.expected);
    }
}

// Four long samples count 57, 58, 59, 0, 1. The release that ends the hold must not add a fifth
// step.
TEST_F(FnMenuTest, HoldingAddCountsOnWithEveryLongSample)
{
    set_alarm1([](kvc_alarm &a) { a.wakeup_on = 1, a.wakeup_min = 57; });
    show_fn(1, 0);
    show_detail(1, 2);
    for (int i = 0; i < 4; ++i)
        press(WHICH_KEY_ADD, KEY_VAL_LONG);
    // Looks at alarm_tmp, the copy being edited, since nothing has been saved without OK.
    EXPECT_EQ(alarm_tmp.wakeup_min, 1);
    press(WHICH_KEY_ADD, KEY_VAL_LONG_RELEASE);
    EXPECT_EQ(alarm_tmp.wakeup_min, 1);
}

// OK on sub 2 normally leads to the volume on sub 3. Mode 2 has no sound to set a volume for, so
// the focus goes straight to the lamp on sub 4.
TEST_F(FnMenuTest, SleepAidVolumeIsSkippedWithTheSoundOff)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        KVX_Clock_SleepAidTime_Set(10, KVC_SRC_CMD);
        KVX_Clock_SleepAidMode_Set(mode, KVC_SRC_CMD);
        open_menu();
        show_fn(4, 0);
        show_detail(4, 2);
        press(WHICH_KEY_OK);
        EXPECT_EQ(focus(), 4 * 256 + (mode == 2 ? 4 : 3));
    }
    // Off: the title is all there is.
    KVX_Clock_SleepAidTime_Set(-1, KVC_SRC_CMD);
    show_fn(4, 0);
    EXPECT_EQ(shown_time(), as_shown(" OFF", false));
    press(WHICH_KEY_OK);
    // With the duration at -1 there is no detail screen to enter, so OK on the title closes the
    // menu.
    EXPECT_FALSE(menu_open());
}

// ---- alarm records ----

TEST_F(FnMenuTest, AnAlarmThatIsOffClosesOnOk)
{
    // Only the flag is cleared; the hour and minute stay stored, yet the title must show dashes in
    // place of the time.
    set_alarm1([](kvc_alarm &a) { a.wakeup_on = 0; });
    show_fn(1, 0);
    EXPECT_EQ(shown_time(), as_shown("----", false));
    EXPECT_EQ(shown_info(), as_shown("ALARM OFF", true));
    EXPECT_TRUE(played("set_alarm_1"));
    const int64_t before = clock.mono_ms();
    press(WHICH_KEY_OK);
    // The menu sleeps at least two seconds of virtual time while it closes, which is why this key
    // goes through press().
    EXPECT_GE(clock.mono_ms() - before, 2000);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(focus(), 0);
    EXPECT_TRUE(played("hint_set_exit"));
}

// The seven are one OK on the title, one on the hour, four in the loop for subs 2 to 5, and one on
// the light, which is the last screen and closes the menu.
TEST_F(FnMenuTest, SevenOksWalkAnAlarmAndSaveIt)
{
    set_alarm1([](kvc_alarm &a) {
        a.wakeup_on = 1, a.wakeup_hour = 7, a.wakeup_min = 30, a.wakeup_volume = 50,
        a.wakeup_light_on = 0;
    });
    show_fn(1, 0);
    press(WHICH_KEY_OK);
    EXPECT_EQ(focus(), 256 + 1);
    // ADD changes only the edited copy. The stored hour is read before and after OK to show that
    // OK is what writes it: 7 and then 8.
    press(WHICH_KEY_ADD);
    EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_hour, 7); // not before OK
    press(WHICH_KEY_OK);
    EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_hour, 8);
    // OK on an unchanged screen still moves on by one, so the focus runs through subs 2, 3, 4 and
    // 5.
    for (int sub = 2; sub < 6; ++sub) {
        EXPECT_EQ(focus(), 256 + sub);
        press(WHICH_KEY_OK);
    }
    EXPECT_EQ(focus(), 256 + 6);
    EXPECT_EQ(shown_info(), as_shown("LIGHT OFF", true));
    // A switch has only two states, so one ADD turns the light on and speaks the matching prompt
    // at once, before it is saved.
    press(WHICH_KEY_ADD);
    EXPECT_EQ(shown_info(), as_shown("LIGHT  ON", true));
    EXPECT_TRUE(played("set_alarm_light_on"));
    press(WHICH_KEY_OK);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_light_on, 1);
}

// Bits 1 to 7 are the days from Monday to Sunday: 62 is bits 1 to 5, 192 is bits 6 and 7, and 254
// is all seven. Bit 0 does not count, so 255 is every day too. ADD goes round 254, 62, 192 and DEC
// goes the other way. A mask outside this ring, such as 0x2A, enters it at 254 with ADD and at 62
// with DEC.
TEST_F(FnMenuTest, RepeatClasses)
{
    struct Case {
        uint8_t mask;
        int cls;
        const char *text;
        uint8_t after_add, after_dec;
    } cases[] = {
        {254, 0, " EVERYDAY", 62, 192},  {255, 0, " EVERYDAY", 62, 192},
        {0x02, 1, " ONE DAY ", 254, 62}, {0x80, 1, " ONE DAY ", 254, 62},
        {62, 2, " WORKDAY ", 192, 254},  {192, 3, " WEEKEND ", 254, 62},
        {0x2A, 4, " 3 DAYS  ", 254, 62}, {0x7E, 4, " 6 DAYS  ", 254, 62},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kvx::fn_repeat_class(c.mask), c.cls);
        for (int key : {WHICH_KEY_ADD, WHICH_KEY_DEC}) {
            // The mask is stored again for each key, so both directions start from the same class.
            set_alarm1([&](kvc_alarm &a) { a.wakeup_on = 1, a.repeat = c.mask; });
            open_menu();
            show_fn(1, 0);
            show_detail(1, 3);
            EXPECT_EQ(shown_info(), as_shown(c.text, true));
            press(key);
            EXPECT_EQ(alarm_tmp.repeat, key == WHICH_KEY_ADD ? c.after_add : c.after_dec);
        }
    }
    // Monday, Wednesday and Friday; ADD makes it every day, and OK saves it.
    set_alarm1([](kvc_alarm &a) { a.wakeup_on = 1, a.repeat = 0x2A; });
    show_fn(1, 0);
    show_detail(1, 3);
    press(WHICH_KEY_ADD);
    EXPECT_EQ(shown_info(), as_shown(" EVERYDAY", true));
    EXPECT_TRUE(played("set_alarm_everyday"));
    press(WHICH_KEY_OK);
    EXPECT_EQ(KVX_Clock_Alarm1_Get().repeat, 254);
}

// ---- leaving ----

TEST_F(FnMenuTest, LeavingByFnOrTimeOutDropsChanges)
{
    // Two ways out without OK follow, first FN and then the idle limit. In both the edited hour 8
    // must be lost and the stored 7 kept.
    set_alarm1([](kvc_alarm &a) { a.wakeup_on = 1, a.wakeup_hour = 7; });
    show_fn(1, 0);
    press(WHICH_KEY_OK);
    press(WHICH_KEY_ADD);
    EXPECT_EQ(alarm_tmp.wakeup_hour, 8);
    press(WHICH_KEY_FN);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_hour, 7);

    open_menu();
    show_fn(1, 0);
    press(WHICH_KEY_OK);
    press(WHICH_KEY_ADD);
    // The limit is ten seconds after the last key. A poll with key 0 does not restart it: after
    // 9000 ms the handler still answers 1 for an open menu, and 1000 ms later it answers 0 and
    // closes.
    clock.advance(9000);
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(0, 0), 1);
    EXPECT_TRUE(menu_open());
    clock.advance(1000);
    EXPECT_EQ(press(0, 0), 0);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_hour, 7);
    // The next opening resumes before the item left, so FN comes back to it.
    KVC_Fn_Init();
    // The item left was alarm 1 at 256, so the focus starts one item earlier, at 0, and the first
    // FN lands on 256 again.
    EXPECT_EQ(focus(), 0);
    press(WHICH_KEY_FN);
    EXPECT_EQ(focus(), 256);
}

TEST_F(FnMenuTest, FnWalksTheTitles)
{
    // Starts before the first title, so the first FN must land on item 1 at 256.
    KVX_Clock_Set_Focus(0);
    std::vector<int> titles;
    press(WHICH_KEY_FN);
    for (int i = 0; i < 7; ++i) {
        titles.push_back(focus());
        press(WHICH_KEY_FN);
    }
    // The loop records seven titles and presses FN after each, so the eighth title, 2048, is read
    // here after the last press.
    titles.push_back(focus());
    EXPECT_EQ(titles, (std::vector<int>{256, 512, 768, 1024, 1280, 1536, 1792, 2048}));
    EXPECT_EQ(__screen_ram[KVX_SCREEN_ICON_WORD] & 0x7BC0, 0x7BC0); // all menu icons
    // FN on the Wi-Fi title closes the menu.
    press(WHICH_KEY_FN);
    EXPECT_FALSE(menu_open());
}

// The first half lets a ringing alarm take the display. Force quit then has to leave both the
// alarm's status and the menu's focus as they were.
TEST_F(FnMenuTest, ForceQuitOnlyWhileTheMenuOwnsTheDisplay)
{
    show_fn(2, 0);
    kvx_splck_take_forced(KVX_CHRL_STATUS_ALARM_RING, "test");
    EXPECT_EQ(with_time(KVC_Fn_Force_Quit), 0);
    EXPECT_EQ(focus(), 512);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_ALARM_RING);

    open_menu();
    const int64_t before = clock.mono_ms();
    with_time(KVC_Fn_Force_Quit);
    EXPECT_GE(clock.mono_ms() - before, 2000);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(focus(), 0);
    // A forced close takes the same two seconds as a normal one but does not speak the exit prompt
    // that OK brings.
    EXPECT_FALSE(played("hint_set_exit"));
    std::lock_guard<std::mutex> lock(g_peer_mutex);
    EXPECT_TRUE(g_peer_calls.empty());
}

// PLAY, TIME and LAMP each answer with the denied prompt. All the keys here return 0 and leave the
// focus on the title.
TEST_F(FnMenuTest, KeysTheMenuRefuses)
{
    show_fn(1, 0);
    // Showing the title has already played its own prompt, which would otherwise stand first in
    // the list compared below.
    player_sim::clear_calls();
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(WHICH_KEY_PLAY, KEY_VAL_SHORT), 0);
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(WHICH_KEY_TIME, KEY_VAL_SHORT), 0);
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(WHICH_KEY_LAMP, KEY_VAL_SHORT), 0);
    EXPECT_EQ(prompts(), (std::vector<std::string>{"btn_denied", "btn_denied", "btn_denied"}));
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(WHICH_KEY_RST, KEY_VAL_SHORT), 0);
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(42, KEY_VAL_SHORT), 0);
    EXPECT_EQ(focus(), 256);
}

// ---- Bluetooth and Wi-Fi ----

TEST_F(FnMenuTest, PairingResetsTheBluetoothModule)
{
    // Starts from a disconnected module, so that the later change to 1 is what ends the pairing
    // screen.
    KVX_Clock_StatusBt_TmpSet(0);
    show_fn(7, 0);
    EXPECT_EQ(shown_info(), as_shown("   PAIR  ", true));
    press(WHICH_KEY_OK);
    EXPECT_EQ(focus(), 7 * 256 + 1);
    EXPECT_EQ(shown_info(), as_shown(" PAIRING ", true));
    {
        std::lock_guard<std::mutex> lock(g_peer_mutex);
        // The peers are called once only, by the OK on the title. The inner scope gives the lock
        // back before the menu is polled again.
        EXPECT_EQ(g_peer_calls, (std::vector<std::string>{"bt 12,0"}));
    }
    // The module connects: "CONNECTED", back on the title.
    KVX_Clock_StatusBt_TmpSet(1);
    // A poll with no key picks up the new status. The menu stays open, hence the 1.
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(0, 0), 1);
    EXPECT_EQ(shown_info(), as_shown("CONNECTED", true));
    EXPECT_EQ(focus(), 7 * 256);
}

TEST_F(FnMenuTest, ProvisioningWaits120SecondsThenRestartsTheStation)
{
    // As Wi-Fi provisioning opens the menu at its waiting screen.
    is_play_exit = 1;
    // Step 4 is the waiting step; the status test below reaches the same step by pressing OK on
    // the title.
    kvx::fn_set_wifi_step(4);
    KVX_Clock_StatusWifi_Set(1, KVC_SRC_SYS);
    show_detail(KVX_FN_WIFI, 1);
    EXPECT_EQ(shown_info(), as_shown(" WAITING ", true));
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(9, 0), 1);
    player_sim::clear_calls();

    // One millisecond short of 120 seconds the menu must still be open. Polling directly keeps the
    // virtual clock from moving past the edge, and the next advance(1) lands exactly on it. The
    // ordinary ten-second idle limit does not apply on this screen.
    clock.advance(119999);
    EXPECT_EQ(KVX_Control_KeyIdentify_fn(0, 0), 1);
    EXPECT_TRUE(menu_open());
    clock.advance(1);
    EXPECT_EQ(press(0, 0), 0);
    EXPECT_FALSE(menu_open());
    EXPECT_FALSE(played("hint_set_exit"));
    // Closing also lowers the flag that was raised at the start of this test.
    EXPECT_EQ(is_play_exit.load(), 0);
    std::lock_guard<std::mutex> lock(g_peer_mutex);
    // The order matters: provisioning is stopped first, and the station is started after it.
    EXPECT_EQ(g_peer_calls, (std::vector<std::string>{"exit_wifi_config", "start_wifid"}));
}

// The Wi-Fi status drives the step here: status 3 gives step 2 on the title, OK moves to 4, then
// status 2 gives 5 and status 0 gives 6. Each change of status is noticed by a poll with key 0.
TEST_F(FnMenuTest, WifiStatusChangesWhileProvisioning)
{
    KVX_Clock_StatusWifi_Set(3, KVC_SRC_SYS);
    show_fn(KVX_FN_WIFI, 0);
    EXPECT_EQ(kvx::fn_wifi_step(), 2);
    EXPECT_TRUE(played("set_wifi"));
    press(WHICH_KEY_OK);
    EXPECT_EQ(focus(), KVX_FN_WIFI * 256 + 1);
    EXPECT_EQ(kvx::fn_wifi_step(), 4);
    // Connecting: the linking screen; connected: "DonE".
    KVX_Clock_StatusWifi_Set(2, KVC_SRC_SYS);
    KVX_Control_KeyIdentify_fn(0, 0);
    EXPECT_EQ(kvx::fn_wifi_step(), 5);
    EXPECT_EQ(shown_info(), as_shown(" LINKING ", true));
    KVX_Clock_StatusWifi_Set(0, KVC_SRC_SYS);
    KVX_Control_KeyIdentify_fn(0, 0);
    EXPECT_EQ(kvx::fn_wifi_step(), 6);
    // Step 6 puts the focus back on the title, so the FN that follows is the FN that leaves the
    // menu.
    EXPECT_EQ(focus(), KVX_FN_WIFI * 256);
    EXPECT_EQ(shown_time(), as_shown("DonE", false));
    // FN from the Wi-Fi title: closed, no provisioning to stop.
    press(WHICH_KEY_FN);
    EXPECT_FALSE(menu_open());
    std::lock_guard<std::mutex> lock(g_peer_mutex);
    // Only the start from the OK press is on record. Once connected, leaving calls neither
    // exit_wifi_config nor start_wifid.
    EXPECT_EQ(g_peer_calls, (std::vector<std::string>{"enter_wifi_config"}));
}

// ---- voice prompts ----

TEST_F(FnMenuTest, LongFnSwitchesTheVoicePromptsOutsideTheMenu)
{
    // Inside the menu nothing happens.
    EXPECT_EQ(FN_Long_Press(), 0);
    // SYS_MUTE_ON goes with "VOICE  ON" and SYS_MUTE_OFF with "VOICE OFF", as the checks below
    // show, so the prompts are on at this point.
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_ON);
    EXPECT_TRUE(menu_open());

    kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, "test");
    EXPECT_EQ(FN_Long_Press(), 0);
    // The switch takes the display under a status of its own, and a second long press works from
    // that status too.
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), KVX_CHRL_STATUS_VOICE_PROMPTS);
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_OFF);
    EXPECT_EQ(shown_info(), as_shown("VOICE OFF", true));
    EXPECT_TRUE(played("device_mute"));
    EXPECT_EQ(FN_Long_Press(), 0);
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_ON);
    EXPECT_EQ(shown_info(), as_shown("VOICE  ON", true));
    EXPECT_TRUE(played("device_mute_cancel"));
    // A ringing alarm keeps the display.
    kvx_splck_take_forced(KVX_CHRL_STATUS_ALARM_RING, "test");
    // The refusal is -1, and the setting must not change when the display cannot be had.
    EXPECT_EQ(FN_Long_Press(), -1);
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_ON);
    kvx::screen_reset();
}

// ---- clock reader ----

TEST_F(FnMenuTest, SystemMillisecondsWrapAndNeverReadZero)
{
    // 125 * 2^32 ms after the epoch.
    clock.set_wall(536870912);
    // 536870912 s is 2^29 s, and times 1000 that is a multiple of 2^32, so the low 32 bits are 0.
    // The reader returns 1 in place of 0, and one second later the plain 1000.
    EXPECT_EQ(get_sys_ms(0), 1u);
    clock.set_wall(536870913);
    EXPECT_EQ(get_sys_ms(0), 1000u);
    const uint32_t mono = get_sys_ms(1);
    clock.advance(250);
    // Only the difference is checked, since the monotonic start value is arbitrary. Unsigned
    // subtraction gives 250 even across a wrap.
    EXPECT_EQ(get_sys_ms(1) - mono, 250u);
    EXPECT_GE(get_sys_ms(2), 1u);
    EXPECT_GE(get_sys_ms(3), 1u);
    // An unknown clock number yields 1, which keeps to the rule that the result is not zero.
    EXPECT_EQ(get_sys_ms(99), 1u);
}

} // namespace
