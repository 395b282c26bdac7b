// HomePlug AV key derivations used by the simulated devices: the network membership key
// (NMK) from a network name, the device access key (DAK) from a device password, and the
// network identifier (NID) from an NMK.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plcsim {

using Key = std::array<std::uint8_t, 16>;
using Nid = std::array<std::uint8_t, 7>;

// The NMK that the network name "HomePlugAV" yields: what a device carries out of the box.
inline constexpr Key kDefaultNmk{0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70,
                                 0x40, 0x78, 0x4D, 0xF8, 0x15, 0xAA, 0x8D, 0xB7};

// PBKDF1 over SHA-256: hash(password || salt), then re-hash the digest until `iterations`
// hashes have been computed in all.
std::array<std::uint8_t, 32> pbkdf1Sha256(std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t> salt, unsigned iterations);

Key deriveNmk(std::string_view networkName);
// The password a factory-labelled adapter carries for its address: 16 letters in four groups
// (XXXX-XXXX-XXXX-XXXX), drawn from the maker's generator seeded with the address.
std::string defaultDevicePassword(const std::array<std::uint8_t, 6>& mac);
// Only the first 19 characters of a device password count, as on the adapters.
Key deriveDak(std::string_view devicePassword);
// The 52 leftmost bits of five SHA-256 rounds over the NMK, with security level 0 in bits 4-5
// of the last byte.
Nid deriveNid(const Key& nmk);

}  // namespace plcsim
