// The HomePlug AV standard messages: answered by the addressed station of either family in
// the 1.1 header, with the station, network and rate records the standard lays out.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "device_frames.h"

namespace plcsim::test {
namespace {

const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kStation = mac("00:B0:52:00:00:11");
const Mac kBrcm = mac("00:1F:84:00:00:20");
const Mac kOutsider = mac("00:B0:52:00:00:12");
const std::uint16_t kMessages[] = {0x0014, 0x6034, 0x6038, 0x6048, 0x6060};

Network mixed() {
    return networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "txRate": 300, "rxRate": 90},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "txRate": 40, "rxRate": 60},
        {"family": "qca", "mac": "00:B0:52:00:00:12", "network": "elsewhere"}]})"));
}

// A standard request: MMV 1, the MMTYPE, a zero fragment word and no OUI.
Frame standardRequest(const Mac& to, std::uint16_t mmtype, std::uint8_t mmv = 1) {
    auto frame = ethernet(to, 0x88E1, 60);
    frame[14] = mmv;
    put16(frame, 15, mmtype);
    return frame;
}

TEST(SimHpav, EachMessageIsAnsweredByTheAddressedStationOfEitherFamily) {
    auto network = mixed();
    for (const auto& to : {kLocal, kStation, kBrcm}) {
        for (const std::uint16_t mmtype : kMessages) {
            SCOPED_TRACE(mmtype);
            const auto emissions = network.handle(standardRequest(to, mmtype));
            ASSERT_EQ(emissions.size(), 1u);
            const auto& confirm = emissions[0].frame;
            EXPECT_EQ(sourceOf(confirm), to);
            EXPECT_EQ(confirm[14], 1);
            EXPECT_EQ(le16(confirm, 15), mmtype | 1);
        }
    }
    // The 1.0 header, a fragment and an unknown message: no answer.
    EXPECT_TRUE(network.handle(standardRequest(kLocal, 0x6038, 0)).empty());
    auto fragment = standardRequest(kLocal, 0x6038);
    fragment[17] = 0x11;
    EXPECT_TRUE(network.handle(fragment).empty());
    EXPECT_TRUE(network.handle(standardRequest(kLocal, 0x6040)).empty());
}

TEST(SimHpav, RecordsCarryTheNetworkAndItsRates) {
    auto network = mixed();
    const auto info = *confirmTo(network, standardRequest(kStation, 0x6038));
    const auto nid = deriveNid(kDefaultNmk);
    EXPECT_EQ(info[19], 1);
    EXPECT_EQ(bytes(info, 20, 7), Frame(nid.begin(), nid.end()));
    EXPECT_EQ(info[28], 3) << "the station's TEI";
    EXPECT_EQ(info[29], 0) << "a station, not the coordinator";
    EXPECT_EQ(bytes(info, 30, 6), Frame(kLocal.begin(), kLocal.end())) << "the coordinator";

    const auto stats = *confirmTo(network, standardRequest(kLocal, 0x6048));
    ASSERT_EQ(stats[19], 2) << "the members, not the outsider";
    EXPECT_EQ(bytes(stats, 20, 6), Frame(kStation.begin(), kStation.end()));
    EXPECT_EQ(stats[26], 255) << "300 Mbit/s in one byte";
    EXPECT_EQ(stats[27], 90);
    EXPECT_EQ(bytes(stats, 28, 6), Frame(kBrcm.begin(), kBrcm.end()));
    EXPECT_EQ(stats[34], 40);
    EXPECT_EQ(stats[35], 60);

    // Every awake device is heard; the outsider is of another network, which is listed.
    const auto heard = *confirmTo(network, standardRequest(kLocal, 0x0014));
    ASSERT_EQ(heard[19], 3);
    const std::size_t outsider = 20 + 12 * 2;
    EXPECT_EQ(bytes(heard, outsider, 6), Frame(kOutsider.begin(), kOutsider.end()));
    EXPECT_EQ(heard[outsider + 7], 0) << "not in the same network";
    EXPECT_EQ(heard[20 + 7], 1);
    const auto elsewhere = deriveNid(deriveNmk("elsewhere"));
    EXPECT_EQ(heard[20 + 12 * 3], 1) << "one other network";
    EXPECT_EQ(bytes(heard, 21 + 12 * 3, 7), Frame(elsewhere.begin(), elsewhere.end()));
}

// Signal level 1 is the strongest, 15 the weakest: the station the local device hears at
// 1000 Mbit/s is stronger than the one it hears at 60.
TEST(SimHpav, AFasterLinkIsAStrongerSignal) {
    auto network = networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "rxRate": 1000},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "rxRate": 60}]})"));
    const auto heard = *confirmTo(network, standardRequest(kLocal, 0x0014));
    const auto fast = heard[20 + 10];
    const auto slow = heard[20 + 12 + 10];
    EXPECT_GE(fast, 1);
    EXPECT_EQ(slow, 15);
    EXPECT_LT(fast, slow);
    EXPECT_EQ(heard[20 + 8], 0x0E) << "the network's short ID";
}

// The AV version: 0 is AV 1.1 (a QCA7420), 1 is AV 2.0 (a QCA7500, the Broadcom chips), in
// CM_STA_CAP at 19 and CM_STA_IDENTIFY at 23, which carries the MIMO code at 25.
TEST(SimHpav, CapabilitiesNameTheAvVersionTheChipSpeaks) {
    auto network = networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "deviceId": "0x30",
         "firmware": "MAC-QCA7500-2.10.0.0032-02-20200819-CS"},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "chipKey": 602}]})"));
    const struct {
        Mac device;
        std::uint8_t version;
        std::uint8_t mimo;
    } cases[] = {{kLocal, 0, 0}, {kStation, 1, 1}, {kBrcm, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device[5]);
        EXPECT_EQ((*confirmTo(network, standardRequest(c.device, 0x6034)))[19], c.version);
        const auto identity = *confirmTo(network, standardRequest(c.device, 0x6060));
        EXPECT_EQ(identity[19 + 4], c.version);
        EXPECT_EQ(identity[19 + 6], c.mimo);
    }
}

}  // namespace
}  // namespace plcsim::test
