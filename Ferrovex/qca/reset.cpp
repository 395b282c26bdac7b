/*
 * Factory-resets devices, sending one VS_FAC_DEFAULT exchange each. Every public entry holds the
 * adapter through UseHandle. ResetChosen walks a list and calls FactoryReset for each chosen,
 * answered entry. FactoryReset's confirmed result passes through ForgetFamilyOnRestart with the
 * session.
 */
#include "qca/reset.h"

#include <algorithm>

#include "qca/key_frames.h"
#include "qca/local_device.h"

namespace fvx::qca {
namespace {

// Resets every chosen entry in list order, the request form by formOf(entry); true when every
// one of them confirmed (also when none was chosen).
template <typename FormOf>
bool ResetChosen(Session& s, DeviceList* list, FormOf formOf) {
    // A null list has nothing chosen, so it counts as all confirmed.
    if (list == nullptr)
        return true;
    bool allConfirmed = true;
    const std::size_t count = std::min<std::size_t>(list->count, FERROVEX_MAX_STATIONS);
    for (std::size_t i = 0; i < count; ++i) {
        const DeviceInfo& entry = list->devices[i];
        // Both flags must be exactly 1; any other value skips the entry.
        if (entry.selected != 1 || entry.answered != 1)
            continue;
        // A failed reset is remembered, but the remaining entries are still reset.
        if (!FactoryReset(s, MacAt(entry.mac), formOf(entry)))
            allConfirmed = false;
    }
    return allConfirmed;
}

}  // namespace

bool FactoryReset(Session& s, const Mac& device, bool longForm) {
    TxBuffer tx;
    const std::size_t n = BuildFacDefaultRequest(device, s.host, tx, longForm);
    RxBuffer rx{};
    std::size_t length = 0;
    // Success needs a confirmed exchange, waited on with the deciding grace, and a confirm that
    // CheckFacDefaultConfirm accepts. That result goes to ForgetFamilyOnRestart, whose return is
    // the call's result.
    return ForgetFamilyOnRestart(
        s, VsExchange(s, tx, n, kFactoryResetTimeout, rx, length, {.graceMs = kDecidingGraceMs})
                   .confirmed() &&
               CheckFacDefaultConfirm(Frame(rx.data(), length)));
}

int ResetLocalDev(Session& s) {
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    return FactoryReset(s, MacAt(local.mac), UsesLongForm(local.deviceId)) ? 1 : 0;
}

int ResetDevDefault(Session& s, DeviceList* list) {
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    const bool longForm = UsesLongForm(local.deviceId);
    // The remotes are reset before the local device, all with the local device's request form.
    // Both results are kept apart, so the local reset happens even when a remote fails.
    const bool remotes = ResetChosen(s, list, [&](const DeviceInfo&) { return longForm; });
    const bool self = FactoryReset(s, MacAt(local.mac), longForm);
    return remotes && self ? 1 : 0;
}

int ResetStations(Session& s, DeviceList* list) {
    UseHandle use(s);
    // Each entry's own device-ID picks its form, and the local device is neither queried nor
    // reset.
    return ResetChosen(s, list, [](const DeviceInfo& e) { return UsesLongForm(e.deviceId); }) ? 1
                                                                                              : 0;
}

}  // namespace fvx::qca
