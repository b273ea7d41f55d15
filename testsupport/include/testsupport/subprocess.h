// Runs a program and collects what it printed, for tests that treat a
// deliverable as a black box. Board binaries run under the emulator the build
// names (ZV_EMULATOR), host binaries directly.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exit_code = -1; // -1 when the program did not exit normally
    std::string out;    // standard output and standard error, interleaved
};

// Runs `program` with `args` in `cwd` (empty: the current folder).
ProcessResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &cwd = "", bool emulate = true);

// Runs this very test program again (under the emulator on the board) with
// only the tests of `gtest_filter`: a child process for a case that must
// start afresh or end the process.
ProcessResult run_self(const std::string &gtest_filter);

// Runs a tool of the host (never emulated), e.g. a reference reader.
inline ProcessResult run_host_tool(const std::string &program, const std::vector<std::string> &args,
                                   const std::string &cwd = "")
{
    return run_program(program, args, cwd, false);
}

} // namespace testsupport
