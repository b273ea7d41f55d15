/*
 * Builds an argument list, starts it with both output streams on one pipe, reads that pipe to its
 * end and then collects the exit status. Running the test program again takes the same path, with
 * its own executable as the program. Failing to start throws, whereas a program that fails is
 * reported through its result.
 */
#include "testsupport/subprocess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace testsupport {

namespace {

// Splits the setting at whitespace; the list is empty when ZV_EMULATOR is not defined, so the
// program is started directly.
std::vector<std::string> emulator_words()
{
    std::vector<std::string> words;
#ifdef ZV_EMULATOR
    std::istringstream in(ZV_EMULATOR);
    for (std::string w; in >> w;)
        words.push_back(w);
#endif
    return words;
}

} // namespace

ProcessResult run_self(const std::string &gtest_filter)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    // readlink adds no terminating null, so the length comes from n.
    return run_program(std::string(self, static_cast<size_t>(n)),
                       {"--gtest_filter=" + gtest_filter});
}

ProcessResult run_program(const std::string &program, const std::vector<std::string> &args,
                          const std::string &cwd, bool emulate)
{
    std::vector<std::string> words = emulate ? emulator_words() : std::vector<std::string>{};
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    if (!cwd.empty()) {
        // posix_spawn has no portable chdir on this libc: go through /bin/sh's
        // exec with the folder as an argument, never as part of a command text.
        words.insert(words.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", cwd});
    }

    // These pointers refer to the strings in words, which must not change until the spawn is done.
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipefd[2];
    if (pipe(pipefd) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);

    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or the read loop would never see end of file.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        throw std::runtime_error("cannot start " + words.front());
    }

    ProcessResult result;
    char buf[4096];
    // Output is drained before waiting: a child blocked on a full pipe would never exit.
    for (;;) {
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n > 0)
            result.out.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipefd[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exit_code at -1.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

} // namespace testsupport
