/*
 * Finds, opens and holds the adapter that reaches a powerline device, moves frames through the
 * session's link and port, and decides which received frame answers a request. FindAdapter asks
 * the held port first and only then lists adapters (narrowed by FERROVEX_INTERFACE) and searches
 * them, storing the winner and its address in the session. IsAwaited is the single test of a frame
 * against an Awaited, and WaitReply runs it through ReadFrames. A thread-local list of late
 * watches, filled by WatchForLate and emptied by ForgetLateWatches, lets NoteIfLate record a
 * confirm that arrives after its exchange gave up.
 */
#include "link/frame_io.h"

#include <algorithm>
#include <cstdlib>

#include "link/bytes.h"
#include "link/outcome.h"

namespace fvx {

std::optional<std::string> ChosenInterface() {
    const char* chosen = std::getenv("FERROVEX_INTERFACE");
    // An unset or empty variable means no choice, and every listed adapter stays.
    if (chosen == nullptr || *chosen == '\0')
        return std::nullopt;
    return std::string(chosen);
}

std::optional<AdapterList> EnumAdapters(Session& s) {
    auto adapters = s.link.listAdapters();
    // A chosen name that is absent leaves an empty list, not nullopt, so FindAdapter reports
    // NoAnswer rather than NoAdapterList.
    if (const auto chosen = ChosenInterface(); adapters && chosen)
        std::erase_if(*adapters, [&](const std::string& name) { return name != *chosen; });
    return adapters;
}

std::unique_ptr<Port> OpenAdapter(Session& s, const std::string& name) {
    return s.link.open(name);
}

Mac GetAdapterMac(Session& s, const std::string& name) {
    return s.link.adapterMac(name).value_or(Mac{});
}

bool SearchAdapters(Session& s, const AdapterList& adapters, const Answers& answers) {
    for (const auto& name : adapters) {
        auto port = OpenAdapter(s, name);
        // An adapter that fails to open is skipped; a port that stays silent is destroyed at the
        // end of its iteration, before the next adapter opens.
        if (!port) continue;
        const Mac host = GetAdapterMac(s, name);
        if (answers(*port, host)) {
            s.held = std::move(port);
            s.host = host;
            return true;
        }
    }
    return false;
}

Found FindAdapter(Session& s, const Answers& heldAnswers, const Answers& searchAnswers) {
    if (s.held) {
        if (heldAnswers(*s.held, s.host)) return Found::Held;
        // Dropping the silent held port before searching means a failed search leaves no adapter
        // held.
        s.held.reset();
    }
    const auto adapters = EnumAdapters(s);
    if (!adapters) return Found::NoAdapterList;
    return SearchAdapters(s, *adapters, searchAnswers) ? Found::Searched : Found::NoAnswer;
}

bool SendFrame(Port* port, std::span<const std::uint8_t> buffer, std::size_t length) {
    // Padding raises a 42-byte request to 60, so buffer must hold at least 60 bytes even then, or
    // nothing is sent.
    length = std::max(length, kMinFrame);
    if (port == nullptr || length > kTxBufferSize || length > buffer.size()) return false;
    return port->send(buffer.first(length));
}

bool RecvFrame(Port* port, RxBuffer& buffer, std::size_t& length, std::uint32_t waitMs) {
    if (port == nullptr) return false;
    const auto got = port->receive(buffer, waitMs);
    if (!got) return false;
    length = *got;
    return true;
}

std::uint32_t RemainingMs(Clock& clock, std::uint32_t deadline) {
    // The signed difference survives the tick wrapping: deadline 5 at tick 0xFFFFFFFE leaves 7 ms,
    // while a passed deadline turns negative and gives 0.
    const auto left = static_cast<std::int32_t>(deadline - clock.tickMs());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

namespace {

constexpr std::size_t kDestinationAt = 0;
constexpr std::size_t kSourceAt = 6;
constexpr std::size_t kMmTypeAt = 15;
constexpr Mac kEveryone{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool AddressIs(Frame frame, std::size_t at, const Mac& mac) {
    // No size check here; IsAwaited's 17-byte minimum covers both addresses at 0 and 6.
    return std::equal(mac.begin(), mac.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

bool IsAwaited(Frame frame, const Awaited& awaited) {
    if (frame.size() < kMmTypeAt + 2 || ReadLe16(frame, kMmTypeAt) != awaited.type) return false;
    if (awaited.header != nullptr && !awaited.header(frame)) return false;
    // A destination of all 0xFF also passes, so a confirm sent to everyone is taken.
    if (awaited.to && !AddressIs(frame, kDestinationAt, *awaited.to) &&
        !AddressIs(frame, kDestinationAt, kEveryone))
        return false;
    if (awaited.from && !AddressIs(frame, kSourceAt, *awaited.from)) return false;
    return !awaited.also || awaited.also(frame);
}

namespace {

struct LateWatch {
    Awaited awaited;
    Mac device;
    std::uint16_t mmtype;
};

// Enough for every station of a batch to have gone silent once.
constexpr std::size_t kMaxLateWatches = 40;

std::vector<LateWatch>& LateWatches() {
    thread_local std::vector<LateWatch> watches;
    return watches;
}

}  // namespace

void NoteIfLate(Frame frame) {
    auto& watches = LateWatches();
    if (watches.empty())
        return;
    const auto late = std::find_if(watches.begin(), watches.end(),
                                   [&](const LateWatch& w) { return IsAwaited(frame, w.awaited); });
    if (late == watches.end())
        return;
    // Only the first matching watch is recorded and erased, so two silent exchanges awaiting the
    // same confirm each take one late frame.
    RecordOutcome(Outcome{.kind = OutcomeKind::Late,
                          .device = late->device,
                          .status = 0,
                          .mmtype = late->mmtype,
                          .local = false});
    watches.erase(late);
}

void WatchForLate(const Awaited& awaited, const Mac& device, std::uint16_t mmtype) {
    auto& watches = LateWatches();
    // Past 40 watches, further silent exchanges go unwatched and their late confirms are not
    // recorded.
    if (watches.size() < kMaxLateWatches)
        watches.push_back(LateWatch{awaited, device, mmtype});
}

std::size_t LateWatchesAhead(const Awaited& awaited) {
    const auto& watches = LateWatches();
    return static_cast<std::size_t>(
        std::count_if(watches.begin(), watches.end(), [&](const LateWatch& w) {
            // Only the type and addresses are compared, not the header or the further condition,
            // just as exchange.cpp matches its owed confirms.
            return w.awaited.type == awaited.type && w.awaited.from == awaited.from &&
                   w.awaited.to == awaited.to;
        }));
}

void ForgetLateWatches() {
    LateWatches().clear();
}

bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               const Awaited& awaited, std::uint16_t timeout) {
    // A timeout of 30 gives a deadline 3000 ms ahead, in the same wrapping arithmetic as
    // RemainingMs.
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    return ReadFrames(s, port, buffer, length, deadline,
                      [&](Frame frame) { return IsAwaited(frame, awaited); });
}

bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               std::uint16_t requestType, std::uint16_t timeout) {
    Awaited anyConfirm;
    // The confirm's MMTYPE is the request's with bit 0 set: request 0xA000 awaits 0xA001.
    anyConfirm.type = static_cast<std::uint16_t>(requestType | 1);
    return WaitReply(s, port, buffer, length, anyConfirm, timeout);
}

}  // namespace fvx
