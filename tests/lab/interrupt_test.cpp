// Ctrl-C while `name set --all` moves keys: the run finishes moving first, so the network is
// never left split (the station on the new key, the local device on the old one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

const std::string kLocal = "00:B0:52:00:00:10";
const std::string kStation = "00:B0:52:00:00:11";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts `ferrovex name set NAME --all` with its standard error in a file, and interrupts it
// `afterMs` after it printed how to heal an interrupted run (it has started to move keys).
struct Interrupted {
    std::string said;
    bool endedBySignal = false;
};

Interrupted InterruptNameSetAll(const std::string& name, int afterMs) {
    char errPath[] = "/tmp/ferrovex-interrupt-XXXXXX";
    const int errFile = mkstemp(errPath);
    Interrupted result;
    if (errFile < 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(errFile, STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        signal(SIGINT, SIG_DFL);
        execl(FERROVEX_LAB_CLI, FERROVEX_LAB_CLI, "name", "set", name.c_str(), "--all", "--yes",
              "--password", (kStation + "=STAT-IONO-NEAA-AAAA").c_str(), nullptr);
        _exit(127);
    }
    close(errFile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadAll(errPath).find("if this run stops") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    result.said = ReadAll(errPath);
    result.endedBySignal = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    std::remove(errPath);
    return result;
}

TEST(CliInterrupt, CtrlCWhileKeysMoveLeavesTheNetworkWhole) {
    // At several moments of the run: before the station's key, in the pause after it, while
    // the local device takes its own.
    int round = 0;
    for (const int afterMs : {0, 300, 1200}) {
        SCOPED_TRACE(afterMs);
        const std::string name = "Lab-Interrupt-" + std::to_string(++round);
        const Interrupted run = InterruptNameSetAll(name, afterMs);
        EXPECT_NE(run.said.find("Ctrl-C takes effect once the network is whole again"),
                  std::string::npos)
            << run.said;
        EXPECT_TRUE(run.endedBySignal) << "a held Ctrl-C still ends the run\n" << run.said;
        const nlohmann::json local = DeviceState(kLocal);
        const nlohmann::json station = DeviceState(kStation);
        EXPECT_EQ(station["nmk"], local["nmk"]) << "the network was split\n" << run.said;
        EXPECT_TRUE(station["inLocalNetwork"]);
    }
}

}  // namespace
}  // namespace fvx::lab
