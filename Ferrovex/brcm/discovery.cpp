#include "brcm/discovery.h"

#include <algorithm>
#include <cstring>

#include "keys/keys.h"

namespace fvx::brcm {
namespace {

constexpr std::size_t kDiscoveryPayload = sizeof(DiscoveryConfirm) - sizeof(BrcmHeader);

}  // namespace

Awaited SendDiscovery(Port* port, const Mac& destination, const Mac& host, std::uint8_t mode) {
    BrcmTxBuffer tx;
    const std::size_t n = BuildDiscoveryRequest(destination, host, tx);
    SendFrame(port, tx, n);
    return ConfirmOf(Frame(tx.data(), n), mode);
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

Found DiscoverySearch(Session& s, std::uint8_t mode, const Mac& mac, BrcmDevInfo& out) {
    s.discoveryMode = mode;
    const Mac destination = mode == kLocalMode ? kBroadcast : mac;
    RxBuffer rx{};
    std::size_t length = 0;
    const auto answers = [&](Port& port, const Mac& host) {
        rx.fill(0);
        return WaitReply(s, &port, rx, length, SendDiscovery(&port, destination, host, mode),
                         kDiscoveryTimeout);
    };
    const auto parses = [&] { return ParseDiscoveryConfirm(s, Frame(rx.data(), length), out); };
    const Found found = FindAdapter(
        s, [&](Port& port, const Mac& host) { return answers(port, host) && parses(); }, answers);
    return found == Found::Searched && !parses() ? Found::NoAnswer : found;
}

int BrcmDiscovery(Session& s, BrcmDevInfo* out, unsigned char mode, const unsigned char* mac) {
    UseHandle use(s);
    if (out == nullptr || (mode != kLocalMode && mac == nullptr))
        return 0;
    std::memset(out, 0, sizeof *out);
    const Mac target = mac != nullptr ? MacAt(mac) : Mac{};
    if (!Answered(DiscoverySearch(s, mode, target, *out)))
        return 0;
    // The caller's next call reuses the adapter that answered.
    use.keepHeldAdapter();
    return 1;
}

bool RemoteDiscovery(Session& s, const Mac& mac, BrcmDevInfo& out) {
    s.discoveryMode = kGivenDeviceMode;
    if (!s.held)
        return false;
    const Awaited confirm = SendDiscovery(s.held.get(), mac, s.host, kGivenDeviceMode);
    RxBuffer rx{};
    std::size_t length = 0;
    return WaitReply(s, s.held.get(), rx, length, confirm, kDiscoveryTimeout) &&
           ParseDiscoveryConfirm(s, Frame(rx.data(), length), out);
}

}  // namespace fvx::brcm
