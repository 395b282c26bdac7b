// Two devices answering as the local device on one segment: the tool takes the first local
// answer without waiting out the probe's window, so it must still notice the second one and
// say so rather than pick either. The second device is a version confirm from another
// address put on the wire's far end every millisecond while the tool runs.
//   lab cli-twin: default.json (a Qualcomm-family local device, a mixed network)
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"
#include "lab_host.h"

extern char** environ;

namespace fvx::lab {
namespace {

// The version confirm a second Qualcomm-family device sends to our adapter.
std::vector<std::uint8_t> TwinVersionConfirm() {
    std::vector<std::uint8_t> frame(kMinFrame + 100, 0);
    const Mac to = HostMac(0);
    const Mac from{0x00, 0xB0, 0x52, 0x00, 0x00, 0x99};
    std::copy(to.begin(), to.end(), frame.begin());
    std::copy(from.begin(), from.end(), frame.begin() + 6);
    frame[12] = 0x88;  // ethertype 0x88E1
    frame[13] = 0xE1;
    frame[15] = 0x01;  // MMTYPE 0xA001, MMV 0
    frame[16] = 0xA0;
    frame[17] = 0x00;  // vendor identifier 00 B0 52
    frame[18] = 0xB0;
    frame[19] = 0x52;
    frame[21] = 0x20;  // a device-ID with a class
    const std::string version = "MAC-QCA7420-1.5.0.0026-TWIN";
    std::copy(version.begin(), version.end(), frame.begin() + 23);
    return frame;
}

// ferrovex_lab_inject sending the twin's confirm from the far end of wire 0 while it lives.
class Twin {
public:
    Twin() {
        const char* lab = std::getenv("FERROVEX_LAB_NAME");
        if (lab == nullptr)
            return;
        std::vector<std::string> args{"ip",
                                      "netns",
                                      "exec",
                                      std::string("fvx-") + lab + "-w0",
                                      FERROVEX_LAB_INJECT,
                                      "--every",
                                      "1",
                                      "--for",
                                      "60000",
                                      "sim0",
                                      Hex(TwinVersionConfirm())};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "ip", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        usleep(50000);  // sending before the tool starts
    }
    ~Twin() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST(CliTwoLocalDevices, EveryCommandOnTheLocalDeviceNamesBothAndPicksNeither) {
    ASSERT_EQ(RunCli("family").status, 0) << "the lab's own local device alone answers";
    Twin twin;
    ASSERT_TRUE(twin.running()) << "the injector did not start";
    for (const char* command : {"local", "family", "scan", "local --json"}) {
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.status, 1) << command << "\n" << run.both();
        const nlohmann::json document = run.json();
        const std::string said =
            run.err + (document.is_object() ? document.value("error", std::string()) : "");
        EXPECT_NE(said.find("two devices answered as the local device"), std::string::npos)
            << command << "\n"
            << run.both();
        EXPECT_NE(said.find("00:B0:52:00:00:10"), std::string::npos) << command;
        EXPECT_NE(said.find("00:B0:52:00:00:99"), std::string::npos) << command;
        if (std::string(command).find("--json") == std::string::npos) {
            EXPECT_EQ(run.out, "") << command << ": nothing about either device on stdout";
        }
    }
    EXPECT_TRUE(twin.running()) << "the injector stopped while the tool ran";
}

// Each sample of watch probes as map does: a sample with two local devices says so, names
// both and stores nothing, and the watch goes on to its next sample; its exit status says that
// samples were not stored.
TEST(CliTwoLocalDevices, EachWatchSampleNamesBothAndTheWatchGoesOn) {
    char dir[] = "/tmp/ferrovex-history-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string env = "XDG_STATE_HOME=" + std::string(dir) + " ";
    const auto stored = [&env] {
        const CliRun history = RunCli("history --since 10m --json", env);
        EXPECT_EQ(history.status, 0) << history.both();
        return history.json().value("samples", nlohmann::json::array()).size();
    };
    const CliRun alone = RunCli("watch --interval 1 --count 1", env);
    EXPECT_EQ(alone.status, 0) << alone.both();
    EXPECT_NE(alone.out.find(" devices, "), std::string::npos) << alone.both();
    const std::size_t storedAlone = stored();
    EXPECT_GT(storedAlone, 0u) << "the sample taken alone is stored";

    Twin twin;
    ASSERT_TRUE(twin.running()) << "the injector did not start";
    const CliRun run = RunCli("watch --interval 1 --count 2", env);
    EXPECT_EQ(run.status, 1) << "no sample stored its map\n" << run.both();
    EXPECT_EQ(run.out, "") << "no sample while two devices answer\n" << run.both();
    const std::string said = "no map: two devices answered as the local device";
    std::size_t samples = 0;
    for (std::size_t at = run.err.find(said); at != std::string::npos;
         at = run.err.find(said, at + 1)) {
        ++samples;
    }
    EXPECT_EQ(samples, 2u) << run.both();
    EXPECT_NE(run.err.find("00:B0:52:00:00:10"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("00:B0:52:00:00:99"), std::string::npos) << run.err;
    EXPECT_EQ(stored(), storedAlone) << "a sample without a map stores nothing";
    RunShell("rm -rf " + std::string(dir));
}

}  // namespace
}  // namespace fvx::lab
