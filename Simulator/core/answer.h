// What a device model hands back to the network: the device that answers and its confirm.
// The network applies the device's timing faults (silence, delay, duplicates); the family
// models apply the faults that change the confirm's bytes (status, OUI).
#pragma once

#include <algorithm>
#include <vector>

#include "core/bytes.h"
#include "core/scenario.h"

namespace plcsim {

struct Answer {
    const Device* device;
    Bytes frame;
    std::uint32_t delayMs = 0;  // an indication that follows its confirm later
};

using Answers = std::vector<Answer>;

// Every frame on the wire is at least this long; anything shorter is a runt and is dropped.
inline constexpr std::size_t kMinFrameLength = 60;

inline constexpr std::size_t kDestinationOffset = 0;
inline constexpr std::size_t kSourceOffset = 6;
inline constexpr std::size_t kEthertypeOffset = 12;

// Starts a confirm of at least the minimum frame length, zero-filled, with both addresses
// and the ethertype written.
inline Bytes startConfirm(std::size_t length, const Mac& to, const Mac& from,
                          std::uint16_t ethertype) {
    Bytes frame(std::max(length, kMinFrameLength), 0);
    writeArray(frame, kDestinationOffset, to);
    writeArray(frame, kSourceOffset, from);
    writeBe16(frame, kEthertypeOffset, ethertype);
    return frame;
}

}  // namespace plcsim
