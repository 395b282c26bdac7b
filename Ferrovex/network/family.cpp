#include "network/family.h"

#include <algorithm>
#include <functional>

#include "brcm/discovery.h"
#include "qca/vs_frames.h"

namespace fvx::network {
namespace {

using brcm::DiscoveryRole;
using brcm::Frame;
using brcm::kBroadcast;

// Sends a version request to destination on port from host; the confirm it awaits.
Awaited SendVersionRequest(Port* port, const Mac& destination, const Mac& host,
                           bool longForm = false) {
    TxBuffer tx;
    SendFrame(port, tx, qca::BuildSwVerRequest(destination, host, tx, longForm));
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

// A local-family probe on one open adapter: the family, and the device that answered.
using FamilyProbe = std::function<int(Port& port, const Mac& host, Mac& answeredBy)>;

// The search both family queries share: the held adapter first, then every adapter in order;
// the family is remembered for the bracket.
unsigned char SearchFamily(Session& s, const FamilyProbe& probeOne) {
    UseHandle use(s);
    if (KnownForHeldAdapter(s))
        return s.bracketFamily;
    int family = kNoFamily;
    Mac answeredBy{};
    const auto probe = [&](Port& port, const Mac& host) {
        family = probeOne(port, host, answeredBy);
        return family != kNoFamily;
    };
    if (!Answered(FindAdapter(s, probe, probe))) {
        RecordNoLocalDevice(qca::kLocalManagementAddress, qca::VS_SW_VER);
        return 0;
    }
    RecordLocalDevice(answeredBy, family == kBroadcom ? brcm::kDiscovery : qca::VS_SW_VER);
    return Remember(s, family);
}

// Sends the broadcast discovery; the confirm of a local Broadcom-family device it awaits: any
// role but a remote device's (the local device answers with 0, 1 or 4).
Awaited SendLocalDiscovery(Port* port, const Mac& host) {
    Awaited discovery = brcm::SendDiscovery(port, kBroadcast, host, brcm::kAnyRole);
    discovery.also = [](Frame frame) {
        const int role = DiscoveryRole(frame);
        return role >= 0 && role != brcm::kRemoteRole;
    };
    return discovery;
}

Mac SourceOf(Frame frame) {
    return MacAt(frame.data() + 6);
}

}  // namespace

unsigned char GetPLCType(Session& s) {
    return SearchFamily(s, [&](Port& port, const Mac& host, Mac& answeredBy) {
        return ProbeFamily(s, &port, host, kLocalProbeTimeout, &answeredBy);
    });
}

unsigned char GetPLCTypeFirstAnswer(Session& s) {
    return SearchFamily(s, [&](Port& port, const Mac& host, Mac& answeredBy) {
        return FirstAnswerProbe(s, &port, host, kLocalProbeTimeout * 100u, &answeredBy);
    });
}

int FirstAnswerProbe(Session& s, Port* port, const Mac& host, std::uint32_t windowMs,
                     Mac* answeredBy) {
    const std::uint32_t sent = s.clock.tickMs();
    const Awaited version = SendVersionRequest(port, qca::kLocalManagementAddress, host);
    const Awaited discovery = SendLocalDiscovery(port, host);
    const auto familyOf = [&](Frame frame) {
        return IsAwaited(frame, discovery) ? kBroadcom
               : IsAwaited(frame, version) ? kQualcomm
                                           : kNoFamily;
    };
    RxBuffer rx;
    std::size_t length = 0;
    int family = kNoFamily;
    if (!ReadFrames(s, port, rx, length, sent + windowMs, [&](Frame frame) {
            family = familyOf(frame);
            return family != kNoFamily;
        }))
        return kNoFamily;
    const Mac first = SourceOf(Frame(rx.data(), length));
    // A second device on the segment answers about as fast as the first did.
    const std::uint32_t tookMs = s.clock.tickMs() - sent;
    const std::uint32_t settleMs = std::max(kSettleFloorMs, std::min(2 * tookMs, windowMs));
    const auto fromSecond = [&](Frame frame) {
        return familyOf(frame) != kNoFamily && SourceOf(frame) != first;
    };
    bool two = ReadFrames(s, port, rx, length, s.clock.tickMs() + settleMs, fromSecond);
    // A process kept from running until after the window finds what arrived within it still
    // queued: read all of it before deciding that one device answered.
    for (std::size_t n = 0; !two && RecvFrame(port, rx, n, 0);) {
        length = n;
        two = fromSecond(Frame(rx.data(), n));
        if (!two)
            NoteIfLate(Frame(rx.data(), n));
    }
    if (two) {
        // Both devices are named, so that the user knows which adapters share the segment.
        for (const Mac& device : {first, SourceOf(Frame(rx.data(), length))}) {
            RecordOutcome(Outcome{.kind = OutcomeKind::TwoAnswered,
                                  .device = device,
                                  .status = 0,
                                  .mmtype = qca::VS_SW_VER,
                                  .local = true});
        }
        return kNoFamily;
    }
    if (answeredBy != nullptr)
        *answeredBy = first;
    return family;
}

int LocalFamilyProbe(Session& s, Port* port, const Awaited& version, const Awaited& discovery,
                     std::uint16_t timeout, Mac* answeredBy) {
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    int versionConfirms = 0;
    bool twoDevices = false;
    Mac versionSource{};
    RxBuffer rx;
    std::size_t length = 0;
    const bool broadcom = ReadFrames(s, port, rx, length, deadline, [&](Frame frame) {
        if (IsAwaited(frame, discovery)) {
            // After a version confirm from another device, a Broadcom-family answer is a
            // second device answering as the local device, not the family.
            if (versionConfirms > 0 && SourceOf(frame) != versionSource) {
                twoDevices = true;
                return false;
            }
            return true;
        }
        // Any second version confirm leaves the family unknown; it is two devices answering
        // as the local device only when it came from another address.
        if (IsAwaited(frame, version)) {
            twoDevices = twoDevices || (versionConfirms > 0 && SourceOf(frame) != versionSource);
            if (versionConfirms++ == 0)
                versionSource = SourceOf(frame);
        }
        return false;
    });
    if (broadcom && !twoDevices) {
        if (answeredBy != nullptr)
            *answeredBy = SourceOf(Frame(rx.data(), length));
        return kBroadcom;
    }
    if (twoDevices) {
        RecordOutcome(Outcome{.kind = OutcomeKind::TwoAnswered,
                              .device = qca::kLocalManagementAddress,
                              .status = 0,
                              .mmtype = qca::VS_SW_VER,
                              .local = true});
    }
    if (twoDevices || versionConfirms != 1)
        return kNoFamily;
    if (answeredBy != nullptr)
        *answeredBy = versionSource;
    return kQualcomm;
}

int ProbeFamily(Session& s, Port* port, const Mac& host, std::uint16_t timeout, Mac* answeredBy) {
    const Awaited version = SendVersionRequest(port, qca::kLocalManagementAddress, host);
    const Awaited discovery = SendLocalDiscovery(port, host);
    return LocalFamilyProbe(s, port, version, discovery, timeout, answeredBy);
}

int RemoteFamilyProbe(Session& s, const Mac& mac, bool longVersionForm,
                      std::vector<std::uint8_t>* versionConfirm) {
    if (!s.held)
        return -1;
    s.discoveryMode = brcm::kGivenDeviceMode;
    const Awaited discovery = brcm::SendDiscovery(s.held.get(), mac, s.host, s.discoveryMode);
    const Awaited version = SendVersionRequest(s.held.get(), mac, s.host, longVersionForm);
    const std::uint32_t deadline = s.clock.tickMs() + brcm::kRemoteProbeTimeout * 100u;
    RxBuffer rx;
    std::size_t length = 0;
    int family = kNoFamily;
    ReadFrames(s, s.held.get(), rx, length, deadline, [&](Frame frame) {
        if (IsAwaited(frame, version)) {
            family = kQualcomm;
            if (versionConfirm != nullptr)
                versionConfirm->assign(frame.begin(), frame.end());
        } else if (IsAwaited(frame, discovery))
            family = kBroadcom;
        return family != kNoFamily;
    });
    RecordOutcome(
        Outcome{.kind = family == kNoFamily ? OutcomeKind::Silent : OutcomeKind::Confirmed,
                .device = mac,
                .status = 0,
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
        return FirstAnswerProbe(s, &port, host, kComeBackPollMs, &answeredBy) != kNoFamily;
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
        if (spent < kComeBackPollMs)
            s.clock.sleepMs(std::min(kComeBackPollMs - spent, RemainingMs(s.clock, deadline)));
        if (RemainingMs(s.clock, deadline) == 0)
            break;
    }
    RecordNoLocalDevice(qca::kLocalManagementAddress, qca::VS_SW_VER);
    return 0;
}

}  // namespace fvx::network
