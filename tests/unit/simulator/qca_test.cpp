// The Qualcomm-family devices: who answers a version request, and the confirm layouts of
// the version and network-information messages.
#include <gtest/gtest.h>

#include <string>

#include "sim_frames.h"

namespace plcsim::test {
namespace {

// The first two addresses match the qca devices in mixedNetwork. The JSON gives the station's
// address in lower case, so comparing answers with kQcaStation also checks that parsed addresses
// are normalised.
const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kQcaStation = mac("00:B0:52:00:00:11");
const Mac kBrcmStation = mac("00:1F:84:00:00:20");
// Both texts must match the firmware strings in mixedNetwork byte for byte, because
// expectVersionConfirm compares the reported text against them.
const std::string kLocalFirmware = "MAC-QCA7420-1.5.0.0026-01-20200512-CS";
const std::string kStationFirmware = "MAC-QCA7450-2.8.0.1153-00-20200428-CS";

// Three devices, in this order: the local qca device (device-ID as hex text "0x20"), a qca station
// (numeric device-ID 5, rates 300/90), and a brcm station (rates 40/410). The broadcast tests
// depend on this order. Rates 300 and 410 are chosen to overflow one byte.
nlohmann::json mixedNetwork() {
    return nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true, "deviceId": "0x20",
         "firmware": "MAC-QCA7420-1.5.0.0026-01-20200512-CS"},
        {"family": "qca", "mac": "00:b0:52:00:00:11", "deviceId": 5,
         "firmware": "MAC-QCA7450-2.8.0.1153-00-20200428-CS", "txRate": 300, "rxRate": 90},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "txRate": 40, "rxRate": 410}
    ]})");
}

// The version confirm layout: bytes 12-13 hold the ethertype 0x88E1, byte 14 is MMV 0, and bytes
// 15-16 hold type 0xA001 (the request type plus one, little-endian). Bytes 17-19 are the 00:B0:52
// prefix, byte 20 is status 0, byte 21 is the device-ID, byte 22 is the text length, and bytes
// 23-150 hold the text. That makes 23 + 128 = 151 bytes at least.
void expectVersionConfirm(const Frame& frame, const Mac& from, std::uint8_t deviceId,
                          const std::string& firmware) {
    ASSERT_GE(frame.size(), 151u);
    EXPECT_EQ(destinationOf(frame), kHost);
    EXPECT_EQ(sourceOf(frame), from);
    EXPECT_EQ(bytes(frame, 12, 9), (Frame{0x88, 0xE1, 0x00, 0x01, 0xA0, 0x00, 0xB0, 0x52, 0x00}));
    EXPECT_EQ(frame[21], deviceId);
    EXPECT_EQ(frame[22], firmware.size());
    const Frame text = bytes(frame, 23, 128);
    // The casts to long keep the iterator arithmetic signed. For kLocalFirmware (37 characters)
    // the text fills bytes 23..59, and bytes 60..150 must all be zero.
    EXPECT_EQ(std::string(text.begin(), text.begin() + static_cast<long>(firmware.size())),
              firmware);
    EXPECT_TRUE(std::all_of(text.begin() + static_cast<long>(firmware.size()), text.end(),
                            [](auto byte) { return byte == 0; }));
}

// Each row sends a version request to one address, padded to 64 or 1448 bytes. The row gives the
// device expected to answer, or none if nothing should answer.
TEST(SimQcaVersion, AnsweredByTheAddressedQualcommDeviceInBothRequestForms) {
    struct Case {
        const char* name;
        Mac to;
        std::size_t length;
        std::optional<Mac> answeredBy;
    };
    const Case cases[] = {
        {"local-management short", kLocalManagement, 64, kLocal},
        {"local-management long", kLocalManagement, 1448, kLocal},
        {"station short", kQcaStation, 64, kQcaStation},
        {"station long", kQcaStation, 1448, kQcaStation},
        {"local by its own address", kLocal, 64, kLocal},
        {"Broadcom station", kBrcmStation, 64, std::nullopt},
        {"unknown address", mac("00:B0:52:00:00:99"), 64, std::nullopt},
    };
    auto network = networkOf(mixedNetwork());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments: destination, MMTYPE 0xA000, MMV 0, and the padded length from the case.
        const auto emissions = network.handle(qcaRequest(c.to, 0xA000, 0, c.length));
        // A request that should go unanswered produces no emissions at all, not an error frame.
        if (!c.answeredBy) {
            EXPECT_TRUE(emissions.empty());
            continue;
        }
        ASSERT_EQ(emissions.size(), 1u);
        // A delay of zero shows the answer goes out at once, since mixedNetwork sets no fault.
        EXPECT_EQ(emissions[0].delayMs, 0u);
        // Even a request sent to the local-management address is answered from the local device's
        // own address.
        const bool local = *c.answeredBy == kLocal;
        expectVersionConfirm(emissions[0].frame, *c.answeredBy, local ? 0x20 : 5,
                             local ? kLocalFirmware : kStationFirmware);
        EXPECT_EQ(emissions[0].frame[20], 0);
    }
}

// Clients name the chip by the identity word after the version text; it follows the chip the
// scenario describes.
TEST(SimQcaVersion, TheChipIdentityWordNamesTheChip) {
    // The first two rows share device-ID 0x20 but expect different identity words. So the word
    // follows the firmware text, not the device-ID.
    const struct {
        int deviceId;
        const char* firmware;
        std::uint32_t identity;
    } cases[] = {
        {0x20, "MAC-QCA7420-1.5.0.0026-01-20200512-CS", 0x001CFCFC},
        {0x20, "MAC-QCA7450-2.8.0.1153-00-20200428-CS", 0x0F001D1A},
        {0x30, "MAC-QCA7500-2.10.0.0032-02-20200819-CS", 0x001D4C0F},
        {0x21, "MAC-AR7400-1.1.0.0010-02-20150311-CS", 0x001B58EC},
        {2, "INT6300-MAC-4-1-4102-00-3679-20090724-FINAL-B", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        // A single-device scenario per case. The device-ID is given here as a JSON number, while
        // mixedNetwork gives it as hex text.
        nlohmann::json doc{{"devices",
                            {{{"family", "qca"},
                              {"mac", "00:B0:52:00:00:10"},
                              {"local", true},
                              {"deviceId", c.deviceId},
                              {"firmware", c.firmware}}}}};
        auto network = networkOf(doc);
        const auto emissions = network.handle(qcaRequest(kLocal, 0xA000));
        ASSERT_EQ(emissions.size(), 1u);
        const auto& frame = emissions[0].frame;
        EXPECT_EQ(frame[21], c.deviceId) << "the device-ID itself is reported unchanged";
        // The word sits at bytes 152..155, least significant byte first. For 0x0F001D1A those
        // bytes are 1A 1D 00 0F. The cast on the top byte keeps a shift of a byte of 0x80 or more
        // out of signed int.
        EXPECT_EQ(frame.at(152) | frame.at(153) << 8 | frame.at(154) << 16 |
                      static_cast<std::uint32_t>(frame.at(155)) << 24,
                  c.identity);
    }
}

// Both qca devices answer, in scenario order: the local device first, then the station. The brcm
// station stays silent.
TEST(SimQcaVersion, BroadcastIsAnsweredByEveryQualcommDevice) {
    auto network = networkOf(mixedNetwork());
    const auto emissions = network.handle(qcaRequest(kBroadcastMac, 0xA000));
    ASSERT_EQ(emissions.size(), 2u);
    expectVersionConfirm(emissions[0].frame, kLocal, 0x20, kLocalFirmware);
    expectVersionConfirm(emissions[1].frame, kQcaStation, 5, kStationFirmware);
}

// The local-management address is served only when the local device is qca. The qca station still
// answers when addressed directly.
TEST(SimQcaVersion, LocalManagementAddressIsNotAnsweredByABroadcomLocalDevice) {
    auto network = networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "brcm", "mac": "00:1F:84:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11"}]})"));
    EXPECT_TRUE(network.handle(qcaRequest(kLocalManagement, 0xA000)).empty());
    EXPECT_EQ(network.handle(qcaRequest(kQcaStation, 0xA000)).size(), 1u);
}

// Each frame differs from a valid version request in one respect. These are: the last prefix byte
// at offset 19, the MMV byte at 14 set to 2, an MMV 1 version request, the confirm type 0xA001
// sent as a request, and the unrelated type 0xA0FC.
TEST(SimQcaVersion, RequestsWithAForeignHeaderAreIgnored) {
    auto network = networkOf(mixedNetwork());
    auto wrongOui = qcaRequest(kLocalManagement, 0xA000);
    wrongOui[19] = 0x53;
    auto mmv2 = qcaRequest(kLocalManagement, 0xA000);
    mmv2[14] = 2;
    auto mmv1 = qcaRequest(kLocalManagement, 0xA000, 1);
    auto confirm = qcaRequest(kLocalManagement, 0xA001);
    auto otherType = qcaRequest(kLocalManagement, 0xA0FC);
    for (const auto& frame : {wrongOui, mmv2, mmv1, confirm, otherType}) {
        EXPECT_TRUE(network.handle(frame).empty());
    }
}

// The MMV 0 station list starts at byte 39 with the count at 38, at 15 bytes per station. Each
// entry holds the address at +0, the transmit rate at +13 and the receive rate at +14, one byte
// each. Two stations end at 39 + 2*15 = 69. The listing device leaves itself out.
TEST(SimQcaNetworkInfo, Mmv0ConfirmListsEveryOtherDeviceWithOneByteRates) {
    auto network = networkOf(mixedNetwork());
    const auto emissions = network.handle(qcaRequest(kLocal, 0xA038, 0, 64));
    ASSERT_EQ(emissions.size(), 1u);
    const auto& frame = emissions[0].frame;
    ASSERT_GE(frame.size(), 69u);
    EXPECT_EQ(sourceOf(frame), kLocal);
    EXPECT_EQ(destinationOf(frame), kHost);
    EXPECT_EQ(bytes(frame, 12, 8), (Frame{0x88, 0xE1, 0x00, 0x39, 0xA0, 0x00, 0xB0, 0x52}));
    EXPECT_EQ(frame[38], 2);
    EXPECT_EQ(bytes(frame, 39, 6), Frame(kQcaStation.begin(), kQcaStation.end()));
    EXPECT_EQ(frame[39 + 13], 255) << "300 Mbit/s does not fit one byte";
    EXPECT_EQ(frame[39 + 14], 90);
    EXPECT_EQ(bytes(frame, 54, 6), Frame(kBrcmStation.begin(), kBrcmStation.end()));
    EXPECT_EQ(frame[54 + 13], 40);
    // The brcm station's 410 Mbit/s receive rate is capped at 255, just like the 300 above.
    EXPECT_EQ(frame[54 + 14], 255);
}

// In MMV 1 the count moves to byte 54 and entries of 24 bytes start at 60. Rates are little-endian
// 16-bit values at +16 (transmit) and +20 (receive), so 300 and 410 survive uncapped. Two entries
// end at 60 + 48 = 108.
TEST(SimQcaNetworkInfo, Mmv1ConfirmCarriesSixteenBitRatesForShortAndLongRequests) {
    auto network = networkOf(mixedNetwork());
    for (const std::size_t length : {64u, 1448u}) {
        SCOPED_TRACE(length);
        const auto emissions = network.handle(qcaRequest(kLocal, 0xA038, 1, length));
        ASSERT_EQ(emissions.size(), 1u);
        const auto& frame = emissions[0].frame;
        ASSERT_GE(frame.size(), 108u);
        // The 14-byte head runs as follows: byte 14 is MMV 1, bytes 15-16 are type 0xA039, bytes
        // 17-18 are two fragment bytes, bytes 19-21 are the prefix, and four zero bytes follow.
        EXPECT_EQ(bytes(frame, 12, 14), (Frame{0x88, 0xE1, 0x01, 0x39, 0xA0, 0x00, 0x00, 0x00, 0xB0,
                                               0x52, 0x00, 0x00, 0x00, 0x00}));
        EXPECT_EQ(frame[54], 2);
        EXPECT_EQ(bytes(frame, 60, 6), Frame(kQcaStation.begin(), kQcaStation.end()));
        EXPECT_EQ(le16(frame, 60 + 16), 300);
        EXPECT_EQ(le16(frame, 60 + 20), 90);
        EXPECT_EQ(bytes(frame, 84, 6), Frame(kBrcmStation.begin(), kBrcmStation.end()));
        EXPECT_EQ(le16(frame, 84 + 16), 40);
        EXPECT_EQ(le16(frame, 84 + 20), 410);
    }
}

// The network part of an MMV 1 confirm as real adapters lay it out: a reserved byte at 26,
// then count, NID, SNID, TEI, role and the coordinator.
TEST(SimQcaNetworkInfo, Mmv1NetworkPartSitsAtTheAdaptersOffsets) {
    auto network = networkOf(mixedNetwork());
    // With no "coordinator" or "snid" keys, the local device is the coordinator. Byte 27 is the
    // network count, bytes 28..34 the NID, byte 37 the short network ID, byte 38 the local TEI,
    // byte 43 the role, bytes 44..49 the coordinator's address and byte 50 its TEI.
    const auto frame = network.handle(qcaRequest(kLocal, 0xA038, 1)).at(0).frame;
    const Frame defaultNid{0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03};
    EXPECT_EQ(frame[26], 0);
    EXPECT_EQ(frame[27], 1);
    EXPECT_EQ(bytes(frame, 28, 7), defaultNid);
    EXPECT_EQ(frame[37], 0x0E) << "the coordinator's short network ID, not the NID's";
    EXPECT_EQ(frame[38], 1);
    EXPECT_EQ(frame[43], 2) << "the local device coordinates";
    EXPECT_EQ(bytes(frame, 44, 6), Frame(kLocal.begin(), kLocal.end()));
    EXPECT_EQ(frame[50], 1);
}

// A station that bridges nothing reports the broadcast address as its first bridged address,
// in both layouts.
TEST(SimQcaNetworkInfo, StationsBridgeNothing) {
    auto network = networkOf(mixedNetwork());
    // The bridged address sits at +7 in a 15-byte MMV 0 entry and at +10 in a 24-byte MMV 1 entry.
    // It is checked for both stations (i = 0, 1).
    const Frame none(6, 0xFF);
    const auto mmv0 = network.handle(qcaRequest(kLocal, 0xA038, 0)).at(0).frame;
    const auto mmv1 = network.handle(qcaRequest(kLocal, 0xA038, 1)).at(0).frame;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(bytes(mmv0, 39 + 15 * i + 7, 6), none);
        EXPECT_EQ(bytes(mmv1, 60 + 24 * i + 10, 6), none);
    }
}

// The scenario names the coordinator: the local device reports itself a station and names the
// coordinator's address, TEI and short network ID; the coordinator reports itself so.
TEST(SimQcaNetworkInfo, TheScenarioChoosesTheCoordinator) {
    auto doc = mixedNetwork();
    // Marking the station as coordinator, with short network ID 5, moves the coordinator role away
    // from the local device.
    doc["devices"][1]["coordinator"] = true;
    doc["devices"][1]["snid"] = 5;
    auto network = networkOf(doc);
    const auto local = network.handle(qcaRequest(kLocal, 0xA038, 1)).at(0).frame;
    EXPECT_EQ(local[37], 5);
    EXPECT_EQ(local[38], 1) << "the local device's own TEI";
    EXPECT_EQ(local[43], 0) << "a station";
    EXPECT_EQ(bytes(local, 44, 6), Frame(kQcaStation.begin(), kQcaStation.end()));
    EXPECT_EQ(local[50], 3) << "the coordinator's TEI";
    // The MMV 0 network part is packed earlier. Byte 28 holds the short network ID, byte 29 the
    // own TEI, byte 30 the role, bytes 31..36 the coordinator's address and byte 37 the
    // coordinator's TEI. The station names itself because it is the coordinator.
    const auto station = network.handle(qcaRequest(kQcaStation, 0xA038, 0)).at(0).frame;
    EXPECT_EQ(station[28], 5);
    EXPECT_EQ(station[29], 3);
    EXPECT_EQ(station[30], 2) << "the coordinator";
    EXPECT_EQ(bytes(station, 31, 6), Frame(kQcaStation.begin(), kQcaStation.end()));
    EXPECT_EQ(station[37], 3);
}

// VS_MFG_STRING: 86 bytes, status, the length and the block's manufacturer HFID.
TEST(SimQcaVersion, TheManufacturerStringIsTheBlocksManufacturerHfid) {
    // Only the station gets a manufacturer HFID. The local device, lacking one, is expected to
    // report "plcsim".
    auto doc = mixedNetwork();
    doc["devices"][1]["mfgHfid"] = "Maker INT6300 adapter";
    auto network = networkOf(doc);
    for (const auto& [device, text] :
         {std::pair{kLocal, std::string("plcsim")},
          std::pair{kQcaStation, std::string("Maker INT6300 adapter")}}) {
        SCOPED_TRACE(text);
        const auto emissions = network.handle(qcaRequest(device, 0xA054));
        ASSERT_EQ(emissions.size(), 1u);
        const auto& frame = emissions[0].frame;
        // The confirm has a fixed length of 86 bytes. Byte 20 is status, byte 21 the length, and
        // the text starts at 22 followed by a zero. For "plcsim" (6 characters) that zero is at
        // 28.
        ASSERT_EQ(frame.size(), 86u);
        EXPECT_EQ(le16(frame, 15), 0xA055);
        EXPECT_EQ(frame[20], 0);
        EXPECT_EQ(frame[21], text.size());
        EXPECT_EQ(
            std::string(frame.begin() + 22, frame.begin() + 22 + static_cast<long>(text.size())),
            text);
        EXPECT_EQ(frame[22 + text.size()], 0);
    }
}

TEST(SimQcaNetworkInfo, AnsweredAtTheLocalManagementAddressAndByBroadcast) {
    auto network = networkOf(mixedNetwork());
    // As with the version request, the management address reaches the local device, which answers
    // from its own address.
    const auto viaManagement = network.handle(qcaRequest(kLocalManagement, 0xA038, 1));
    ASSERT_EQ(viaManagement.size(), 1u);
    EXPECT_EQ(sourceOf(viaManagement[0].frame), kLocal);
    const auto broadcast = network.handle(qcaRequest(kBroadcastMac, 0xA038, 1));
    ASSERT_EQ(broadcast.size(), 2u);
    EXPECT_EQ(sourceOf(broadcast[1].frame), kQcaStation);
    // The station sees the local device with the rates swapped, and the Broadcom station.
    const auto& stationView = broadcast[1].frame;
    EXPECT_EQ(stationView[54], 2);
    EXPECT_EQ(bytes(stationView, 60, 6), Frame(kLocal.begin(), kLocal.end()));
    // The station reports its own 300/90 rates reversed as 90/300 for its link to the local
    // device. This is the same link seen from the other end.
    EXPECT_EQ(le16(stationView, 60 + 16), 90);
    EXPECT_EQ(le16(stationView, 60 + 20), 300);
    EXPECT_EQ(stationView[43], 0) << "a station, not the coordinator";
}

TEST(SimQcaNetworkInfo, AFragmentedRequestIsIgnored) {
    auto network = networkOf(mixedNetwork());
    auto fragmented = qcaRequest(kLocal, 0xA038, 1);
    // Byte 17 is the first MMV 1 fragment byte. A non-zero value marks a fragment, and the
    // simulator drops such requests.
    fragmented[17] = 0x11;
    EXPECT_TRUE(network.handle(fragmented).empty());
}

TEST(SimQcaNetworkInfo, ALoneLocalDeviceReportsNoStations) {
    auto network = networkOf(nlohmann::json::parse(
        R"({"devices": [{"family": "qca", "mac": "00:B0:52:00:00:10", "local": true}]})"));
    const auto mmv0 = network.handle(qcaRequest(kLocal, 0xA038, 0));
    const auto mmv1 = network.handle(qcaRequest(kLocal, 0xA038, 1));
    ASSERT_EQ(mmv0.size(), 1u);
    ASSERT_EQ(mmv1.size(), 1u);
    EXPECT_EQ(mmv0[0].frame[38], 0);
    EXPECT_EQ(mmv1[0].frame[54], 0);
    // With no stations, the MMV 0 confirm ends after the count at byte 38. It is padded to the
    // 60-byte Ethernet minimum without FCS.
    EXPECT_EQ(mmv0[0].frame.size(), 60u);
}

}  // namespace
}  // namespace plcsim::test
