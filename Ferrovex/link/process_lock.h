// Turns between processes: the lock every process of the library holds while it uses the
// adapter.
#pragma once

#include <cstdint>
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
    // (false) when another process kept it all that time. A lock file that cannot be had
    // safely (its directory open to every user, a link or FIFO in its place, no directory)
    // refuses the hold too, with the reason on standard error: going on without the lock
    // would let two programs read each other's confirms.
    bool acquire();
    void release();
    // The hold of an open bracket: taken when HandleLock opens one, given back by the
    // HandleRelease that ends it, whichever thread calls it; the file is given back when the
    // last hold of any thread ends.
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
// different namespaces never share an adapter) in the turn directory /run/zentrivo, which
// only root and the members of the adapters' group may enter.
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

}  // namespace fvx
