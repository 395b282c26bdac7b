// What the library and the capture helper say to each other over their socket pair. The
// helper is the only program with the rights to capture and send raw frames; the library
// asks it, one request and one reply at a time, over a SOCK_SEQPACKET pair (one message per
// request or reply, so a frame is never split or merged).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fvx::capture {

enum class Op : std::uint8_t {
    kList = 1,     // reply: the adapters as {6-byte address, name length, name} records
    kOpen = 2,     // payload: an adapter name from the last list; reply: the port
    kClose = 3,    // closes `port`
    kSend = 4,     // payload: one frame to send on `port`
    kReceive = 5,  // waits up to waitMs for a frame on `port`; reply payload: its first
                   // `capacity` bytes
};

enum class Status : std::uint8_t {
    kOk = 0,
    kRefused = 1,  // not an adapter the helper listed, not a management frame, no such port
    kFailed = 2,   // the system refused (the adapter cannot be opened, the driver kept a frame)
    kNothing = 3,  // no frame arrived in time
};

struct Header {
    Op op;
    Status status;
    std::uint16_t port;
    std::uint32_t waitMs;
    std::uint32_t capacity;
};
static_assert(sizeof(Header) == 12);

// The longest message: a header and the largest frame a capture delivers.
inline constexpr std::size_t kMaxFrame = 65536;
inline constexpr std::size_t kMaxMessage = sizeof(Header) + kMaxFrame;

// One listed adapter in a kList reply.
inline constexpr std::size_t kListRecordFixed = 7;  // address and name length

// The only frames the helper sends: HomePlug AV (0x88E1), Broadcom-family (0x8912) and
// HomePlug 1.0 (0x887B) management frames, the ethertypes the capture filter admits, of a
// size an Ethernet adapter carries.
inline constexpr std::array<std::uint16_t, 3> kManagementEthertypes = {0x88E1, 0x8912, 0x887B};
inline constexpr std::size_t kEthernetHeader = 14;
inline constexpr std::size_t kMaxSentFrame = 1514;

inline bool IsManagementFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < kEthernetHeader || frame.size() > kMaxSentFrame)
        return false;
    const auto ethertype = static_cast<std::uint16_t>(frame[12] << 8 | frame[13]);
    for (const auto allowed : kManagementEthertypes) {
        if (ethertype == allowed)
            return true;
    }
    return false;
}

}  // namespace fvx::capture
