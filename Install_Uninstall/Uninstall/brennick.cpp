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

int Run(std::string_view packageName, const Environment& environment) {
    const std::string package(packageName);
    if (!environment.runningAsRoot && !environment.canRun(kPkexec)) {
        environment.report("无法卸载 " + package + "：找不到 " + kPkexec +
                           "，无法取得管理员权限。请安装 pkexec 后重试，或在终端中运行：sudo "
                           "apt-get remove " +
                           package);
        return 1;
    }
    if (!environment.spawn(RemovalCommand(packageName, environment.runningAsRoot))) {
        environment.report("无法卸载 " + package +
                           "：卸载命令无法启动。请在终端中运行：sudo "
                           "apt-get remove " +
                           package);
        return 1;
    }
    return 0;
}

namespace {

// Runs in the forked child: only async-signal-safe calls until exec. A failed exec writes its
// errno to `failure` (closed on a successful exec).
[[noreturn]] void ExecDetached(char* const argv[], int failure) {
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
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(failure, &error, sizeof error);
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

    // The exec's outcome comes back through a pipe that closes by itself when the exec works.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return false;
    }
    // Fork twice: the intermediate child ends at once and is reaped here, so the command is
    // adopted by init and neither waited for nor left behind as a zombie.
    const pid_t intermediate = fork();
    if (intermediate < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (intermediate == 0) {
        close(pipeEnds[0]);
        const pid_t commandPid = fork();
        if (commandPid == 0) {
            ExecDetached(argv.data(), pipeEnds[1]);
        }
        _exit(commandPid < 0 ? 1 : 0);
    }
    close(pipeEnds[1]);
    int status = 0;
    while (waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(pipeEnds[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

}  // namespace brennick
