// The Broadcom-family devices: discovery roles, parameter reads, network status and station
// information, each checked at the byte positions the host reads.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "core/keys.h"
#include "device_frames.h"

namespace plcsim::test {
namespace {

// kQcaStation is a QCA device in the same "Lab" network, and kOutsider a Broadcom device in
// "Elsewhere"; both serve the checks that a device does not answer.
const Mac kLocal = mac("00:1F:84:00:00:10");
const Mac kBrcmStation = mac("00:1F:84:00:00:21");
const Mac kQcaStation = mac("00:B0:52:00:00:11");
const Mac kOutsider = mac("00:1F:84:00:00:31");

// The local adapter has role 1, a password and a version text; the Broadcom station carries a
// chipKey, a firmware version and the rates 300 and 150 that the network-status words are computed
// from.
nlohmann::json brcmNetwork() {
    return nlohmann::json::parse(R"({"devices": [
        {"family": "brcm", "mac": "00:1F:84:00:00:10", "local": true, "role": 1,
         "password": "ABCD-EFGH-IJKL-MNOP", "network": "Lab", "versionText": "cvver_2.6.1"},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "txRate": 3200, "rxRate": 0,
         "network": "Lab"},
        {"family": "brcm", "mac": "00:1F:84:00:00:21", "chipKey": 591, "fwVersion": "3.4.5",
         "versionText": "cvver_3.4.5", "txRate": 300, "rxRate": 150, "network": "Lab"},
        {"family": "brcm", "mac": "00:1F:84:00:00:31", "network": "Elsewhere"}
    ]})");
}

// Every Broadcom confirm: MMV 2, confirm type, no fragmentation, the vendor OUI.
void expectConfirmHeader(const Frame& frame, std::uint16_t mmtype, const Mac& from) {
    // 60 bytes is the minimum Ethernet frame without its checksum.
    ASSERT_GE(frame.size(), 60u);
    EXPECT_EQ(destinationOf(frame), kHost);
    EXPECT_EQ(sourceOf(frame), from);
    // Bytes 12 to 21: the ethertype 0x8912 high byte first, MMV 2, the confirm type low byte
    // first, two zero fragment bytes and the OUI 00 1F 84.
    EXPECT_EQ(bytes(frame, 12, 10),
              (Frame{0x89, 0x12, 0x02, static_cast<std::uint8_t>(mmtype),
                     static_cast<std::uint8_t>(mmtype >> 8), 0x00, 0x00, 0x00, 0x1F, 0x84}));
}

// Reads a NUL-terminated string starting at `at`.
std::string textAt(const Frame& frame, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&frame.at(at)));
}

TEST(SimBrcmDiscovery, BroadcastFindsTheLocalDeviceWithItsRoleAndStationsWithRoleTwo) {
    auto network = networkOf(brcmNetwork());
    const auto emissions = network.handle(discoveryRequest(kBroadcastMac));
    ASSERT_EQ(emissions.size(), 2u);
    expectConfirmHeader(emissions[0].frame, 0xA071, kLocal);
    expectConfirmHeader(emissions[1].frame, 0xA071, kBrcmStation);
    ASSERT_GE(emissions[0].frame.size(), 22u + 67u);
    // Role sits at byte 23: the local adapter reports its configured role 1, a station 2.
    EXPECT_EQ(emissions[0].frame[23], 1);
    EXPECT_EQ(emissions[1].frame[23], 2);
    EXPECT_EQ(textAt(emissions[0].frame, 25), "cvver_2.6.1");
    EXPECT_EQ(textAt(emissions[1].frame, 25), "cvver_3.4.5");
}

TEST(SimBrcmDiscovery, DirectedRequestIsAnsweredWithRoleTwoByBroadcomDevicesOnly) {
    auto network = networkOf(brcmNetwork());
    for (const auto& target : {kLocal, kBrcmStation}) {
        const auto emissions = network.handle(discoveryRequest(target));
        ASSERT_EQ(emissions.size(), 1u);
        expectConfirmHeader(emissions[0].frame, 0xA071, target);
        // A directed request is answered with role 2 even by the local adapter.
        EXPECT_EQ(emissions[0].frame[23], 2);
    }
    EXPECT_TRUE(network.handle(discoveryRequest(kQcaStation)).empty());
    EXPECT_TRUE(network.handle(discoveryRequest(mac("00:1F:84:00:00:99"))).empty());
    // A device of another network is not reached through the host's adapter.
    EXPECT_TRUE(network.handle(discoveryRequest(kOutsider)).empty());
}

TEST(SimBrcmDiscovery, RequestWithoutTheDiscoveryValueOrWithAWrongHeaderIsIgnored) {
    auto network = networkOf(brcmNetwork());
    auto wrongKey = discoveryRequest(kBroadcastMac);
    // Each copy spoils one field, so the checks below show that any one of these alone makes the
    // request ignored.
    wrongKey[22 + 16] ^= 0x01;
    auto wrongMarker = discoveryRequest(kBroadcastMac);
    wrongMarker[22] = 0x02;
    auto wrongMmv = discoveryRequest(kBroadcastMac);
    // MMV 2 is what confirms carry, but a request with it is ignored.
    wrongMmv[14] = 2;
    auto wrongOui = discoveryRequest(kBroadcastMac);
    wrongOui[21] = 0x85;
    auto fragmented = discoveryRequest(kBroadcastMac);
    fragmented[18] = 1;
    for (const auto& frame : {wrongKey, wrongMarker, wrongMmv, wrongOui, fragmented}) {
        EXPECT_TRUE(network.handle(frame).empty());
    }
}

TEST(SimBrcmGetParam, KnownParametersAreReadWithTheirValues) {
    const auto dak = deriveDak("ABCD-EFGH-IJKL-MNOP");
    const auto nmk = deriveNmk("Lab");
    const auto nid = deriveNid(nmk);
    struct Case {
        std::uint16_t id;
        Frame value;
        Frame head;  // bytes 23-25: status and size, or what the adapters send for DAK words
    };
    std::vector<Case> cases;
    // DAK words are parameters 9 to 12, four key bytes each in reverse; word 0 is dak[3], dak[2],
    // dak[1], dak[0].
    for (std::uint16_t word = 0; word < 4; ++word) {
        // Each DAK word goes out with its four key bytes reversed.
        cases.push_back({static_cast<std::uint16_t>(9 + word),
                         {dak[4 * word + 3], dak[4 * word + 2], dak[4 * word + 1], dak[4 * word]},
                         {0x04, 0x01, 0x00}});
    }
    // Status 1 then the size low byte first: 7 bytes for the NID (35), 16 for the NMK (36).
    cases.push_back({35, Frame(nid.begin(), nid.end()), {0x01, 0x07, 0x00}});
    cases.push_back({36, Frame(nmk.begin(), nmk.end()), {0x01, 0x10, 0x00}});

    auto network = networkOf(brcmNetwork());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto emissions = network.handle(getParamRequest(kLocal, c.id, 0x37));
        ASSERT_EQ(emissions.size(), 1u);
        const auto& frame = emissions[0].frame;
        expectConfirmHeader(frame, 0xA05D, kLocal);
        EXPECT_EQ(frame[22], 0x37) << "sequence byte echoed";
        EXPECT_EQ(bytes(frame, 23, 3), c.head);
        EXPECT_EQ(bytes(frame, 26, c.value.size()), c.value);
    }
}

// The manufacturer (0x1B) and user (0x25) HFIDs come back as the adapters send them:
// 02 01 40 00 (the request's 02, read, length 64), then the 64-byte text. A factory device
// carries its names; a name a host wrote replaces the factory one.
TEST(SimBrcmGetParam, TheHfidsAreTheFactoryNamesUntilOneIsWritten) {
    auto doc = brcmNetwork();
    doc["devices"][0]["mfgHfid"] = "Maker AV2 adapter";
    auto network = networkOf(doc);
    const auto read = [&](std::uint8_t id, const Mac& device) {
        // The body is 02, the id and a zero byte; .at(0) throws if no device answers.
        return network.handle(brcmRequest(device, 0xA05C, {0x02, id, 0x00})).at(0).frame;
    };
    // The text padded with zeros to 64 bytes, the way the HFID is sent.
    const auto hfid = [](const std::string& text) {
        Frame value(64, 0);
        std::copy(text.begin(), text.end(), value.begin());
        return value;
    };
    // The local adapter's manufacturer HFID comes from the scenario; its user HFID and the
    // station's manufacturer HFID, set by nobody, are "plcsim".
    for (const auto& [id, device, text] :
         {std::tuple{std::uint8_t{0x1B}, kLocal, std::string("Maker AV2 adapter")},
          std::tuple{std::uint8_t{0x25}, kLocal, std::string("plcsim")},
          std::tuple{std::uint8_t{0x1B}, kBrcmStation, std::string("plcsim")}}) {
        SCOPED_TRACE(int{id});
        const auto frame = read(id, device);
        ASSERT_EQ(frame.size(), 22u + 4 + 64);
        EXPECT_EQ(bytes(frame, 22, 4), (Frame{0x02, 0x01, 0x40, 0x00}));
        EXPECT_EQ(bytes(frame, 26, 64), hfid(text));
    }
    // 02, the id 0x25, a zero byte, count 1 and size 0x0040 = 64 low byte first, then the padded
    // name.
    Frame write{0x02, 0x25, 0x00, 0x01, 0x40, 0x00};
    const auto name = hfid("Living room");
    write.insert(write.end(), name.begin(), name.end());
    ASSERT_EQ(network.handle(brcmRequest(kLocal, 0xA058, write)).at(0).frame[23], 0);
    EXPECT_EQ(bytes(read(0x25, kLocal), 26, 64), name);
    // The state holds the name without its padding.
    EXPECT_EQ(deviceState(network, "00:1F:84:00:00:10")["userHfid"], "Living room");
}

TEST(SimBrcmGetParam, QosTableIsAThousandBytesOfRulesAndFill) {
    auto network = networkOf(brcmNetwork());
    const auto emissions = network.handle(getParamRequest(kBrcmStation, 105));
    ASSERT_EQ(emissions.size(), 1u);
    const auto& frame = emissions[0].frame;
    expectConfirmHeader(frame, 0xA05D, kBrcmStation);
    // Status 1 and a size of 1000, low byte first.
    EXPECT_EQ(frame[23], 1);
    ASSERT_EQ(le16(frame, 24), 1000);
    ASSERT_EQ(frame.size(), 26u + 1000u);
    const Frame table = bytes(frame, 26, 1000);
    // Rules are 25 bytes each, so eight rules fill bytes 0 to 199.
    for (std::size_t rule = 0; rule < 8; ++rule) {
        EXPECT_EQ(table[25 * rule + 5], 4) << "TOS precedence rule";
        EXPECT_EQ(table[25 * rule + 9], rule);
        EXPECT_EQ(table[25 * rule + 2] & 0x9F, 0x18);
    }
    EXPECT_EQ(table[200], 0xFF) << "the rule list ends";
    EXPECT_EQ(table[999], 0xFF);
}

TEST(SimBrcmGetParam, UnknownIdIsRefusedAndOnlyBroadcomDevicesAnswer) {
    auto network = networkOf(brcmNetwork());
    const auto emissions = network.handle(getParamRequest(kLocal, 0x1234));
    ASSERT_EQ(emissions.size(), 1u);
    // An unknown id still gets a confirm, with status 0 and size 0.
    EXPECT_EQ(emissions[0].frame[23], 0);
    EXPECT_EQ(le16(emissions[0].frame, 24), 0);
    EXPECT_TRUE(network.handle(getParamRequest(kQcaStation, 35)).empty());
    EXPECT_TRUE(network.handle(getParamRequest(kBroadcastMac, 35)).empty());
    auto confirm = getParamRequest(kLocal, 35);
    // Turning the type's low byte into 0x5D makes the frame a confirm, which devices do not
    // answer.
    confirm[15] = 0x5D;
    EXPECT_TRUE(network.handle(confirm).empty());
}

TEST(SimBrcmNetworkStatus, LocalDeviceListsTheMembersOfItsNetworkWithRateWords) {
    auto network = networkOf(brcmNetwork());
    const auto nid = deriveNid(deriveNmk("Lab"));
    std::vector<std::uint8_t> payload{0x09, 0x01};
    payload.insert(payload.end(), nid.begin(), nid.end());
    // A station answers with its own view: what it sends to and hears from each member.
    // Stations without a link of their own reach each other no better than the weaker of
    // their links with the local adapter: 00:B0:52:00:00:11 sends it min(0, 300) = 0.
    const auto own = network.handle(brcmRequest(kBrcmStation, 0xA02C, payload));
    ASSERT_EQ(own.size(), 1u);
    expectConfirmHeader(own[0].frame, 0xA02D, kBrcmStation);
    // Byte 23 holds the entry count; each entry is a MAC, then the send and receive words low byte
    // first.
    EXPECT_EQ(own[0].frame[23], 2);
    // The station sends the local adapter 0xC5 = 197, its 150 scaled by 21/16 and rounded up, and
    // hears it at 0x18A = 394, from 300.
    EXPECT_EQ(bytes(own[0].frame, 24, 20),
              (Frame{0x00, 0x1F, 0x84, 0x00, 0x00, 0x10, 0xC5, 0x00, 0x8A, 0x01,
                     0x00, 0xB0, 0x52, 0x00, 0x00, 0x11, 0xC5, 0x00, 0x00, 0x00}));
    const auto emissions = network.handle(brcmRequest(kLocal, 0xA02C, payload));
    ASSERT_EQ(emissions.size(), 1u);
    const auto& frame = emissions[0].frame;
    expectConfirmHeader(frame, 0xA02D, kLocal);
    // Header, the two bytes before the entries, then two 10-byte entries.
    ASSERT_GE(frame.size(), 22u + 2 + 20);
    EXPECT_EQ(frame[23], 2);
    // 3200 Mbit/s exceeds the 12 bits and is clamped to 0xFFF.
    EXPECT_EQ(bytes(frame, 24, 10),
              (Frame{0x00, 0xB0, 0x52, 0x00, 0x00, 0x11, 0xFF, 0x0F, 0x00, 0x00}));
    // 300 × 21 / 16 = 393.75, rounded up to 394 = 0x18A; 150 × 21 / 16 = 196.875 → 197.
    EXPECT_EQ(bytes(frame, 34, 10),
              (Frame{0x00, 0x1F, 0x84, 0x00, 0x00, 0x21, 0x8A, 0x01, 0xC5, 0x00}));
}

// Reads a station-information payload the way the host lays it into its record: fields in
// order, each count before what it governs, 32-bit values high byte first into a
// little-endian record. Returns the 460-byte record.
Frame stationRecord(const Frame& payload) {
    Frame record(460, 0);
    std::size_t at = 0;
    // Reads four payload bytes high byte first and stores the value low byte first; payload bytes
    // 4F 02 7F 01 become record bytes 01 7F 02 4F at 1 to 4.
    auto take32 = [&](std::size_t to) {
        const std::uint32_t value = static_cast<std::uint32_t>(payload.at(at)) << 24 |
                                    payload.at(at + 1) << 16 | payload.at(at + 2) << 8 |
                                    payload.at(at + 3);
        for (int i = 0; i < 4; ++i)
            record[to + i] = static_cast<std::uint8_t>(value >> (8 * i));
        at += 4;
    };
    // The first payload byte is the request's echoed byte, 0x44 in the chip-key test.
    record[0] = payload.at(at++);
    take32(1);
    for (std::size_t i = 0; i < 5; ++i)
        take32(5 + 4 * i);
    // Each entry takes five record bytes from 26: one byte, then a 32-bit value; 32 entries would
    // end exactly at 186.
    const std::size_t entries = record[25] = payload.at(at++);
    for (std::size_t j = 0; j < entries; ++j) {
        record[26 + 5 * j] = payload.at(at++);
        take32(27 + 5 * j);
    }
    take32(186);
    // The text length byte sits at 190 and the text from 191; 255 bytes would end exactly at 446.
    const std::size_t textLength = record[190] = payload.at(at++);
    for (std::size_t i = 0; i < textLength; ++i)
        record[191 + i] = payload.at(at++);
    // Firmware version, HomePlug version and highest PHY rate, then two single bytes ending the
    // 460-byte record.
    take32(446);
    take32(450);
    take32(454);
    record[458] = payload.at(at++);
    record[459] = payload.at(at++);
    return record;
}

TEST(SimBrcmStationInfo, HostFindsTheChipKeyAndFirmwareVersionWhereItLooks) {
    auto network = networkOf(brcmNetwork());
    const auto emissions = network.handle(brcmRequest(kBrcmStation, 0xA04C, {0x44}));
    ASSERT_EQ(emissions.size(), 1u);
    const auto& frame = emissions[0].frame;
    expectConfirmHeader(frame, 0xA04D, kBrcmStation);
    // The chip identifier 0x017F024F, low byte first.
    EXPECT_EQ(bytes(frame, 22, 5), (Frame{0x44, 0x4F, 0x02, 0x7F, 0x01}));
    const auto record = stationRecord(bytes(frame, 22, frame.size() - 22));
    // Record bytes 3 and 4 are 02 and 4F from the reversal above, so 0x02 × 256 + 0x4F = 591, the
    // scenario's chipKey.
    EXPECT_EQ(record[3] * 256 + record[4], 591);
    // The frame's firmware word 05 04 03 00 is read high byte first as 0x05040300 and stored as 00
    // 03 04 05 at 446, so 447 to 449 hold 3, 4, 5.
    EXPECT_EQ(bytes(record, 447, 3), (Frame{3, 4, 5}));
}

TEST(SimBrcmStationInfo, DefaultChipKeyAndOnlyBroadcomDevicesAnswer) {
    auto network = networkOf(brcmNetwork());
    const auto emissions = network.handle(brcmRequest(kLocal, 0xA04C, {0x00}));
    ASSERT_EQ(emissions.size(), 1u);
    const auto record =
        stationRecord(bytes(emissions[0].frame, 22, emissions[0].frame.size() - 22));
    // A device with no chipKey or fwVersion in the scenario reports 590 and 2.6.1.
    EXPECT_EQ(record[3] * 256 + record[4], 590);
    EXPECT_EQ(bytes(record, 447, 3), (Frame{2, 6, 1}));
    EXPECT_TRUE(network.handle(brcmRequest(kQcaStation, 0xA04C, {0x00})).empty());
}

// Station information as the adapters lay it out, after the chip identifier at 23: hardware
// version, firmware revision, ROM version, parameter-configuration size and boot message; the
// entries; the flash size; the flash model as the text; the firmware version; the HomePlug
// version and the highest PHY rate.
TEST(SimBrcmStationInfo, EveryFieldSitsWhereTheAdaptersPutIt) {
    auto network = networkOf(brcmNetwork());
    const auto frame = network.handle(brcmRequest(kBrcmStation, 0xA04C, {0x00})).at(0).frame;
    EXPECT_EQ(le32(frame, 23), 0x017F024Fu);
    EXPECT_EQ(le32(frame, 27), 1u) << "hardware version";
    EXPECT_EQ(le32(frame, 31), 0x030405u) << "firmware revision 3.4.5";
    EXPECT_EQ(le32(frame, 35), 0x0100u) << "ROM version";
    EXPECT_EQ(le32(frame, 39), 4096u) << "parameter configuration size";
    EXPECT_EQ(le32(frame, 43), 0u) << "boot message";
    // Two five-byte entries fill 48 to 57, so the flash size follows at 58.
    EXPECT_EQ(frame[47], 2) << "two entries";
    // 2 << 20 is 2 MiB.
    EXPECT_EQ(le32(frame, 58), 2u << 20) << "flash size";
    // The text length byte, 10 for "MX25L1606E", which fills 63 to 72.
    ASSERT_EQ(frame[62], 10);
    EXPECT_EQ(std::string(frame.begin() + 63, frame.begin() + 73), "MX25L1606E");
    EXPECT_EQ(le32(frame, 73), 0x030405u);
    EXPECT_EQ(le32(frame, 77), 0x0200u) << "HomePlug AV2";
    EXPECT_EQ(le32(frame, 81), 1000u) << "a 1000-class chip";
    EXPECT_EQ(le32(network.handle(brcmRequest(kLocal, 0xA04C, {0x00})).at(0).frame, 81), 1800u)
        << "chip key 590";
}

// Network information (0xA028, body 02 00 SCOPE): the member network alone, or every network
// heard, 19 bytes each, then a backup-coordinator address each.
TEST(SimBrcmNetworkInfo, TheMemberNetworkOrEveryNetworkHeard) {
    // Making the Broadcom station the coordinator with short network ID 7 gives the local adapter
    // a coordinator other than itself.
    auto doc = brcmNetwork();
    doc["devices"][2]["coordinator"] = true;
    doc["devices"][2]["snid"] = 7;
    auto network = networkOf(doc);
    const auto ask = [&](std::uint8_t scope) {
        return network.handle(brcmRequest(kLocal, 0xA028, {0x02, 0x00, scope})).at(0).frame;
    };
    const auto member = ask(0);
    expectConfirmHeader(member, 0xA029, kLocal);
    EXPECT_EQ(member[22], 0x02);
    // Scope 0 gives one network, the local adapter's own.
    ASSERT_EQ(member[23], 1);
    const auto nid = deriveNid(deriveNmk("Lab"));
    EXPECT_EQ(bytes(member, 24, 7), Frame(nid.begin(), nid.end()));
    EXPECT_EQ(member[31], 7) << "the coordinator's short network ID";
    EXPECT_EQ(member[32], 1) << "the local device's TEI";
    EXPECT_EQ(member[33], 0) << "a station: the scenario names another coordinator";
    EXPECT_EQ(bytes(member, 34, 6), Frame(kBrcmStation.begin(), kBrcmStation.end()));
    EXPECT_EQ(member[42], 0) << "the network it belongs to";

    // Scope 1 gives two networks, "Lab" first and then "Elsewhere" at the next 19-byte entry.
    const auto every = ask(1);
    ASSERT_EQ(every[23], 2);
    const auto elsewhere = deriveNid(deriveNmk("Elsewhere"));
    EXPECT_EQ(bytes(every, 24 + 19, 7), Frame(elsewhere.begin(), elsewhere.end()));
    EXPECT_EQ(every[24 + 19 + 8], 0) << "no TEI in a network only heard";
    // Bytes 10 to 15 of an entry hold the coordinator's MAC, here the outsider, the only device of
    // "Elsewhere".
    EXPECT_EQ(bytes(every, 24 + 19 + 10, 6), Frame(kOutsider.begin(), kOutsider.end()));
    // Byte 18 of an entry is 1 here, where the member network's entry has 0.
    EXPECT_EQ(every[24 + 19 + 18], 1);
    // Two 19-byte entries followed by one 6-byte backup-coordinator address for each.
    EXPECT_GE(every.size(), 24u + 2 * 19 + 2 * 6);
}

}  // namespace
}  // namespace plcsim::test
