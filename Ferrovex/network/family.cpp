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
    Mac answeredBy{};
    const auto probe = [&](Port& port, const Mac& host) {
        family = ProbeFamily(s, &port, host, kLocalProbeTimeout, &answeredBy);
        return family != kNoFamily;
    };
    if (!Answered(FindAdapter(s, probe, probe))) {
        RecordNoLocalDevice(qca::kLocalManagementAddress, qca::VS_SW_VER);
        return 0;
    }
    RecordLocalDevice(answeredBy, family == kBroadcom ? brcm::kDiscovery : qca::VS_SW_VER);
    return Remember(s, family);
}

int LocalFamilyProbe(Session& s, Port* port, const Awaited& version, const Awaited& discovery,
                     std::uint16_t timeout, Mac* answeredBy) {
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    int versionConfirms = 0;
    bool twoDevices = false;
    Mac versionSource{};
    RxBuffer rx;
    std::size_t length = 0;
    const auto source = [](Frame frame) { return MacAt(frame.data() + 6); };
    const bool broadcom = ReadFrames(s, port, rx, length, deadline, [&](Frame frame) {
        if (IsAwaited(frame, discovery))
            return true;
        // Any second version confirm leaves the family unknown; it is two devices answering
        // as the local device only when it came from another address.
        if (IsAwaited(frame, version)) {
            twoDevices = twoDevices || (versionConfirms > 0 && source(frame) != versionSource);
            if (versionConfirms++ == 0)
                versionSource = source(frame);
        }
        return false;
    });
    if (broadcom) {
        if (answeredBy != nullptr)
            *answeredBy = source(Frame(rx.data(), length));
        return kBroadcom;
    }
    if (twoDevices) {
        RecordOutcome(Outcome{.kind = OutcomeKind::TwoAnswered,
                              .device = qca::kLocalManagementAddress, .status = 0,
                              .mmtype = qca::VS_SW_VER, .local = true});
    }
    if (versionConfirms != 1)
        return kNoFamily;
    if (answeredBy != nullptr)
        *answeredBy = versionSource;
    return kQualcomm;
}

int ProbeFamily(Session& s, Port* port, const Mac& host, std::uint16_t timeout, Mac* answeredBy) {
    const Awaited version = SendVersionRequest(port, qca::kLocalManagementAddress, host);
    // Any role but a remote device's: the local device answers with 0, 1 or 4.
    Awaited discovery = brcm::SendDiscovery(port, kBroadcast, host, brcm::kAnyRole);
    discovery.also = [](Frame frame) {
        const int role = DiscoveryRole(frame);
        return role >= 0 && role != brcm::kRemoteRole;
    };
    return LocalFamilyProbe(s, port, version, discovery, timeout, answeredBy);
}

int RemoteFamilyProbe(Session& s, const Mac& mac) {
    if (!s.held)
        return -1;
    s.discoveryMode = brcm::kGivenDeviceMode;
    const Awaited discovery = brcm::SendDiscovery(s.held.get(), mac, s.host, s.discoveryMode);
    const Awaited version = SendVersionRequest(s.held.get(), mac, s.host);
    const std::uint32_t deadline = s.clock.tickMs() + brcm::kRemoteProbeTimeout * 100u;
    RxBuffer rx;
    std::size_t length = 0;
    int family = kNoFamily;
    ReadFrames(s, s.held.get(), rx, length, deadline, [&](Frame frame) {
        if (IsAwaited(frame, version))
            family = kQualcomm;
        else if (IsAwaited(frame, discovery))
            family = kBroadcom;
        return family != kNoFamily;
    });
    RecordOutcome(Outcome{.kind = family == kNoFamily ? OutcomeKind::Silent : OutcomeKind::Confirmed,
                          .device = mac, .status = 0,
                          .mmtype = family == kBroadcom ? brcm::kDiscovery : qca::VS_SW_VER,
                          .local = false});
    return family;
}

int WaitLocalDevBack(Session& s, int maxMs) {
    UseHandle use(s);
    if (maxMs < 0) {
        RecordBadInput();
        return 0;
    }
    const std::uint32_t deadline = s.clock.tickMs() + static_cast<std::uint32_t>(maxMs);
    Mac answeredBy{};
    const auto probe = [&](Port& port, const Mac& host) {
        return ProbeFamily(s, &port, host, kComeBackPollTimeout, &answeredBy) != kNoFamily;
    };
    for (;;) {
        // A restarted device may come back through another adapter, or with a new family.
        s.bracketFamily = 0;
        const std::uint32_t started = s.clock.tickMs();
        const Found found = FindAdapter(s, probe, probe);
        if (found == Found::NoAdapterList)
            return -1;
        if (Answered(found)) {
            RecordLocalDevice(answeredBy, qca::VS_SW_VER);
            return 1;
        }
        if (RemainingMs(s.clock, deadline) == 0)
            break;
        // An adapter list with nothing to probe would otherwise spin.
        const std::uint32_t spent = s.clock.tickMs() - started;
        if (spent < kComeBackPollTimeout * 100u)
            s.clock.sleepMs(std::min(kComeBackPollTimeout * 100u - spent,
                                     RemainingMs(s.clock, deadline)));
        if (RemainingMs(s.clock, deadline) == 0)
            break;
    }
    RecordNoLocalDevice(qca::kLocalManagementAddress, qca::VS_SW_VER);
    return 0;
}

}  // namespace fvx::network
