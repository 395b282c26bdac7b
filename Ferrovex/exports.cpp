// The exported C interface: each export hands its arguments to the library's core and makes
// sure nothing is thrown across the boundary.
#include "ferrovex.h"

#include <exception>

#include "link/session.h"
#include "brcm/discovery.h"
#include "brcm/station.h"
#include "qca/family.h"
#include "qca/local_device.h"
#include "qca/network_status.h"
#include "qca/remote.h"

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

FERROVEX_API unsigned char GetPLCType(void) {
    return Guarded<unsigned char>(0, [](fvx::Session& s) { return fvx::qca::GetPLCType(s); });
}

FERROVEX_API int GetRmtDevInfo(DeviceList* out) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::GetRmtDevInfo(s, out); });
}

FERROVEX_API int GetRmtDevDescription(DeviceList* list) {
    return Guarded(1, [&](fvx::Session& s) { return fvx::qca::GetRmtDevDescription(s, list); });
}

FERROVEX_API int AllNetworkStatus(NetworkStatus* out) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::AllNetworkStatus(s, out); });
}

FERROVEX_API int BrcmDiscovery(BrcmDevInfo* out, unsigned char mode, const unsigned char* mac) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmDiscovery(s, out, mode, mac); });
}

FERROVEX_API int BrcmGetParam(unsigned char* buffer, unsigned short id) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmGetParam(s, buffer, id); });
}

FERROVEX_API int BrcmNetworkStatus(BrcmStationList* out, unsigned char* query) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmNetworkStatus(s, out, query); });
}

FERROVEX_API int BrcmGetStaInfo(const unsigned char* mac, BrcmStaInfo* out) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmGetStaInfo(s, mac, out); });
}

}  // extern "C"
