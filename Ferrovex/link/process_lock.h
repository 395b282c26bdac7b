// Turns between processes: the lock every process of the library holds while it uses the
// adapter.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "link/link.h"

namespace fvx {

// Why a turn was not had.
enum class TurnRefusal {
    kNone,    // it was had
    kBusy,    // another program held it all the time this one waited
    kUnsafe,  // the turn file cannot be trusted or opened: the reason is on standard error
};

// Turns between processes. Two programs that talk to the same adapter at once read each
// other's confirms, so every process of the library locks its network namespace's byte of one
// turn file for the length of its outermost call or bracket (an open-file-description lock:
// two opens exclude each other, also within one process). The turn file is made once (by root
// at every boot) and never removed, in a sticky directory where no one but its owner may
// remove or replace it. An entry at its name that cannot serve (a link, a FIFO, a file that
// shuts the group out) is named and not used, and only the directory's owner removes it.
// Inside the process the holds are counted: only the first one waits for the lock, later
// ones (nested calls, a thread calling while a bracket is open) join it, as the in-process
// rules of useHandle expect.
class ProcessLock {
public:
    ProcessLock(std::string path, std::uint32_t waitMs, Clock& clock);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes one hold. The first hold waits up to waitMs (the lock's own wait when not given)
    // for the lock and is refused (kBusy) when another process kept it all that time. A turn
    // file that cannot be had safely refuses the hold too (kUnsafe), with the reason on
    // standard error: going on without the lock would let two programs read each other's
    // confirms.
    TurnRefusal take(std::uint32_t waitMs);
    bool acquire() { return take(waitMs_) == TurnRefusal::kNone; }
    void release();
    // The hold of an open bracket, taken inside a call that holds the turn already: given
    // back by the HandleRelease that ends it, whichever thread calls it; the lock is given
    // back when the last hold of any thread ends.
    bool holdForBracket();
    void endBracket();

    // Whether this process holds the lock right now.
    bool holdsFile() const;
    std::uint32_t waitMs() const { return waitMs_; }

private:
    void releaseLocked();

    const std::string path_;
    const std::uint32_t waitMs_;
    Clock& clock_;
    const std::uint64_t byte_;  // this network namespace's byte of the turn file
    mutable std::mutex mutex_;
    int holds_ = 0;
    int bracketHolds_ = 0;
    int fd_ = -1;  // open (and locked) while holds_ > 0
};

// How long a call waits for another process to finish with the adapter: longer than the
// slowest search, scan or page refresh (a few seconds with 32 silent stations), short enough
// that a caller stuck behind a firmware upgrade is told so instead of seeming to hang.
inline constexpr std::uint32_t kProcessLockWaitMs = 10000;

// The turn file /run/zentrivo/turns.lock, in a directory only root and the members of the
// adapters' group may enter. Root alone may name another in $FERROVEX_LOCK_PATH (tests do):
// anyone else naming a file of their own would skip taking turns.
std::string ProcessLockPath();

// One hold of a process lock for the length of a scope; a null lock is always taken.
class ProcessTurn {
public:
    ProcessTurn(ProcessLock* lock, std::uint32_t waitMs)
        : refusal_(lock != nullptr ? lock->take(waitMs) : TurnRefusal::kNone) {
        if (refusal_ == TurnRefusal::kNone)
            lock_ = lock;
    }
    explicit ProcessTurn(ProcessLock* lock)
        : ProcessTurn(lock, lock != nullptr ? lock->waitMs() : 0) {}
    ~ProcessTurn() {
        if (lock_)
            lock_->release();
    }
    ProcessTurn(const ProcessTurn&) = delete;
    ProcessTurn& operator=(const ProcessTurn&) = delete;
    bool taken() const { return refusal_ == TurnRefusal::kNone; }
    TurnRefusal refusal() const { return refusal_; }

private:
    ProcessLock* lock_ = nullptr;
    TurnRefusal refusal_;
};

}  // namespace fvx
