/*
 * Implements the HomePlug AV key derivations on OpenSSL's SHA-256, and the generator behind
 * factory device passwords. Every key comes from pbkdf1Sha256. The NMK and DAK each use 1000
 * hashes with their own salt and keep the first 16 bytes, while the NID takes five unsalted hashes
 * of the NMK. defaultDevicePassword always yields 19 characters, which is also the length
 * deriveDak keeps.
 */
#include "core/keys.h"

#include <openssl/evp.h>

#include <algorithm>

#include <stdexcept>
#include <vector>

namespace plcsim {
namespace {

constexpr std::array<std::uint8_t, 8> kNmkSalt{0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x86};
constexpr std::array<std::uint8_t, 8> kDakSalt{0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
constexpr unsigned kKeyIterations = 1000;
constexpr unsigned kNidIterations = 5;
constexpr std::size_t kDevicePasswordLength = 19;

// Throws rather than return a partial digest when OpenSSL fails or reports a length other than 32.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 computation failed");
    }
    return digest;
}

// Views the characters as bytes without copying; no terminating NUL is included, so a key depends
// only on the text's own characters.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Key firstSixteen(const std::array<std::uint8_t, 32>& digest) {
    Key key{};
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

// The maker's password generator: a 64-bit linear congruential state; each draw returns its
// bits 16 to 46.
class PasswordGenerator {
public:
    explicit PasswordGenerator(std::uint32_t seed) : state_(seed) {}
    std::uint32_t draw() {
        state_ = state_ * kMultiplier + kIncrement;
        return static_cast<std::uint32_t>(state_ >> 16) & 0x7FFFFFFF;
    }

private:
    static constexpr std::uint64_t kMultiplier = 0x5851F42D;
    static constexpr std::uint64_t kIncrement = 0x3039;
    std::uint64_t state_;
};

// Three address bytes as one 24-bit number, first byte highest: bytes 00 B0 52 give 0x00B052.
std::uint32_t threeBytes(const std::array<std::uint8_t, 6>& mac, std::size_t at) {
    return static_cast<std::uint32_t>(mac[at] << 16 | mac[at + 1] << 8 | mac[at + 2]);
}

}  // namespace

std::string defaultDevicePassword(const std::array<std::uint8_t, 6>& mac) {
    // The alphabet: 256 upper-case letters drawn from the first half of the address.
    constexpr std::size_t kAlphabetSize = 256;
    std::string alphabet;
    PasswordGenerator letters(threeBytes(mac, 0));
    while (alphabet.size() < kAlphabetSize) {
        // Rejection sampling: a draw reduced to 0..127 is kept only when it is an upper-case ASCII
        // letter, so the alphabet holds 256 letters, repeats included.
        const auto c = static_cast<char>(letters.draw() % 128);
        if (c >= 'A' && c <= 'Z')
            alphabet += c;
    }
    // The password: 16 picks from it driven by the second half, in groups of four.
    PasswordGenerator picks(threeBytes(mac, 3));
    std::string password;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            password += '-';
        // Each pick is a draw modulo 256, always a valid index into the alphabet.
        password += alphabet[picks.draw() % kAlphabetSize];
    }
    return password;
}

std::array<std::uint8_t, 32> pbkdf1Sha256(std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t> salt, unsigned iterations) {
    std::vector<std::uint8_t> message(password.begin(), password.end());
    message.insert(message.end(), salt.begin(), salt.end());
    auto digest = sha256(message);
    // The first hash already counts as one, so iterations of 0 or 1 both give a single hash.
    for (unsigned i = 1; i < iterations; ++i) {
        digest = sha256(digest);
    }
    return digest;
}

Key deriveNmk(std::string_view networkName) {
    return firstSixteen(pbkdf1Sha256(asBytes(networkName), kNmkSalt, kKeyIterations));
}

Key deriveDak(std::string_view devicePassword) {
    return firstSixteen(pbkdf1Sha256(asBytes(devicePassword.substr(0, kDevicePasswordLength)),
                                     kDakSalt, kKeyIterations));
}

Nid deriveNid(const Key& nmk) {
    const auto digest = pbkdf1Sha256(nmk, {}, kNidIterations);
    Nid nid{};
    std::copy_n(digest.begin(), 6, nid.begin());
    // The last byte keeps the hash's top nibble in its low bits; the security level (0)
    // would sit in bits 4-5.
    constexpr std::uint8_t kSecurityLevel = 0;
    // Bytes 0 to 5 give 48 bits and this nibble 4 more, 52 in all; with level 0 the OR changes
    // nothing.
    nid[6] = static_cast<std::uint8_t>((digest[6] >> 4) | (kSecurityLevel << 4));
    return nid;
}

}  // namespace plcsim
