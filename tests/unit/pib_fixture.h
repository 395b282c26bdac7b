// Parameter blocks of both generations built byte by byte, with their checksums computed here
// independently of the library's routines.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace fvx::test {

inline std::uint32_t Le32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
inline void PutLe32At(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The value that makes the XOR of every word of [from, from + length) all ones.
inline std::uint32_t ComplementOfWords(const std::vector<std::uint8_t>& b, std::size_t from,
                                       std::size_t length) {
    std::uint32_t x = 0;
    for (std::size_t at = from; at + 4 <= from + length; at += 4)
        x ^= Le32At(b, at);
    return ~x;
}

// Identity fields as both generations place them, relative to the block's MAC.
inline void PutIdentity(std::vector<std::uint8_t>& b, std::size_t at, std::uint8_t seed) {
    for (std::size_t i = 0; i < 232; ++i)
        b[at + i] = static_cast<std::uint8_t>(seed + i);
    std::memcpy(&b[at + 104], "cvver_P1200_test", 16);  // user HFID
}

// The older block: length field, checksum at 8 over length / 4 words.
inline std::vector<std::uint8_t> OlderBlock(std::size_t length = 15560, std::uint8_t seed = 7) {
    std::vector<std::uint8_t> b(length);
    for (std::size_t i = 0; i < length; ++i)
        b[i] = static_cast<std::uint8_t>(i * 13 + seed);
    PutLe32At(b, 0, 0x00000200);
    b[4] = static_cast<std::uint8_t>(length);
    b[5] = static_cast<std::uint8_t>(length >> 8);
    PutIdentity(b, 12, seed);
    PutLe32At(b, 8, 0);
    PutLe32At(b, 8, ComplementOfWords(b, 0, length));
    return b;
}

inline void SealHeader(std::vector<std::uint8_t>& b, std::size_t header) {
    PutLe32At(b, header + 92, 0);
    PutLe32At(b, header + 92, ComplementOfWords(b, header, 96));
}
inline void SealImage(std::vector<std::uint8_t>& b, std::size_t header) {
    const std::uint32_t length = Le32At(b, header + 16);
    PutLe32At(b, header + 20, ComplementOfWords(b, header + 96, length));
    SealHeader(b, header);
}

// The newer block: header 0 and a 768-byte image, header 1 at 864 and the parameter-block
// image (type 15) at 960 of pibImageLength bytes.
inline std::vector<std::uint8_t> NewerBlock(std::size_t pibImageLength = 8112,
                                            std::uint8_t seed = 9) {
    std::vector<std::uint8_t> b(960 + pibImageLength);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::uint8_t>(i * 7 + seed);
    for (std::size_t header : {std::size_t{0}, std::size_t{864}}) {
        std::memset(&b[header], 0, 96);
        b[header] = 1;      // major 1
        b[header + 2] = 1;  // minor 1
    }
    PutLe32At(b, 16, 768);
    PutLe32At(b, 28, 864);
    PutLe32At(b, 32, 0xFFFFFFFF);
    PutLe32At(b, 36, 0);
    PutLe32At(b, 864 + 16, static_cast<std::uint32_t>(pibImageLength));
    PutLe32At(b, 864 + 28, 0xFFFFFFFF);
    PutLe32At(b, 864 + 32, 0);
    PutLe32At(b, 864 + 36, 15);
    PutIdentity(b, 972, seed);
    SealImage(b, 0);
    SealImage(b, 864);
    return b;
}

}  // namespace fvx::test
