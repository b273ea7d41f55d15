// The one way the clock runs a system command ("sync", "reboot", "ntpd", ...):
// spawned with an argument vector, never through a shell, so no text that
// reaches the clock can change what runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvx {

using CommandRunner = std::function<int(const std::vector<std::string> &argv)>;

// Runs argv[0] (looked up in PATH) with the arguments and waits for it.
// Returns its exit status, or -1 when it could not be started or was killed
// (127 when the failed start only shows in the child, as under an emulator).
int run_command(const std::vector<std::string> &argv);

// Tests put a recorder in place of the real runner; nullptr restores it.
void set_command_runner(CommandRunner runner);

} // namespace kvx
