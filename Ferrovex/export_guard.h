// The one wrapper every export runs its body in: the body works on the process's session in
// this process's turn with other programs, and nothing it throws crosses the C boundary.
#pragma once

#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/exchange.h"
#include "link/session.h"

namespace fvx {

// Whether a call takes the session's turn with other processes first. HandleLock only tries:
// it returns at once when another thread's call or another program holds the adapter.
// HandleRelease takes none: it ends a turn (or has none to end) and must never wait for one.
enum class Turn { kTake, kTry, kSkip };

// Every call starts a new record of outcomes on its thread. A call that cannot have its turn
// fails with onFailure, as a refused HandleLock does, and records that the adapter was busy;
// one refused because the turn file cannot be trusted records nothing (the reason is on
// standard error): no other program is to blame.
template <typename Result, typename Body>
Result GuardedOn(Session& session, Turn turn, Result onFailure, Body body) noexcept {
    try {
        BeginCall();
        // HandleRelease only ends a bracket and must not wait for a call that runs inside it.
        std::unique_lock oneCallAtATime(session.calls, std::defer_lock);
        if (turn == Turn::kTake) {
            oneCallAtATime.lock();
        } else if (turn == Turn::kTry && !oneCallAtATime.try_lock()) {
            std::printf("useHandle != 0, %d\n", session.useHandle.load());
            return onFailure;
        }
        const ProcessTurn held(
            turn == Turn::kSkip ? nullptr : session.turns,
            turn == Turn::kTry || session.turns == nullptr ? 0 : session.turns->waitMs());
        if (held.refusal() == TurnRefusal::kBusy)
            RecordOutcome(Outcome{
                .kind = OutcomeKind::Busy, .device = {}, .status = 0, .mmtype = 0, .local = false});
        if (!held.taken())
            return onFailure;
        return body(session);
    } catch (...) {
        return onFailure;
    }
}

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body body) noexcept {
    return GuardedOn(DefaultSession(), Turn::kTake, onFailure, body);
}

// For an export whose record is all output: the record is cleared before anything else, so a
// call refused for want of its turn leaves no stale result in it either.
template <typename Result, typename Record, typename Body>
Result GuardedClearingOn(Session& session, Result onFailure, Record* record, Body body) noexcept {
    if (record != nullptr)
        std::memset(record, 0, sizeof *record);
    return GuardedOn(session, Turn::kTake, onFailure, body);
}

template <typename Result, typename Record, typename Body>
Result GuardedClearing(Result onFailure, Record* record, Body body) noexcept {
    return GuardedClearingOn(DefaultSession(), onFailure, record, body);
}

// The same for an output buffer of a size the interface fixes (a parameter block, a parameter
// confirm).
template <typename Result, typename Body>
Result GuardedClearingBytesOn(Session& session, Result onFailure, unsigned char* buffer,
                              std::size_t size, Body body) noexcept {
    if (buffer != nullptr)
        std::memset(buffer, 0, size);
    return GuardedOn(session, Turn::kTake, onFailure, body);
}

template <typename Result, typename Body>
Result GuardedClearingBytes(Result onFailure, unsigned char* buffer, std::size_t size,
                            Body body) noexcept {
    return GuardedClearingBytesOn(DefaultSession(), onFailure, buffer, size, body);
}

}  // namespace fvx
