// Two programs on one host take turns with the adapter: each holds the library's lock file
// for its whole bracket, so neither reads the other's confirms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include "cli_run.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

// The stations of a scan, in order, as their addresses.
std::vector<std::string> StationsOf(const CliRun& run) {
    std::vector<std::string> macs;
    const json scan = run.json();
    if (scan.is_discarded() || !scan.contains("stations"))
        return macs;
    for (const json& station : scan["stations"])
        macs.push_back(station.value("mac", ""));
    return macs;
}

// Lab turns: default.json, a Qualcomm-family local device and its stations.
TEST(TwoProcesses, TwoScansAtOnceBothSucceed) {
    const CliRun alone = RunCli("scan --json");
    ASSERT_EQ(alone.status, 0) << alone.both();
    const std::vector<std::string> stations = StationsOf(alone);
    ASSERT_FALSE(stations.empty()) << alone.both();

    // Several rounds: two scans that overlap only by chance in one round overlap in some.
    for (int round = 0; round < 3; ++round) {
        std::array<CliRun, 2> runs;
        std::thread other([&] { runs[1] = RunCli("scan --json"); });
        runs[0] = RunCli("scan --json");
        other.join();
        for (const CliRun& run : runs) {
            ASSERT_EQ(run.status, 0) << "round " << round << "\n" << run.both();
            EXPECT_EQ(StationsOf(run), stations) << run.both();
        }
    }
}

TEST(TwoProcesses, ToolSaysAnotherProgramIsUsingTheAdapter) {
    // In a directory of its own: a lock file in a directory every user may write is refused.
    char dir[] = "/tmp/ferrovex-turns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/turns.lock";
    const int fd = open(path.c_str(), O_RDONLY | O_CREAT, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);  // this test is the other program

    const std::string env = std::string("FERROVEX_LOCK_PATH=") + path + " ";
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli("scan --json", env);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_NE(run.err.find("another program is using the powerline adapter"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("no local powerline device"), std::string::npos) << run.err;
    const json doc = run.json();
    ASSERT_FALSE(doc.is_discarded()) << run.both();
    EXPECT_EQ(doc.value("exitStatus", 0), 1);
    EXPECT_GE(waited, std::chrono::seconds(9)) << "it gave up without waiting its turn";

    // The adapter free again, the same tool under the same lock file gets on with it.
    close(fd);
    const CliRun after = RunCli("scan --json", env);
    EXPECT_EQ(after.status, 0) << after.both();
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace fvx::lab
