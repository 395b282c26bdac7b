#include "brcm/discovery.h"

#include <algorithm>
#include <cstring>

#include "keys/keys.h"

namespace fvx::brcm {
namespace {

constexpr std::size_t kDiscoveryPayload = sizeof(DiscoveryConfirm) - sizeof(BrcmHeader);

}  // namespace

void SendDiscovery(Port* port, const Mac& destination, const Mac& host) {
    BrcmTxBuffer tx;
    SendFrame(port, tx, BuildDiscoveryRequest(destination, host, tx));
}

bool ParseDiscoveryConfirm(Session& s, Frame frame, BrcmDevInfo& out) {
    if (!IsConfirm(frame, kDiscovery) || frame.size() < sizeof(DiscoveryConfirm))
        return false;
    std::copy_n(frame.begin() + offsetof(BrcmHeader, source), 6, out.mac);
    std::copy_n(frame.begin() + sizeof(BrcmHeader), kDiscoveryPayload, &out.payload0);
    MakeDevPassword(s, out.mac, out.password);
    out.passwordLength = 19;
    return true;
}

bool DiscoverySearch(Session& s, const AdapterList& adapters, std::uint8_t mode, const Mac& mac,
                     BrcmDevInfo& out) {
    s.discoveryMode = mode;
    const Mac destination = mode == kLocalMode ? kBroadcast : mac;
    RxBuffer rx{};
    std::size_t length = 0;
    if (s.held) {
        SendDiscovery(s.held.get(), destination, s.host);
        if (ConfirmWait(s, s.held.get(), rx, length, kDiscovery, kDiscoveryTimeout, mode) &&
            ParseDiscoveryConfirm(s, Frame(rx.data(), length), out))
            return true;
        s.held.reset();
    }
    const bool answered = SearchAdapters(s, adapters, [&](Port& port, const Mac& host) {
        SendDiscovery(&port, destination, host);
        return ConfirmWait(s, &port, rx, length, kDiscovery, kDiscoveryTimeout, mode);
    });
    return answered && ParseDiscoveryConfirm(s, Frame(rx.data(), length), out);
}

int BrcmDiscovery(Session& s, BrcmDevInfo* out, unsigned char mode, const unsigned char* mac) {
    UseHandle use(s);
    if (out == nullptr || (mode != kLocalMode && mac == nullptr))
        return 0;
    std::memset(out, 0, sizeof *out);
    const auto adapters = EnumAdapters(s);
    if (!adapters)
        return 0;
    const Mac target = mac != nullptr ? MacAt(mac) : Mac{};
    if (!DiscoverySearch(s, *adapters, mode, target, *out))
        return 0;
    // The caller's next call reuses the adapter that answered.
    use.keepHeldAdapter();
    return 1;
}

bool RemoteDiscovery(Session& s, const Mac& mac, BrcmDevInfo& out) {
    s.discoveryMode = kGivenDeviceMode;
    if (!s.held)
        return false;
    SendDiscovery(s.held.get(), mac, s.host);
    RxBuffer rx{};
    std::size_t length = 0;
    return ConfirmWait(s, s.held.get(), rx, length, kDiscovery, kDiscoveryTimeout,
                       kGivenDeviceMode) &&
           ParseDiscoveryConfirm(s, Frame(rx.data(), length), out);
}

}  // namespace fvx::brcm
