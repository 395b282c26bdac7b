// The Broadcom-family exports that change a device's settings, upgrade it or add a device:
// each hands its arguments to the library's core and lets nothing be thrown across the boundary.

#include "brcm/add_device.h"
#include "brcm/settings.h"
#include "brcm/upgrade.h"
#include "export_guard.h"
#include "ferrovex.h"
#include "link/session.h"
#include "network/local_network.h"

using fvx::Guarded;

extern "C" {

FERROVEX_API int BrcmSetParam(const BrcmParam* param) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmSetParam(s, param); });
}

FERROVEX_API int BrcmGetAvlnHfid(char* name) {
    return Guarded(-1, [&](fvx::Session& s) { return fvx::brcm::BrcmGetAvlnHfid(s, name); });
}

FERROVEX_API int BrcmSetAvlnHfid(const char* name) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmSetAvlnHfid(s, name); });
}

FERROVEX_API int BrcmSetAllAvlnHfid(const char* name, BrcmStationList* list) {
    return Guarded(
        0, [&](fvx::Session& s) { return fvx::network::BrcmSetAllAvlnHfid(s, name, list); });
}

FERROVEX_API int BrcmLocalReset(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::brcm::BrcmLocalReset(s); });
}

FERROVEX_API int BrcmAllReset(BrcmStationList* list) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::network::BrcmAllReset(s, list); });
}

FERROVEX_API int BrcmRestart(void) {
    return Guarded(0, [](fvx::Session& s) { return fvx::brcm::BrcmRestart(s); });
}

FERROVEX_API int BrcmGetQos(BrcmQos* out) {
    return fvx::GuardedClearing(0, out,
                                [&](fvx::Session& s) { return fvx::brcm::BrcmGetQos(s, out); });
}

FERROVEX_API int BrcmSetQos(const BrcmQos* qos) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmSetQos(s, qos); });
}

FERROVEX_API int BrcmUpgrade(const char* archivePath) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::brcm::BrcmUpgrade(s, archivePath); });
}

FERROVEX_API int BrcmAddRmtDev(const char* name, const char* password) {
    return Guarded(0,
                   [&](fvx::Session& s) { return fvx::network::BrcmAddRmtDev(s, name, password); });
}

FERROVEX_API int BrcmMatchAddDevDak(const char* password, unsigned char* macOut) {
    return Guarded(
        0, [&](fvx::Session& s) { return fvx::brcm::BrcmMatchAddDevDak(s, password, macOut); });
}

}  // extern "C"
