// Byte-order helpers and the MAC address type shared by the device models.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plcsim {

using Mac = std::array<std::uint8_t, 6>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Reads a 16-bit value stored high byte first; the caller has checked the bounds.
inline std::uint16_t readBe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

inline std::uint16_t readLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline void writeBe16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}

inline void writeLe16(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void writeLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

template <std::size_t N>
void writeArray(Bytes& bytes, std::size_t at, const std::array<std::uint8_t, N>& values) {
    for (std::size_t i = 0; i < N; ++i) {
        bytes.at(at + i) = values[i];
    }
}

inline Mac readMac(std::span<const std::uint8_t> bytes, std::size_t at) {
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        mac[i] = bytes[at + i];
    }
    return mac;
}

// A group (multicast or broadcast) address has the low bit of its first byte set.
inline bool isGroupMac(const Mac& mac) {
    return (mac[0] & 0x01) != 0;
}

// "00:B0:52:00:00:10": upper-case hexadecimal, colon-separated.
std::string macText(const Mac& mac);

}  // namespace plcsim
