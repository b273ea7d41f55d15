// What the user libraries' tests share: the node a library holds open, the
// commands a scripted unit saw, and a case run in a child process.
#pragma once

#include "testsupport/scripted_unit.h"
#include "zu_defs.h"
#include "zu_device.h"
#include "zu_dispatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace libtest {

// Runs `body` (gtest expectations allowed) in a child process, so that a
// library that aborts or hangs fails one case instead of the test program.
// Returns "passed", "failed" (the child printed what failed), "killed by
// signal <n>", or "hung" when the child had not finished after `patience`
// and was killed. Call it while the test has no other thread running.
inline std::string in_child(const std::function<void()> &body, std::chrono::milliseconds patience)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid < 0)
        return "no child";
    if (pid == 0) {
        close(fds[0]);
        // Failures the test had before the fork are not the child's.
        const ::testing::TestResult &result =
            *::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int before = result.total_part_count();
        body();
        bool failed = false;
        for (int i = before; i < result.total_part_count(); ++i)
            failed = failed || result.GetTestPartResult(i).failed();
        const char verdict = failed ? 'F' : 'P';
        std::fflush(stdout);
        std::fflush(stderr);
        const ssize_t n = write(fds[1], &verdict, 1);
        _exit(n == 1 ? 0 : 1);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, static_cast<int>(patience.count()));
    while (ready < 0 && errno == EINTR);
    char verdict = 0;
    if (ready == 1 && read(fds[0], &verdict, 1) != 1)
        verdict = 0; // ended without a word
    close(fds[0]);
    if (ready != 1)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (ready != 1)
        return "hung";
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return verdict == 'P' ? "passed" : verdict == 'F' ? "failed" : "ended without a verdict";
}

// Closes the library's descriptor of its node: the next call opens it anew.
inline void close_node(zu::DeviceNode &node)
{
    const int fd = node.take_descriptor();
    if (fd >= 0)
        zu_dispatch_close(fd);
}

// The commands the unit saw, by number.
inline std::vector<ZU_U32> numbers(const zvtest::ScriptedUnit &unit)
{
    std::vector<ZU_U32> nrs;
    for (const auto &c : unit.calls())
        nrs.push_back(ZU_IOC_NR_OF(c.cmd));
    return nrs;
}

} // namespace libtest
