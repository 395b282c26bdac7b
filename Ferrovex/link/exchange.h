// The one exchange path of both families: send a request, await the confirm derived from it,
// check its header and status, and say what happened as an Outcome naming the device.
#pragma once

#include <cstdint>
#include <span>

#include "link/frame_io.h"
#include "link/outcome.h"

namespace fvx {

// How long an exchange whose confirm decides a reported result keeps listening after its
// time-out: a device busy writing its flash answers a few hundred milliseconds late, and a
// result must not call "refused" what the device did.
inline constexpr std::uint32_t kDecidingGraceMs = 1000;

struct Request {
    std::span<const std::uint8_t> buffer;  // the request, built from byte 0
    std::size_t length = 0;                // bytes to send (short frames go out padded)
    Awaited confirm;                       // the confirm it awaits
    std::uint16_t timeout = 0;             // units of 100 ms
    std::uint32_t graceMs = 0;             // listening on after the time-out: a late confirm
    std::uint32_t pauseAfterSendMs = 0;    // the device needs this before it can answer
    bool record = true;                    // false for the probes of an adapter search
};

// What an exchange awaits once its request went out.
struct Awaiting {
    Awaited confirm;
    std::uint16_t timeout = 0;   // units of 100 ms
    std::uint32_t graceMs = 0;
    std::uint16_t ethertype = 0; // the family, whose message table says where the status is
    std::uint16_t mmtype = 0;    // the request, for the record
    Mac device{};                // the address the request went to
    bool record = true;
};

// Waits for the confirm (or indication) and checks it: confirmed, refused with the status its
// message type carries, late (within the grace after the time-out) or silent. The frame, in
// time or late, is left in rx. The device is the one the request was addressed to, or the one
// that answered a request to the local-management or broadcast address. The outcome is
// recorded unless asked not to; a wait without an answer forgets the family remembered for the
// bracket, and one that ended silent is watched for a late confirm for the rest of the call.
Outcome Await(Session& s, Port* port, const Awaiting& awaiting, RxBuffer& rx, std::size_t& length);

// Sends the request on port, then Await: the one exchange of both families.
Outcome Transact(Session& s, Port* port, const Request& request, RxBuffer& rx,
                 std::size_t& length);
// The same on the held adapter.
Outcome Transact(Session& s, const Request& request, RxBuffer& rx, std::size_t& length);

// Marks outcome refused with status when a confirm passed the status check but not a check
// of its own content (an offset, a transaction, an acknowledgement), and records that.
Outcome RecordRefusal(Outcome outcome, std::uint8_t status);

// Every export starts with this: the calling thread's record of the previous call is dropped.
void BeginCall();

}  // namespace fvx
