// The library's process-wide session: the held adapter, its host address, the use counter
// and the few bytes of protocol state that outlive one call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/link.h"

namespace fvx {

// Turns between processes. Two programs that talk to the same adapter at once read each
// other's confirms, so every process of the library holds an advisory lock on one file for
// the length of its outermost call or bracket. Inside the process the holds are counted:
// only the first one waits for the file, later ones (nested calls, a thread calling while a
// bracket is open) join it, as the in-process rules of useHandle expect.
class ProcessLock {
public:
    ProcessLock(std::string path, std::uint32_t waitMs, Clock& clock)
        : path_(std::move(path)), waitMs_(waitMs), clock_(clock) {}
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes one hold. The first hold waits up to waitMs for the file's lock and is refused
    // (false) when another process kept it all that time. A lock file that cannot be opened
    // safely is no reason to refuse the adapter: the hold is then taken without it.
    bool acquire();
    void release();
    // The hold of an open bracket: taken when HandleLock opens one, given back by the
    // HandleRelease that ends it.
    bool holdForBracket();
    void endBracket();

    // Whether this process holds the file's lock right now.
    bool holdsFile() const;

private:
    void releaseLocked();

    const std::string path_;
    const std::uint32_t waitMs_;
    Clock& clock_;
    mutable std::mutex mutex_;
    int holds_ = 0;
    int bracketHolds_ = 0;
    int fd_ = -1;  // open (and locked) while holds_ > 0, unless it could not be opened
};

// How long a call waits for another process to finish with the adapter: longer than the
// slowest search, scan or page refresh (a few seconds with 32 silent stations), short enough
// that a caller stuck behind a firmware upgrade is told so instead of seeming to hang.
inline constexpr std::uint32_t kProcessLockWaitMs = 10000;

// The lock file: $FERROVEX_LOCK_PATH when set, else one per network namespace (processes in
// different namespaces never share an adapter) in /run/lock, or in /tmp where that is missing.
std::string ProcessLockPath();

// One hold of a process lock for the length of a scope; a null lock is always taken.
class ProcessTurn {
public:
    explicit ProcessTurn(ProcessLock* lock) {
        if (lock != nullptr && !(taken_ = lock->acquire()))
            return;
        lock_ = lock;
    }
    ~ProcessTurn() {
        if (lock_)
            lock_->release();
    }
    ProcessTurn(const ProcessTurn&) = delete;
    ProcessTurn& operator=(const ProcessTurn&) = delete;
    bool taken() const { return taken_; }

private:
    ProcessLock* lock_ = nullptr;
    bool taken_ = true;
};

struct Session {
    Session(Link& adapters, Clock& ticks, ProcessLock* processTurns = nullptr)
        : link(adapters), clock(ticks), turns(processTurns) {}

    Link& link;
    Clock& clock;
    // The turns this session takes with other processes; null: none (tests, benchmarks).
    ProcessLock* turns;

    std::unique_ptr<Port> held;  // the adapter through which the local device answered
    Mac host{};                  // the held adapter's own address: source of every request
    std::atomic<int> useHandle{0};

    std::uint8_t sequence = 0;       // Broadcom request sequence byte
    std::uint8_t discoveryMode = 0;  // mode of the latest Broadcom discovery

    // The local device's family as the outermost bracket's first probe found it (0: not yet)
    // and the held adapter's address then; forgotten when the outermost bracket ends.
    std::uint8_t bracketFamily = 0;
    Mac bracketFamilyHost{};
};

// The session the exports work on, bound to libpcap and the steady clock, taking turns with
// other processes through the lock file of ProcessLockPath.
Session& DefaultSession();

// Closes the held adapter when no call or bracket counts in useHandle any more.
void ReleaseHeldAdapter(Session& s);

// The bracket of every device operation: raises useHandle on entry; on exit lowers it and
// releases the held adapter unless the operation asked to keep it open.
class UseHandle {
public:
    explicit UseHandle(Session& s) : s_(s) { ++s_.useHandle; }
    ~UseHandle() {
        if (--s_.useHandle == 0)
            s_.bracketFamily = 0;
        if (release_)
            ReleaseHeldAdapter(s_);
    }
    UseHandle(const UseHandle&) = delete;
    UseHandle& operator=(const UseHandle&) = delete;
    void keepHeldAdapter() { release_ = false; }

private:
    Session& s_;
    bool release_ = true;
};

// The application's call lock. A bracket that opens also holds the session's turn until the
// release that ends it; a turn that cannot be had refuses the bracket.
int HandleLock(Session& s);
int HandleRelease(Session& s);

}  // namespace fvx
