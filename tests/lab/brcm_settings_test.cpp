// The Broadcom-family settings over the lab's veth wire, checked against what plcsim's control
// socket says the devices hold: network names, adding a device, factory settings, a
// quality-of-service preset and an upgrade from a test archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "network/local_network.h"
#include "brcm/add_device.h"
#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "brcm/station.h"
#include "brcm/upgrade.h"
#include "lab_host.h"
#include "plcsim_control.h"
#include "keys/keys.h"

namespace fvx::lab {
namespace {

// The session's own device, the two stations that share its network, and a device outside that
// network which only the add test brings in.
const std::string kLocal = "00:1F:84:00:01:00";
const std::vector<std::string> kStations{"00:1F:84:00:01:01", "00:1F:84:00:01:02"};
const std::string kOutsider = "00:1F:84:00:01:09";

// Each key byte becomes two upper-case hex digits, so bytes {0x0A, 0xFF} give "0AFF"; digits holds
// the two characters plus the terminator snprintf writes.
std::string Hex(const Key& key) {
    std::string text;
    char digits[3];
    for (const auto b : key) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Expectations name the network rather than spell out key bytes: the key is derived from the name
// and printed in the hex form the tests compare with plcsim's "nmk".
std::string NmkOf(const char* name) {
    return Hex(FirstKeyBytes(DeriveNmk(name)));
}

// Seventeen characters and the terminator fit in text[18], spelled like kOutsider so the two
// compare as strings.
std::string MacText(const std::uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// Waits until plcsim reports the device awake again after a reboot.
void WaitAwake(const std::string& mac) {
    // Polls up to 100 times at 100 ms, about ten seconds, before the assertion below reports the
    // device as not back.
    for (int i = 0; i < 100 && !DeviceState(mac)["awake"].get<bool>(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(DeviceState(mac)["awake"].get<bool>()) << mac << " did not come back";
}

using BrcmLabName = LabHost<1>;

TEST_F(BrcmLabName, TheLocalDeviceThenEveryStationTakesTheName) {
    // Renaming only the local device gives it a new key while the stations keep the old one.
    ASSERT_EQ(brcm::BrcmSetAvlnHfid(session, "Renamed"), 1);
    EXPECT_EQ(DeviceState(kLocal)["nmk"], NmkOf("Renamed"));
    // The stations kept the old key: the local device no longer lists them.
    BrcmStationList list{};
    const unsigned char query = 1;
    ASSERT_EQ(brcm::BrcmNetworkStatus(session, &list, &query), 1);
    EXPECT_EQ(list.count, 0);

    // Going back to "Lab" restores the shared key so the local device lists both stations again;
    // that list is what BrcmSetAllAvlnHfid renames, and only then does the local device follow.
    ASSERT_EQ(brcm::BrcmSetAvlnHfid(session, "Lab"), 1);
    ASSERT_EQ(brcm::BrcmNetworkStatus(session, &list, &query), 1);
    ASSERT_EQ(list.count, 2);
    ASSERT_EQ(network::BrcmSetAllAvlnHfid(session, "Renamed", &list), 1);
    ASSERT_EQ(brcm::BrcmSetAvlnHfid(session, "Renamed"), 1);
    for (const auto& mac : kStations) {
        EXPECT_EQ(DeviceState(mac)["nmk"], NmkOf("Renamed")) << mac;
        EXPECT_TRUE(DeviceState(mac)["inLocalNetwork"]) << mac;
    }
    char name[32] = "Renamed";
    EXPECT_EQ(brcm::BrcmGetAvlnHfid(session, name), 2);
    EXPECT_EQ(link.openPorts, 0);
}

TEST_F(BrcmLabName, AQualityOfServicePresetIsSaved) {
    // Going by the checks below: tos enable, eight tos caps, vlan enable, eight vlan caps.
    const BrcmQos preset{1, {0, 0, 1, 1, 2, 2, 3, 3}, 1, {3, 3, 2, 2, 1, 1, 0, 0}};
    ASSERT_EQ(brcm::BrcmSetQos(session, &preset), 1);
    const auto qos = DeviceState(kLocal)["qos"];
    EXPECT_EQ(qos["tosEnable"], true);
    EXPECT_EQ(qos["vlanEnable"], true);
    EXPECT_EQ(qos["tosCap"], nlohmann::json({0, 0, 1, 1, 2, 2, 3, 3}));
    EXPECT_EQ(qos["vlanCap"], nlohmann::json({3, 3, 2, 2, 1, 1, 0, 0}));
    BrcmQos back{};
    ASSERT_EQ(brcm::BrcmGetQos(session, &back), 1);
    // Comparing the whole struct demands a byte-for-byte read-back of the preset.
    EXPECT_EQ(std::memcmp(&back, &preset, sizeof preset), 0);
}

using BrcmLabAdd = LabHost<1>;

TEST_F(BrcmLabAdd, ADeviceOutsideTheNetworkJoinsByItsPasswordAndIsFound) {
    EXPECT_FALSE(DeviceState(kOutsider)["inLocalNetwork"]);
    // The outsider joins by its password alone, with an empty first argument.
    ASSERT_EQ(network::BrcmAddRmtDev(session, "", "WXYZ-WXYZ-WXYZ-WXYZ"), 1);
    EXPECT_TRUE(DeviceState(kOutsider)["inLocalNetwork"]);
    unsigned char mac[6] = {};
    ASSERT_EQ(brcm::BrcmMatchAddDevDak(session, "WXYZ-WXYZ-WXYZ-WXYZ", mac), 1);
    EXPECT_EQ(MacText(mac), kOutsider);
    // A password no device holds adds nothing and gives 0.
    EXPECT_EQ(network::BrcmAddRmtDev(session, "", "NONE-NONE-NONE-NONE"), 0);
}

using BrcmLabReset = LabHost<1>;

TEST_F(BrcmLabReset, FactorySettingsComeBackAfterTheReboot) {
    // Clearing every field first makes the reset visible: tosEnable reads false here and true
    // after the reboot.
    const BrcmQos none{};
    ASSERT_EQ(brcm::BrcmSetQos(session, &none), 1);
    EXPECT_EQ(DeviceState(kLocal)["qos"]["tosEnable"], false);
    ASSERT_EQ(brcm::BrcmLocalReset(session), 1);
    EXPECT_FALSE(DeviceState(kLocal)["awake"]);
    WaitAwake(kLocal);
    const auto device = DeviceState(kLocal);
    EXPECT_EQ(device["nmk"], NmkOf("Factory"));
    EXPECT_EQ(device["qos"]["tosEnable"], true);
    EXPECT_FALSE(DeviceState(kStations[0])["inLocalNetwork"]);
}

using BrcmLabUpgrade = LabHost<1>;

TEST_F(BrcmLabUpgrade, TheDeviceRunsTheArchivesVersionAfterTheRestart) {
    const auto tool = std::filesystem::path(FERROVEX_SIM_TOOLS) / "make-ggl";
    // mkdtemp rewrites the XXXXXX in place, so dir must be a writable array and then holds the
    // made path.
    char dir[] = "/tmp/brcm-lab-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string archive = std::string(dir) + "/test.ggl";
    // An archive that states version 3.2.1, 262144 bytes long.
    const auto made = RunCommand(tool.string() + " " + archive + " --version 3.2.1 --size 262144");
    ASSERT_EQ(made.status, 0) << made.output;

    EXPECT_EQ(DeviceState(kLocal)["fwVersion"], "2.6.1");
    ASSERT_EQ(brcm::BrcmUpgrade(session, archive.c_str()), 1);
    WaitAwake(kLocal);
    EXPECT_EQ(DeviceState(kLocal)["fwVersion"], "3.2.1");
    BrcmDevInfo info{};
    ASSERT_EQ(brcm::BrcmDiscovery(session, &info, 1, nullptr), 1);
    // Discovery reports the version with a prefix before the number.
    EXPECT_STREQ(info.versionText, "cvver_3.2.1");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fvx::lab
