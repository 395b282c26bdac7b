// The exported C interface: each export hands its arguments to the library's core and makes
// sure nothing is thrown across the boundary.
#include "ferrovex.h"

#include <exception>

#include "link/session.h"
#include "qca/local_device.h"

namespace {

template <typename Result, typename Body>
Result Guarded(Result onFailure, Body body) noexcept {
    try {
        return body(fvx::DefaultSession());
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

FERROVEX_API int HandleLock(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::HandleLock(s); });
}

FERROVEX_API int HandleRelease(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::HandleRelease(s); });
}

FERROVEX_API int GetLocalDevInfo(DeviceInfo* out) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::GetLocalDevInfo(s, out); });
}

FERROVEX_API unsigned char CheckTestS(DeviceInfo* device) {
    return fvx::qca::CheckTestS(device);
}

}  // extern "C"
