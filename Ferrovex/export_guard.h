// The one wrapper every export runs its body in: the body works on the process's session in
// this process's turn with other programs, and nothing it throws crosses the C boundary.
#pragma once

#include "link/session.h"

namespace fvx {

// Whether a call takes the session's turn with other processes first. Only HandleRelease
// does not: it ends a turn (or has none to end) and must never wait for one.
enum class Turn { kTake, kSkip };

// A call that cannot have its turn fails with onFailure, as a refused HandleLock does.
template <typename Result, typename Body>
Result GuardedOn(Session& session, Turn turn, Result onFailure, Body body) noexcept {
    try {
        const ProcessTurn held(turn == Turn::kTake ? session.turns : nullptr);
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

}  // namespace fvx
