// The whole network in one record, from either family's local device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fixture.h"
#include "keys/keys.h"
#include "network/network_status.h"
#include "qca/vs_frames.h"

namespace fvx::test {
namespace {

using testing::HasSubstr;

// The return value, the record and the printed text of one AllNetworkStatus call.
struct Scan {
    int result;
    NetworkStatus status;
    std::string printed;
};

Scan RunScan(Host& host) {
    Scan scan{};
    // Filling with 0xEE shows any field the call leaves unwritten; the no-adapter test relies on
    // it to prove every byte is zeroed.
    std::memset(&scan.status, 0xEE, sizeof scan.status);
    testing::internal::CaptureStdout();
    scan.result = network::AllNetworkStatus(host.session, &scan.status);
    scan.printed = testing::internal::GetCapturedStdout();
    return scan;
}

// MakeDevPassword writes 19 characters with no terminator, so the string is built with an explicit
// length.
std::string Password(const std::uint8_t* mac) {
    char text[19];
    MakeDevPassword(mac, text);
    return std::string(text, 19);
}

// Reads bytes 2 and 3 of chipId's storage as a high and a low byte: 0x02 and 0x4E give 590.
int ChipKeyOf(const BrcmStation& station) {
    const auto* id = reinterpret_cast<const std::uint8_t*>(&station.chipId);
    return id[2] * 256 + id[3];
}

TEST(AllNetworkStatus, ReportsTheDefaultMixedNetworkFieldByField) {
    // The default scenario: a Qualcomm-family local device, two Qualcomm-family stations and one
    // Broadcom-family station.
    Host host({Wire(0, ScenarioResponder(DefaultScenario()))});
    Scan scan = RunScan(host);
    ASSERT_EQ(scan.result, 1) << scan.printed;
    const NetworkStatus& n = scan.status;
    EXPECT_EQ(n.localType, 0x20);
    EXPECT_EQ(MacKey(n.localMac), "00:B0:52:00:00:10");
    EXPECT_EQ(+n.localPasswordLength, 19u);
    EXPECT_EQ(std::string(n.localPassword), Password(n.localMac));

    ASSERT_EQ(n.qcaCount, 2);
    const DeviceInfo& a = n.qcaStations[0];
    EXPECT_EQ(MacKey(a.mac), "00:B0:52:00:00:11");
    EXPECT_EQ(+a.deviceId, 6u);  // device-ID 0x20 naming QCA7450
    EXPECT_STREQ(a.chipClass, "600A");
    EXPECT_STREQ(a.fwVersion, "MAC-QCA7450-2.8.0.1153-00-20200428-CS");
    EXPECT_EQ(+a.txRate, 300);
    EXPECT_EQ(+a.rxRate, 280);
    EXPECT_EQ(a.answered, 1);
    const DeviceInfo& b = n.qcaStations[1];
    EXPECT_EQ(MacKey(b.mac), "00:B0:52:00:00:12");
    EXPECT_STREQ(b.chipClass, "200B");
    EXPECT_EQ(+b.txRate, 120);
    EXPECT_EQ(+b.rxRate, 95);
    // The entry after the last reported station is left zeroed.
    EXPECT_EQ(n.qcaStations[2].mac[0], 0);

    ASSERT_EQ(n.brcmCount, 1);
    const BrcmStation& s = n.brcmStations[0];
    EXPECT_EQ(MacKey(s.mac), "00:1F:84:00:00:20");
    EXPECT_EQ(+s.passwordLength, 19u);
    EXPECT_EQ(std::string(s.password), Password(s.mac));
    // The expected values use integer division: 450 × 21 / 16 = 590 and 410 × 21 / 16 = 538,
    // stored high byte first.
    EXPECT_EQ(s.txRate[0] * 256 + s.txRate[1], 450 * 21 / 16);
    EXPECT_EQ(s.rxRate[0] * 256 + s.rxRate[1], 410 * 21 / 16);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(ChipKeyOf(s), 590);
    // flag is 1 on a filled Broadcom entry and 0 on the first unused one.
    EXPECT_EQ(n.brcmStations[1].flag, 0);

    // The printout starts with LocalType:1 for a Qualcomm-family local device and ends with both
    // station counts.
    EXPECT_THAT(scan.printed, testing::StartsWith("LocalType:1\n"));
    EXPECT_THAT(scan.printed, testing::EndsWith("find network success,BCM_NUM:1,QCA_NUM:2"));
    // The call closes its ports and leaves useHandle at 0 when it ran outside a bracket.
    EXPECT_EQ(host.link.openPorts, 0);
    EXPECT_EQ(host.session.useHandle, 0);

    // A Qualcomm-family station is asked its version once: the family probe's confirm serves.
    for (const std::string station : {"00:B0:52:00:00:11", "00:B0:52:00:00:12"}) {
        // Counts VS_SW_VER requests addressed to each station; exactly one each is sent.
        const auto asked = std::count_if(
            host.link.sent.begin(), host.link.sent.end(), [&station](const auto& frame) {
                return MmTypeOf(frame) == qca::VS_SW_VER && MacKey(frame.data()) == station;
            });
        EXPECT_EQ(asked, 1) << station;
    }
}

TEST(AllNetworkStatus, ListsAQualcommStationSeenFromABroadcomLocalDevice) {
    // A Broadcom-family local device with chip key 591, a Qualcomm-family station rated 300/200,
    // and a Broadcom-family station with chip key 1216 rated 300/100.
    Host host({Wire(0, Devices({BrcmDevice("00:1F:84:00:00:01", true, 591),
                                QcaStation("00:B0:52:00:00:11", 0x21, "AR7400-fw", 300, 200),
                                BrcmDevice("00:1F:84:00:00:02", false, 1216, 300, 100)}))});
    Scan scan = RunScan(host);
    ASSERT_EQ(scan.result, 1) << scan.printed;
    const NetworkStatus& n = scan.status;
    EXPECT_EQ(n.localType, 36);  // the chip code of key 591
    EXPECT_EQ(MacKey(n.localMac), "00:1F:84:00:00:01");
    EXPECT_EQ(+n.localPasswordLength, 19u);
    ASSERT_EQ(n.qcaCount, 1);
    const DeviceInfo& q = n.qcaStations[0];
    EXPECT_EQ(+q.txRate, 300);  // 300 Mbit/s went over as 394 units and reads back exactly
    EXPECT_EQ(+q.rxRate, 200);  // 263 units
    EXPECT_EQ(q.answered, 1);
    EXPECT_STREQ(q.chipClass, "200B");
    EXPECT_STREQ(q.fwVersion, "AR7400-fw");
    ASSERT_EQ(n.brcmCount, 1);
    // 0x01, 0x8A reads as 394 units for the station's 300 rate.
    EXPECT_EQ(n.brcmStations[0].txRate[0], 0x01);
    EXPECT_EQ(n.brcmStations[0].txRate[1], 0x8A);
    EXPECT_EQ(ChipKeyOf(n.brcmStations[0]), 1216);
    // LocalType 2 marks a Broadcom-family local device; in the station lines, type 1 is
    // Qualcomm-family and type 2 Broadcom-family.
    EXPECT_THAT(scan.printed, HasSubstr("LocalType:2\n"));
    EXPECT_THAT(scan.printed, HasSubstr("Device 00:B0:52:00:00:11 Type is 1\n"));
    EXPECT_THAT(scan.printed, HasSubstr("Device 00:1F:84:00:00:02 Type is 2\n"));
}

TEST(AllNetworkStatus, NoPowerlineAdapterGivesZeroAndAnEmptyRecord) {
    // A wire with nothing on it: result 0, only LocalType:0 printed, and every 0xEE byte of the
    // record cleared.
    Host host({Wire(0)});
    Scan scan = RunScan(host);
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(scan.printed, "LocalType:0\n");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&scan.status);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof scan.status, [](auto b) { return b == 0; }));
}

TEST(AllNetworkStatus, UnansweredNetworkInformationLeavesOnlyTheHeader) {
    auto noNetworkInfo =
        Edited(ScenarioResponder(DefaultScenario()), [](std::vector<plcsim::Emission>& out) {
            // Drops every 0xA039 frame, so the local device's header is filled but the result is 0
            // and both counts stay 0.
            std::erase_if(out,
                          [](const plcsim::Emission& e) { return MmTypeOf(e.frame) == 0xA039; });
        });
    Host host({Wire(0, noNetworkInfo)});
    Scan scan = RunScan(host);
    EXPECT_EQ(scan.result, 0);
    EXPECT_EQ(scan.status.localType, 0x20);
    EXPECT_EQ(MacKey(scan.status.localMac), "00:B0:52:00:00:10");
    EXPECT_EQ(+scan.status.localPasswordLength, 19u);
    EXPECT_EQ(scan.status.qcaCount, 0);
    EXPECT_EQ(scan.status.brcmCount, 0);
}

TEST(AllNetworkStatus, ABroadcomLocalDeviceWithoutStationInformationGivesMinusOne) {
    auto noStationInfo = Edited(
        Devices({BrcmDevice("00:1F:84:00:00:01", true)}), [](std::vector<plcsim::Emission>& out) {
            // Drops every 0xA04D frame from a lone Broadcom-family local device; the call then
            // gives -1 rather than 0.
            std::erase_if(out,
                          [](const plcsim::Emission& e) { return MmTypeOf(e.frame) == 0xA04D; });
        });
    Host host({Wire(0, noStationInfo)});
    EXPECT_EQ(RunScan(host).result, -1);
}

TEST(AllNetworkStatus, OnlyTheLocalDeviceGivesEmptyTables) {
    // A local device alone gives 1 with both counts 0.
    Host host({Wire(0, Devices({QcaLocalDevice()}))});
    Scan scan = RunScan(host);
    EXPECT_EQ(scan.result, 1);
    EXPECT_EQ(scan.status.qcaCount, 0);
    EXPECT_EQ(scan.status.brcmCount, 0);
    EXPECT_THAT(scan.printed, testing::EndsWith("find network success,BCM_NUM:0,QCA_NUM:0"));
}

TEST(AllNetworkStatus, LeavesOutSilentStationsAndKeepsEightBroadcomStations) {
    std::vector<nlohmann::json> devices{
        QcaLocalDevice(), WithFault(QcaStation("00:B0:52:00:00:11", 2, "fw"), {{"silent", true}})};
    // Ten Broadcom-family stations, 00:1F:84:00:01:00 to ...:09; the table keeps the first eight
    // in order, so entry 7 is ...:07.
    for (int i = 0; i < 10; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1F:84:00:01:%02X", i);
        devices.push_back(BrcmDevice(mac, false));
    }
    Host host({Wire(0, Devices(devices))});
    Scan scan = RunScan(host);
    ASSERT_EQ(scan.result, 1);
    EXPECT_EQ(scan.status.qcaCount, 0);
    EXPECT_EQ(scan.status.brcmCount, 8);
    EXPECT_EQ(MacKey(scan.status.brcmStations[7].mac), "00:1F:84:00:01:07");
}

}  // namespace
}  // namespace fvx::test
