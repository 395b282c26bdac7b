#include "brcm/discovery.h"

#include <algorithm>
#include <cstring>

#include "qca/keys.h"
#include "qca/vs_frames.h"

namespace fvx::brcm {
namespace {

constexpr std::size_t kDiscoveryPayload = sizeof(DiscoveryConfirm) - sizeof(BrcmHeader);

void SendDiscovery(Port* port, const Mac& destination, const Mac& host) {
    BrcmTxBuffer tx;
    SendFrame(port, tx, BuildDiscoveryRequest(destination, host, tx));
}

void SendVersionRequest(Port* port, const Mac& destination, const Mac& host) {
    TxBuffer tx;
    SendFrame(port, tx, qca::BuildSwVerRequest(destination, host, tx, false));
}

bool SourceIs(Frame frame, const Mac& mac) {
    return frame.size() >= 12 && std::equal(mac.begin(), mac.end(), frame.begin() + 6);
}

}  // namespace

bool ParseDiscoveryConfirm(Session& s, Frame frame, BrcmDevInfo& out) {
    if (!IsConfirm(frame, kDiscovery) || frame.size() < sizeof(DiscoveryConfirm)) return false;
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
    if (out == nullptr || (mode != kLocalMode && mac == nullptr)) return 0;
    std::memset(out, 0, sizeof *out);
    const auto adapters = EnumAdapters(s);
    if (!adapters) return 0;
    const Mac target = mac != nullptr ? MacAt(mac) : Mac{};
    if (!DiscoverySearch(s, *adapters, mode, target, *out)) return 0;
    // The caller's next call reuses the adapter that answered.
    use.keepHeldAdapter();
    return 1;
}

int LocalFamilyProbe(Session& s, Port* port, std::uint16_t timeout) {
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    int versionConfirms = 0;
    RxBuffer rx;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(port, rx, n, RemainingMs(s.clock, deadline))) {
            const Frame frame(rx.data(), n);
            const std::uint16_t type = MmType(frame);
            if (type == (kDiscovery | 1) && DiscoveryRole(frame) >= 0 &&
                DiscoveryRole(frame) != kRemoteRole)
                return kBroadcom;
            if (type == (qca::VS_SW_VER | 1)) ++versionConfirms;
        }
        if (RemainingMs(s.clock, deadline) == 0 || port == nullptr)
            return versionConfirms == 1 ? kQualcomm : kNoFamily;
    }
}

int ProbeFamily(Session& s, Port* port, const Mac& host) {
    SendVersionRequest(port, qca::kLocalManagementAddress, host);
    SendDiscovery(port, kBroadcast, host);
    return LocalFamilyProbe(s, port, qca::kLocalVersionTimeout);
}

int RemoteFamilyProbe(Session& s, const Mac& mac) {
    if (!s.held) return -1;
    s.discoveryMode = kGivenDeviceMode;
    SendDiscovery(s.held.get(), mac, s.host);
    SendVersionRequest(s.held.get(), mac, s.host);
    const std::uint32_t deadline = s.clock.tickMs() + kRemoteProbeTimeout * 100u;
    RxBuffer rx;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(s.held.get(), rx, n, RemainingMs(s.clock, deadline))) {
            const Frame frame(rx.data(), n);
            if (SourceIs(frame, mac)) {
                const std::uint16_t type = MmType(frame);
                if (type == (qca::VS_SW_VER | 1)) return kQualcomm;
                if (type == (kDiscovery | 1) && DiscoveryRole(frame) == s.discoveryMode)
                    return kBroadcom;
            }
        }
        if (RemainingMs(s.clock, deadline) == 0) return kNoFamily;
    }
}

bool RemoteDiscovery(Session& s, const Mac& mac, BrcmDevInfo& out) {
    s.discoveryMode = kGivenDeviceMode;
    if (!s.held) return false;
    SendDiscovery(s.held.get(), mac, s.host);
    RxBuffer rx{};
    std::size_t length = 0;
    return ConfirmWait(s, s.held.get(), rx, length, kDiscovery, kDiscoveryTimeout,
                       kGivenDeviceMode) &&
           ParseDiscoveryConfirm(s, Frame(rx.data(), length), out);
}

}  // namespace fvx::brcm
