#include "network/family.h"

#include <algorithm>

#include "brcm/discovery.h"
#include "qca/vs_frames.h"

namespace fvx::network {
namespace {

using brcm::DiscoveryRole;
using brcm::Frame;
using brcm::kBroadcast;
using brcm::kDiscovery;
using brcm::MmType;

void SendVersionRequest(Port* port, const Mac& destination, const Mac& host) {
    TxBuffer tx;
    SendFrame(port, tx, qca::BuildSwVerRequest(destination, host, tx, false));
}

bool SourceIs(Frame frame, const Mac& mac) {
    return frame.size() >= 12 && std::equal(mac.begin(), mac.end(), frame.begin() + 6);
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
    if (s.held) {
        const int family = ProbeFamily(s, s.held.get(), s.host);
        if (family != kNoFamily)
            return Remember(s, family);
        s.held.reset();
    }
    const auto adapters = EnumAdapters(s);
    if (!adapters)
        return 0;
    int family = kNoFamily;
    SearchAdapters(s, *adapters, [&](Port& port, const Mac& host) {
        family = ProbeFamily(s, &port, host);
        return family != kNoFamily;
    });
    return family == kNoFamily ? 0 : Remember(s, family);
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
                DiscoveryRole(frame) != brcm::kRemoteRole)
                return kBroadcom;
            if (type == (qca::VS_SW_VER | 1))
                ++versionConfirms;
        }
        if (RemainingMs(s.clock, deadline) == 0 || port == nullptr)
            return versionConfirms == 1 ? kQualcomm : kNoFamily;
    }
}

int ProbeFamily(Session& s, Port* port, const Mac& host) {
    SendVersionRequest(port, qca::kLocalManagementAddress, host);
    brcm::SendDiscovery(port, kBroadcast, host);
    return LocalFamilyProbe(s, port, qca::kLocalVersionTimeout);
}

int RemoteFamilyProbe(Session& s, const Mac& mac) {
    if (!s.held)
        return -1;
    s.discoveryMode = brcm::kGivenDeviceMode;
    brcm::SendDiscovery(s.held.get(), mac, s.host);
    SendVersionRequest(s.held.get(), mac, s.host);
    const std::uint32_t deadline = s.clock.tickMs() + brcm::kRemoteProbeTimeout * 100u;
    RxBuffer rx;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(s.held.get(), rx, n, RemainingMs(s.clock, deadline))) {
            const Frame frame(rx.data(), n);
            if (SourceIs(frame, mac)) {
                const std::uint16_t type = MmType(frame);
                if (type == (qca::VS_SW_VER | 1))
                    return kQualcomm;
                if (type == (kDiscovery | 1) && DiscoveryRole(frame) == s.discoveryMode)
                    return kBroadcom;
            }
        }
        if (RemainingMs(s.clock, deadline) == 0)
            return kNoFamily;
    }
}

}  // namespace fvx::network
