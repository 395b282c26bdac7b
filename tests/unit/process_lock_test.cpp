// Turns between processes: the lock file every process of the library holds for the length
// of its outermost call or bracket. Two ProcessLocks on one path stand for two processes:
// each opens the file itself, and flock() locks of separate opens exclude each other.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "export_guard.h"
#include "fixture.h"
#include "qca/local_device.h"

namespace fvx::test {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test's lock file.
struct LockDir {
    LockDir() {
        char pattern[] = "/tmp/ferrovex-lock-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~LockDir() { fs::remove_all(path); }
    std::string file(const std::string& name = "turns.lock") const { return path + "/" + name; }
    std::string path;
};

// A virtual clock that runs `event` once its time reaches `at`: the other process letting go
// while this one waits.
class EventClock final : public Clock {
public:
    std::uint32_t tickMs() override { return now; }
    void sleepMs(std::uint32_t ms) override {
        now += ms;
        if (event && now >= at) {
            event();
            event = nullptr;
        }
    }
    std::uint32_t now = 1000;
    std::uint32_t at = 0;
    std::function<void()> event;
};

TEST(ProcessLock, SecondProcessWaitsUntilTheFirstLetsGo) {
    LockDir dir;
    VirtualClock firstClock;
    EventClock clock;
    ProcessLock first(dir.file(), kProcessLockWaitMs, firstClock);
    ProcessLock second(dir.file(), kProcessLockWaitMs, clock);
    ASSERT_TRUE(first.acquire());
    ASSERT_TRUE(first.holdsFile());
    clock.at = clock.now + 2000;
    clock.event = [&] { first.release(); };

    ASSERT_TRUE(second.acquire());
    EXPECT_TRUE(second.holdsFile());
    EXPECT_GE(clock.now, 3000u);  // it waited for the first to let go ...
    EXPECT_LE(clock.now, 3010u);  // ... and took its turn within a few ms of it
    // Now the first waits: with no wait at all it is refused.
    ProcessLock impatient(dir.file(), 0, firstClock);
    EXPECT_FALSE(impatient.acquire());
}

TEST(ProcessLock, BoundedWaitIsRefusedAndLeavesNothingHeld) {
    LockDir dir;
    VirtualClock clock;
    ProcessLock first(dir.file(), kProcessLockWaitMs, clock);
    ProcessLock second(dir.file(), 300, clock);
    ASSERT_TRUE(first.acquire());

    const auto start = clock.tickMs();
    EXPECT_FALSE(second.acquire());
    EXPECT_GE(clock.tickMs() - start, 300u);
    EXPECT_LT(clock.tickMs() - start, 310u);
    EXPECT_FALSE(second.holdsFile());

    first.release();
    EXPECT_FALSE(first.holdsFile());
    const auto handover = clock.tickMs();
    EXPECT_TRUE(second.acquire());
    EXPECT_EQ(clock.tickMs(), handover);  // a free lock costs no wait
    second.release();
}

TEST(ProcessLock, HoldsOfOneProcessAreCountedAndTheLastGivesTheFileBack) {
    LockDir dir;
    VirtualClock clock;
    ProcessLock mine(dir.file(), kProcessLockWaitMs, clock);
    ProcessLock other(dir.file(), 0, clock);
    ASSERT_TRUE(mine.acquire());
    const auto start = clock.tickMs();
    ASSERT_TRUE(mine.acquire());  // a nested call joins the hold without waiting
    EXPECT_EQ(clock.tickMs(), start);
    mine.release();
    EXPECT_FALSE(other.acquire());
    mine.release();
    EXPECT_TRUE(other.acquire());
    other.release();
    mine.release();  // one release too many changes nothing
    EXPECT_TRUE(other.acquire());
}

TEST(ProcessLock, LockFileIsForTheGroupOnlyAndGoesWithTheLastHold) {
    LockDir dir;
    VirtualClock clock;
    const mode_t saved = umask(0);
    ProcessLock lock(dir.file(), 0, clock);
    ASSERT_TRUE(lock.acquire());
    umask(saved);
    struct stat st {};
    ASSERT_EQ(stat(dir.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a user outside the group could open it to hold it";
    lock.release();
    EXPECT_FALSE(fs::exists(dir.file())) << "the lock file outlived its last hold";

    // A read-only file someone of the group left is used as it is.
    close(open(dir.file().c_str(), O_CREAT | O_WRONLY, 0444));
    ProcessLock readOnly(dir.file(), 0, clock);
    ASSERT_TRUE(readOnly.acquire());
    EXPECT_TRUE(readOnly.holdsFile());
    readOnly.release();
}

// Whoever held the removed file and whoever waited on it never both think they hold the lock.
TEST(ProcessLock, AWaiterOnTheRemovedFileLocksTheOneThereNow) {
    LockDir dir;
    VirtualClock firstClock;
    EventClock clock;
    ProcessLock first(dir.file(), kProcessLockWaitMs, firstClock);
    ProcessLock second(dir.file(), kProcessLockWaitMs, clock);
    ProcessLock third(dir.file(), 0, firstClock);
    ASSERT_TRUE(first.acquire());
    clock.at = clock.now + 50;
    clock.event = [&] { first.release(); };  // removes the file second has open
    ASSERT_TRUE(second.acquire());
    EXPECT_FALSE(third.acquire()) << "second holds a file no longer at the path";
    second.release();
    EXPECT_TRUE(third.acquire());
    third.release();
}

// A lock that cannot be had safely refuses the call instead of letting it run without turns.
TEST(ProcessLock, UnsafePlacesRefuseTheHold) {
    LockDir dir;
    VirtualClock clock;
    const std::string target = dir.file("target");
    fs::create_symlink(target, dir.file("link.lock"));
    ASSERT_EQ(mkfifo(dir.file("fifo.lock").c_str(), 0666), 0);
    const std::string open = dir.path + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);  // like /tmp or /run/lock
    for (const std::string& path :
         {dir.file("link.lock"), dir.file("fifo.lock"), open + "/turns.lock",
          dir.file("missing/turns.lock")}) {
        ProcessLock planted(path, 0, clock);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(planted.acquire()) << path;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot take turns with other programs"), std::string::npos) << said;
        EXPECT_FALSE(planted.holdsFile()) << path;
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
    EXPECT_FALSE(fs::exists(open + "/turns.lock"));
}

TEST(ProcessLock, PathComesFromTheEnvironmentOrNamesTheNetworkNamespace) {
    ASSERT_EQ(setenv("FERROVEX_LOCK_PATH", "/somewhere/else.lock", 1), 0);
    EXPECT_EQ(ProcessLockPath(), "/somewhere/else.lock");
    ASSERT_EQ(unsetenv("FERROVEX_LOCK_PATH"), 0);
    struct stat ns {};
    ASSERT_EQ(stat("/proc/self/ns/net", &ns), 0);
    const std::string path = ProcessLockPath();
    EXPECT_NE(path.find("/ferrovex-net" + std::to_string(ns.st_ino) + ".lock"), std::string::npos)
        << path;
}

// The exports' side: a session bound to a lock, driven through the exports' own wrapper.
struct LockedHost {
    LockedHost()
        : host({Wire(0, ScenarioResponder(DefaultScenario()))}),
          lock(dir.file(), 300, host.clock),
          other(dir.file(), 0, otherClock) {
        host.session.turns = &lock;
    }
    int handleLock() { return GuardedOn(host.session, Turn::kTake, 0, HandleLock); }
    int handleRelease() { return GuardedOn(host.session, Turn::kSkip, 0, HandleRelease); }
    int localDevInfo() {
        DeviceInfo info{};
        return GuardedOn(host.session, Turn::kTake, 0,
                         [&](Session& s) { return qca::GetLocalDevInfo(s, &info); });
    }
    // Whether another process could take the adapter right now.
    bool otherGetsIt() {
        const bool got = other.acquire();
        if (got)
            other.release();
        return got;
    }

    LockDir dir;
    Host host;
    ProcessLock lock;
    VirtualClock otherClock;
    ProcessLock other;
};

TEST(ProcessTurns, BracketHoldsTheTurnFromLockToRelease) {
    LockedHost h;
    ASSERT_EQ(h.handleLock(), 1);
    EXPECT_EQ(h.localDevInfo(), 1);
    EXPECT_FALSE(h.otherGetsIt()) << "the turn ended with the export inside the bracket";
    EXPECT_EQ(h.localDevInfo(), 1);
    EXPECT_EQ(h.handleLock(), 0);  // the in-process rule is unchanged
    EXPECT_FALSE(h.otherGetsIt());
    EXPECT_EQ(h.handleRelease(), 1);
    EXPECT_TRUE(h.otherGetsIt());
    // An unmatched release neither waits nor gives back a turn it does not have.
    EXPECT_EQ(h.handleRelease(), 0);
    ASSERT_TRUE(h.other.acquire());
    EXPECT_EQ(h.handleRelease(), 0);
    h.other.release();
}

TEST(ProcessTurns, ExportOutsideABracketHoldsTheTurnForItsCallOnly) {
    LockedHost h;
    DeviceInfo info{};
    bool otherDuringCall = true;
    EXPECT_EQ(GuardedOn(h.host.session, Turn::kTake, 0,
                        [&](Session& s) {
                            otherDuringCall = h.otherGetsIt();
                            return qca::GetLocalDevInfo(s, &info);
                        }),
              1);
    EXPECT_FALSE(otherDuringCall);
    EXPECT_TRUE(h.otherGetsIt());
}

TEST(ProcessTurns, CallWhileAnotherProcessKeepsTheAdapterFailsAsARefusedLock) {
    LockedHost h;
    ASSERT_TRUE(h.other.acquire());
    const auto start = h.host.clock.tickMs();
    EXPECT_EQ(h.handleLock(), 0);
    EXPECT_EQ(h.host.elapsedSince(start), 300u);
    EXPECT_EQ(h.host.session.useHandle, 0);
    EXPECT_EQ(h.localDevInfo(), 0);
    EXPECT_TRUE(h.host.link.sent.empty()) << "a frame went out without the turn";
    h.other.release();
    EXPECT_EQ(h.handleLock(), 1);
    EXPECT_EQ(h.localDevInfo(), 1);
    EXPECT_EQ(h.handleRelease(), 1);
}

// One thread ends its bracket while another thread's call, begun inside it, still runs: the
// turn goes back to other programs when that call returns, not never.
TEST(ProcessTurns, BracketEndedWhileAnotherThreadsCallRunsLeavesNoHoldBehind) {
    LockedHost h;
    ASSERT_EQ(h.handleLock(), 1);
    std::promise<void> inside;
    std::promise<void> released;
    std::thread caller([&] {
        GuardedOn(h.host.session, Turn::kTake, 0, [&](Session& s) {
            UseHandle use(s);
            inside.set_value();
            released.get_future().wait();
            return 1;
        });
    });
    inside.get_future().wait();
    EXPECT_EQ(h.handleRelease(), 0);  // the other thread's call still counts
    EXPECT_FALSE(h.otherGetsIt()) << "the turn ended under a running call";
    released.set_value();
    caller.join();
    EXPECT_EQ(h.host.session.useHandle, 0);
    EXPECT_TRUE(h.otherGetsIt()) << "the process kept the turn after its last call";
    EXPECT_EQ(h.handleLock(), 1);
    EXPECT_EQ(h.handleRelease(), 1);
}

// Calls from two threads while a bracket is open: each body runs alone, so no call uses (or
// closes) the held adapter under another one's receive.
TEST(ProcessTurns, CallsFromTwoThreadsRunOneAtATime) {
    LockedHost h;
    ASSERT_EQ(h.handleLock(), 1);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    const auto call = [&] {
        for (int i = 0; i < 50; ++i)
            GuardedOn(h.host.session, Turn::kTake, 0, [&](Session& s) {
                UseHandle use(s);
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inside.fetch_sub(1);
                return 1;
            });
    };
    std::thread other(call);
    call();
    other.join();
    EXPECT_FALSE(overlapped) << "two export bodies ran at once";
    EXPECT_EQ(h.handleRelease(), 1);
}

}  // namespace
}  // namespace fvx::test
