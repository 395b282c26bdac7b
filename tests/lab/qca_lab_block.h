// Parameter blocks in the lab tests of quality of service and upgrade: the digest plcsim's
// control socket reports, and checksums recomputed here, independently of the library.
#pragma once

#include <openssl/sha.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../unit/pib_fixture.h"

namespace fvx::lab {

inline const char* const kLocalDevice = "00:B0:52:00:00:10";

// Upper-case hex of the SHA-256 of a block, as the control socket writes it.
inline std::string BlockDigest(const std::vector<std::uint8_t>& block) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(block.data(), block.size(), digest);
    std::string hex;
    char two[3];
    for (std::uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

inline std::string UpperCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A newer block starts with its NVM chain (version 1.1); an older one states its own length.
inline bool IsNewerBlock(const std::vector<std::uint8_t>& block) {
    return block.size() >= 4 && test::Le32At(block, 0) == 0x00010001;
}

// The older block's checksum at 8 over the words its length field names; the newer block's
// parameter-image checksums under header 1.
inline void Reseal(std::vector<std::uint8_t>& block, bool newer) {
    if (newer) {
        test::SealImage(block, 864);
        return;
    }
    test::PutLe32At(block, 8, 0);
    test::PutLe32At(block, 8, test::ComplementOfWords(block, 0, test::Le32At(block, 4) & 0xFFFF));
}

}  // namespace fvx::lab
