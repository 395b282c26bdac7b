#include "link/exchange.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "link/bytes.h"
#include "link/domain_tables.h"

namespace fvx {
namespace {

constexpr std::size_t kDestinationAt = 0;
constexpr std::size_t kSourceAt = 6;
constexpr std::size_t kEthertypeAt = 12;
constexpr std::size_t kMmTypeAt = 15;

// The status a confirm carries where its message type says, and whether it accepts.
struct Status {
    std::uint8_t value = 0;
    bool accepted = true;
};

Status StatusOf(Frame confirm, const MessageType* type) {
    if (type == nullptr || type->accepts == Accepts::Anything)
        return {};
    const std::size_t width = type->wideStatus ? 2 : 1;
    if (confirm.size() < type->statusAt + width)
        return {0, false};  // too short to carry what it must
    const unsigned value =
        type->wideStatus ? ReadLe16(confirm, type->statusAt) : confirm[type->statusAt];
    const auto reported = static_cast<std::uint8_t>(std::min(value, 255u));
    switch (type->accepts) {
        case Accepts::Zero:
            return {reported, value == 0};
        case Accepts::NonZero:
            return {reported, value != 0};
        case Accepts::Value:
            return {reported, value == type->accepted};
        case Accepts::Anything:
            break;
    }
    return {};
}

std::uint16_t EthertypeOf(std::span<const std::uint8_t> frame) {
    return frame.size() >= kEthertypeAt + 2 ? ReadBe16(frame, kEthertypeAt) : 0;
}

// The confirms still owed in this call: an exchange that listened through its grace and heard
// nothing expects the device to answer yet (one that has no grace may be one the device never
// acknowledges, and is owed nothing). A device answers its requests in turn, so an owed
// confirm comes before the answer to a request of the same kind sent to it later.
struct Owed {
    std::uint16_t type;
    std::optional<Mac> from;
    std::optional<Mac> to;
};

std::vector<Owed>& OwedConfirms() {
    thread_local std::vector<Owed> owed;
    return owed;
}

bool SameConfirm(const Owed& owed, const Awaited& awaited) {
    return owed.type == awaited.type && owed.from == awaited.from && owed.to == awaited.to;
}

std::size_t OwedAhead(const Awaited& awaited) {
    const auto& owed = OwedConfirms();
    return static_cast<std::size_t>(std::count_if(
        owed.begin(), owed.end(), [&](const Owed& o) { return SameConfirm(o, awaited); }));
}

void PayOwed(const Awaited& awaited) {
    auto& owed = OwedConfirms();
    const auto first = std::find_if(owed.begin(), owed.end(),
                                    [&](const Owed& o) { return SameConfirm(o, awaited); });
    if (first != owed.end())
        owed.erase(first);
}

// Checks the status of what answered, forgets the bracket's family when nothing did, and
// records.
void Finish(Session& s, const Awaiting& awaiting, Outcome& outcome, Frame answer) {
    if (outcome.answered()) {
        outcome.device = MacAt(answer.data() + kSourceAt);
        const Status status =
            StatusOf(answer, FindMessageType(awaiting.ethertype, awaiting.confirm.type));
        outcome.status = status.value;
        if (!status.accepted && outcome.kind == OutcomeKind::Confirmed)
            outcome.kind = OutcomeKind::Refused;
    }
    outcome.local = IsLocalDevice(outcome.device);
    // Once the local device (asked by its own address, the local-management or the broadcast
    // address) or the adapter fails to answer, the family found for the bracket is no longer
    // known; a silent station says nothing about it.
    const bool localAsked = outcome.local || !awaiting.confirm.from;
    if (!outcome.answered() && (localAsked || outcome.kind == OutcomeKind::AdapterLost))
        s.bracketFamily = 0;
    if (!awaiting.record)
        return;
    RecordOutcome(outcome);
    if (outcome.kind == OutcomeKind::Silent) {
        WatchForLate(awaiting.confirm, outcome.device, outcome.mmtype);
        if (awaiting.graceMs > 0)
            OwedConfirms().push_back(
                {awaiting.confirm.type, awaiting.confirm.from, awaiting.confirm.to});
    }
}

}  // namespace

Outcome Await(Session& s, Port* port, const Awaiting& awaiting, RxBuffer& rx, std::size_t& length) {
    Outcome outcome;
    outcome.mmtype = awaiting.mmtype;
    outcome.device = awaiting.confirm.from.value_or(awaiting.device);
    // Confirms of the same kind from the same device that earlier exchanges are still owed come
    // first and are theirs (the receive loop records them late); a confirm is never taken for
    // another request's answer.
    std::size_t ahead = std::min(OwedAhead(awaiting.confirm), LateWatchesAhead(awaiting.confirm));
    const auto isConfirm = [&](Frame f) {
        if (!IsAwaited(f, awaiting.confirm))
            return false;
        if (ahead == 0)
            return true;
        --ahead;
        PayOwed(awaiting.confirm);
        return false;
    };
    const std::uint32_t deadline = s.clock.tickMs() + awaiting.timeout * 100u;
    length = 0;
    if (ReadFrames(s, port, rx, length, deadline, isConfirm)) {
        outcome.kind = OutcomeKind::Confirmed;
    } else if (awaiting.graceMs > 0 &&
               ReadFrames(s, port, rx, length, deadline + awaiting.graceMs, isConfirm)) {
        outcome.kind = OutcomeKind::Late;
    } else {
        outcome.kind = port == nullptr || port->lost() ? OutcomeKind::AdapterLost
                                                       : OutcomeKind::Silent;
        length = 0;
    }
    Finish(s, awaiting, outcome, Frame(rx.data(), length));
    return outcome;
}

Outcome Transact(Session& s, Port* port, const Request& request, RxBuffer& rx,
                 std::size_t& length) {
    const auto frame = request.buffer;
    const Awaiting awaiting{
        .confirm = request.confirm,
        .timeout = request.timeout,
        .graceMs = request.graceMs,
        .ethertype = EthertypeOf(frame),
        .mmtype = frame.size() >= kMmTypeAt + 2 ? ReadLe16(frame, kMmTypeAt) : std::uint16_t{0},
        .device = MacAt(frame.data() + kDestinationAt),
        .record = request.record};
    // A device told to reboot (a reset, a restart, a commit) may go silent whatever its confirm
    // will say: the family the bracket found holds no longer once the request is out.
    if (const MessageType* type = FindMessageType(awaiting.ethertype, awaiting.mmtype);
        type != nullptr && type->mayRestart)
        s.bracketFamily = 0;
    if (!SendFrame(port, frame, request.length)) {
        length = 0;
        Outcome lost{.kind = OutcomeKind::AdapterLost,
                     .device = awaiting.confirm.from.value_or(awaiting.device),
                     .status = 0,
                     .mmtype = awaiting.mmtype,
                     .local = false};
        Finish(s, awaiting, lost, Frame{});
        return lost;
    }
    if (request.pauseAfterSendMs > 0)
        s.clock.sleepMs(request.pauseAfterSendMs);
    return Await(s, port, awaiting, rx, length);
}

Outcome Transact(Session& s, const Request& request, RxBuffer& rx, std::size_t& length) {
    return Transact(s, s.held.get(), request, rx, length);
}

Outcome RecordRefusal(Outcome outcome, std::uint8_t status) {
    outcome.kind = OutcomeKind::Refused;
    outcome.status = status;
    RecordOutcome(outcome);
    return outcome;
}

void BeginCall() {
    ClearOutcomes();
    ForgetLateWatches();
    OwedConfirms().clear();
}

}  // namespace fvx
