/*
 * Turns a network name into an NMK and uses it two ways: sends it with SetKeyExchange to the local
 * device (own key) or to listed stations (under each one's DAK), and compares it with the NMK
 * stored in the local device's parameter block. The public entry points hold the handle with
 * UseHandle and read the block through GetLocalPIB. The stored key sits at an offset set by the
 * generation that the device-ID selects. Where a return is an int, -1 means the local device could
 * not be queried.
 */
#include "qca/network_name.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qca/key_frames.h"
#include "qca/local_device.h"
#include "qca/pib.h"

namespace fvx::qca {
namespace {

constexpr char kDefaultName[] = "HomePlugAv";

// The block is the full kPibBufferSize buffer, so the generation's NMK offset plus the key size is
// read from inside it.
Key StoredNmk(const std::vector<std::uint8_t>& block, std::uint32_t deviceId) {
    Key nmk;
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(NmkOffset(GenerationOf(deviceId))),
                nmk.size(), nmk.begin());
    return nmk;
}

}  // namespace

// strcmp needs an exact, whole-string match, so "HomePlugAv2" takes the derived key; a null name
// skips the comparison and goes to DeriveNmk as it is.
Key NmkForName(const char* name) {
    if (name != nullptr && std::strcmp(name, kDefaultName) == 0)
        return kDefaultNmk;
    return FirstKeyBytes(DeriveNmk(name));
}

// The order matters: an all-zero key is never taken as the default or the name's, and the default
// is tested before the name's key, so a stored default wins even when both are equal.
int ClassifyNmk(const Key& stored, const Key& named) {
    if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; }))
        return kOtherNetwork;
    if (stored == kDefaultNmk)
        return kDefaultNetwork;
    if (stored == named)
        return kNamedNetwork;
    return kOtherNetwork;
}

// The key is built before the held check, but nothing is sent without a held adapter. The
// destination and the RDA are both the local MAC, with the own-key PEKS.
bool SetLocalKey(Session& s, const char* name, const DeviceInfo& local, bool longForm) {
    SetKeyRequest request;
    request.nmk = NmkForName(name);
    if (!s.held)
        return false;
    request.destination = MacAt(local.mac);
    request.peks = kPeksOwnKey;
    request.rda = MacAt(local.mac);
    request.longForm = longForm;
    return SetKeyExchange(s, request, kSetLocalKeyTimeout, kDecidingGraceMs);
}

// The station's own DAK wraps the key, and its device-ID, not the local one, decides the long
// form.
bool SetRemoteKey(Session& s, const char* name, const DeviceInfo& entry) {
    SetKeyRequest request;
    request.nmk = NmkForName(name);
    if (!s.held)
        return false;
    request.destination = MacAt(entry.mac);
    request.peks = kPeksDak;
    request.rda = MacAt(entry.mac);
    std::copy_n(entry.dak, request.dak.size(), request.dak.begin());
    request.longForm = UsesLongForm(entry.deviceId);
    return SetKeyExchange(s, request, kSetLocalKeyTimeout, kDecidingGraceMs);
}

// The local device is queried even for a null name, so a missing device still gives -1 before a
// null name gives 0.
int SetLocalDevNetworkName(Session& s, const char* name) {
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    if (name == nullptr)
        return 0;
    return SetLocalKey(s, name, local, UsesLongForm(local.deviceId)) ? 1 : 0;
}

int CheckNwkName(Session& s, const char* name) {
    if (name == nullptr)
        return 0;
    // This uses the derived key directly, not NmkForName, so for "HomePlugAv" a stored default
    // still classifies as kDefaultNetwork through ClassifyNmk's order.
    const Key named = FirstKeyBytes(DeriveNmk(name));
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    // Only a block that really arrived is compared: a cleared buffer would read as "another
    // network".
    if (GetLocalPIB(s, block.data()) != 1)
        return 0;
    return ClassifyNmk(StoredNmk(block, local.deviceId), named);
}

// Here the caller supplies the local device, so no query is made. Every failure reads as
// kOtherNetwork, and hfidOut must have room for the 64 bytes copied raw from the block.
int MatchNwkName(Session& s, const char* name, const DeviceInfo* local, char* hfidOut) {
    if (name == nullptr || local == nullptr)
        return kOtherNetwork;
    const Key named = FirstKeyBytes(DeriveNmk(name));
    UseHandle use(s);
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    if (GetLocalPIB(s, block.data()) != 1)
        return kOtherNetwork;
    const PibGeneration generation = GenerationOf(local->deviceId);
    if (hfidOut != nullptr) {
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(UserHfidOffset(generation)), 64,
                    hfidOut);
    }
    return ClassifyNmk(StoredNmk(block, local->deviceId), named);
}

int SetHfidOfStations(Session& s, const char* name, DeviceList* list) {
    UseHandle use(s);
    if (list == nullptr || name == nullptr)
        return 0;
    // Every device is tried; one that refused makes the whole call fail.
    bool allSet = true;
    // A count above FERROVEX_MAX_STATIONS is clamped, so only the first FERROVEX_MAX_STATIONS
    // entries are keyed.
    const std::size_t count = std::min<std::size_t>(list->count, FERROVEX_MAX_STATIONS);
    for (std::size_t i = 0; i < count; ++i) {
        if (!SetRemoteKey(s, name, list->devices[i]))
            allSet = false;
    }
    return allSet ? 1 : 0;
}

}  // namespace fvx::qca
