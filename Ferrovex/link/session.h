// The library's process-wide session: the held adapter, its host address, the use counter
// and the few bytes of protocol state that outlive one call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/link.h"
#include "link/process_lock.h"

namespace fvx {

struct Session {
    Session(Link& adapters, Clock& ticks, ProcessLock* processTurns = nullptr)
        : link(adapters), clock(ticks), turns(processTurns) {}

    Link& link;
    Clock& clock;
    // The turns this session takes with other processes; null: none (tests, benchmarks).
    ProcessLock* turns;

    // One export body at a time in this process. Callers on several threads (a page's worker
    // and a call made outside the application's semaphore) would otherwise share the held
    // adapter: read each other's confirms, or close it under a receive. Recursive: an export's
    // body may run another export's body.
    std::recursive_mutex calls;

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

// A device that confirmed a restart or a factory reset reboots and is silent for a while: the
// family found for the bracket holds no longer, so the next family query asks again instead of
// answering from memory for a device that is not there. Returns `confirmed`.
inline bool ForgetFamilyOnRestart(Session& s, bool confirmed) {
    if (confirmed)
        s.bracketFamily = 0;
    return confirmed;
}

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
