// The control file /proc/hal/uttest: what a read shows, how a write is
// parsed and refused, what a failed test leaves, loading under faults, and
// readers and writers at once.
#include "halprobe_fixture.h"

using namespace halprobetest;

namespace {

// Drives a loaded module through write() and read() and compares whole texts: what the log holds,
// what the table shows, and how many calls reached the simulated hardware layer. Expected tables
// are built by table_with() from empty_row() and row(), so a check on one node also proves that
// the other seven rows are untouched. The log, the fault counter and the simulated layer keep
// state between steps, so a test resets them just before the step it measures. Tests that unload
// the module themselves also clear module_ or load again.
const std::string kHeader = "hal uttest module - Version: v1.0\n"
                            "UtNode  Values                  VarCnt\n";

// A node row without numbers: "%-8s%-24s%-4s\n" of the name, "-", "   -".
std::string empty_row(const std::string &name)
{
    // The name may have at most 8 characters: the subtraction is unsigned, so a longer one would
    // ask for a huge string and throw.
    return name + std::string(8 - name.size(), ' ') + "-" + std::string(23, ' ') + "   -\n";
}

// A node row with numbers: "%-8s%-24s%4d\n".
std::string row(const std::string &name, const std::string &values, int count)
{
    // Large enough for the longest row used here: the numbers 1 to 100 with their blanks take 292
    // characters. Values longer than 24 characters are not cut; they push the count to the right.
    char line[1024];
    snprintf(line, sizeof line, "%-8s%-24s%4d\n", name.c_str(), values.c_str(), count);
    return line;
}

// A node that matches no name, such as "", gives the table with every row empty; a mistyped name
// would do the same without an error.
std::string table_with(const std::string &node, const std::string &node_row)
{
    std::string text = kHeader;
    // The order of the names is the order of the rows the module prints.
    for (const char *name : {"vif", "vpe", "venc", "vdec", "divp", "dsip", "ai", "ao"})
        text += name == node ? node_row : empty_row(name);
    return text;
}

// Compared byte for byte: the first four lines end in \r\n, the last in \n alone.
const std::string kVifHelp = "param 1: ChnId(0-15)    \r\n"
                             "param 2: PortId(0-1)    \r\n"
                             "param 3: Width   \r\n"
                             "param 4: Height   \r\n"
                             "param 5: PixFormat (0->E_HT_PIXEL_FORMAT_YUV_SEMIPLANAR_420 "
                             "1->E_HT_PIXEL_FORMAT_YUV422_YUYV)\n";

TEST_F(HalprobeTest, LoadMakesTheControlFileAndUnloadRemovesIt)
{
    EXPECT_TRUE(ksim_proc_exists("hal"));
    EXPECT_TRUE(ksim_proc_exists(kControl));
    EXPECT_TRUE(ksim_log_contains("hal uttest initialised!"));
    EXPECT_EQ(read(), table_with("", ""));
    ASSERT_EQ(ksim_module_unload(module_), 0);
    // The handle is dead after the unload, so it must not be left for a second one.
    module_ = nullptr;
    EXPECT_FALSE(ksim_proc_exists("hal"));
    EXPECT_TRUE(ksim_log_contains("hal uttest removed"));
}

TEST_F(HalprobeTest, NumbersOfANodeWithoutATestAreStoredAndShown)
{
    // "%-8s%-24s%4d\n": the values text is " 3 4", the count 2.
    ASSERT_EQ(write("venc 3 4\n"), len("venc 3 4\n"));
    // The venc row is spelled out here instead of built by row(), which gives the column widths a
    // check of their own: 8 for the name, 24 for " 3 4" and its padding, 4 for the count.
    EXPECT_EQ(read(), kHeader + empty_row("vif") + empty_row("vpe") +
                          "venc     3 4                       2\n" + empty_row("vdec") +
                          empty_row("divp") + empty_row("dsip") + empty_row("ai") +
                          empty_row("ao"));
    EXPECT_TRUE(ksim_log_contains("venc: CmdCnt[2]."));
    // The index starts at 0, so cmd1 is the second number.
    EXPECT_TRUE(ksim_log_contains("cmd1: 4."));
    EXPECT_EQ(zuhal_sim_call_count(), 0u);
}

// Words are split at blanks only, so a tab stays part of its word and spoils it, while a run of
// blanks counts as one separator. A lone "0" is a number but "00" is not, and "+7" is stored as 7.
TEST_F(HalprobeTest, WritesAreParsedAndRefused)
{
    // Each number brings its own leading blank, so the text can follow "venc" in a command and
    // also equals the values column that the table then shows.
    const std::string hundred = [] {
        std::string t;
        for (int i = 1; i <= 100; ++i)
            t += " " + std::to_string(i);
        return t;
    }();
    // An unknown name is refused before a node is chosen, so venc keeps its earlier numbers. Once
    // venc is recognised its numbers are gone, whatever follows is refused or not; that is the
    // cleared row.
    const std::string kept = row("venc", " 9 9 9", 3);
    const std::string cleared = empty_row("venc");
    struct Case {
        const char *name;
        std::string text;
        int rc; // 0: the whole length
        // On success this names the index of the last number stored: two numbers end at [1], one
        // hundred at [99].
        const char *log;
        std::string venc_row;
    } cases[] = {
        {"largest number", "venc 0 65535", 0, "pu16Cmd point to [1].", row("venc", " 0 65535", 2)},
        {"digit zero alone", "venc 0", 0, "pu16Cmd point to [0].", row("venc", " 0", 1)},
        {"above 16 bits", "venc 65536", -EINVAL, "Bad commands! 65536 is worng format.", cleared},
        {"zero as a longer word", "venc 00", -EINVAL, "Bad commands! 00 is worng format.", cleared},
        {"a letter", "venc 1 x", -EINVAL, "Bad commands! x is worng format.", cleared},
        {"sign", "venc -1", -EINVAL, "Bad commands! -1 is worng format.", cleared},
        {"plus sign", "venc +7", 0, "pu16Cmd point to [0].", row("venc", " 7", 1)},
        {"tab before a number", "venc \t5", -EINVAL, "Bad commands! \t5 is worng format.", cleared},
        {"name only", "venc", -EINVAL, "Bad commands! too few paramaters.", cleared},
        {"name and blanks", "venc   ", -EINVAL, "Bad commands! too few paramaters.", cleared},
        {"unknown node", "vent 1", -EINVAL, "Bad commands! vent is not exist.", kept},
        {"eight characters", "vencvenc 1", -EINVAL, "Bad commands! vencvenc is not exist.", kept},
        {"blanks between", "venc  5   6", 0, "pu16Cmd point to [1].", row("venc", " 5 6", 2)},
        {"one hundred", "venc" + hundred, 0, "pu16Cmd point to [99].", row("venc", hundred, 100)},
        {"one hundred and one", "venc" + hundred + " 7", -EINVAL,
         "Bad commands! too many parameters.", cleared},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Numbers of an earlier write never survive a later one to the
        // node.
        ASSERT_EQ(write("venc 9 9 9"), len("venc 9 9 9"));
        // The preparing write logs "pu16Cmd point to" lines too, which could satisfy the check of
        // a case that stored nothing.
        ksim_log_clear();
        EXPECT_EQ(write(c.text), c.rc == 0 ? len(c.text) : c.rc);
        EXPECT_TRUE(ksim_log_contains(c.log)) << log_text();
        EXPECT_EQ(read(), table_with("venc", c.venc_row));
        EXPECT_EQ(zuhal_sim_call_count(), 0u);
    }
}

// Compared byte for byte, tabs and spelling included, so a change to the module's help text has to
// be repeated here.
const std::string kVpeHelp = "input param list is channel ID..iq "
                             "..roation..crop...inputsize..outputsize..fileformat......\r\n"
                             "0<=\tchannel ID \t\t<=16\r\n"
                             "0<=\tPq param   \t\t<=4\r\n"
                             "0<= Roation param \t<=4\r\n"
                             "Crop param [0]disable\r\n"
                             "           [1](0,0,1920,1088)\r\n"
                             "           [2](0,0,1280,720)\r\n"
                             "           [3](0,0,720,480)\r\n"
                             "           [4](0,0,640,480)\r\n"
                             "input size [0](0,0,1920,1088)\r\n"
                             "           [1](0,0,1280,720)\r\n"
                             "           [2](0,0,720,480)\r\n"
                             "           [3](0,0,640,480)\r\n"
                             "output size[0](0,0,1920,1088)\r\n"
                             "           [1](0,0,1280,720)\r\n"
                             "           [2](0,0,720,480)\r\n"
                             "           [3](0,0,640,480)\r\n"
                             "pixel foramt [0]YUYV\r\n"
                             "             [9]YUV420SP\r\n";

TEST_F(HalprobeTest, HelpOfEachNodeIsItsOwnText)
{
    struct Case {
        const char *text;
        std::string help;
    } cases[] = {{"vif help", kVifHelp}, {"vpe help", kVpeHelp}, {"venc help", ""}};
    // The log is compared as a whole, so any extra line fails the case. For venc this means that
    // help succeeds and prints nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ksim_log_clear();
        EXPECT_EQ(write(c.text), len(c.text));
        EXPECT_EQ(log_text(), c.help);
    }
}

TEST_F(HalprobeTest, AWrongWordNamesItselfAndLeavesTheNodeEmpty)
{
    ASSERT_EQ(write("vpe 1 0 0 0 0 0"),
              -EINVAL); // six numbers: the test refuses them
    ksim_log_clear();
    EXPECT_EQ(write("vpe 1 x"), -EINVAL);
    // The 1 is accepted and logged before the x is reached, yet the table below shows no number: a
    // command is stored whole or not at all. The help that follows belongs to the node named in
    // the command.
    EXPECT_EQ(log_text(), "pu16Cmd point to [0].\nBad commands! x is worng format.\n" + kVpeHelp);
    EXPECT_EQ(read(), table_with("", ""));
    EXPECT_EQ(zuhal_sim_call_count(), 0u);
}

TEST_F(HalprobeTest, HelpStoresNothingAndRunsNothing)
{
    ASSERT_EQ(write("vif 0 0 64 16 0 1"), -EINVAL); // refused: a count of 6
    // Forgets what the refused write did, so the count at the end speaks for the help command
    // alone.
    zuhal_sim_reset();
    ksim_log_clear();
    ASSERT_EQ(write("vif help\n"), len("vif help\n"));
    EXPECT_EQ(log_text(), kVifHelp);
    EXPECT_EQ(read(), table_with("", ""));
    EXPECT_EQ(zuhal_sim_call_count(), 0u);
}

// Channel 16 is one past the highest allowed. The numbers given to venc beforehand show that a
// failed test empties its own node and no other.
TEST_F(HalprobeTest, AFailedTestShowsTheHelpTwiceAndFailsTheWrite)
{
    ASSERT_EQ(write("venc 3 4"), len("venc 3 4"));
    ksim_log_clear();
    EXPECT_EQ(write("vif 16 0 64 16 0"), -EINVAL);
    EXPECT_TRUE(log_in_order({"ChnId is Invalid\r\n", "Parse is Invalid\r\n", kVifHelp,
                              "Bad commands! bad format.\n", kVifHelp}))
        << log_text();
    EXPECT_EQ(zuhal_sim_call_count(), 0u);
    EXPECT_EQ(read(), table_with("venc", row("venc", " 3 4", 2)));
}

TEST_F(HalprobeTest, TheHundredAndFirstNumberStopsTheWriteBeforeAnyTest)
{
    // Twenty groups of the video-input test would overrun its table of 16.
    std::string text = "vif";
    // Twenty groups of five make exactly 100 numbers, which the parser still accepts, so the
    // refusal comes from the test's own count check. Channel and port never repeat: g = 15 gives
    // 15 0, and g = 17 gives 1 1. One more number makes 101, and the parser refuses it first.
    for (int g = 0; g < 20; ++g)
        text += " " + std::to_string(g % 16) + " " + std::to_string(g / 16) + " 64 16 0";
    EXPECT_EQ(write(text), -EINVAL);
    EXPECT_TRUE(ksim_log_contains("Parse Counts is Invalid"));
    EXPECT_EQ(write(text + " 1"), -EINVAL);
    EXPECT_TRUE(ksim_log_contains("Bad commands! too many parameters."));
    EXPECT_EQ(zuhal_sim_call_count(), 0u);
    EXPECT_EQ(read(), table_with("", ""));
}

TEST_F(HalprobeTest, AWriteLongerThanTheBufferIsCutAtIt)
{
    // The copy stops at 1023 bytes, before the trailing 9.
    const std::string text = "venc 7" + std::string(1500, ' ') + "9";
    // The full 1507 bytes are reported as written although the tail is dropped; a smaller count
    // would tell the caller to send the rest. Had the 9 been read, the row would show " 7 9" and a
    // count of 2.
    EXPECT_EQ(write(text), len(text));
    EXPECT_EQ(read(), table_with("venc", row("venc", " 7", 1)));
}

TEST_F(HalprobeTest, EveryFaultOfAWriteFailsItCleanly)
{
    ksim_fault_reset();
    ASSERT_EQ(write("venc 3 4"), len("venc 3 4"));
    // Taken straight after the write, before a read could add steps of its own. The writes in the
    // loop have the same shape, so the same number of steps applies to them.
    const unsigned long steps = ksim_fault_steps();
    ASSERT_GT(steps, 0u);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_fault_arm(step);
        EXPECT_LT(write("venc 5 6"), 0);
        // Disarmed before the read, which must show the table and not meet a fault itself.
        ksim_fault_reset();
        // Until the text is in, the node is not known and keeps its
        // numbers.
        EXPECT_EQ(read(),
                  step < steps ? table_with("venc", row("venc", " 3 4", 2)) : table_with("", ""));
        // Puts the numbers back, since the last step leaves the node empty and each round expects
        // to start from 3 4.
        ASSERT_EQ(write("venc 3 4"), len("venc 3 4"));
    }
}

// A clean load first counts the steps that can fail; then each one fails in turn. The load is
// expected to succeed even without its control file, and the unload has to cope with whichever
// entries were made.
TEST_F(HalprobeTest, LoadingUnderEveryFaultStillLoadsAndUnloadsCleanly)
{
    ASSERT_EQ(ksim_module_unload(module_), 0);
    module_ = nullptr;
    ksim_fault_reset();
    load("");
    const unsigned long steps = ksim_fault_steps();
    ASSERT_EQ(ksim_module_unload(module_), 0);
    module_ = nullptr;
    ASSERT_GE(steps, 3u); // the text, the folder, the file
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_log_clear();
        ksim_fault_arm(step);
        load("");
        ksim_fault_reset();
        // Asked before the unload, which removes the file in any case.
        const bool file = ksim_proc_exists(kControl);
        EXPECT_EQ(ksim_module_unload(module_), 0);
        module_ = nullptr;
        // Only what load created is removed: no warning of a missing
        // entry.
        EXPECT_FALSE(ksim_log_contains("not found")) << log_text();
        EXPECT_EQ(ksim_proc_count(), entries_);
        // A fault need not cost the file; an error line is demanded only when the file is missing.
        if (!file) {
            EXPECT_TRUE(ksim_log_contains("proc_mkdir error!") ||
                        ksim_log_contains("proc_create error!"));
        }
    }
    // Leaves a module loaded, as the test found it.
    load("");
}

TEST_F(HalprobeTest, ReadersAndWritersAtOnceSeeWholeCommands)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([w] {
            // Each writer sends its own number twice, so a row mixed from two commands, such as "
            // 1 2", matches none of the accepted rows.
            const std::string text = "venc " + std::to_string(w + 1) + " " + std::to_string(w + 1);
            for (int i = 0; i < 200; ++i)
                EXPECT_EQ(write(text), len(text));
        });
    std::thread reader([&stop] {
        while (!stop) {
            const std::string t = read();
            const size_t at = t.find("venc ");
            ASSERT_NE(at, std::string::npos);
            const std::string line = t.substr(at, t.find('\n', at) - at);
            // The empty row is accepted because a write clears the node before its new numbers are
            // in place.
            EXPECT_TRUE(line + "\n" == row("venc", " 1 1", 2) ||
                        line + "\n" == row("venc", " 2 2", 2) ||
                        line + "\n" == row("venc", " 3 3", 2) || line + "\n" == empty_row("venc"))
                << line;
        }
    });
    for (auto &t : threads)
        t.join();
    // Set after the writers are joined, so that the reader is not stopped while they still write.
    // The reader must be joined before stop goes out of scope, as it holds a reference to it.
    stop = true;
    reader.join();
}

} // namespace
