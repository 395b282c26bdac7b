// Frame I/O on one adapter: open, send, receive and wait for a confirm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/session.h"

namespace fvx {

using AdapterList = std::vector<std::string>;
using RxBuffer = std::array<std::uint8_t, kRxBufferSize>;
using TxBuffer = std::array<std::uint8_t, kTxBufferSize>;

std::optional<AdapterList> EnumAdapters(Session& s);
std::unique_ptr<Port> OpenAdapter(Session& s, const std::string& name);
// The adapter's own address; an address that cannot be read is left all zero.
Mac GetAdapterMac(Session& s, const std::string& name);

// Opens each adapter in list order and runs answers on it with the adapter's own address; the
// first adapter on which it reports an answer becomes the held adapter, every other one is
// closed before the next is tried. False when none answered.
bool SearchAdapters(Session& s, const AdapterList& adapters,
                    const std::function<bool(Port& port, const Mac& host)>& answers);

// Frames below 60 bytes go out as 60 bytes of the caller's cleared buffer; more than 1514
// bytes, or no adapter, sends nothing.
bool SendFrame(Port* port, std::span<const std::uint8_t> buffer, std::size_t length);
// Takes one frame if one arrives within waitMs; sets length and returns true.
bool RecvFrame(Port* port, RxBuffer& buffer, std::size_t& length, std::uint32_t waitMs);
// Waits for a frame whose 16-bit little-endian MMTYPE at bytes 15-16 is requestType | 1.
// The time-out is in units of 100 ms; the first receive is tried even with a time-out of 0.
bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               std::uint16_t requestType, std::uint16_t timeout);

// Milliseconds left until a deadline on the wrapping tick counter; 0 once it has passed.
std::uint32_t RemainingMs(Clock& clock, std::uint32_t deadline);

}  // namespace fvx
