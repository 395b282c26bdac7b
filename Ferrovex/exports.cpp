// The exported C interface: each export hands its arguments to the library's core and makes
// sure nothing is thrown across the boundary.
#include "ferrovex.h"
#include "network/local_network.h"

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "export_guard.h"
#include "link/session.h"
#include "network/family.h"
#include "network/network_status.h"
#include "qca/add_device.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"
#include "qca/remote.h"
#include "qca/reset.h"
#include "qca/standby.h"

using fvx::Guarded;
using fvx::GuardedClearing;
using fvx::GuardedClearingBytes;

extern "C" {

// Returns at once: 0 while another thread's call or bracket, or another program, holds the
// adapter; the caller decides whether to try again.
FERROVEX_API int HandleLock(void) {
    return fvx::GuardedOn(fvx::DefaultSession(), fvx::Turn::kTry, 0,
                          [](fvx::Session& s) { return fvx::HandleLock(s); });
}

FERROVEX_API int HandleRelease(void) {
    return fvx::GuardedOn(fvx::DefaultSession(), fvx::Turn::kSkip, 0,
                          [](fvx::Session& s) { return fvx::HandleRelease(s); });
}

FERROVEX_API int GetLocalDevInfo(DeviceInfo* out) {
    return GuardedClearing(0, out,
                           [&](fvx::Session& s) { return fvx::qca::GetLocalDevInfo(s, out); });
}

FERROVEX_API unsigned char CheckTestS(DeviceInfo* device) {
    return fvx::qca::CheckTestS(device);
}

FERROVEX_API unsigned char GetPLCType(void) {
    return Guarded<unsigned char>(0, [](fvx::Session& s) { return fvx::network::GetPLCType(s); });
}

FERROVEX_API unsigned char GetPLCTypeFirstAnswer(void) {
    return Guarded<unsigned char>(
        0, [](fvx::Session& s) { return fvx::network::GetPLCTypeFirstAnswer(s); });
}

FERROVEX_API int GetRmtDevInfo(DeviceList* out) {
    return GuardedClearing(0, out,
                           [&](fvx::Session& s) { return fvx::qca::GetRmtDevInfo(s, out); });
}

FERROVEX_API int GetRmtDevDescription(DeviceList* list) {
    return Guarded(1, [&](fvx::Session& s) { return fvx::qca::GetRmtDevDescription(s, list); });
}

FERROVEX_API int AllNetworkStatus(NetworkStatus* out) {
    return GuardedClearing(0, out,
                           [&](fvx::Session& s) { return fvx::network::AllNetworkStatus(s, out); });
}

FERROVEX_API int SetLocalDevNetworkName(const char* name) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::SetLocalDevNetworkName(s, name); });
}

FERROVEX_API int SetLocalAllDevNetworkName(const char* name) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::SetLocalDevNetworkName(s, name); });
}

FERROVEX_API int CheckNwkName(const char* name) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::CheckNwkName(s, name); });
}

FERROVEX_API int MatchNwkName(const char* name, DeviceInfo* local, char* hfidOut64) {
    return Guarded(
        3, [&](fvx::Session& s) { return fvx::qca::MatchNwkName(s, name, local, hfidOut64); });
}

FERROVEX_API int SetHfidExceptLocal(const char* name, DeviceList* list) {
    return Guarded(
        0, [&](fvx::Session& s) { return fvx::network::SetHfidExceptLocal(s, name, list); });
}

FERROVEX_API int AddRmtDev(const char* name, const char* password) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::AddRmtDev(s, name, password); });
}

FERROVEX_API int MatchAddDevDak(const char* password, DeviceInfo* out) {
    return GuardedClearing(
        0, out, [&](fvx::Session& s) { return fvx::qca::MatchAddDevDak(s, password, out); });
}

FERROVEX_API int GetNewAddDevMac(const char* password, unsigned char* macOut) {
    return Guarded(0,
                   [&](fvx::Session& s) { return fvx::qca::GetNewAddDevMac(s, password, macOut); });
}

FERROVEX_API int CheckAddDevKey(DeviceList* list) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::CheckAddDevKey(s, list); });
}

FERROVEX_API int CheckRmtDevKey(DeviceList* list) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::CheckRmtDevKey(s, list); });
}

FERROVEX_API int AlterRmtDevNameAndPwd(const char* password, DeviceInfo* target) {
    return Guarded(
        0, [&](fvx::Session& s) { return fvx::qca::AlterRmtDevNameAndPwd(s, password, target); });
}

FERROVEX_API int ResetLocalDev(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::qca::ResetLocalDev(s); });
}

FERROVEX_API int ResetDevDefault(DeviceList* list) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::ResetDevDefault(s, list); });
}

FERROVEX_API int ResetExceptLocal(DeviceList* list) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::network::ResetExceptLocal(s, list); });
}

FERROVEX_API int GetLocalPIB(unsigned char* buffer) {
    return GuardedClearingBytes(0, buffer, FERROVEX_PIB_BUFFER,
                                [&](fvx::Session& s) { return fvx::qca::GetLocalPIB(s, buffer); });
}

FERROVEX_API int GetLocalPIBFromMac(unsigned char* buffer, const unsigned char* target,
                                    unsigned int deviceId) {
    return GuardedClearingBytes(0, buffer, FERROVEX_PIB_BUFFER, [&](fvx::Session& s) {
        return fvx::qca::GetLocalPIBFromMac(s, buffer, target, deviceId);
    });
}

FERROVEX_API int WriteLocalPIB(unsigned char* block, int length, int pibOnly) {
    return Guarded(
        0, [&](fvx::Session& s) { return fvx::qca::WriteLocalPIB(s, block, length, pibOnly); });
}

FERROVEX_API int GetStandbyMode(unsigned short* out) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::GetStandbyMode(s, out); });
}

FERROVEX_API int SetLocalStandbyMod(unsigned char mode) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::SetLocalStandbyMod(s, mode); });
}

FERROVEX_API int GetLocalProduct(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::qca::GetLocalProduct(s); });
}

FERROVEX_API int setNwkFormPIB(const char* name, DeviceInfo* target) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::setNwkFormPIB(s, name, target); });
}

FERROVEX_API int BrcmDiscovery(BrcmDevInfo* out, unsigned char mode, const unsigned char* mac) {
    return GuardedClearing(
        0, out, [&](fvx::Session& s) { return fvx::brcm::BrcmDiscovery(s, out, mode, mac); });
}

FERROVEX_API int BrcmGetParam(unsigned char* buffer, unsigned short id) {
    return GuardedClearingBytes(0, buffer, FERROVEX_BRCM_PARAM_BUFFER, [&](fvx::Session& s) {
        return fvx::brcm::BrcmGetParam(s, buffer, id);
    });
}

FERROVEX_API int BrcmNetworkStatus(BrcmStationList* out, unsigned char* query) {
    return GuardedClearing(
        0, out, [&](fvx::Session& s) { return fvx::brcm::BrcmNetworkStatus(s, out, query); });
}

FERROVEX_API int BrcmGetStaInfo(const unsigned char* mac, BrcmStaInfo* out) {
    return GuardedClearing(
        0, out, [&](fvx::Session& s) { return fvx::network::BrcmGetStaInfo(s, mac, out); });
}

FERROVEX_API int GetLastOutcomes(DeviceOutcome* out, int capacity) {
    return fvx::CopyOutcomes(out, capacity);
}

FERROVEX_API int GetLastStationCount(void) {
    return fvx::StationsReported();
}

FERROVEX_API int WaitLocalDevBack(int maxMs) {
    return Guarded(-1, [&](fvx::Session& s) { return fvx::network::WaitLocalDevBack(s, maxMs); });
}

}  // extern "C"
