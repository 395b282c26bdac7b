// Key derivations: checked against the published default key and an independent PBKDF1.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "core/keys.h"

namespace plcsim {
namespace {

// PBKDF1 with SHA-256 written out here with the DAK salt, so a wrong salt or truncation in
// the simulator's derivation shows up.
Key referenceDak(const std::string& password) {
    std::string message = password + std::string("\x08\x85\x6D\xAF\x7C\xF5\x81\x85", 8);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha256(), nullptr);
    for (int i = 1; i < 1000; ++i)
        EVP_Digest(digest, 32, digest, &length, EVP_sha256(), nullptr);
    Key key{};
    std::copy_n(digest, key.size(), key.begin());
    return key;
}

TEST(SimKeys, NetworkNameHomePlugAVGivesTheDefaultNmk) {
    EXPECT_EQ(deriveNmk("HomePlugAV"), kDefaultNmk);
    EXPECT_NE(deriveNmk("HomePlugAv"), kDefaultNmk);
}

TEST(SimKeys, DakUsesTheDakSaltAndOnlyTheFirstNineteenCharacters) {
    EXPECT_EQ(deriveDak("ABCD-EFGH-IJKL-MNOP"), referenceDak("ABCD-EFGH-IJKL-MNOP"));
    EXPECT_EQ(deriveDak("ABCD-EFGH-IJKL-MNOPQRSTU"), deriveDak("ABCD-EFGH-IJKL-MNOP"));
    EXPECT_EQ(deriveDak("SHORTPASS"), referenceDak("SHORTPASS"));
}

TEST(SimKeys, NidOfTheDefaultNmk) {
    // The well-known identifier of a network that uses the default key, security level 0.
    const Nid expected{0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03};
    EXPECT_EQ(deriveNid(kDefaultNmk), expected);
    EXPECT_EQ(deriveNid(kDefaultNmk)[6] & 0xF0, 0) << "security level bits stay clear";
}

}  // namespace
}  // namespace plcsim
