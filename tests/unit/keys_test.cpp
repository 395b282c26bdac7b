// Key derivation from network names and device passwords.
#include <gtest/gtest.h>

#include <string>

#include "keys/keys.h"

namespace fvx {
namespace {

// The name is case-sensitive: a lowercase final v gives a key other than the default one.
TEST(DeriveNmk, TheDefaultNetworkPasswordGivesTheDefaultNmk) {
    EXPECT_EQ(FirstKeyBytes(DeriveNmk("HomePlugAV")), kDefaultNmk);
    EXPECT_NE(FirstKeyBytes(DeriveNmk("HomePlugAv")), kDefaultNmk);
}

// The level argument ORs 0x10 into the identifier's last byte; leaving it out gives level 0.
TEST(DeriveNid, TheDefaultNmkGivesItsKnownIdentifierAndTheLevelSitsAboveIt) {
    const Nid level0{0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03};
    EXPECT_EQ(DeriveNid(kDefaultNmk), level0);
    Nid level1 = level0;
    level1[6] |= 0x10;
    EXPECT_EQ(DeriveNid(kDefaultNmk, 1), level1);
    EXPECT_NE(DeriveNid(FirstKeyBytes(DeriveNmk("Lab"))), level0);
}

// Only the first 64 characters count: a 68-character name matches its 64-character prefix, while a
// 63-character name differs.
TEST(DeriveNmk, NamesCountUpTo64Characters) {
    const std::string name64(64, 'n');
    EXPECT_EQ(DeriveNmk(name64.c_str()), DeriveNmk((name64 + "tail").c_str()));
    EXPECT_NE(DeriveNmk(name64.c_str()), DeriveNmk(name64.substr(0, 63).c_str()));
}

// Counting stops at 19 characters or at the first NUL, so six extra characters change nothing and
// the embedded NUL in nine cuts it to nine characters.
TEST(DeriveDak, CountsAtMost19CharactersUpToTheTerminator) {
    const std::string password = "ABCD-EFGH-IJKL-MNOP";
    EXPECT_EQ(DeriveDak((password + "QRSTUV").c_str()), DeriveDak(password.c_str()));
    const char nine[] = "ABCD-EFGH\0IJKL-MNOP";
    EXPECT_EQ(DeriveDak(nine), DeriveDak("ABCD-EFGH"));
    EXPECT_NE(DeriveDak("ABCD-EFGH"), DeriveDak(password.c_str()));
    // The DAK and NMK salts differ, so the same text gives different keys.
    EXPECT_NE(DeriveDak("HomePlugAV"), DeriveNmk("HomePlugAV"));
}

}  // namespace
}  // namespace fvx
