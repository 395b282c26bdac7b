// Two programs on one host take turns with the adapter: each holds the library's turn lock
// for its whole bracket, so neither reads the other's confirms.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli_run.h"
#include "ferrovex.h"
#include "link/pcap_link.h"
#include "link/process_lock.h"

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
    SteadyClock clock;
    ProcessLock other(path, 0, clock);
    ASSERT_TRUE(other.acquire());  // this test is the other program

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
    other.release();
    const CliRun after = RunCli("scan --json", env);
    EXPECT_EQ(after.status, 0) << after.both();
    std::remove(path.c_str());
    rmdir(dir);
}

// HandleLock as programs call it, from the library itself: it returns 0 at once while another
// thread's call waits for its turn behind another program, and while that program holds the
// adapter; it never queues behind either.
TEST(TwoProcesses, HandleLockNeverWaits) {
    char dir[] = "/tmp/ferrovex-turns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/turns.lock";
    ASSERT_EQ(setenv("FERROVEX_LOCK_PATH", path.c_str(), 1), 0);
    void* library = dlopen(FERROVEX_LAB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Call = int (*)();
    using Query = int (*)(DeviceInfo*);
    const auto handleLock = reinterpret_cast<Call>(dlsym(library, "HandleLock"));
    const auto handleRelease = reinterpret_cast<Call>(dlsym(library, "HandleRelease"));
    const auto localDevInfo = reinterpret_cast<Query>(dlsym(library, "GetLocalDevInfo"));
    ASSERT_TRUE(handleLock && handleRelease && localDevInfo);

    SteadyClock clock;
    ProcessLock other(path, 0, clock);
    ASSERT_TRUE(other.acquire());  // this test is the other program
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handleLock(), 0);
    EXPECT_LT(seconds(start), 1.0) << "HandleLock waited for another program";

    // Another thread's call waits for its turn meanwhile.
    std::thread caller([&] {
        DeviceInfo info{};
        localDevInfo(&info);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(handleLock(), 0);
    EXPECT_LT(seconds(start), 1.0) << "HandleLock waited behind another thread's call";
    caller.join();

    other.release();
    EXPECT_EQ(handleLock(), 1);
    EXPECT_EQ(handleRelease(), 1);
    dlclose(library);
    unsetenv("FERROVEX_LOCK_PATH");
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace fvx::lab
