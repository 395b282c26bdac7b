// The read-only reports of a Qualcomm-family device: what it says about its flash and itself,
// and the statistics of one of its links, including the requests it refuses.
#include <gtest/gtest.h>

#include "device_frames.h"

namespace plcsim::test {
namespace {

const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kStation = mac("00:B0:52:00:00:11");
// kStranger belongs to no device in the scenario and is used for requests about a peer the device
// cannot see.
const Mac kStranger = mac("00:B0:52:00:00:99");
const Mac kOlder = mac("00:B0:52:00:00:12");

// Three qca chips whose firmware texts differ in layout. Only the station sets a rate (txRate
// 300), and the others take the default.
Network threeChips() {
    return networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true, "deviceId": "0x20",
         "firmware": "MAC-QCA7420-1.5.0.0026-01-20200512-CS"},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "deviceId": "0x30", "txRate": 300,
         "firmware": "MAC-QCA7500-2.10.0.0032-02-20200819-CS"},
        {"family": "qca", "mac": "00:B0:52:00:00:12", "deviceId": 2,
         "firmware": "INT6300-MAC-4-1-4102-00-3679-20090724-FINAL-B"}]})"));
}

// Each chip is asked for its flash parameters (0xA010) and its binary attribute report (0xA068).
TEST(SimQcaReports, FlashSizeAndAttributesFollowTheChipAndItsVersionText) {
    auto network = threeChips();
    const struct {
        Mac device;
        std::uint32_t flash;
        std::string hardware;
        std::uint32_t major, minor, composite, sustaining, build;
        std::string release;
    } cases[] = {{kLocal, 2u << 20, "QCA7420", 1, 5, 0, 1, 26, "CS"},
                 {kStation, 4u << 20, "QCA7500", 2, 10, 0, 2, 32, "CS"},
                 {kOlder, 1u << 20, "INT6300", 4, 1, 4102, 0, 3679, "FINAL-B"}};
    for (const auto& c : cases) {
        const auto nvm = confirmTo(network, withPayload(c.device, 0xA010, {}));
        ASSERT_TRUE(nvm);
        EXPECT_EQ((*nvm)[20], 0);
        // The flash size as a 32-bit little-endian word at byte 33. The expected sizes are 2, 4
        // and 1 MiB for the three chips.
        EXPECT_EQ(le32(*nvm, 33), c.flash);

        // The payload is a cookie, 0x12345678 sent least significant byte first, then a report
        // selector of 0.
        const auto attributes =
            confirmTo(network, withPayload(c.device, 0xA068, {0x78, 0x56, 0x34, 0x12, 0}));
        ASSERT_TRUE(attributes);
        EXPECT_EQ(le16(*attributes, 20), 0);
        EXPECT_EQ(le32(*attributes, 22), 0x12345678u) << "cookie echoed";
        // The hardware name is NUL-terminated at byte 29. The version words come from the firmware
        // text. For "1.5.0.0026-01" the words are major 1, minor 5, composite 0, build 26, and
        // sustaining 1 from the "-01". For the older text "4-1-4102-00-3679" they are 4, 1, 4102,
        // 0, 3679.
        const auto text = bytes(*attributes, 29, c.hardware.size() + 1);
        EXPECT_EQ(std::string(text.begin(), text.end() - 1), c.hardware);
        EXPECT_EQ(text.back(), 0);
        // Five version words from +32: major, minor, composite, sustaining, build.
        EXPECT_EQ(le32(*attributes, 29 + 32), c.major);
        EXPECT_EQ(le32(*attributes, 29 + 36), c.minor);
        EXPECT_EQ(le32(*attributes, 29 + 40), c.composite);
        EXPECT_EQ(le32(*attributes, 29 + 44), c.sustaining);
        EXPECT_EQ(le32(*attributes, 29 + 48), c.build);
        const auto release = bytes(*attributes, 29 + 60, c.release.size() + 1);
        EXPECT_EQ(std::string(release.begin(), release.end() - 1), c.release);
    }
    // Selector 1 asks for the other report form, and the simulator answers it with a non-zero
    // status.
    const auto text = confirmTo(network, withPayload(kLocal, 0xA068, {1, 2, 3, 4, 1}));
    ASSERT_TRUE(text);
    EXPECT_NE(le16(*text, 20), 0) << "only the binary report is made";
}

TEST(SimQcaReports, LinkStatisticsCoverTheDirectionsAskedForAKnownPeer) {
    auto network = threeChips();
    // The payload holds a zero byte, the direction byte, another zero byte and then the peer
    // address.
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
        // The cast to int makes the trace print the direction as a number, not as a character.
        SCOPED_TRACE(int{c.direction});
        const auto confirm = confirmTo(network, request(c.direction, c.peer));
        ASSERT_TRUE(confirm);
        EXPECT_EQ((*confirm)[20] == 0, c.answered);
        // The direction byte is echoed even in a refusal.
        EXPECT_EQ((*confirm)[21], c.direction);
        if (!c.answered)
            continue;
        EXPECT_EQ((*confirm)[23], 3) << "the peer's TEI";
        EXPECT_GE(confirm->size(), 24 + c.statistics);
    }
}

// The tone map of a link, as plctone asks (transmit, MMV 1) and int6ktone asks (receive, MMV
// 0): 1155 carriers two to a byte, their modulation following the link's rate; a peer the
// device does not see is refused.
TEST(SimQcaReports, ToneMapsFollowTheLinksRate) {
    auto network = threeChips();  // the local device sends at 300 Mbit/s, hears at 100
    // Reads the low nibble of the carrier byte at the given offset. That nibble is the modulation
    // code of one carrier.
    const auto modulationOf = [](const Frame& frame, std::size_t carriers) {
        return frame.at(carriers) & 0x0F;
    };
    // The MMV 1 request carries the peer address at byte 26. The confirm's carrier bytes begin at
    // 50. 1155 carriers at two per byte round up to 578 bytes.
    Frame transmit = qcaRequest(kLocal, 0xA070, 1);
    std::copy(kStation.begin(), kStation.end(), transmit.begin() + 26);
    const auto tx = *confirmTo(network, transmit);
    EXPECT_EQ(tx[14], 1);
    EXPECT_EQ(le16(tx, 22), 0);
    EXPECT_EQ(le16(tx, 24), 578) << "bytes of carriers";
    EXPECT_EQ(bytes(tx, 28, 6), Frame(kStation.begin(), kStation.end()));
    EXPECT_EQ(le16(tx, 36), 1) << "tone maps in use";
    EXPECT_EQ(le16(tx, 38), 1155) << "every carrier on";
    ASSERT_EQ(tx.size(), 50u + 578);
    EXPECT_EQ(modulationOf(tx, 50), 5) << "6 bits a carrier at 300 Mbit/s: 64-QAM";
    EXPECT_EQ(tx.back() & 0x0F, 4) << "two bits fewer high in the band";

    // The MMV 0 receive request carries the peer address at byte 20 and its carrier bytes start at
    // 25.
    Frame receive = withPayload(kLocal, 0xA090, {});
    std::copy(kStation.begin(), kStation.end(), receive.begin() + 20);
    const auto rx = *confirmTo(network, receive);
    EXPECT_EQ(rx[14], 0);
    EXPECT_EQ(rx[20], 0);
    EXPECT_EQ(rx[22], 1);
    // 1155 minus its upper third (385) leaves 770 carriers on.
    EXPECT_EQ(le16(rx, 23), 770) << "the upper third is off at 100 Mbit/s";
    EXPECT_EQ(modulationOf(rx, 25), 2) << "2 bits a carrier at 100 Mbit/s: QPSK";
    EXPECT_EQ(rx.back(), 0);

    // The same receive request, now naming kStranger, reuses the frame built above.
    std::copy(kStranger.begin(), kStranger.end(), receive.begin() + 20);
    EXPECT_NE((*confirmTo(network, receive))[20], 0) << "a peer it does not see";
}

}  // namespace
}  // namespace plcsim::test
