// Network membership as the key and reset messages change it, on the model's own clock:
// who the local device lists, who takes a key sent to a DAK and when, and reboot windows.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "device_frames.h"

namespace plcsim::test {
namespace {

const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kStation = mac("00:B0:52:00:00:11");
const Mac kOutsider = mac("00:B0:52:00:00:12");
const Mac kBrcm = mac("00:1F:84:00:00:20");
const std::string kStationPassword = "STAT-IONP-ASSW-ORDA";

// The local device and a station in the default network, a Qualcomm-family outsider in
// another network, and a Broadcom-family station that shares the outsider's password.
nlohmann::json lab() {
    return nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "password": "STAT-IONP-ASSW-ORDA"},
        {"family": "qca", "mac": "00:B0:52:00:00:12", "deviceId": 2, "network": "elsewhere",
         "password": "OUTS-IDER-PASS-WORD", "joinDelayMs": 1500, "rebootMs": 4000},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "password": "OUTS-IDER-PASS-WORD",
         "network": "elsewhere"}]})");
}

// The stations the local device lists, by the MMV 1 network information.
std::vector<Mac> listed(Network& network) {
    std::vector<Mac> stations;
    const auto frame = confirmTo(network, qcaRequest(kLocal, 0xA038, 1));
    if (!frame)
        return stations;
    for (std::size_t i = 0; i < (*frame)[54]; ++i) {
        Mac station{};
        std::copy_n(frame->begin() + static_cast<long>(60 + 24 * i), 6, station.begin());
        stations.push_back(station);
    }
    return stations;
}

std::string hexText(const std::array<std::uint8_t, 16>& key) {
    std::string text;
    char digits[3];
    for (const auto byte : key) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

std::uint8_t statusOf(const std::optional<Frame>& confirm) {
    EXPECT_TRUE(confirm);
    return confirm ? (*confirm)[20] : 0xFF;
}

TEST(SimMembership, TheLocalDeviceListsExactlyTheDevicesThatShareItsKey) {
    Clocked lab1(lab());
    EXPECT_EQ(listed(lab1.network), (std::vector<Mac>{kStation}));
    const auto outsider = deviceState(lab1.network, "00:B0:52:00:00:12");
    EXPECT_FALSE(outsider["inLocalNetwork"]);
    EXPECT_EQ(outsider["nmk"], hexText(deriveNmk("elsewhere")));
}

TEST(SimMembership, ANewLocalKeyLeavesTheStationsOnTheOldOneOutside) {
    Clocked lab1(lab());
    const auto nmk = deriveNmk("new name");
    EXPECT_EQ(statusOf(confirmTo(lab1.network, setKeyRequest(kLocal, nmk, 0x0F, kLocal))), 0);
    EXPECT_TRUE(listed(lab1.network).empty());
    // The adapter no longer bridges to the station it left behind.
    EXPECT_FALSE(confirmTo(lab1.network, setKeyRequest(kStation, nmk, 0x0F, Mac{})));
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kStation, 0xA000)));
    // Through the adapter by the station's DAK, it follows.
    EXPECT_EQ(statusOf(confirmTo(lab1.network, setKeyRequest(kLocal, nmk, 0, kStation,
                                                             deriveDak(kStationPassword)))),
              0);
    EXPECT_EQ(listed(lab1.network), (std::vector<Mac>{kStation}));
    EXPECT_EQ(statusOf(confirmTo(lab1.network, setKeyRequest(kStation, nmk, 0x0F, Mac{}))), 0)
        << "PEKS 0x0F sets the addressed device's own key, whatever the RDA";
    // The block holds the key the device uses.
    const auto block = readBlock(lab1.network, kLocal, true, 9072);
    EXPECT_EQ(bytes(block, 1060, 16), keyBytes(nmk));
}

// The adapter bridges the host's frames only to the members of its network: a device of
// another network answers neither at its own address nor to a broadcast.
TEST(SimMembership, AStationOutsideTheLocalNetworkIsNotReachedThroughTheAdapter) {
    Clocked lab1(lab());
    EXPECT_TRUE(confirmTo(lab1.network, qcaRequest(kStation, 0xA000)));
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA000)));
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA07C)));
    EXPECT_EQ(deviceState(lab1.network, "00:B0:52:00:00:12")["rebootRemainingMs"], 0);
    std::vector<Mac> answered;
    for (const auto& emission : lab1.network.handle(qcaRequest(kBroadcastMac, 0xA000))) {
        Mac source{};
        std::copy_n(emission.frame.begin() + 6, 6, source.begin());
        answered.push_back(source);
    }
    EXPECT_EQ(answered, (std::vector<Mac>{kLocal, kStation}));
}

TEST(SimMembership, AStationTakesAKeyOnlyWithItsOwnDakDirectOrRelayed) {
    struct Case {
        const char* name;
        Mac to;
        std::string password;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"relayed, right DAK", kLocal, kStationPassword, 0},
        {"direct, right DAK", kStation, kStationPassword, 0},
        {"relayed, wrong DAK", kLocal, "WRON-GPAS-SWOR-DAAA", 1},
        {"direct, wrong DAK", kStation, "WRON-GPAS-SWOR-DAAA", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clocked lab1(lab());
        const auto nmk = deriveNmk("elsewhere");
        EXPECT_EQ(statusOf(confirmTo(lab1.network,
                                     setKeyRequest(c.to, nmk, 0, kStation, deriveDak(c.password)))),
                  c.status);
        const bool moved = c.status == 0;
        EXPECT_EQ(listed(lab1.network).empty(), moved);
        EXPECT_EQ(deviceState(lab1.network, "00:B0:52:00:00:11")["inLocalNetwork"], !moved);
    }
}

TEST(SimMembership, ABroadcastKeyReachesEveryDeviceWithThatDakAfterItsJoinDelay) {
    Clocked lab1(lab());
    const auto dak = deriveDak("OUTS-IDER-PASS-WORD");
    const auto request = setKeyRequest(kLocal, kDefaultNmk, 0, kBroadcastMac, dak);
    EXPECT_EQ(statusOf(confirmTo(lab1.network, request)), 0);
    EXPECT_EQ(statusOf(confirmTo(lab1.network,
                                 setKeyRequest(kStation, kDefaultNmk, 0, kBroadcastMac, dak))),
              1)
        << "only the local device relays to every device";
    lab1.clock->advance(1499);
    EXPECT_EQ(listed(lab1.network), (std::vector<Mac>{kStation}));
    lab1.clock->advance(1);
    EXPECT_EQ(listed(lab1.network), (std::vector<Mac>{kStation, kOutsider}));
    lab1.clock->advance(500);  // the Broadcom station joins after the default 2000 ms
    EXPECT_EQ(listed(lab1.network), (std::vector<Mac>{kStation, kOutsider, kBrcm}));
    EXPECT_EQ(bytes(readBlock(lab1.network, kOutsider, false, 10632), 100, 16),
              keyBytes(kDefaultNmk));
}

TEST(SimMembership, AFactoryResetRestoresTheBlockAndSilencesTheDeviceForItsRebootWindow) {
    Clocked lab1(lab());
    const auto before = deviceState(lab1.network, "00:B0:52:00:00:12");
    // Into the local network first, so the reset visibly moves it back out.
    confirmTo(lab1.network,
              setKeyRequest(kLocal, kDefaultNmk, 0, kOutsider, deriveDak("OUTS-IDER-PASS-WORD")));
    ASSERT_EQ(listed(lab1.network).size(), 2u);
    EXPECT_EQ(statusOf(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA07C))), 0);
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA000)));
    EXPECT_EQ(deviceState(lab1.network, "00:B0:52:00:00:12")["rebootRemainingMs"], 4000);
    lab1.clock->advance(3999);
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA000)));
    lab1.clock->advance(1);
    EXPECT_TRUE(confirmTo(lab1.network, qcaRequest(kOutsider, 0xA000)));
    const auto after = deviceState(lab1.network, "00:B0:52:00:00:12");
    EXPECT_EQ(after["nmk"], nlohmann::json("50D3E4933F855B7040784DF815AA8DB7"))
        << "the factory block holds the default NMK";
    EXPECT_TRUE(after["inLocalNetwork"]);
    EXPECT_EQ(after["dak"], before["dak"]);
}

TEST(SimMembership, FactoryNetworkAndTheRefusalFaults) {
    auto doc = lab();
    doc["devices"][1]["factoryNetwork"] = "factory";
    doc["devices"][1]["fault"] = {{"keyStatus", 5}};
    doc["devices"][0]["fault"] = {{"resetStatus", 6}};
    Clocked lab1(doc);
    EXPECT_EQ(statusOf(confirmTo(lab1.network, setKeyRequest(kStation, kDefaultNmk, 0, kStation,
                                                             deriveDak(kStationPassword)))),
              5);
    EXPECT_EQ(statusOf(confirmTo(lab1.network, qcaRequest(kLocal, 0xA07C))), 6);
    EXPECT_TRUE(confirmTo(lab1.network, qcaRequest(kLocal, 0xA000))) << "a refused reset";
    EXPECT_EQ(statusOf(confirmTo(lab1.network, qcaRequest(kStation, 0xA07C))), 0);
    lab1.clock->advance(3000);
    EXPECT_EQ(deviceState(lab1.network, "00:B0:52:00:00:11")["nmk"], hexText(deriveNmk("factory")));
    // Back up in its factory network, it is out of the adapter's reach.
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kStation, 0xA000)));
}

TEST(SimMembership, TheWireIsSilentWhileTheLocalDeviceReboots) {
    Clocked lab1(lab());
    EXPECT_EQ(statusOf(confirmTo(lab1.network, qcaRequest(kLocalManagement, 0xA01C))), 0);
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kStation, 0xA000)));
    lab1.clock->advance(3000);
    EXPECT_TRUE(confirmTo(lab1.network, qcaRequest(kStation, 0xA000)));
}

}  // namespace
}  // namespace plcsim::test
