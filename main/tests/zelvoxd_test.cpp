// zelvoxd as a process on the simulated board, with the substitute assistant
// application scripted through the environment.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "testsupport/subprocess.h"
#include "testsupport/tempdir.h"

namespace {

// Each of `lines` appears in `out`, in this order.
::testing::AssertionResult in_order(const std::string &out, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = out.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order): \"" << line << "\"";
        // The search resumes behind the match, so a line listed twice needs two occurrences.
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

// Moves on by one character per hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs the real program with a script that steers the substitute application. A test then has two
// views of the run: what the process printed, and what the application noted in app.log inside
// this test's own directory.
class Zelvoxd : public ::testing::Test {
  protected:
    testsupport::ProcessResult run(const std::string &script, std::vector<std::string> args = {})
    {
        // The log entry is always added, with a comma only after a non-empty script: "build=0"
        // becomes "build=0,log=...".
        std::string full = script.empty() ? "" : script + ",";
        full += "log=" + dir_.file("app.log");
        // Set before the start, because the program gets its script from its environment.
        setenv("AIAPP_SIM_SCRIPT", full.c_str(), 1);
        setenv("ZELVOX_DATA_DIR", dir_.path().c_str(), 1);
        auto result = testsupport::run_program(ZELVOXD_PATH, args, dir_.path());
        // Removed again so that the script cannot steer a later program. The data directory stays
        // set and is replaced on the next run.
        unsetenv("AIAPP_SIM_SCRIPT");
        return result;
    }
    // A log that was never created reads as empty, which the help test relies on.
    std::string app_log() { return dir_.exists("app.log") ? dir_.read("app.log") : ""; }

    testsupport::TempDir dir_;
};

} // namespace

TEST_F(Zelvoxd, StopSignalWhileWaitingShutsDownInOrder)
{
    auto r = run("term_after=2");
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(in_order(r.out, {"zelvoxd entry at [", "app version:Marzel_V00.80 \n",
                                 "start zelvoxd #1", "start zelvoxd #2", "start zelvoxd #3",
                                 "start zelvoxd #4", "Error!!,get signal to exit\n", "ai exit\n",
                                 "KVX_chronelume_Exit done: ", "start zelvoxd end\n"}))
        << r.out;
    // Destroy runs once, from the wait loop; no poll after the signal.
    std::string log = app_log();
    EXPECT_TRUE(
        in_order(log, {"_KVX_Device_Init\n", "Build\n", "IsExit 1\n", "IsExit 2\n", "Destroy\n"}))
        << log;
    EXPECT_EQ(count(log, "Destroy"), 1u) << log;
    // The wait loop looks at the signal flag before it polls. A signal around the second poll
    // therefore ends the loop at its next turn, without a third.
    EXPECT_EQ(count(log, "IsExit 3"), 0u) << log;
}

TEST_F(Zelvoxd, ApplicationEndingByItselfStopsTheClock)
{
    // -k passes over "x", so -c is still read as an option. -N comes last because it ends parsing.
    auto r = run("exit_after=2", {"-k", "x", "-c", "2", "-N", "ring.pcm"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(in_order(r.out, {"start zelvoxd #4", "ai exit\n",
                                 "KVX_chronelume_Exit done: ", "start zelvoxd end\n"}))
        << r.out;
    // The loop ended through the application's own answer, so the signal message must be missing.
    EXPECT_EQ(count(r.out, "get signal"), 0u);
    // The record the application was built from carries the options.
    EXPECT_TRUE(in_order(app_log(), {"Build\n", "channel=2 ", "playFileName=ring.pcm "}))
        << app_log();
}

TEST_F(Zelvoxd, FailedBuildStopsTheClockBeforeEnding)
{
    auto r = run("build=0");
    // A failed build still ends with exit code 0; only the output tells it from a normal end.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(in_order(r.out, {"start zelvoxd #3", "AI Build error,exit\n",
                                 "KVX_chronelume_Exit done: ", "start zelvoxd end\n"}))
        << r.out;
    // "#4" is printed just before the wait loop. Without it there is neither a poll nor a Destroy.
    EXPECT_EQ(count(r.out, "start zelvoxd #4"), 0u);
    EXPECT_EQ(count(app_log(), "IsExit"), 0u);
    EXPECT_EQ(count(app_log(), "Destroy"), 0u);
}

TEST_F(Zelvoxd, HelpEndsBeforeAnythingStarts)
{
    // The unknown word is skipped, so -h is still reached.
    auto r = run("", {"junk", "-h"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(in_order(r.out, {"\33[1;32m", "zelvoxd -h:for help", "-D:for card",
                                 "-k:for test KeyHandler", "-t:for test mode", "\33[0m"}))
        << r.out;
    EXPECT_EQ(count(r.out, "start zelvoxd #1"), 0u);
    // Help returns before the application is first asked for, so it has nothing to log.
    EXPECT_EQ(app_log(), "");
}
