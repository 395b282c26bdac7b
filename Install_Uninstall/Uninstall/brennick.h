// Brennick: starts the package manager's removal of the installed product and ends at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brennick {

// The program and its arguments, argv[0] first.
using CommandLine = std::vector<std::string>;

// Starts a command line without waiting for it; true when it could be started.
using Spawn = std::function<bool(const CommandLine&)>;

// The removal of `packageName` through /bin/sh. As root the package manager runs directly;
// otherwise through the desktop's privilege prompt (pkexec).
CommandLine RemovalCommand(std::string_view packageName, bool runningAsRoot);

// Starts the removal of `packageName` and returns the exit status: always 0, whether or not the
// removal could be started; its outcome is the package manager's business.
int Run(std::string_view packageName, const Spawn& spawn, bool runningAsRoot);

// Starts a command line in a session of its own, detached from this process, with its standard
// streams on /dev/null. Returns once it is started; the intermediate process that detaches it is
// reaped, the command itself never waited for.
bool SpawnDetached(const CommandLine& command);

}  // namespace brennick
