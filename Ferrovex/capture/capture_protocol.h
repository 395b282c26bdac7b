// What the library and the capture helper say to each other. The helper is the only program
// with the rights to capture and send raw frames. On the control socket (a SOCK_SEQPACKET
// pair, one message per request or reply, so nothing is ever split or merged) the library
// lists the adapters and opens them, one request and one reply at a time. Each opened adapter
// gets a socket pair of its own, whose library end comes with the open reply: the library
// writes the frames to send on it, and the helper pushes every frame the adapter captures as
// soon as it arrives, so that a receive costs the library no request to the helper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace fvx::capture {

enum class Op : std::uint8_t {
    kList = 1,  // reply: the adapters as {6-byte address, name length, name} records
    kOpen = 2,  // payload: an adapter name from the last list; reply: the port's socket, passed
                // as SCM_RIGHTS; closing it closes the adapter
};

enum class Status : std::uint8_t {
    kOk = 0,
    kRefused = 1,  // not an adapter the helper listed
    kFailed = 2,   // the system refused (the adapter cannot be opened)
    kTooMany = 3,  // the library already has kMaxPorts adapters open
};

struct Header {
    Op op;
    Status status;
    std::uint16_t reserved;
};
static_assert(sizeof(Header) == 4);

// What the helper writes on a port's socket: one byte saying what follows, then the frame.
// The library writes bare frames.
enum class Pushed : std::uint8_t {
    kFrame = 1,        // a captured frame follows
    kSendRefused = 2,  // a frame the library wrote was not a management frame from the
                       // adapter's own address: not sent
    kSendFailed = 3,   // the driver refused a frame the library wrote: the adapter is lost
};

// The longest message: a header (or the pushed byte) and the largest frame a capture delivers.
inline constexpr std::size_t kMaxFrame = 65536;
inline constexpr std::size_t kMaxMessage = sizeof(Header) + kMaxFrame;

// How many adapters one library may have open through its helper at once. A search opens one
// adapter at a time and holds one; each open adapter pins a capture ring of a few megabytes.
inline constexpr std::size_t kMaxPorts = 8;

// One listed adapter in a kList reply.
inline constexpr std::size_t kListRecordFixed = 7;  // address and name length

// The only frames the helper sends: HomePlug AV (0x88E1), Broadcom-family (0x8912) and
// HomePlug 1.0 (0x887B) management frames, the ethertypes the capture filter admits, of a
// size an Ethernet adapter carries.
inline constexpr std::array<std::uint16_t, 3> kManagementEthertypes = {0x88E1, 0x8912, 0x887B};
inline constexpr std::size_t kEthernetHeader = 14;
inline constexpr std::size_t kMaxSentFrame = 1514;

inline constexpr std::size_t kSourceAt = 6;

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

// Whether the frame's source address is `own`, the sending adapter's: a frame with any other
// source would pass for another station's.
inline bool IsFromAddress(std::span<const std::uint8_t> frame,
                          std::span<const std::uint8_t, 6> own) {
    if (frame.size() < kSourceAt + own.size())
        return false;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (frame[kSourceAt + i] != own[i])
            return false;
    }
    return true;
}

}  // namespace fvx::capture
