// Turns between processes: the byte of the turn file every process of the library locks for
// the length of its outermost call or bracket. Two ProcessLocks on one path stand for two
// processes: each opens the file itself, and the locks of separate opens exclude each other.
// Where a test needs another user or another network namespace, a forked child is that
// process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "export_guard.h"
#include "fixture.h"
#include "link/outcome.h"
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

TEST(ProcessLock, TurnFileIsForTheGroupAndOutlivesItsHolds) {
    LockDir dir;
    VirtualClock clock;
    const mode_t saved = umask(077);
    ProcessLock lock(dir.file(), 0, clock);
    ASSERT_TRUE(lock.acquire());
    umask(saved);
    struct stat made {};
    ASSERT_EQ(stat(dir.file().c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0660u) << "the group could not open it, or strangers could";
    lock.release();
    struct stat after {};
    ASSERT_EQ(stat(dir.file().c_str(), &after), 0) << "the turn file went with its last hold";
    EXPECT_EQ(after.st_ino, made.st_ino);
    ProcessLock again(dir.file(), 0, clock);
    EXPECT_TRUE(again.acquire());
    again.release();
}

// Each network namespace has a byte of its own: programs in another namespace never share
// an adapter with this one and do not wait for it.
TEST(ProcessLock, AnotherNetworkNamespaceTakesItsOwnTurn) {
    LockDir dir;
    VirtualClock clock;
    ProcessLock mine(dir.file(), 0, clock);
    ASSERT_TRUE(mine.acquire());
    const auto otherGetsIt = [&](bool ownNamespace) {
        const pid_t child = fork();
        if (child == 0) {
            if (ownNamespace && unshare(CLONE_NEWNET) != 0)
                _exit(3);
            VirtualClock childClock;
            ProcessLock other(dir.file(), 0, childClock);
            _exit(other.take(0) == TurnRefusal::kNone ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(otherGetsIt(false), 1) << "a process of this namespace got the turn";
    const int inOwnNamespace = otherGetsIt(true);
    if (inOwnNamespace == 3)
        GTEST_SKIP() << "no network namespaces here";
    EXPECT_EQ(inOwnNamespace, 0) << "a process of another namespace waited for this one";
    mine.release();
}

// What someone put at the turn file's name to block every later call: the directory's owner
// (root) removes it and makes the file anew; a link's target is never touched.
TEST(ProcessLock, DirectorysOwnerReplacesWhatWasPlantedAtTheTurnFile) {
    LockDir dir;
    VirtualClock clock;
    const std::string target = dir.file("target");
    const std::vector<std::function<void(const std::string&)>> plants{
        [&](const std::string& at) { fs::create_symlink(target, at); },
        [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); },
        [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); },
        [](const std::string& at) {
            close(open(at.c_str(), O_CREAT | O_WRONLY, 0600));
            ASSERT_EQ(chown(at.c_str(), 65533, 65533), 0);
        },
    };
    for (std::size_t i = 0; i < plants.size(); ++i) {
        plants[i](dir.file());
        ProcessLock lock(dir.file(), 0, clock);
        testing::internal::CaptureStderr();
        EXPECT_EQ(lock.take(0), TurnRefusal::kNone) << "plant " << i;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("removed a"), std::string::npos) << said;
        struct stat st {};
        ASSERT_EQ(lstat(dir.file().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0) << "plant " << i;
        lock.release();
        fs::remove(dir.file());
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
}

// A member meets an entry another member planted: the call is refused with what stands
// there, as a turn that cannot be had safely, never as another program's turn.
TEST(ProcessLock, MemberIsToldWhatWasPlantedAndDoesNotTrustIt) {
    LockDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 01777), 0);  // sticky, like the turn directory
    const std::string target = dir.file("target");
    const std::vector<std::pair<std::function<void(const std::string&)>, std::string>> plants{
        {[&](const std::string& at) { fs::create_symlink(target, at); }, "a symbolic link"},
        {[](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }, "a FIFO"},
        {[](const std::string& at) { close(open(at.c_str(), O_CREAT | O_WRONLY, 0600)); },
         "a file of uid 65533"},
    };
    for (const auto& [plant, named] : plants) {
        plant(dir.file());
        ASSERT_EQ(lchown(dir.file().c_str(), 65533, 65533), 0);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(said[1], 2);
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(3);
            VirtualClock childClock;
            ProcessLock lock(dir.file(), 0, childClock);
            _exit(lock.take(0) == TurnRefusal::kUnsafe ? 0 : 1);
        }
        close(said[1]);
        std::string text;
        char chunk[512];
        for (ssize_t n; (n = read(said[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(n));
        close(said[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << named << ": " << text;
        EXPECT_NE(text.find(dir.file() + " is " + named), std::string::npos) << text;
        EXPECT_NE(text.find("not trusted"), std::string::npos) << text;
        fs::remove(dir.file());
    }
    EXPECT_FALSE(fs::exists(target)) << "the link was followed";
}

// A lock that cannot be had safely refuses the call instead of letting it run without turns.
TEST(ProcessLock, UnsafeDirectoriesRefuseTheHold) {
    LockDir dir;
    VirtualClock clock;
    const std::string open = dir.path + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);  // anyone could replace the file there
    const std::string other = dir.path + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(chown(other.c_str(), 65533, 65533), 0);
    for (const std::string& path :
         {open + "/turns.lock", other + "/turns.lock", dir.file("missing/turns.lock")}) {
        ProcessLock planted(path, 0, clock);
        testing::internal::CaptureStderr();
        EXPECT_EQ(planted.take(0), TurnRefusal::kUnsafe) << path;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot take turns with other programs"), std::string::npos) << said;
        EXPECT_FALSE(planted.holdsFile()) << path;
    }
    EXPECT_FALSE(fs::exists(open + "/turns.lock"));
}

// Naming another turn file would let a member skip taking turns: only root may.
TEST(ProcessLock, OnlyRootMayNameAnotherTurnFile) {
    ASSERT_EQ(setenv("FERROVEX_LOCK_PATH", "/somewhere/else.lock", 1), 0);
    EXPECT_EQ(ProcessLockPath(), "/somewhere/else.lock");
    const pid_t child = fork();
    if (child == 0) {
        if (setresuid(65534, 65534, 65534) != 0)
            _exit(3);
        _exit(ProcessLockPath() == "/run/zentrivo/turns.lock" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a member named the file";
    ASSERT_EQ(unsetenv("FERROVEX_LOCK_PATH"), 0);
    EXPECT_EQ(ProcessLockPath(), "/run/zentrivo/turns.lock");
}

// The exports' side: a session bound to a lock, driven through the exports' own wrapper.
struct LockedHost {
    LockedHost()
        : host({Wire(0, ScenarioResponder(DefaultScenario()))}),
          lock(dir.file(), 300, host.clock),
          other(dir.file(), 0, otherClock) {
        host.session.turns = &lock;
    }
    // As the export does: it only tries.
    int handleLock() { return GuardedOn(host.session, Turn::kTry, 0, HandleLock); }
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

// The kinds of the calling thread's latest outcomes.
std::vector<int> OutcomeKinds() {
    DeviceOutcome entries[8];
    const int n = CopyOutcomes(entries, 8);
    std::vector<int> kinds;
    for (int i = 0; i < n && i < 8; ++i)
        kinds.push_back(entries[i].kind);
    return kinds;
}

// HandleLock refuses at once while another program keeps the adapter; an export waits its
// turn for as long as the lock allows. Both say the adapter was busy.
TEST(ProcessTurns, CallWhileAnotherProcessKeepsTheAdapterFailsAsARefusedLock) {
    LockedHost h;
    ASSERT_TRUE(h.other.acquire());
    auto start = h.host.clock.tickMs();
    EXPECT_EQ(h.handleLock(), 0);
    EXPECT_EQ(h.host.elapsedSince(start), 0u) << "HandleLock waited for another program";
    EXPECT_EQ(OutcomeKinds(), std::vector<int>{FERROVEX_OUTCOME_BUSY});
    EXPECT_EQ(h.host.session.useHandle, 0);
    start = h.host.clock.tickMs();
    EXPECT_EQ(h.localDevInfo(), 0);
    EXPECT_EQ(h.host.elapsedSince(start), 300u);
    EXPECT_EQ(OutcomeKinds(), std::vector<int>{FERROVEX_OUTCOME_BUSY});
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

// HandleLock while another thread's call runs returns 0 at once with the diagnostic; it
// never queues behind that call (an upgrade holds it for minutes).
TEST(ProcessTurns, HandleLockDoesNotWaitForAnotherThreadsCall) {
    LockedHost h;
    std::promise<void> inside;
    std::promise<void> answered;
    bool callWaitedForTheLock = false;
    std::thread caller([&] {
        GuardedOn(h.host.session, Turn::kTake, 0, [&](Session& s) {
            UseHandle use(s);
            inside.set_value();
            callWaitedForTheLock = answered.get_future().wait_for(std::chrono::seconds(10)) ==
                                   std::future_status::timeout;
            return 1;
        });
    });
    inside.get_future().wait();
    testing::internal::CaptureStdout();
    const int locked = h.handleLock();
    const std::string said = testing::internal::GetCapturedStdout();
    answered.set_value();
    caller.join();
    EXPECT_EQ(locked, 0);
    EXPECT_FALSE(callWaitedForTheLock) << "HandleLock waited until the other call ended";
    EXPECT_EQ(said, "useHandle != 0, 1\n");
    EXPECT_EQ(h.handleLock(), 1);
    EXPECT_EQ(h.handleRelease(), 1);
}

// A turn file that cannot be trusted refuses the call, and no outcome blames another program.
TEST(ProcessTurns, UntrustedTurnFileIsNotReportedAsABusyAdapter) {
    LockedHost h;
    ProcessLock planted(h.dir.path + "/missing/turns.lock", 300, h.host.clock);
    h.host.session.turns = &planted;
    testing::internal::CaptureStderr();
    EXPECT_EQ(h.handleLock(), 0);
    EXPECT_EQ(h.localDevInfo(), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(OutcomeKinds().empty());
    EXPECT_NE(said.find("cannot take turns with other programs"), std::string::npos) << said;
    EXPECT_TRUE(h.host.link.sent.empty()) << "a frame went out without the turn";
}

}  // namespace
}  // namespace fvx::test
