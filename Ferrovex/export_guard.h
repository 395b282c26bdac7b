// The one wrapper every export runs its body in: the body works on the process's session, and
// nothing it throws crosses the C boundary.
#pragma once

#include "link/session.h"

namespace fvx {

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body body) noexcept {
    try {
        return body(DefaultSession());
    } catch (...) {
        return onFailure;
    }
}

}  // namespace fvx
