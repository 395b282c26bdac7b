// Frame I/O on one adapter: open, send, receive and wait for a confirm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/session.h"

namespace fvx {

using AdapterList = std::vector<std::string>;
using RxBuffer = std::array<std::uint8_t, kRxBufferSize>;
using TxBuffer = std::array<std::uint8_t, kTxBufferSize>;

// The interface named in FERROVEX_INTERFACE, when it names one: the host may have several
// Ethernet ports that each reach a powerline adapter, and the user picks whose.
std::optional<std::string> ChosenInterface();
// The host's adapters that can carry Ethernet frames, only the chosen one when the user chose
// (none when it is not among them); nullopt when the adapters cannot be listed.
std::optional<AdapterList> EnumAdapters(Session& s);
std::unique_ptr<Port> OpenAdapter(Session& s, const std::string& name);
// The adapter's own address; an address that cannot be read is left all zero.
Mac GetAdapterMac(Session& s, const std::string& name);

// Whether an adapter answers: on an open adapter, from the adapter's own address.
using Answers = std::function<bool(Port& port, const Mac& host)>;

// Opens each adapter in list order and runs answers on it with the adapter's own address; the
// first adapter on which it reports an answer becomes the held adapter, every other one is
// closed before the next is tried. False when none answered.
bool SearchAdapters(Session& s, const AdapterList& adapters, const Answers& answers);

enum class Found { Held, Searched, NoAnswer, NoAdapterList };
// The adapter search of every query for the local device. The held adapter is asked first
// (heldAnswers); only when it stays silent is it closed and the host's adapters listed and
// searched (searchAnswers), so a call inside a bracket costs one exchange. A listing that
// fails counts only when it was needed: NoAdapterList.
Found FindAdapter(Session& s, const Answers& heldAnswers, const Answers& searchAnswers);
inline bool Answered(Found found) { return found == Found::Held || found == Found::Searched; }

// Frames below 60 bytes go out as 60 bytes of the caller's cleared buffer; more than 1514
// bytes, or no adapter, sends nothing.
bool SendFrame(Port* port, std::span<const std::uint8_t> buffer, std::size_t length);
// Takes one frame if one arrives within waitMs; sets length and returns true.
bool RecvFrame(Port* port, RxBuffer& buffer, std::size_t& length, std::uint32_t waitMs);

// Milliseconds left until a deadline on the wrapping tick counter; 0 once it has passed.
std::uint32_t RemainingMs(Clock& clock, std::uint32_t deadline);

using Frame = std::span<const std::uint8_t>;
// A family's check of a confirm's header: its version byte, vendor identifier and the like.
using HeaderCheck = bool (*)(Frame frame);

// What a received frame must show to be the confirm awaited. Other hosts' management traffic
// and other management programs share the segment, so a frame counts only when it has the
// awaited MMTYPE (bytes 15-16, little-endian), passes its family's header check, is addressed
// to our adapter or to everyone and, when the request went to a device's own address, comes
// from that device. A request to the local-management or broadcast address takes the first
// such confirm from any address.
struct Awaited {
    std::uint16_t type = 0;
    HeaderCheck header = nullptr;     // none: any header
    std::optional<Mac> to;            // our adapter's address; none: any destination
    std::optional<Mac> from;          // the device asked; none: any sender
    std::function<bool(Frame)> also;  // a further condition of the family (the discovery role)
};
bool IsAwaited(Frame frame, const Awaited& awaited);

// Whether frame is the confirm of an exchange given up earlier in this call; if so its device
// is recorded as having answered late. Every frame the receive loop reads passes here.
void NoteIfLate(Frame frame);
// Watches for a late confirm of an exchange that ended silent, until the call ends.
void WatchForLate(const Awaited& awaited, const Mac& device, std::uint16_t mmtype);
// How many exchanges given up earlier in this call await the same confirm from the same
// device as `awaited`: a device answers its requests in turn, so that many such confirms
// answer them before one answers the request just sent.
std::size_t LateWatchesAhead(const Awaited& awaited);
void ForgetLateWatches();

// The one receive loop of the library: reads every frame that arrives on port until visit(frame)
// says it was the one wanted (true, the frame left in rx) or the deadline on the tick counter
// passes (false). The first receive is tried even when the deadline has passed.
template <typename Visit>
bool ReadFrames(Session& s, Port* port, RxBuffer& rx, std::size_t& length, std::uint32_t deadline,
                Visit visit) {
    if (port == nullptr)
        return false;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(port, rx, n, RemainingMs(s.clock, deadline))) {
            length = n;
            const Frame frame(rx.data(), n);
            if (visit(frame))
                return true;
            NoteIfLate(frame);
        }
        // A lost adapter answers every receive at once: waiting on would only spin.
        if (port->lost() || RemainingMs(s.clock, deadline) == 0)
            return false;
    }
}

// Waits for a frame that IsAwaited and leaves it in the buffer; every other frame is dropped
// and the wait goes on. The time-out is in units of 100 ms; the first receive is tried even
// with a time-out of 0.
bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               const Awaited& awaited, std::uint16_t timeout);
// Waits for any frame whose MMTYPE is requestType | 1, from and to anyone, whatever its
// header: only for callers that know nothing of the peer (benchmarks of the bare wait).
bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               std::uint16_t requestType, std::uint16_t timeout);

}  // namespace fvx
