/*
 * Runs a command through the installed runner or, without one, by spawning it and blocking until
 * it ends. The child inherits the environment and the standard streams.
 */
#include "kvx_system.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <mutex>

extern char **environ;

namespace kvx {

namespace {

std::mutex g_runner_mutex;
CommandRunner g_runner; // guarded by g_runner_mutex

int spawn_and_wait(const std::vector<std::string> &argv)
{
    if (argv.empty())
        return -1;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from argv's strings, which outlive the spawn; the list must end with a
    // null pointer.
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        printf("run %s: %s\n", args[0], strerror(rc));
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int run_command(const std::vector<std::string> &argv)
{
    CommandRunner runner;
    {
        std::lock_guard<std::mutex> lock(g_runner_mutex);
        // The runner is copied so that the lock is free during a long command.
        runner = g_runner;
    }
    return runner ? runner(argv) : spawn_and_wait(argv);
}

void set_command_runner(CommandRunner runner)
{
    std::lock_guard<std::mutex> lock(g_runner_mutex);
    g_runner = std::move(runner);
}

} // namespace kvx
