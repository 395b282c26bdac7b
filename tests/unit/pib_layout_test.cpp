// The parameter block in memory: word checksum, block checksum, NVM chain, identity.
#include <gtest/gtest.h>

#include "fixture.h"
#include "pib_fixture.h"
#include "qca/pib.h"
#include "qca/pib_layout.h"

namespace fvx::test {
namespace {

using qca::PibGeneration;

// WordChecksum XORs the data as little-endian 32-bit words, drops any tail shorter than four bytes
// and returns the complement; a second argument is XORed into the start, so passing the data's own
// XOR, 0x80000011 here, yields all ones.
TEST(WordChecksum, ComplementsTheXorOfWholeWordsAndLeavesTheTailOut) {
    const std::vector<std::uint8_t> words{0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x80, 0xAB};
    // No words XOR to 0, so an empty span gives 0xFFFFFFFF.
    EXPECT_EQ(qca::WordChecksum({}), 0xFFFFFFFFu);
    EXPECT_EQ(qca::WordChecksum(std::span(words).first(4)), ~0x00000001u);
    // Bytes 10 00 00 80 form 0x80000010, low byte first.
    EXPECT_EQ(qca::WordChecksum(words), ~(0x00000001u ^ 0x80000010u));  // 0xAB is a tail
    EXPECT_EQ(qca::WordChecksum(std::span(words).first(8), 0x80000011u), 0xFFFFFFFFu ^ 0u);
    // A checksum field holding the data's checksum makes the whole region's checksum 0.
    std::vector<std::uint8_t> region(words.begin(), words.begin() + 8);
    region.resize(12);
    PutLe32At(region, 8, qca::WordChecksum(std::span(region).first(8)));
    // Here the words XOR to 0x80000011 and the field holds 0x7FFFFFEE; together they XOR to
    // 0xFFFFFFFF, whose complement is 0.
    EXPECT_EQ(qca::WordChecksum(region), 0u);
}

// The length field at 4 and 5 says 1000 bytes, so the checksum at 8 covers 250 words; both the
// 0x5A padding to 4096 and the stale 0x12345678 in the field must be left out for the result to
// match the fixture's.
TEST(OlderBlock, ChecksumCoversExactlyTheWordsItsLengthFieldNames) {
    auto block = OlderBlock(1000);
    block.resize(4096, 0x5A);  // bytes past the stated length must not count
    PutLe32At(block, 8, 0x12345678);
    ASSERT_TRUE(qca::SetOlderBlockChecksum(block));
    EXPECT_EQ(Le32At(block, 8), Le32At(OlderBlock(1000), 8));
    EXPECT_TRUE(qca::OlderBlockChecksumHolds(block));

    // Byte 500 lies inside the stated 1000, so flipping it breaks the sum.
    block[500] ^= 1;
    EXPECT_FALSE(qca::OlderBlockChecksumHolds(block));

    auto tooLong = OlderBlock(1000);
    // A length of 2000 exceeds the 1000 bytes present and 0 names no words, and either one makes
    // SetOlderBlockChecksum refuse.
    PutLe32At(tooLong, 4, 2000);  // states more than the block holds
    EXPECT_FALSE(qca::SetOlderBlockChecksum(tooLong));
    PutLe32At(tooLong, 4, 0);
    EXPECT_FALSE(qca::SetOlderBlockChecksum(tooLong));
}

// A valid chain makes CheckNvmChain return the block size: 9072 for an 8112-byte image and 20888
// for 19928, since header 1's image begins at 960.
TEST(NvmChain, AcceptsBothNewerSizesAndFixesTheParameterImageAfterAnEdit) {
    for (std::size_t image : {std::size_t{8112}, std::size_t{19928}}) {
        auto block = NewerBlock(image);
        ASSERT_EQ(qca::CheckNvmChain(block), block.size()) << image;
        // Bytes 8512 and 8513 fall inside the parameter image for both sizes, so only header 1's
        // image checksum breaks.
        block[8512] = 0x00;
        block[8513] = 0x08;
        EXPECT_FALSE(qca::CheckNvmChain(block)) << image;  // the image checksum no longer holds
        ASSERT_EQ(qca::FixNvmChain(block), block.size()) << image;
        // FixNvmChain must produce exactly what resealing header 1 gives, so header 0 and its
        // image stay untouched.
        EXPECT_EQ(block, [&] {
            auto expected = NewerBlock(image);
            expected[8512] = 0x00;
            expected[8513] = 0x08;
            SealImage(expected, 864);
            return expected;
        }()) << image;
        // FixPibChecksums reads the image length from header 1, so a 0x30 block is fixed whole.
        block[20000 % block.size()] ^= 0xFF;
        // The flipped byte is 1856 in the 9072-byte block and 20000 in the larger one, past where
        // an 8112-byte image would end, so only a fix that reads header 1's length repairs it.
        ASSERT_TRUE(qca::FixPibChecksums(block));
        EXPECT_EQ(qca::CheckNvmChain(block), block.size()) << image;
    }
}

TEST(NvmChain, RefusesBrokenChainsWithoutLeavingTheBlock) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> breakIt;
    };
    // Each case breaks one rule and, where needed, reseals the header it touched, so only that
    // rule can cause the refusal.
    const Case cases[] = {
        {"first previous not none",
         [](auto& b) {
             // Header 0's previous link must be 0xFFFFFFFF, meaning none; 0 is refused.
             PutLe32At(b, 32, 0);
             SealHeader(b, 0);
         }},
        {"second previous not 0",
         [](auto& b) {
             // Header 1's previous link must name header 0 at offset 0; 96 is refused.
             PutLe32At(b, 864 + 32, 96);
             SealHeader(b, 864);
         }},
        {"minor version 2",
         [](auto& b) {
             // Minor version 2 is refused even under a valid header checksum.
             b[2] = 2;
             SealHeader(b, 0);
         }},
        {"header checksum", [](auto& b) { b[40] ^= 1; }},
        {"other image checksum", [](auto& b) { b[200] ^= 1; }},
        {"image past the end",
         [](auto& b) {
             // An image length of 0x7FFFFFF0 runs far past the 9072-byte block, and with the
             // header resealed the bounds are the only fault left.
             PutLe32At(b, 864 + 16, 0x7FFFFFF0);
             SealHeader(b, 864);
         }},
        {"next header past the end",
         [](auto& b) {
             // A next-header offset of 9999 lies past the block's 9072 bytes.
             PutLe32At(b, 864 + 28, 9999);
             SealHeader(b, 864);
         }},
        {"chain names a header twice",
         [](auto& b) {
             // Header 1 links to a third header, which names header 1 again as its next; the
             // fourth header that physically follows is otherwise sound and ends the chain,
             // so only the loop check refuses the walk.
             const std::size_t third = b.size();
             // Two 96-byte headers are appended at 9072 and 9168; their zero-filled length fields
             // give them empty images.
             b.resize(b.size() + 192, 0);
             for (std::size_t h : {third, third + 96}) {
                 b[h] = 1;
                 b[h + 2] = 1;
                 PutLe32At(b, h + 20, 0xFFFFFFFF);  // checksum of an empty image
             }
             // The links now run 0, 864, 9072, then back to 864, and the header at 9168 is never
             // reached through them.
             PutLe32At(b, third + 28, 864);
             PutLe32At(b, third + 32, 864);
             PutLe32At(b, third + 96 + 28, 0xFFFFFFFF);
             PutLe32At(b, third + 96 + 32, static_cast<std::uint32_t>(third));
             SealHeader(b, third);
             SealHeader(b, third + 96);
             PutLe32At(b, 864 + 28, static_cast<std::uint32_t>(third));
             SealHeader(b, 864);
         }},
        {"truncated", [](auto& b) { b.resize(900); }},
    };
    // Each case starts from a fresh sealed block, and both checking and fixing must refuse it.
    for (const Case& c : cases) {
        auto block = NewerBlock();
        c.breakIt(block);
        EXPECT_FALSE(qca::CheckNvmChain(block)) << c.what;
        EXPECT_FALSE(qca::FixNvmChain(block)) << c.what;
    }
}

// The identity sits at 12 in the older block and at 972 in the newer one; in both, the MAC comes
// first, the NMK 88 bytes in, the user HFID at 104 and the AVLN HFID at 168.
TEST(PibIdentity, ReadsAndWritesEachLayoutAtItsOwnPlace) {
    const auto older = OlderBlock();
    const auto newer = NewerBlock();
    EXPECT_EQ(qca::LayoutOf(older), PibGeneration::Older);
    EXPECT_EQ(qca::LayoutOf(newer), PibGeneration::Newer);
    const auto a = qca::ReadPibIdentity(older);
    const auto b = qca::ReadPibIdentity(newer);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->mac[0], older[12]);
    EXPECT_EQ(a->nmk[0], older[100]);
    EXPECT_STREQ(std::string(a->userHfid.data(), 16).c_str(), "cvver_P1200_test");
    EXPECT_EQ(b->mac[0], newer[972]);
    EXPECT_EQ(b->nmk[0], newer[1060]);
    EXPECT_EQ(b->avlnHfid[0], static_cast<char>(newer[1140]));
    // A newer block cut to 1100 bytes ends before the AVLN HFID at 1140, so the read is refused
    // instead of returning part of the identity.
    EXPECT_FALSE(qca::ReadPibIdentity(std::span(newer).first(1100)));

    auto copy = newer;
    auto id = *b;
    id.nmk.fill(0x42);
    ASSERT_TRUE(qca::WritePibIdentity(copy, id));
    // The 16-byte NMK spans 1060 to 1075, and the unchanged byte 1076 shows that the write stops
    // there.
    EXPECT_EQ(copy[1060], 0x42);
    EXPECT_EQ(copy[1075], 0x42);
    EXPECT_EQ(copy[1076], newer[1076]);
}

// For the older block and both newer sizes, GenerateNewPIB replaces the MAC and DAK, keeps the NMK
// and user HFID, sets the preferred NID from the kept NMK and reseals.
TEST(GenerateNewPIB, GivesTheBlockTheDevicesIdentityAndSealsIt) {
    const Mac mac{0x00, 0xB0, 0x52, 0x12, 0x34, 0x56};
    Key dak;
    dak.fill(0xD4);
    for (auto block : {OlderBlock(), NewerBlock(), NewerBlock(19928)}) {
        const auto before = *qca::ReadPibIdentity(block);
        ASSERT_TRUE(qca::GenerateNewPIB(block, mac, dak));
        const auto after = *qca::ReadPibIdentity(block);
        EXPECT_EQ(Mac(after.mac), mac);
        EXPECT_EQ(after.dak, dak);
        EXPECT_EQ(after.nmk, before.nmk);
        EXPECT_EQ(after.userHfid, before.userHfid);
        // The preferred network identifier follows the block's key, under sealed checksums.
        EXPECT_EQ(qca::ReadPreferredNid(block), DeriveNid(before.nmk));
        EXPECT_EQ(qca::InspectPib(block).problem, "");
    }

    std::vector<std::uint8_t> shortBlock(100, 0);
    testing::internal::CaptureStdout();
    // A 100-byte block fails, with its own message on standard output.
    EXPECT_FALSE(qca::GenerateNewPIB(shortBlock, mac, dak));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "----GetDeviceInfo error!\n");

    auto broken = NewerBlock();
    broken[40] ^= 1;  // header 0's checksum
    testing::internal::CaptureStdout();
    // A block whose header 0 checksum already fails is refused rather than resealed over the
    // damage.
    EXPECT_FALSE(qca::GenerateNewPIB(broken, mac, dak));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "----GenerateNewPIB error!\n");
}

TEST(InspectPib, NamesWhatIsWrongWithABlockFile) {
    EXPECT_EQ(qca::InspectPib(OlderBlock()).problem, "");
    // The reported length is the whole block: 960 + 19928 = 20888.
    EXPECT_EQ(qca::InspectPib(NewerBlock(19928)).length, 20888u);

    auto older = OlderBlock();
    older[2000] ^= 1;
    EXPECT_EQ(qca::InspectPib(older).problem, "the block checksum does not hold");
    auto longer = NewerBlock();
    longer.push_back(0);
    // One byte past 960 + 8112 is named as a length mismatch.
    EXPECT_EQ(qca::InspectPib(longer).problem,
              "the file is 9073 bytes long but its block covers 9072");
    auto broken = NewerBlock();
    // Byte 1000 lies in the parameter image, so its checksum fails and some problem is named.
    broken[1000] ^= 1;
    EXPECT_FALSE(qca::InspectPib(broken).checksumsHold);
    EXPECT_NE(qca::InspectPib(broken).problem, "");
}

}  // namespace
}  // namespace fvx::test
