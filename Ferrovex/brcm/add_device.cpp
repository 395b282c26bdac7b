#include "brcm/add_device.h"

#include <algorithm>
#include <array>

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "keys/keys.h"

namespace fvx::brcm {
namespace {


// The add-device request after the sequence byte: the DAK and the target address.
#pragma pack(push, 1)
struct AddDeviceBody {
    std::uint8_t dak[16];
    std::uint8_t target[6];
};
#pragma pack(pop)
static_assert(sizeof(AddDeviceBody) == 22 && offsetof(AddDeviceBody, target) == 16);

// Sends the request to every device and waits for the confirm, then for the indication that
// tells whether a device took the key.
bool AddExchange(Session& s, const Key& dak) {
    if (!s.held)
        return false;
    AddDeviceBody body{};
    std::copy(dak.begin(), dak.end(), body.dak);
    std::copy(kBroadcast.begin(), kBroadcast.end(), body.target);
    BrcmTxBuffer tx;
    const std::size_t n =
        BuildRequest(s, kBroadcast, tx, kAddDevice,
                     Payload(reinterpret_cast<const std::uint8_t*>(&body), sizeof body), true);
    Request request{.buffer = tx, .length = n, .confirm = ConfirmOf(Frame(tx.data(), n)),
                    .timeout = kAddDeviceTimeout, .graceMs = 0, .pauseAfterSendMs = 0,
                    .record = true};
    RxBuffer rx{};
    std::size_t length = 0;
    const Outcome taken = Transact(s, request, rx, length);
    if (!taken.confirmed())
        return false;
    rx.fill(0);
    // The indication, under the confirm's checks; its own status says whether a device joined.
    Awaited indication = request.confirm;
    indication.type = kAddDevice | 2;
    return Await(s, s.held.get(),
                 Awaiting{.confirm = indication, .timeout = kAddIndicationTimeout,
                          .graceMs = kDecidingGraceMs, .ethertype = kEthertype,
                          .mmtype = kAddDevice, .device = kBroadcast, .record = true},
                 rx, length)
        .confirmed();
}

// Reads DAK word w of the station and compares it with the key's bytes, reversed.
bool DakWordMatches(Session& s, const Mac& station, const Key& dak, std::size_t w) {
    const auto id = static_cast<std::uint16_t>(kParamDakFirstWord + w);
    const std::uint8_t body[2] = {static_cast<std::uint8_t>(id),
                                  static_cast<std::uint8_t>(id >> 8)};
    RxBuffer rx;
    std::size_t length = 0;
    constexpr std::size_t kValueAt = sizeof(BrcmHeader) + 4;
    if (!Exchange(s, station, kGetParam, body, true, kGetParamTimeout, rx, length).confirmed() ||
        length < kValueAt + 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (rx[kValueAt + i] != dak[4 * w + 3 - i])
            return false;
    return true;
}

bool OwnsDak(Session& s, const Mac& station, const Key& dak) {
    for (std::size_t w = 0; w < kDakWords; ++w)
        if (!DakWordMatches(s, station, dak, w))
            return false;
    return true;
}

}  // namespace

int AddByPassword(Session& s, const char* password) {
    UseHandle use(s);
    if (password == nullptr)
        return 0;
    return AddExchange(s, FirstKeyBytes(DeriveDak(password))) ? 1 : 0;
}

int BrcmMatchAddDevDak(Session& s, const char* password, unsigned char* macOut) {
    UseHandle use(s);
    if (password == nullptr || macOut == nullptr)
        return 0;
    BrcmStationList list{};
    const unsigned char query = 0;
    if (BrcmNetworkStatus(s, &list, &query) != 1)
        return 0;
    const Key dak = FirstKeyBytes(DeriveDak(password));
    for (std::size_t i = 0; i < list.count; ++i) {
        const Mac station = MacAt(list.stations[i].mac);
        std::copy(station.begin(), station.end(), macOut);
        if (OwnsDak(s, station, dak))
            return 1;
    }
    return 0;
}

}  // namespace fvx::brcm
