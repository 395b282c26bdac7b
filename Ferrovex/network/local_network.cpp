#include "network/local_network.h"

#include <cstring>

#include "brcm/add_device.h"
#include "brcm/settings.h"
#include "brcm/station.h"
#include "network/family.h"
#include "qca/network_name.h"
#include "qca/reset.h"

namespace fvx::network {
namespace {

// Runs operation in one bracket when a powerline device answers the family probe.
template <class Operation>
int WhenLocalDeviceAnswers(Session& s, Operation operation) {
    UseHandle use(s);
    return GetPLCType(s) == kNoFamily ? -1 : operation();
}

}  // namespace

int SetHfidExceptLocal(Session& s, const char* name, DeviceList* list) {
    return WhenLocalDeviceAnswers(s, [&] { return qca::SetHfidOfStations(s, name, list); });
}

int ResetExceptLocal(Session& s, DeviceList* list) {
    return WhenLocalDeviceAnswers(s, [&] { return qca::ResetStations(s, list); });
}

int BrcmSetAllAvlnHfid(Session& s, const char* name, const BrcmStationList* list) {
    return WhenLocalDeviceAnswers(s, [&] { return brcm::SetNmkOfStations(s, name, list); });
}

int BrcmAllReset(Session& s, const BrcmStationList* list) {
    return WhenLocalDeviceAnswers(s, [&] { return brcm::ResetStations(s, list); });
}

int BrcmAddRmtDev(Session& s, const char* /*name*/, const char* password) {
    return WhenLocalDeviceAnswers(s, [&] { return brcm::AddByPassword(s, password); });
}

int BrcmGetStaInfo(Session& s, const unsigned char* mac, BrcmStaInfo* out) {
    UseHandle use(s);
    if (mac == nullptr || out == nullptr)
        return 0;
    std::memset(out, 0, sizeof *out);
    if (!s.held || GetPLCType(s) == kNoFamily)
        return 0;
    return brcm::StationInfoExchange(s, MacAt(mac), *out) ? 1 : 0;
}

}  // namespace fvx::network
