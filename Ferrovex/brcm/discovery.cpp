/*
 * Finds Broadcom-family devices with the discovery request and turns a confirm into a BrcmDevInfo.
 * BrcmDiscovery is the entry point: a given station is asked on the adapter already held through
 * RemoteDiscovery, otherwise DiscoverySearch probes adapters through FindAdapter and records what
 * it found. Either way an answer keeps the adapter held for the caller's next call.
 */
#include "brcm/discovery.h"

#include <algorithm>
#include <cstring>

#include "keys/keys.h"

namespace fvx::brcm {
namespace {

// 67 bytes: everything a discovery confirm carries after the header.
constexpr std::size_t kDiscoveryPayload = sizeof(DiscoveryConfirm) - sizeof(BrcmHeader);

}  // namespace

Awaited SendDiscovery(Port* port, const Mac& destination, const Mac& host, std::uint8_t mode) {
    BrcmTxBuffer tx;
    const std::size_t n = BuildDiscoveryRequest(destination, host, tx);
    // Only sends; the returned Awaited lets the caller wait for the confirm itself.
    SendFrame(port, tx, n);
    return ConfirmOf(Frame(tx.data(), n), mode);
}

bool ParseDiscoveryConfirm(Frame frame, BrcmDevInfo& out) {
    if (!IsConfirm(frame, kDiscovery) || frame.size() < sizeof(DiscoveryConfirm))
        return false;
    // The MAC comes from the confirm's source field, the device that answered, which for a
    // broadcast is not known beforehand.
    std::copy_n(frame.begin() + offsetof(BrcmHeader, source), 6, out.mac);
    std::copy_n(frame.begin() + sizeof(BrcmHeader), kDiscoveryPayload, &out.payload0);
    // The password is derived from that MAC, not read from the frame.
    MakeDevPassword(out.mac, out.password);
    out.passwordLength = 19;
    return true;
}

Found DiscoverySearch(Session& s, std::uint8_t mode, const Mac& mac, BrcmDevInfo& out) {
    s.discoveryMode = mode;
    // A local search is broadcast; any other mode asks only the given station.
    const Mac destination = mode == kLocalMode ? kBroadcast : mac;
    RxBuffer rx{};
    std::size_t length = 0;
    // A search's probes are not recorded: only what the search found is.
    const auto answers = [&](Port& port, const Mac& host) {
        rx.fill(0);
        BrcmTxBuffer tx;
        const std::size_t n = BuildDiscoveryRequest(destination, host, tx);
        const Request probe{.buffer = tx, .length = n,
                            .confirm = ConfirmOf(Frame(tx.data(), n), mode),
                            .timeout = kDiscoveryTimeout, .graceMs = 0, .pauseAfterSendMs = 0,
                            .record = false};
        return Transact(s, &port, probe, rx, length).confirmed();
    };
    const auto parses = [&] { return ParseDiscoveryConfirm(Frame(rx.data(), length), out); };
    Found found = FindAdapter(
        s, [&](Port& port, const Mac& host) { return answers(port, host) && parses(); }, answers);
    // A search may end on an answer that does not parse as a discovery confirm; that counts as no
    // answer.
    if (found == Found::Searched && !parses())
        found = Found::NoAnswer;
    if (mode == kLocalMode) {
        if (Answered(found))
            RecordLocalDevice(MacAt(out.mac), kDiscovery);
        else
            RecordNoLocalDevice(kBroadcast, kDiscovery);
    } else {
        RecordOutcome(Outcome{.kind = Answered(found) ? OutcomeKind::Confirmed : OutcomeKind::Silent,
                              .device = mac, .status = 0, .mmtype = kDiscovery, .local = false});
    }
    return found;
}

int BrcmDiscovery(Session& s, BrcmDevInfo* out, unsigned char mode, const unsigned char* mac) {
    UseHandle use(s);
    if (out == nullptr || (mode != kLocalMode && mac == nullptr))
        return 0;
    // out is zeroed first so a failed call leaves no part of an earlier result in it.
    std::memset(out, 0, sizeof *out);
    const Mac target = mac != nullptr ? MacAt(mac) : Mac{};
    // A station that stays silent says nothing about the adapter through which the local device
    // answers: a station is asked on the held adapter, which stays held whatever it answers.
    if (mode != kLocalMode && s.held) {
        if (!RemoteDiscovery(s, target, *out))
            return 0;
        use.keepHeldAdapter();
        return 1;
    }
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
    BrcmTxBuffer tx;
    const std::size_t n = BuildDiscoveryRequest(mac, s.host, tx);
    RxBuffer rx{};
    std::size_t length = 0;
    const Request request{.buffer = tx, .length = n,
                          .confirm = ConfirmOf(Frame(tx.data(), n), kGivenDeviceMode),
                          .timeout = kDiscoveryTimeout, .graceMs = 0, .pauseAfterSendMs = 0,
                          .record = true};
    // The awaited confirm must show the remote role (2) before it is parsed into out.
    return Transact(s, request, rx, length).confirmed() &&
           ParseDiscoveryConfirm(Frame(rx.data(), length), out);
}

}  // namespace fvx::brcm
