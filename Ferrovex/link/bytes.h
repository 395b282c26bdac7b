// Explicit byte-order helpers: frames mix big-endian ethertypes with little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fvx {

// Low byte first: bytes 0x34 0x12 read as 0x1234; the caller keeps at + 1 inside the span.
inline std::uint16_t ReadLe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// High byte first, as ethertypes are sent: bytes 0x88 0xE1 give 0x88E1.
inline std::uint16_t ReadBe16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// Each byte is widened to 32 bits before shifting, so byte 0 lands in bits 24-31.
inline std::uint32_t ReadBe32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}
// The casts keep only 8 bits, so v's low byte goes to at and its high byte follows.
inline void WriteLe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteBe16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace fvx
