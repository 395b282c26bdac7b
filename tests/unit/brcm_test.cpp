// Broadcom-family discovery, parameters, network status and station information.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "network/local_network.h"
#include "brcm/discovery.h"
#include "brcm/station.h"
#include "fixture.h"
#include "link/bytes.h"
#include "keys/keys.h"

namespace fvx::test {
namespace {

const std::string kBrcmLocal = "00:1F:84:00:00:01";
const std::string kBrcmStation = "00:1F:84:00:00:02";

// Parses colon-separated hex text into the six MAC bytes.
Mac MacOf(const std::string& text) {
    Mac m;
    unsigned v[6];
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i) m[i] = static_cast<std::uint8_t>(v[i]);
    return m;
}

// Only the second adapter has a device. The call must choose that adapter's host MAC and leave the
// session held with one port open. Filling info with 0xEE first exposes any field the call fails
// to write.
TEST(BrcmDiscovery, FindsTheLocalDeviceBehindTheSecondAdapterAndKeepsItOpen) {
    Host host({Wire(0), Wire(1, Devices({BrcmDevice(kBrcmLocal, true)}))});
    BrcmDevInfo info;
    std::memset(&info, 0xEE, sizeof info);
    const auto start = host.clock.tickMs();
    ASSERT_EQ(brcm::BrcmDiscovery(host.session, &info, 1, nullptr), 1);
    EXPECT_EQ(host.elapsedSince(start), 300u);
    EXPECT_EQ(host.session.host, HostMac(1));
    EXPECT_TRUE(host.session.held);  // left open for the caller's next call
    EXPECT_EQ(host.link.openPorts, 1);
    EXPECT_EQ(MacKey(info.mac), kBrcmLocal);
    EXPECT_EQ(info.role, 0);
    EXPECT_STREQ(info.versionText, "cvver_2.6.1");
    EXPECT_EQ(+info.passwordLength, 19);
    char expected[19];
    MakeDevPassword(info.mac, expected);
    // The 19 password bytes must equal those MakeDevPassword derives from the device's MAC.
    EXPECT_EQ(std::string(info.password), std::string(expected, 19));
    EXPECT_EQ(host.session.useHandle, 0);
}

// Mode 1 accepts no station (role 2), so it finds nothing. Mode 2 finds the station only when its
// MAC is given. Success leaves the handle held, hence the lock and release.
TEST(BrcmDiscovery, EachModeTakesOnlyItsRoles) {
    // Only a station on the wire: it answers a broadcast with role 2, which seeks no local device.
    Host host({Wire(0, Devices({QcaLocalDevice(), BrcmDevice(kBrcmStation, false)}))});
    BrcmDevInfo info;
    EXPECT_EQ(brcm::BrcmDiscovery(host.session, &info, 1, nullptr), 0);
    EXPECT_EQ(host.link.openPorts, 0);
    const Mac station = MacOf(kBrcmStation);
    ASSERT_EQ(brcm::BrcmDiscovery(host.session, &info, 2, station.data()), 1);
    EXPECT_EQ(info.role, 2);
    EXPECT_EQ(Mac(std::to_array(info.mac)), station);
    EXPECT_EQ(brcm::BrcmDiscovery(host.session, &info, 2, nullptr), 0);
    HandleLock(host.session);  // close what the successful discovery left open
    HandleRelease(host.session);
    EXPECT_EQ(host.link.openPorts, 0);
}

TEST(BrcmDiscovery, AConfirmWithABadHeaderIsDroppedAndTheWaitGoesOn) {
    // Byte 14 is the byte StationInfoConfirm below sets to 2. Setting it to 1, like the badOui
    // fault, must make the confirm be dropped, so discovery returns 0.
    auto mmv1 = Edited(Devices({BrcmDevice(kBrcmLocal, true)}),
                       [](std::vector<plcsim::Emission>& out) {
                           for (auto& e : out) e.frame[14] = 1;
                       });
    for (const Responder& r : {Devices({WithFault(BrcmDevice(kBrcmLocal, true), {{"badOui", true}})}),
                               mmv1}) {
        Host host({Wire(0, r)});
        BrcmDevInfo info;
        const auto start = host.clock.tickMs();
        EXPECT_EQ(brcm::BrcmDiscovery(host.session, &info, 1, nullptr), 0);
        EXPECT_EQ(host.elapsedSince(start), 300u);  // waited out, as for a silent device
    }
}

TEST(BrcmDiscovery, ConfirmsShorterThanTheirPayloadAreRefused) {
    auto shortConfirm = Edited(Devices({BrcmDevice(kBrcmLocal, true)}),
                               [](std::vector<plcsim::Emission>& out) {
                                   // 22 header bytes plus 66 of payload, shorter than a full
                                   // discovery confirm, so discovery returns 0.
                                   for (auto& e : out) e.frame.resize(22 + 66);
                               });
    Host host({Wire(0, shortConfirm)});
    BrcmDevInfo info;
    EXPECT_EQ(brcm::BrcmDiscovery(host.session, &info, 1, nullptr), 0);
}

TEST(BrcmGetParam, ReadsAParameterOfTheLocalDevice) {
    Host host({Wire(0, Devices({BrcmDevice(kBrcmLocal, true)}))});
    std::array<unsigned char, FERROVEX_BRCM_PARAM_BUFFER> buffer;
    ASSERT_EQ(brcm::BrcmGetParam(host.session, buffer.data(), 36), 1);
    // Bytes 2 and 3 form a little-endian 16, and the default key follows from byte 4.
    EXPECT_EQ(buffer[2] | (buffer[3] << 8), 16);
    EXPECT_TRUE(std::equal(kDefaultNmk.begin(), kDefaultNmk.end(), buffer.begin() + 4));
    // The request carries the sequence byte, 0 until a file transfer, and is 60 bytes long.
    const auto& request = host.link.sent.back();
    EXPECT_EQ(MmTypeOf(request), 0xA05C);
    EXPECT_EQ(request.size(), 60u);
    EXPECT_EQ(request[22], 0);
    EXPECT_EQ(request[23], 36);
    EXPECT_EQ(host.link.openPorts, 0);
}

TEST(BrcmGetParam, MinusOneWithoutADeviceZeroForAStatusOfZero) {
    std::array<unsigned char, FERROVEX_BRCM_PARAM_BUFFER> buffer;
    {
        Host host({Wire(0)});
        EXPECT_EQ(brcm::BrcmGetParam(host.session, buffer.data(), 35), -1);
    }
    Host host({Wire(0, Devices({BrcmDevice(kBrcmLocal, true)}))});
    buffer.fill(0xEE);
    // A status of zero still copies the confirm payload, so buffer[4] shows 0 rather than the 0xEE
    // fill.
    EXPECT_EQ(brcm::BrcmGetParam(host.session, buffer.data(), 999), 0);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[4], 0);  // the confirm payload, not the old contents
}

TEST(BrcmNetworkStatus, ListsTheStationsThatAnswerTheirDiscovery) {
    // The silent third device causes the printed discovery error and is left out, so only one
    // station is counted.
    Host host({Wire(0, Devices({BrcmDevice(kBrcmLocal, true),
                                BrcmDevice(kBrcmStation, false, 590, 300, 200),
                                WithFault(BrcmDevice("00:1F:84:00:00:03", false), {{"silent", true}})}))});
    BrcmStationList list;
    std::memset(&list, 0xEE, sizeof list);
    unsigned char query = 1;
    testing::internal::CaptureStdout();
    // Filling the list with 0xEE shows that slot 1's flag is cleared to 0 and not left at the
    // fill.
    ASSERT_EQ(brcm::BrcmNetworkStatus(host.session, &list, &query), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, testing::HasSubstr("Get discovery error:"));
    EXPECT_THAT(printed, testing::EndsWith("1,1\n"));
    ASSERT_EQ(list.count, 1);
    const BrcmStation& s = list.stations[0];
    EXPECT_EQ(MacKey(s.mac), kBrcmStation);
    EXPECT_EQ(+s.passwordLength, 19u);
    EXPECT_EQ(s.flag, 1);
    EXPECT_EQ(+s.chipId, 0u);
    // 300 Mbit/s is 394 = 0x18A units, kept high byte first; 200 Mbit/s reads back exactly.
    EXPECT_EQ(s.txRate[0], 0x01);
    EXPECT_EQ(s.txRate[1], 0x8A);
    EXPECT_EQ(brcm::BrcmRateToMbit(static_cast<std::uint16_t>((s.rxRate[0] << 8) | s.rxRate[1])),
              200);
    EXPECT_EQ(list.stations[1].flag, 0);
    EXPECT_EQ(host.link.openPorts, 0);
}

TEST(BrcmNetworkStatus, FailsWithTheNidDiagnosticWithoutADevice) {
    Host host({Wire(0)});
    BrcmStationList list;
    unsigned char query = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(brcm::BrcmNetworkStatus(host.session, &list, &query), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Get Nid error:1\n");
}

TEST(BrcmRates, ConvertBetweenTheFamilies) {
    // The conversion does not round-trip: 300 Mbit/s gives 393 = 0x189, and 0x189 reads back as
    // 299.
    EXPECT_EQ(brcm::MbitToBrcmRate(300), 393);
    EXPECT_EQ(brcm::BrcmRateToMbit(0x189), 299);
    std::uint8_t bytes[2];
    brcm::StoreRate(bytes, 393);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0x89);
    // Sent low byte first (89 01), read high byte first as 0x8901.
    EXPECT_EQ(brcm::RateOfWord(0x8901), 0x189);
    // 0x89F1 byte-swapped is 0xF189, and keeping only the low 12 bits leaves 0x189.
    EXPECT_EQ(brcm::RateOfWord(0x89F1), 0x189);  // only 12 bits carry the rate
}

// A station-information confirm with M entries and a text of L bytes.
std::vector<std::uint8_t> StationInfoConfirm(std::uint8_t m, const std::string& text,
                                             std::uint16_t chipKey = 591) {
    // Header: a big-endian 0x8912 at bytes 12–13, 2 at byte 14, and the little-endian type at
    // 15–16. Then the payload from byte 22: 0x07, the chip key, five words, M, M five-byte
    // entries, a word, L, the text, the version word, two words and two bytes.
    std::vector<std::uint8_t> f(22, 0);
    WriteBe16(f, 12, 0x8912);
    f[14] = 2;
    WriteLe16(f, 15, 0xA04D);
    f[19] = 0x00;
    f[20] = 0x1F;
    f[21] = 0x84;
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    f.push_back(0x07);
    le32(chipKey);
    for (int i = 0; i < 5; ++i) le32(i);
    // With this layout, M sits at payload offset 25 and, when M is 0, L at offset 26 + 4, the
    // offsets the overrun cases below overwrite.
    f.push_back(m);
    for (int j = 0; j < m; ++j) {
        f.push_back(static_cast<std::uint8_t>(j));
        le32(j);
    }
    le32(0);
    f.push_back(static_cast<std::uint8_t>(text.size()));
    f.insert(f.end(), text.begin(), text.end());
    le32((2u << 16) | (6u << 8) | 1u);  // firmware 2.6.1
    le32(0);
    le32(0);
    f.push_back(0);
    f.push_back(0);
    return f;
}

TEST(ParseStationInfo, PlacesFieldsAtFixedOffsetsAndRefusesOverruns) {
    BrcmStaInfo info{};
    auto f = StationInfoConfirm(40, "hello");
    ASSERT_TRUE(brcm::ParseStationInfo(f, info));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    // Chip key 591 = 0x024F is kept high byte first at bytes 3 and 4 of the struct.
    EXPECT_EQ(bytes[3] * 256 + bytes[4], 591);
    EXPECT_EQ(brcm::ChipCode(info), 36);
    EXPECT_EQ(info.entryCount, 40);
    EXPECT_EQ(info.entries[31].tag, 31);  // 40 read, 32 kept
    EXPECT_EQ(info.textLength, 5);
    EXPECT_STREQ(info.text, "hello");
    EXPECT_EQ(bytes[447], 2);
    EXPECT_EQ(bytes[448], 6);
    EXPECT_EQ(bytes[449], 1);

    f.resize(f.size() - 1);  // the last byte missing
    EXPECT_FALSE(brcm::ParseStationInfo(f, info));
    auto lyingCount = StationInfoConfirm(2, "x");
    lyingCount[22 + 25] = 200;  // M runs past the frame
    EXPECT_FALSE(brcm::ParseStationInfo(lyingCount, info));
    auto lyingText = StationInfoConfirm(0, "abc");
    lyingText[22 + 26 + 4] = 250;  // L runs past the frame
    EXPECT_FALSE(brcm::ParseStationInfo(lyingText, info));
}

// Keys 590, 591, 602 and 1216 map to codes 38, 36, 36 and 76. Any other key, such as 0 or 589,
// maps to 0.
TEST(ChipCode, MapsTheKnownChipKeys) {
    for (const auto& [key, code] : {std::pair{590, 38}, {591, 36}, {602, 36}, {1216, 76}, {0, 0},
                                   {589, 0}}) {
        BrcmStaInfo info{};
        ASSERT_TRUE(brcm::ParseStationInfo(StationInfoConfirm(0, "", static_cast<std::uint16_t>(key)), info));
        EXPECT_EQ(brcm::ChipCode(info), code) << key;
    }
}

TEST(BrcmGetStaInfo, NeedsAHeldAdapterThenAsksTheStation) {
    Host host({Wire(0, Devices({BrcmDevice(kBrcmLocal, true), BrcmDevice(kBrcmStation, false, 1216)}))});
    const Mac station = MacOf(kBrcmStation);
    BrcmStaInfo info;
    // Without a held adapter the call returns 0 before sending anything.
    EXPECT_EQ(network::BrcmGetStaInfo(host.session, station.data(), &info), 0);
    EXPECT_TRUE(host.link.sent.empty());

    HandleLock(host.session);
    BrcmDevInfo local;
    ASSERT_EQ(brcm::BrcmDiscovery(host.session, &local, 1, nullptr), 1);
    ASSERT_EQ(network::BrcmGetStaInfo(host.session, station.data(), &info), 1);
    // The station's chip key 1216 comes back as code 76.
    EXPECT_EQ(brcm::ChipCode(info), 76);
    HandleRelease(host.session);
}

}  // namespace
}  // namespace fvx::test
