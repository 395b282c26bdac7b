// The read-only reports of a Qualcomm-family device: what it says about its flash and itself,
// and the statistics of one of its links, including the requests it refuses.
#include <gtest/gtest.h>

#include "device_frames.h"

namespace plcsim::test {
namespace {

const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kStation = mac("00:B0:52:00:00:11");
const Mac kStranger = mac("00:B0:52:00:00:99");

Network twoDevices() {
    return networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true, "deviceId": "0x20",
         "firmware": "MAC-QCA7420-1.5.0.0026-01-20200512-CS"},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "deviceId": "0x30", "txRate": 300,
         "firmware": "MAC-QCA7500-2.10.0.0032-02-20200819-CS"}]})"));
}

TEST(SimQcaReports, FlashSizeAndAttributesFollowTheChipAndItsVersionText) {
    auto network = twoDevices();
    const struct {
        Mac device;
        std::uint32_t flash;
        std::string hardware;
        std::uint32_t major, minor, build;
    } cases[] = {{kLocal, 2u << 20, "QCA7420", 1, 5, 26},
                 {kStation, 4u << 20, "QCA7500", 2, 10, 32}};
    for (const auto& c : cases) {
        const auto nvm = confirmTo(network, withPayload(c.device, 0xA010, {}));
        ASSERT_TRUE(nvm);
        EXPECT_EQ((*nvm)[20], 0);
        EXPECT_EQ(le32(*nvm, 33), c.flash);

        const auto attributes =
            confirmTo(network, withPayload(c.device, 0xA068, {0x78, 0x56, 0x34, 0x12, 0}));
        ASSERT_TRUE(attributes);
        EXPECT_EQ(le16(*attributes, 20), 0);
        EXPECT_EQ(le32(*attributes, 22), 0x12345678u) << "cookie echoed";
        const auto text = bytes(*attributes, 29, c.hardware.size() + 1);
        EXPECT_EQ(std::string(text.begin(), text.end() - 1), c.hardware);
        EXPECT_EQ(text.back(), 0);
        EXPECT_EQ(le32(*attributes, 29 + 32), c.major);
        EXPECT_EQ(le32(*attributes, 29 + 36), c.minor);
        EXPECT_EQ(le32(*attributes, 29 + 44), c.build);
    }
    const auto text = confirmTo(network, withPayload(kLocal, 0xA068, {1, 2, 3, 4, 1}));
    ASSERT_TRUE(text);
    EXPECT_NE(le16(*text, 20), 0) << "only the binary report is made";
}

TEST(SimQcaReports, LinkStatisticsCoverTheDirectionsAskedForAKnownPeer) {
    auto network = twoDevices();
    const auto request = [](std::uint8_t direction, const Mac& peer) {
        Frame payload{0, direction, 0};
        payload.insert(payload.end(), peer.begin(), peer.end());
        return withPayload(kLocal, 0xA030, payload);
    };
    const struct {
        std::uint8_t direction;
        Mac peer;
        bool answered;
        std::size_t statistics;  // bytes after the four-byte head
    } cases[] = {{0, kStation, true, 40}, {1, kStation, true, 82},  {2, kStation, true, 122},
                 {3, kStation, false, 0}, {2, kStranger, false, 0}, {2, kLocal, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.direction});
        const auto confirm = confirmTo(network, request(c.direction, c.peer));
        ASSERT_TRUE(confirm);
        EXPECT_EQ((*confirm)[20] == 0, c.answered);
        EXPECT_EQ((*confirm)[21], c.direction);
        if (!c.answered)
            continue;
        EXPECT_EQ((*confirm)[23], 3) << "the peer's TEI";
        EXPECT_GE(confirm->size(), 24 + c.statistics);
    }
}

}  // namespace
}  // namespace plcsim::test
