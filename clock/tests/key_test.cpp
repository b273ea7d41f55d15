// Key input: ladder samples every 20 ms in, key events out.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_key.h"

namespace {

// Default table levels (mV).
constexpr uint16_t IDLE = 3247, OK = 2145, PLAY = 1770, FN = 1314, ADD = 0, DEC = 295, TIME = 2997,
                   RST = 2584, BETWEEN = 3100;

// One stretch of a key sequence. A hold of `ms` becomes a sample at every 20 ms from 0, so 100 ms
// gives five samples.
struct Step {
    uint16_t mv;
    uint32_t ms; // how long the level is held
};

// The position in the table is the key number, so the order must match the WHICH_KEY values.
// Numbers outside 0 to 7 give "?" and do not read past the table.
const char *key_name(int key)
{
    static const char *const names[] = {"none", "OK", "PLAY", "FN", "ADD", "DEC", "TIME", "RST"};
    return key >= 0 && key <= 7 ? names[key] : "?";
}

// `events` and `at` grow together: at[i] is the time of events[i].
struct KeyRun {
    std::vector<std::string> events; // "KEY:value"
    std::vector<uint32_t> at;        // ms since the sequence started
    int rst_returns = 0;             // handler calls that returned 7
};

// Shared by the tests and not reset between them, because the handler is given this time on each
// sample and it must not run backwards.
uint32_t g_now = 100000; // the key thread's monotonic milliseconds

// Brings the handler back to rest between sequences, so that a key held or counted earlier cannot
// leak into the next one. The final read throws away whatever event the idle samples produced.
void drain()
{
    for (int i = 0; i < 60; ++i) { // 1.2 s of idle ends any pending PLAY count
        KVX_Key_Handler(IDLE, g_now);
        g_now += 20;
    }
    _keyChange_t e;
    KVX_Key_Get(&e);
}

// Feeds the steps as 20 ms samples, taking the mailbox after each sample.
KeyRun feed(const std::vector<Step> &steps)
{
    drain();
    KeyRun run;
    const uint32_t begin = g_now;
    for (const Step &s : steps) {
        // The mailbox is read after each sample, so no event can be overwritten by a later one,
        // and each gets the time of the sample that caused it.
        for (uint32_t t = 0; t < s.ms; t += 20) {
            if (KVX_Key_Handler(s.mv, g_now) == 7)
                ++run.rst_returns;
            _keyChange_t e;
            KVX_Key_Get(&e);
            if (e.key != 0) {
                run.events.push_back(std::string(key_name(e.key)) + ":" + std::to_string(e.value));
                run.at.push_back(g_now - begin);
            }
            g_now += 20;
        }
    }
    return run;
}

std::vector<std::string> repeat(const std::string &event, int n)
{
    return std::vector<std::string>(n, event);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The version text has to be in place before KVX_Key_Init, which picks the level table from it.
void use_table(const char *pcb_version)
{
    snprintf(PCB_Version, sizeof PCB_Version, "%s", pcb_version);
    KVX_Key_Init();
}

struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

TEST(KeyInput, DefaultTableSequences)
{
    use_table("");
    // The counts follow from the 20 ms samples. FN held for 1500 ms is sampled up to 1480 ms, and
    // the long events from 1020 to 1480 ms make 24. ADD held for 3000 ms gives 99, from 1020 to
    // 2980 ms. The idle stretch at the end belongs to each case: a single or double PLAY is
    // reported only once no further press has come, and feed() stops with the last step.
    const std::vector<Case> cases = {
        {"one sample is debounced", {{PLAY, 20}, {IDLE, 1000}}, {}},
        {"TIME needs three samples",
         {{TIME, 40}, {IDLE, 500}, {TIME, 60}, {IDLE, 500}},
         {"TIME:1"}},
        {"PLAY single", {{PLAY, 100}, {IDLE, 1000}}, {"PLAY:1"}},
        {"PLAY twice, 200 ms apart: double",
         {{PLAY, 100}, {IDLE, 200}, {PLAY, 100}, {IDLE, 1000}},
         {"PLAY:2"}},
        {"PLAY twice, 400 ms apart: two singles",
         {{PLAY, 100}, {IDLE, 400}, {PLAY, 100}, {IDLE, 1000}},
         {"PLAY:1", "PLAY:1"}},
        {"PLAY three times: triple",
         {{PLAY, 100}, {IDLE, 200}, {PLAY, 100}, {IDLE, 200}, {PLAY, 100}, {IDLE, 1000}},
         {"PLAY:3"}},
        {"PLAY held 2 s: one long", {{PLAY, 2000}, {IDLE, 1000}}, {"PLAY:4"}},
        {"PLAY short, then held 2 s: still one long",
         {{PLAY, 100}, {IDLE, 200}, {PLAY, 2000}, {IDLE, 1000}},
         {"PLAY:4"}},
        {"FN short", {{FN, 200}, {IDLE, 500}}, {"FN:1"}},
        {"FN held 1.5 s: long with every sample from 1 s, nothing at release",
         {{FN, 1500}, {IDLE, 500}},
         repeat("FN:4", 24)},
        {"ADD held 3 s: long with every sample from 1 s, then long release",
         {{ADD, 3000}, {IDLE, 500}},
         concat(repeat("ADD:4", 99), {"ADD:9"})},
        {"DEC short", {{DEC, 300}, {IDLE, 500}}, {"DEC:1"}},
        {"OK short", {{OK, 300}, {IDLE, 500}}, {"OK:1"}},
        {"OK held 5 s: long only", {{OK, 5000}, {IDLE, 500}}, {"OK:4"}},
        {"OK held 12 s: long, then extra long", {{OK, 12000}, {IDLE, 500}}, {"OK:4", "OK:6"}},
        {"RST 0.5 s: short", {{RST, 500}, {IDLE, 500}}, {"RST:1"}},
        {"RST 2 s: nothing", {{RST, 2000}, {IDLE, 500}}, {}},
        {"RST 3 s: long during the hold only", {{RST, 3000}, {IDLE, 500}}, {"RST:4"}},
        {"3100 mV cancels a PLAY press", {{PLAY, 500}, {BETWEEN, 40}, {IDLE, 1000}}, {}},
        {"3100 mV cancels an OK hold", {{OK, 1000}, {BETWEEN, 20}, {IDLE, 500}}, {}},
        {"OK while ADD is held ends the ADD press", {{ADD, 200}, {OK, 20}, {IDLE, 500}}, {"ADD:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KeyRun run = feed(c.steps);
        EXPECT_EQ(c.expected, run.events);
        int rst_events = 0;
        for (const auto &e : run.events)
            rst_events += e.rfind("RST:", 0) == 0;
        // The handler returns 7 exactly as often as it posts an RST event, so the return value and
        // the mailbox agree.
        EXPECT_EQ(rst_events, run.rst_returns);
    }
}

// Times are counted from the first sample of the sequence, and they fall on multiples of 20 ms, so
// each window allows for a sample or more of delay.
TEST(KeyInput, EventTimes)
{
    use_table("");
    // Double: about 300 ms after the second release (released at 400 ms).
    KeyRun dbl = feed({{PLAY, 100}, {IDLE, 200}, {PLAY, 100}, {IDLE, 1000}});
    ASSERT_EQ(1u, dbl.at.size());
    // The second press lasts from 300 to 400 ms, so the double has to come after 700 ms and no
    // later than 740 ms.
    EXPECT_GT(dbl.at[0], 400u + 300u);
    EXPECT_LE(dbl.at[0], 400u + 340u);
    // OK: long at 1.5 s of the hold, extra long just after 10 s.
    KeyRun ok = feed({{OK, 12000}, {IDLE, 500}});
    ASSERT_EQ(2u, ok.at.size());
    EXPECT_NEAR(1520, static_cast<int>(ok.at[0]), 20);
    EXPECT_GT(ok.at[1], 10000u);
    EXPECT_LE(ok.at[1], 10060u);
    // TIME very long at 4.5 s, once.
    KeyRun tm = feed({{TIME, 6000}, {IDLE, 500}});
    ASSERT_EQ(std::vector<std::string>{"TIME:5"}, tm.events);
    EXPECT_NEAR(4540, static_cast<int>(tm.at[0]), 20);
}

// The same level means different keys on the two boards: 0 mV is ADD by default and OK on the
// other, and 2997 mV is TIME or PLAY.
TEST(KeyInput, PcbVersionChoosesTheTable)
{
    struct Case {
        const char *pcb;
        uint16_t mv;
        const char *expected;
        int time_key; // is_time_key_pressed(mv)
    } cases[] = {
        {"", 0, "ADD:1", 0},
        {"VR5T8_A0_001_V21_1", 0, "OK:1", 0},
        {"", 2997, "TIME:1", 1},
        {"VR5T8_A0_001_V21_1", 2997, "PLAY:1", 0},
        {"VR5T8_A0_001_V21_1", 221, "TIME:1", 1},
        {"VR5T8_A0_001_V21_2", 0, "ADD:1", 0}, // only the exact text picks the second table
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pcb) + " @" + std::to_string(c.mv));
        use_table(c.pcb);
        // 300 ms is past the debounce and well short of a long press, and the idle second lets a
        // single PLAY be reported.
        KeyRun run = feed({{c.mv, 300}, {IDLE, 1000}});
        EXPECT_EQ(std::vector<std::string>{c.expected}, run.events);
        EXPECT_EQ(c.time_key, is_time_key_pressed(c.mv));
    }
    // Puts the default table back, since the version text and the table outlive this test.
    use_table("");
}

// Both ends of a range are outside it: ADD covers 1 to 99 mV but neither 0 nor 100, and OK begins
// at 2141, not 2140.
TEST(KeyInput, FallbackTableBoundsAreExclusive)
{
    struct Case {
        uint16_t mv;
        int key;
    } cases[] = {
        {0, 0},    {1, WHICH_KEY_ADD},   {99, WHICH_KEY_ADD},   {100, 0}, {1300, WHICH_KEY_FN},
        {2140, 0}, {2141, WHICH_KEY_OK}, {3099, WHICH_KEY_RST}, {3247, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.key, KVX_Key_GetWhichKey(c.mv)) << c.mv;
}

TEST(KeyInput, MailboxKeepsTheNewestEvent)
{
    use_table("");
    drain();
    // Filled with nines so that an empty mailbox has to write the zeros; leaving the struct
    // untouched would fail.
    _keyChange_t e{9, 9};
    KVX_Key_Get(&e);
    EXPECT_EQ(0, e.key);
    EXPECT_EQ(0, e.value);
    // Two events before the dispatcher looks: only the second stays.
    for (uint16_t mv : {DEC, DEC, DEC, IDLE, ADD, ADD, ADD, IDLE}) {
        KVX_Key_Handler(mv, g_now);
        g_now += 20;
    }
    KVX_Key_Get(&e);
    EXPECT_EQ(WHICH_KEY_ADD, e.key);
    EXPECT_EQ(KEY_VAL_SHORT, e.value);
    // Reading takes the event out, so the second read finds nothing.
    KVX_Key_Get(&e);
    EXPECT_EQ(0, e.key);
}

TEST(KeyInput, RingForTheModeThreads)
{
    // The ring outlives a test, so entries from elsewhere are dropped first.
    KVX_Key_Clr_Other();
    _keyChange_t e;
    KVX_Key_Get_For_Other(&e);
    EXPECT_EQ(0, e.key);
    KVX_Key_Set_For_Other(0, 1); // no key: not stored
    KVX_Key_Set_For_Other(WHICH_KEY_OK, KEY_VAL_SHORT);
    KVX_Key_Set_For_Other(WHICH_KEY_PLAY, KEY_VAL_LONG);
    // Unlike the mailbox, the ring hands out its entries oldest first and keeps the value with
    // each key.
    KVX_Key_Get_For_Other(&e);
    EXPECT_EQ(WHICH_KEY_OK, e.key);
    KVX_Key_Get_For_Other(&e);
    EXPECT_EQ(WHICH_KEY_PLAY, e.key);
    EXPECT_EQ(KEY_VAL_LONG, e.value);
    KVX_Key_Get_For_Other(&e);
    EXPECT_EQ(0, e.key);

    // Overfilled: the oldest entries give way, the newest nine remain.
    for (int i = 1; i <= 12; ++i)
        KVX_Key_Set_For_Other(i, 1);
    std::vector<int> got;
    // Key 0 means empty, which is why the entries here start at 1. Of the twelve stored, 1 to 3
    // are gone and 4 to 12 come out in order.
    for (KVX_Key_Get_For_Other(&e); e.key != 0; KVX_Key_Get_For_Other(&e))
        got.push_back(e.key);
    EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12}), got);

    KVX_Key_Set_For_Other(WHICH_KEY_FN, KEY_VAL_SHORT);
    KVX_Key_Clr_Other();
    KVX_Key_Get_For_Other(&e);
    EXPECT_EQ(0, e.key);
}

} // namespace
