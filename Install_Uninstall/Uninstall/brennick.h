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

// Tells the user why the removal could not be started.
using Report = std::function<void(const std::string& message)>;

// Whether a program file can be run.
using CanRun = std::function<bool(const std::string& path)>;

inline constexpr const char* kPkexec = "/usr/bin/pkexec";

// The removal of `packageName` through /bin/sh. As root the package manager runs directly;
// otherwise through the desktop's privilege prompt (pkexec).
CommandLine RemovalCommand(std::string_view packageName, bool runningAsRoot);

// What the program needs to start the removal.
struct Environment {
    bool runningAsRoot = false;
    Spawn spawn;
    Report report;
    CanRun canRun;
};

// Starts the removal of `packageName`. 0 when it was started (its outcome is the package
// manager's business); 1 after telling the user why it could not be: without pkexec the
// removal would fail unseen in the detached shell, so that is found out before it starts.
int Run(std::string_view packageName, const Environment& environment);

// Starts a command line in a session of its own, detached from this process, with its standard
// streams on /dev/null. Returns once it is started (the program was executed); the intermediate
// process that detaches it is reaped, the command itself never waited for.
bool SpawnDetached(const CommandLine& command);

}  // namespace brennick
