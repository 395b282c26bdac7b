#include "network/family.h"

#include <algorithm>

#include "brcm/discovery.h"
#include "qca/vs_frames.h"

namespace fvx::network {
namespace {

using brcm::DiscoveryRole;
using brcm::Frame;
using brcm::kBroadcast;

// Sends a version request to destination on port from host; the confirm it awaits.
Awaited SendVersionRequest(Port* port, const Mac& destination, const Mac& host) {
    TxBuffer tx;
    SendFrame(port, tx, qca::BuildSwVerRequest(destination, host, tx, false));
    return qca::ConfirmOf(tx);
}

bool KnownForHeldAdapter(const Session& s) {
    return s.held && s.bracketFamily != kNoFamily && s.bracketFamilyHost == s.host;
}

unsigned char Remember(Session& s, int family) {
    s.bracketFamily = static_cast<std::uint8_t>(family);
    s.bracketFamilyHost = s.host;
    return static_cast<unsigned char>(family);
}

}  // namespace

unsigned char GetPLCType(Session& s) {
    UseHandle use(s);
    if (KnownForHeldAdapter(s))
        return s.bracketFamily;
    int family = kNoFamily;
    const auto probe = [&](Port& port, const Mac& host) {
        family = ProbeFamily(s, &port, host);
        return family != kNoFamily;
    };
    return Answered(FindAdapter(s, probe, probe)) ? Remember(s, family) : 0;
}

int LocalFamilyProbe(Session& s, Port* port, const Awaited& version, const Awaited& discovery,
                     std::uint16_t timeout) {
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    int versionConfirms = 0;
    RxBuffer rx;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(port, rx, n, RemainingMs(s.clock, deadline))) {
            const Frame frame(rx.data(), n);
            if (IsAwaited(frame, discovery))
                return kBroadcom;
            if (IsAwaited(frame, version))
                ++versionConfirms;
        }
        if (RemainingMs(s.clock, deadline) == 0 || port == nullptr)
            return versionConfirms == 1 ? kQualcomm : kNoFamily;
    }
}

int ProbeFamily(Session& s, Port* port, const Mac& host) {
    const Awaited version = SendVersionRequest(port, qca::kLocalManagementAddress, host);
    // Any role but a remote device's: the local device answers with 0, 1 or 4.
    Awaited discovery = brcm::SendDiscovery(port, kBroadcast, host, brcm::kAnyRole);
    discovery.also = [](Frame frame) {
        const int role = DiscoveryRole(frame);
        return role >= 0 && role != brcm::kRemoteRole;
    };
    return LocalFamilyProbe(s, port, version, discovery, qca::kLocalVersionTimeout);
}

int RemoteFamilyProbe(Session& s, const Mac& mac) {
    if (!s.held)
        return -1;
    s.discoveryMode = brcm::kGivenDeviceMode;
    const Awaited discovery = brcm::SendDiscovery(s.held.get(), mac, s.host, s.discoveryMode);
    const Awaited version = SendVersionRequest(s.held.get(), mac, s.host);
    const std::uint32_t deadline = s.clock.tickMs() + brcm::kRemoteProbeTimeout * 100u;
    RxBuffer rx;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(s.held.get(), rx, n, RemainingMs(s.clock, deadline))) {
            const Frame frame(rx.data(), n);
            if (IsAwaited(frame, version))
                return kQualcomm;
            if (IsAwaited(frame, discovery))
                return kBroadcom;
        }
        if (RemainingMs(s.clock, deadline) == 0)
            return kNoFamily;
    }
}

}  // namespace fvx::network
