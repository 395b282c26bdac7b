// Keys of a HomePlug AV network: the network membership key (NMK) from a network name and a
// device access key (DAK) from a device password, and the default device password.
#pragma once

#include <array>
#include <cstdint>

#include "link/link.h"

namespace fvx {

using Key = std::array<std::uint8_t, 16>;
using Digest = std::array<std::uint8_t, 32>;

// The NMK of the standard's default network password "HomePlugAV".
inline constexpr Key kDefaultNmk{0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70,
                                 0x40, 0x78, 0x4D, 0xF8, 0x15, 0xAA, 0x8D, 0xB7};

// PBKDF1 over SHA-256 with 1000 iterations; the key is the first 16 bytes of the result.
// The name counts up to its first zero byte and at most 64 characters.
Digest DeriveNmk(const char* networkName);
// The password counts up to its first zero byte and at most 19 characters.
Digest DeriveDak(const char* devicePassword);

Key FirstKeyBytes(const Digest& digest);

// A network identifier: 54 bits, of which the top two bits of byte 6 are the security level.
using Nid = std::array<std::uint8_t, 7>;
// The identifier a network of this NMK has at security level 0 (or the level given): the
// leftmost 52 bits of five unsalted SHA-256 rounds over the NMK, the level above them.
Nid DeriveNid(const Key& nmk, std::uint8_t securityLevel = 0);

// The default device password of an adapter: 16 upper-case letters in four groups of four,
// written as 19 characters without a terminator. 0 only for a null address. It depends on the
// address alone.
int MakeDevPassword(const std::uint8_t* mac, char* out);

}  // namespace fvx
