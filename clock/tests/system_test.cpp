/*
 * Checks that the command runner starts a program directly from its argument list and hands back
 * the exit status, and that a test can put a recording function in its place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvx_system.h"
#include "testsupport/tempdir.h"

namespace {

TEST(CommandRunner, RunsTheProgramWithItsArgumentsAndNoShell)
{
    testsupport::TempDir dir;
    const std::string marker = dir.file("marker");
    // Shell syntax in an argument stays a plain argument.
    EXPECT_EQ(kvx::run_command({"test", "-e", dir.path() + "; touch " + marker}), 1);
    // Had a shell read the argument, the part after the semicolon would have created the marker.
    EXPECT_FALSE(dir.exists("marker"));
    EXPECT_EQ(kvx::run_command({"true"}), 0);
    EXPECT_EQ(kvx::run_command({"sh", "-c", "exit 3"}), 3);
    // Where the failed exec only shows in the child, it exits with 127.
    const int missing = kvx::run_command({"/nonexistent/program"});
    EXPECT_TRUE(missing == -1 || missing == 127) << missing;
    EXPECT_EQ(kvx::run_command({}), -1);
}

TEST(CommandRunner, TestsCanRecordInsteadOfRunning)
{
    std::vector<std::vector<std::string>> seen;
    kvx::set_command_runner([&](const std::vector<std::string> &argv) {
        seen.push_back(argv);
        return 7;
    });
    EXPECT_EQ(kvx::run_command({"reboot"}), 7);
    // A null runner brings back real execution; the final `true` returning 0 instead of 7 shows
    // it.
    kvx::set_command_runner(nullptr);
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"reboot"}}));
    EXPECT_EQ(kvx::run_command({"true"}), 0);
}

} // namespace
