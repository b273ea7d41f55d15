// Start and stop of the clock: main threads, start-up sequence, restart.
// The Wi-Fi station, the prompts, the greeting, the start-up screens and the
// key decoder are replaced by recording doubles, installed as the start-up's
// collaborators.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_key.h"
#include "kvx_main.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

using testsupport::VirtualClock;

namespace {

// The doubles are called on the clock's own threads while the test thread reads the results, so
// both sides take this lock. It is not recursive: a double that already holds it must not call
// note().
std::mutex g_mutex;
std::vector<std::string> g_events;                        // guarded by g_mutex
std::vector<std::pair<uint16_t, uint32_t>> g_key_samples; // guarded by g_mutex
int g_linking_shown = 0;                                  // guarded by g_mutex
int g_set_wifi_shown = 0;                                 // guarded by g_mutex
// These two are set by the test thread and read inside fake_start_wifid without g_mutex, hence
// atomics. reset_doubles() leaves them alone, so each test or case sets them itself.
std::atomic<int> g_wifid_result{-1};
std::atomic<bool> g_connect_on_start{false};

void note(const std::string &event)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(event);
}

// Returns a copy, so callers can search the list without holding the lock while other threads keep
// adding to it.
std::vector<std::string> events()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_events;
}

void reset_doubles()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.clear();
    g_key_samples.clear();
    g_linking_shown = g_set_wifi_shown = 0;
}

int fake_start_wifid(void)
{
    note("start_wifid");
    // The connection is reported before the call returns, so the start-up already finds status 0
    // the first time it looks.
    if (g_connect_on_start)
        KVX_Clock_StatusWifi_Set(0, 9);
    return g_wifid_result;
}

int fake_exit_wifi_config(void)
{
    note("exit_wifi_config");
    return 0;
}

int record_prompt(const char *name)
{
    note(std::string("prompt:") + name);
    return 0;
}

void record_hello(int with_text)
{
    note("hello:" + std::to_string(with_text));
}

void record_time_line(unsigned short icons, const char *, const char *info, int colon, int)
{
    // Counts calls rather than distinct screens. With one "on" half per second, a wait of 10 s
    // gives 10 or 11, depending on whether both ends are caught. A null info becomes an empty
    // string and matches neither text.
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string text = info ? info : "";
    // The "on" half of a blink: Wi-Fi icon, colon and text together.
    if (icons == 0x0040 && colon && text == " Linking ")
        ++g_linking_shown;
    if (icons == 0x0040 && colon && text == " SET WIFI ")
        ++g_set_wifi_shown;
}

// The player is released last: no ring may still be running then.
int record_player_deinit(void)
{
    // Started minus joined is the number of mode threads not yet joined. The count is part of the
    // event text, so a test looking for "running: 0" fails if a ring outlives the player.
    note("player_deinit, mode threads running: " +
         std::to_string(kvx::mode_threads_started_total() - kvx::mode_threads_joined_total()));
    return 0;
}

int record_key(uint16_t mv, uint32_t ms)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Bounds the memory of a long run. Samples after the first 1000 are dropped, so the stored
    // ones stay consecutive from the start.
    if (g_key_samples.size() < 1000)
        g_key_samples.emplace_back(mv, ms);
    return 0;
}

// The initialisers are positional and must follow the field order of kvx::MainCollaborators. The
// table is static because the start-up is handed its address.
const kvx::MainCollaborators k_doubles = {
    fake_start_wifid, fake_exit_wifi_config, record_prompt, record_hello,
    record_time_line, record_player_deinit,  record_key,
};

// Lets threads that are running (or just started) reach their next sleep
// before virtual time moves: the count of sleepers has to hold still.
// `ready` says when enough of them sleep (real time limit: 20 s).
void settle(
    VirtualClock &clock, const std::function<bool()> &ready = [] { return true; })
{
    // The default `ready` accepts any number of sleepers, even none. Pass a condition where a
    // thread that has not reached its first sleep would otherwise miss the time that is about to
    // pass.
    testsupport::wait_until_still([&] { return clock.sleepers(); }, 5, 10000, ready);
}

void advance(
    VirtualClock &clock, int64_t ms, const std::function<bool()> &ready = [] { return true; })
{
    // Settling comes before the move, not after it: on return the woken threads may still be
    // running, and the next call waits for them.
    settle(clock, ready);
    clock.advance(ms);
}

// The five looping main threads are asleep.
std::function<bool()> main_loops_asleep(VirtualClock &clock)
{
    // The returned function keeps a reference to the clock, so it must not outlive it.
    return [&clock] { return clock.sleepers() >= 5; };
}

// Runs `f` on its own thread while virtual time moves on in `step` ms;
// returns its result and how much virtual time it took.
template <typename F> auto run_advancing(VirtualClock &clock, F f, int64_t step = 10)
{
    int64_t start = clock.mono_ms();
    // The async policy is required. A deferred task would never report ready in the loop below,
    // and the loop would not end. `f` itself must be able to finish once enough virtual time has
    // passed.
    auto future = std::async(std::launch::async, f);
    // Time moves in whole steps, so the measured duration is rounded up to `step`: work needing 12
    // ms is reported as 20 with the default of 10.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        advance(clock, step);
    return std::make_pair(future.get(), clock.mono_ms() - start);
}

// Names of this process's threads, in the order they were created.
std::vector<std::string> thread_names()
{
    std::vector<std::pair<long, std::string>> tasks;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir)) {
            // Skips the "." and ".." entries; the other names are thread ids.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            tasks.emplace_back(atol(entry->d_name), name);
        }
        closedir(dir);
    }
    // readdir promises no order. Thread ids grow as threads are created, so sorting them as
    // numbers restores the creation order; as text, 10000 would come before 9999.
    std::sort(tasks.begin(), tasks.end());
    std::vector<std::string> names;
    for (auto &t : tasks)
        names.push_back(t.second);
    return names;
}

// As the kernel keeps them: 15 characters.
const std::vector<std::string> kMainThreads = {
    "thread_Main_Sen", "thread_Main_Key", "thread_Main_Scr", "thread_Main_Tri", "thread_Main_Key"};

std::vector<std::string> main_threads_running()
{
    // Keeps the order of thread_names() and adds one entry per thread, so the two threads whose
    // names are both cut to "thread_Main_Key" count twice. "Main_KeyHandler" is the name seen in
    // key-test mode, in place of the first of them.
    std::vector<std::string> found;
    for (const std::string &name : thread_names())
        if (std::find(kMainThreads.begin(), kMainThreads.end(), name) != kMainThreads.end() ||
            name == "Main_KeyHandler")
            found.push_back(name);
    return found;
}

// Waits (real time) until `event` was noted `times` times.
bool wait_event(const std::string &event, long times = 1)
{
    return testsupport::wait_until_real(
        [&] {
            auto e = events();
            return std::count(e.begin(), e.end(), event) >= times;
        },
        std::chrono::seconds(10));
}

// Waits (real time) until the threads have named themselves.
bool wait_for_main_threads(size_t count)
{
    // A new thread carries its creator's name until it sets its own, so comparing names right
    // after the start would find some missing.
    return testsupport::wait_until_real([&] { return main_threads_running().size() >= count; },
                                        std::chrono::seconds(10));
}

class ClockStart : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        kvx::set_data_dir(data_.path());
        zu_sim::reset();
        zu_sim::start_recording();
        reset_doubles();
        // Installed before a test can start the clock, so no thread reaches the real Wi-Fi
        // station, prompts or screens.
        kvx::set_main_collaborators(&k_doubles);
        g_wifid_result = -1;
        g_connect_on_start = false;
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }

    void TearDown() override
    {
        // Runs even if the test has already stopped the clock or never started it, so
        // KVX_Main_Exit has to accept both. It also ends the threads left behind by a failed
        // ASSERT, and must come before the doubles are removed, since those threads still call
        // them.
        run_advancing(clock_, [] { return KVX_Main_Exit(); });
        g_chronelume_thread_run_flag = 0;
        kvx::set_main_collaborators(nullptr);
    }

    testsupport::TempDir data_;
    VirtualClock clock_{1700000000};
};

} // namespace

TEST_F(ClockStart, EnterStartsTheThreadsInOrderAndExitJoinsThemWithinASecond)
{
    ASSERT_EQ(KVX_Main_Enter(0), 0);
    EXPECT_EQ(g_chronelume_thread_run_flag.load(), 1);
    // The settings were loaded and written back before anything ran.
    EXPECT_TRUE(data_.exists("config-clock-user.json"));
    ASSERT_TRUE(wait_for_main_threads(kMainThreads.size()));
    EXPECT_EQ(main_threads_running(), kMainThreads);
    for (pthread_t id : {g_TidMainSensor, g_TidMainKeyManager, g_TidMainScreen, g_TidMainServer,
                         g_TidMainAlarm, g_TidMainDispatch})
        EXPECT_NE(id, pthread_t{0});
    // The lamp was switched off and the cleared display shown before the
    // main threads drew anything.
    auto calls = zu_sim::calls();
    // Gives the position of the first call with that name, or calls.size() if there is none. A
    // missing lamp-off call therefore fails the comparison below, as no position is greater than
    // the size.
    auto first = [&](const std::string &name) {
        return std::find_if(calls.begin(), calls.end(),
                            [&](const zu_sim::Call &c) { return c.name == name; }) -
               calls.begin();
    };
    EXPECT_LT(first("ZU_PWM_SetLampOff"), first("ZU_Display"));
    EXPECT_TRUE(wait_event("hello:1"));

    // A Bluetooth receive thread started by the assistant application.
    pthread_t bt;
    pthread_create(
        &bt, nullptr,
        [](void *) -> void * {
            // Leaves the loop at most one 10 ms sleep after the run flag drops, well inside the
            // second allowed for the stop.
            while (g_chronelume_thread_run_flag)
                kvx::sleep_ms(10);
            return nullptr;
        },
        nullptr);
    // Publishing the id hands the thread to KVX_Main_Exit. The test does not join it itself and
    // later checks that the id is back to 0.
    g_TidMainBT = bt;

    // An alarm ringing at the time of the stop.
    kvx::ModeThread &alarm = kvx::mode_thread(kvx::Mode::kAlarm);
    ASSERT_EQ(alarm.start([](void *) -> void * {
        kvx::ModeThread &self = kvx::mode_thread(kvx::Mode::kAlarm);
        self.clr_exit();
        // The ring has no end of its own: it lasts until step_sleep returns false, which the stop
        // has to bring about.
        while (self.step_sleep(50)) {
        }
        self.set_exit();
        return nullptr;
    }),
              0);

    auto [rc, took] = run_advancing(clock_, [] { return KVX_Main_Exit(); });
    EXPECT_EQ(rc, 0);
    EXPECT_LE(took, 1000);
    EXPECT_EQ(g_chronelume_thread_run_flag.load(), 0);
    EXPECT_EQ(g_TidMainBT, pthread_t{0});
    EXPECT_EQ(g_TidMainDispatch, pthread_t{0});
    EXPECT_TRUE(main_threads_running().empty());
    EXPECT_EQ(zu_sim::calls_named("ZU_DisplayDeinit").size(), 1u);
    EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
    EXPECT_FALSE(alarm.started());
    auto e = events();
    EXPECT_NE(std::find(e.begin(), e.end(), "player_deinit, mode threads running: 0"), e.end());
}

TEST_F(ClockStart, KeyThreadFeedsTheLadderOrTheTestGenerator)
{
    zu_sim::set_key_volts(2.5);
    ASSERT_EQ(KVX_Main_Enter(0), 0);
    ASSERT_TRUE(wait_for_main_threads(kMainThreads.size()));
    // All five loops must be asleep before the jump, or a late thread would lose part of the 400
    // ms. At one sample per 20 ms this gives about 20 samples; the check below asks for only 10.
    advance(clock_, 400, main_loops_asleep(clock_));
    run_advancing(clock_, [] { return KVX_Main_Exit(); });
    {
        // The lock lives in its own block because the second KVX_Main_Enter calls doubles that
        // take the same mutex.
        std::lock_guard<std::mutex> lock(g_mutex);
        ASSERT_GE(g_key_samples.size(), 10u);
        for (size_t i = 0; i < g_key_samples.size(); ++i) {
            // 2.5 V at the simulated key input arrives as 2500 mV.
            EXPECT_EQ(g_key_samples[i].first, 2500);
            // Only the distance between samples is checked, as the time of the first one is not
            // fixed.
            if (i > 0) {
                EXPECT_EQ(g_key_samples[i].second - g_key_samples[i - 1].second, 20u);
            }
        }
        // The second run checks sample times by index, so its first sample has to be entry 0.
        g_key_samples.clear();
    }

    ASSERT_EQ(KVX_Main_Enter(KVX_MAIN_FLAG_KEY_TEST), 0);
    ASSERT_TRUE(wait_for_main_threads(kMainThreads.size()));
    EXPECT_EQ(main_threads_running()[1], "Main_KeyHandler");
    advance(clock_, 400, main_loops_asleep(clock_));
    run_advancing(clock_, [] { return KVX_Main_Exit(); });
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_GE(g_key_samples.size(), 5u);
    for (size_t i = 0; i < g_key_samples.size(); ++i) {
        EXPECT_GE(g_key_samples[i].first, 1);
        EXPECT_LE(g_key_samples[i].first, 3200);
        // The test generator's times start at 0 and grow by 40 ms: sample 5 is at 200. 400 ms
        // gives about 10 samples, of which 5 are required.
        EXPECT_EQ(g_key_samples[i].second, 40u * i);
    }
}

TEST_F(ClockStart, RestartSkipsTheGreetingOnce)
{
    auto greetings = [] {
        auto e = events();
        return std::count(e.begin(), e.end(), "hello:1");
    };
    ASSERT_EQ(KVX_Main_Enter(0), 0);
    // Without this wait the restart could overtake the first greeting, and the count of one below
    // would prove nothing.
    ASSERT_TRUE(wait_event("hello:1"));
    auto [rc, took] = run_advancing(clock_, [] { return KVX_Main_Restart(); });
    EXPECT_EQ(rc, 0);
    EXPECT_LE(took, 1000);
    EXPECT_EQ(greetings(), 1);
    EXPECT_EQ(KVX_Clock_OtaMute_Get(), 0);
    ASSERT_TRUE(wait_for_main_threads(kMainThreads.size()));
    // The restart never chooses the key-test generator.
    EXPECT_EQ(main_threads_running(), kMainThreads);
}

TEST_F(ClockStart, WifiWaitAtStartUp)
{
    struct Case {
        const char *name;
        int wifid_result; // 0: a stored network exists
        bool connect_at_once;
        int64_t event_at; // ms after start: connect (kConnect) or stop (kStop); 0 none
        enum { kNone, kConnect, kStop } event;
        // KVX_CHRL_CLOCK_STATUS after 5 s: 1101 where the set-up text is shown from the start,
        // 1100 while linking, 0 once the start-up has finished.
        int owner_at_5s;
        // What KVX_Startup_Join returns: 1 when the wait ran out without a connection, 0 when it
        // connected or the clock was stopped.
        int result;
        std::vector<std::string> events;
        int linking_min, linking_max, set_wifi_min, set_wifi_max;
        // For "never connects" the floor is 120 s of linking plus 30 s of the set-up text, 150000.
        // For the case connected at once, the floor of 5000 is just the test's own first advance.
        int64_t total_min, total_max; // virtual ms from start to the end of the join
    } cases[] = {
        {"no configuration file",
         -1,
         false,
         0,
         Case::kNone,
         1101,
         1,
         {"start_wifid", "prompt:please_set_wifi"},
         0,
         0,
         29,
         31,
         30000,
         31500},
        {"connected when first looked at",
         0,
         true,
         0,
         Case::kNone,
         0,
         0,
         {"start_wifid"},
         0,
         0,
         0,
         0,
         5000,
         5500},
        {"never connects",
         0,
         false,
         0,
         Case::kNone,
         1100,
         1,
         {"start_wifid", "exit_wifi_config", "prompt:set_wifi_fail"},
         120,
         122,
         29,
         31,
         150000,
         152500},
        {"connects after 10 s",
         0,
         false,
         10000,
         Case::kConnect,
         1100,
         0,
         {"start_wifid"},
         10,
         11,
         0,
         0,
         10000,
         11500},
        {"clock stopped during the wait",
         0,
         false,
         10000,
         Case::kStop,
         1100,
         0,
         {"start_wifid"},
         10,
         11,
         0,
         0,
         10000,
         11500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_doubles();
        g_wifid_result = c.wifid_result;
        g_connect_on_start = c.connect_at_once;
        // Puts the status back to not connected. The 0 left by a case that connected would end the
        // next wait at once.
        KVX_Clock_StatusWifi_Set(3, 9);
        // KVX_Main_Enter is not used here, so the run flag is raised by hand; dropping it is how
        // the kStop case ends the wait.
        g_chronelume_thread_run_flag = 1;
        int64_t start = clock_.mono_ms();

        KVX_Startup_Enter();
        // The start-up thread sleeps, or has already finished.
        auto asleep_or_done = [this] {
            // A start-up that has already finished leaves no sleeper, so waiting for a sleeper
            // alone would use up the real time limit.
            return clock_.sleepers() >= 1 || KVX_CHRL_CLOCK_STATUS.load() == 0;
        };
        advance(clock_, 5000, asleep_or_done);
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), c.owner_at_5s);
        if (c.event != Case::kNone) {
            // 5000 ms have already passed, so an event at 10000 needs 5000 more.
            advance(clock_, c.event_at - 5000, asleep_or_done);
            if (c.event == Case::kConnect)
                KVX_Clock_StatusWifi_Set(0, 9);
            else
                g_chronelume_thread_run_flag = 0;
        }
        // Steps of 500 ms keep the long case short: the remaining 145 s take about 290 rounds
        // instead of 14500. The upper limits on the totals leave room for this coarser rounding.
        auto [result, took] = run_advancing(
            clock_, [] { return KVX_Startup_Join(); }, 500);
        EXPECT_EQ(result, c.result);
        if (c.event != Case::kNone) {
            EXPECT_LE(took, 1000); // within a second of the connection or the stop
        }
        int64_t total = clock_.mono_ms() - start;
        EXPECT_GE(total, c.total_min);
        EXPECT_LE(total, c.total_max);

        std::vector<std::string> seen;
        // Greetings are left out by their prefix, so the exact comparison covers only the Wi-Fi
        // calls and prompts, in order.
        for (const std::string &e : events())
            if (e.rfind("hello", 0) != 0)
                seen.push_back(e);
        EXPECT_EQ(seen, c.events);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            EXPECT_GE(g_linking_shown, c.linking_min);
            EXPECT_LE(g_linking_shown, c.linking_max);
            EXPECT_GE(g_set_wifi_shown, c.set_wifi_min);
            EXPECT_LE(g_set_wifi_shown, c.set_wifi_max);
        }
        EXPECT_EQ(KVX_CHRL_CLOCK_STATUS.load(), 0);
        if (c.result == 1) {
            // A wait that ran out must leave the status as it was set before the start.
            EXPECT_EQ(KVX_Clock_StatusWifi_Get(), 3);
        }
        g_chronelume_thread_run_flag = 0;
    }
}

TEST_F(ClockStart, TestModeNeedsTheTimeKeyHeldTwice)
{
    KVX_Key_Init(); // the key windows, as KVX_Main_Enter sets them
    struct {
        // The accepted window includes 2.997 and 3.0 V and excludes 2.8 and 3.3 V.
        double volts;
        int result;
    } cases[] = {{3.0, 1}, {2.997, 1}, {3.3, 0}, {1.0, 0}, {2.8, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.volts);
        zu_sim::set_key_volts(c.volts);
        zu_sim::clear_calls();
        // The check sleeps on the virtual clock between its two readings, so it runs on another
        // thread while this one moves time on.
        auto [result, took] = run_advancing(clock_, [] { return check_is_test_mode(); });
        EXPECT_EQ(result, c.result);
        // A second reading, 40 ms later, only after a first one in the window.
        EXPECT_EQ(zu_sim::calls_named("ZU_ADC_ReadKey").size(), c.result == 1 ? 2u : 1u);
        if (c.result == 1) {
            EXPECT_GE(took, 40);
        }
    }
}

TEST(ClockUtilities, StringHelpers)
{
    // The search begins at `start`, but the result counts from the beginning of the text: "o" from
    // 5 in "hello world" is at 7. ~0u means not found, which also covers a start at the end of the
    // text and an empty pattern in an empty text.
    struct {
        const char *text, *pattern;
        unsigned start, pos;
    } positions[] = {
        {"hello world", "o", 0, 4}, {"hello world", "o", 5, 7}, {"abc", "d", 0, ~0u},
        {"abc", "a", 3, ~0u},       {"abc", "c", 2, 2},         {"", "", 0, ~0u},
    };
    for (auto &p : positions)
        EXPECT_EQ(kvx_strpos(p.text, p.pattern, p.start), p.pos) << p.text << " " << p.start;

    // The filler shows exactly which bytes are written: three are copied, the other four stay x.
    char out[8] = "xxxxxxx";
    EXPECT_EQ(kvx_substr("abcdef", 2, 3, out), out);
    EXPECT_EQ(std::string(out), "cdexxxx"); // no terminator is added
    // Position 2 plus length 2 is 4, beyond the 3 characters of the text, so the call is refused.
    // 1 plus 2 just reaches the end and is accepted.
    EXPECT_EQ(kvx_substr("abc", 2, 2, out), nullptr);
    EXPECT_EQ(kvx_substr("abc", 1, 2, out), out);

    // 16 characters plus the terminator, which kvx_rand_numstr must write itself, as strlen below
    // depends on it.
    char code[17];
    kvx_rand_numstr(code, 16);
    EXPECT_EQ(strlen(code), 16u);
    EXPECT_EQ(strspn(code, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), 16u);
}
