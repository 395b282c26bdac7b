#include "brennick.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace brennick {

CommandLine RemovalCommand(std::string_view packageName, bool runningAsRoot) {
    const std::string removal = "/usr/bin/apt-get remove -y " + std::string(packageName);
    if (runningAsRoot) {
        return {"/bin/sh", "-c", removal};
    }
    // pkexec refuses a caller whose parent has gone: the trailing `exit` keeps the shell from
    // replacing itself with pkexec, so the shell stays its parent after Brennick has ended.
    return {"/bin/sh", "-c", "/usr/bin/pkexec " + removal + "; exit $?"};
}

int Run(std::string_view packageName, const Spawn& spawn, bool runningAsRoot) {
    spawn(RemovalCommand(packageName, runningAsRoot));
    return 0;
}

namespace {

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void ExecDetached(char* const argv[]) {
    setsid();
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO) {
            close(devNull);
        }
    }
    execv(argv[0], argv);
    _exit(127);
}

}  // namespace

bool SpawnDetached(const CommandLine& command) {
    if (command.empty()) {
        return false;
    }
    // The argument array is built before forking: the child may not allocate.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // Fork twice: the intermediate child ends at once and is reaped here, so the command is
    // adopted by init and neither waited for nor left behind as a zombie.
    const pid_t intermediate = fork();
    if (intermediate < 0) {
        return false;
    }
    if (intermediate == 0) {
        const pid_t commandPid = fork();
        if (commandPid == 0) {
            ExecDetached(argv.data());
        }
        _exit(commandPid < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace brennick
