// Qualcomm-family request layouts and confirm acceptance.
#include <gtest/gtest.h>

#include <algorithm>

#include "qca/vs_frames.h"

namespace fvx::qca {
namespace {

const Mac kDevice{0x00, 0xB0, 0x52, 0x00, 0x00, 0x10};
const Mac kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// True when every byte of b in [from, to) is zero. An empty range gives true, and the caller must
// keep to within the buffer's size.
bool ZeroFrom(const TxBuffer& b, std::size_t from, std::size_t to) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from),
                       b.begin() + static_cast<std::ptrdiff_t>(to),
                       [](std::uint8_t x) { return x == 0; });
}

TEST(VsRequests, VersionRequestIsAHeaderPaddedTo64OrTheLongForm) {
    TxBuffer b;
    // Filling with 0xEE first means any byte the builder leaves untouched shows up as nonzero in
    // the checks that follow.
    b.fill(0xEE);
    ASSERT_EQ(BuildSwVerRequest(kDevice, kHost, b, false), 64u);
    // The frame must begin with the device's address, then the host's, then the fixed fields of
    // the short version request.
    const std::uint8_t header[20] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x10, 0x02, 0x00, 0x00, 0x00,
                                     0x00, 0x01, 0x88, 0xE1, 0x00, 0x00, 0xA0, 0x00, 0xB0, 0x52};
    EXPECT_TRUE(std::equal(header, header + 20, b.begin()));
    EXPECT_TRUE(ZeroFrom(b, 20, b.size()));  // the whole buffer was cleared first
    // The long form reuses the buffer the short call just wrote and must still clear every byte
    // from 20 up to its 1448.
    EXPECT_EQ(BuildSwVerRequest(kDevice, kHost, b, true), 1448u);
    EXPECT_TRUE(ZeroFrom(b, 20, 1448));
}

TEST(VsRequests, NetworkInfoVariantsFollowTheDeviceId) {
    struct Case {
        std::uint32_t deviceId;
        std::uint8_t mmv;
        std::size_t length;
    };
    // Ids 1 to 3 give the short MMV 0 request, 4, 6 and 0x22 give MMV 1 at 64 bytes, and 0x20,
    // 0x21 and 0x30 give MMV 1 at 1448 bytes.
    for (const Case c : {Case{1, 0, 64}, Case{2, 0, 64}, Case{3, 0, 64}, Case{4, 1, 64},
                         Case{0x22, 1, 64}, Case{6, 1, 64}, Case{0x20, 1, 1448},
                         Case{0x21, 1, 1448}, Case{0x30, 1, 1448}}) {
        TxBuffer b;
        EXPECT_EQ(BuildNwInfoRequest(kDevice, kHost, b, NwInfoVariantFor(c.deviceId)), c.length)
            << c.deviceId;
        // Byte 14 holds the MMV, and bytes 15 and 16 hold the message type 0xA038 low byte first.
        EXPECT_EQ(b[14], c.mmv) << c.deviceId;
        EXPECT_EQ(b[15], 0x38);
        EXPECT_EQ(b[16], 0xA0);
        if (c.mmv == 1) {
            // Only the MMV 1 layout carries these 9 bytes from offset 17, so its header ends at
            // 26.
            const std::uint8_t fmiHeader[9] = {0, 0, 0x00, 0xB0, 0x52, 0, 0, 0, 0};
            EXPECT_TRUE(std::equal(fmiHeader, fmiHeader + 9, b.begin() + 17)) << c.deviceId;
        }
    }
}

TEST(VsRequests, LongFormOnlyForTheNewerDeviceIds) {
    // These are the same three ids that produce 1448-byte network-information requests above.
    for (std::uint32_t id : {0x20u, 0x21u, 0x30u}) EXPECT_TRUE(UsesLongForm(id)) << id;
    for (std::uint32_t id : {0u, 1u, 5u, 6u, 0x22u, 0x31u}) EXPECT_FALSE(UsesLongForm(id)) << id;
}

TEST(VsRequests, PadFrameCountsTheHeaderOfItsLayout) {
    TxBuffer b{};
    BuildVsHeader(kDevice, kHost, b, VS_SET_KEY);
    // The 20-byte header plus 40 bytes is 60, which is raised to the 64-byte minimum. A total of
    // 120 is already above it and stays as it is.
    EXPECT_EQ(PadFrame(40, b), 64u);  // 60 meaningful bytes, 4 of fill
    EXPECT_EQ(PadFrame(100, b), 120u);
    BuildVsFmiHeader(kDevice, kHost, b, VS_NW_INFO, 1);
    // With the 26-byte header, 40 bytes make 66, so no fill is added.
    EXPECT_EQ(PadFrame(40, b), 66u);
    b.fill(0xEE);
    BuildVsHeader(kDevice, kHost, b, VS_SW_VER);
    b[30] = 0xEE;
    EXPECT_EQ(PadFrame(0, b), 64u);
    // Padding zeroes the fill bytes rather than leaving whatever the buffer held.
    EXPECT_EQ(b[30], 0);
}

TEST(CheckVsReply, AcceptsMmv1AnyOuiAndMmv0OnlyWithTheVendorOui) {
    struct Case {
        std::uint8_t mmv;
        std::uint8_t ouiLast;
        bool accepted;
    };
    // Only the last OUI byte varies here. MMV 0 passes only with 0x52, MMV 1 passes either way,
    // and MMV 2 is refused.
    for (const Case c : {Case{0, 0x52, true}, Case{0, 0x53, false}, Case{1, 0x53, true},
                         Case{1, 0x52, true}, Case{2, 0x52, false}}) {
        std::array<std::uint8_t, 60> f{};
        f[14] = c.mmv;
        f[17] = 0x00;
        f[18] = 0xB0;
        f[19] = c.ouiLast;
        EXPECT_EQ(CheckVsReply(f), c.accepted) << int(c.mmv) << " " << int(c.ouiLast);
    }
    const std::array<std::uint8_t, 16> truncated{};
    // A 16-byte frame is refused before any header byte is read.
    EXPECT_FALSE(CheckVsReply(truncated));
}

}  // namespace
}  // namespace fvx::qca
