// The parameter block, standby, network name, adding devices and resets over the lab's veth
// wire, checked against what plcsim's control socket says the devices hold.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <thread>

#include "cli_run.h"
#include "keys/keys.h"
#include "lab_host.h"
#include "network/local_network.h"
#include "plcsim_control.h"
#include "qca/add_device.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"
#include "qca/remote.h"
#include "qca/reset.h"
#include "qca/standby.h"

namespace fvx::lab {
namespace {

const char* const kLocal = "00:B0:52:00:00:10";

// Upper-case hex, as the control socket writes keys and digests.
std::string Hex(const std::uint8_t* data, std::size_t length) {
    std::string hex;
    char two[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02X", data[i]);
        hex += two;
    }
    return hex;
}

std::string Sha256Hex(const std::uint8_t* data, std::size_t length) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(data, length, digest);
    return Hex(digest, sizeof digest);
}

std::string MacText(const std::uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Runs in every block lab, whichever generation its local device holds.
using QcaBlock = LabHost<1>;

TEST_F(QcaBlock, ReadsTheWholeBlockTheDeviceHolds) {
    const auto device = DeviceState(kLocal);
    std::vector<std::uint8_t> buffer(65536, 0);
    ASSERT_EQ(qca::GetLocalPIB(session, buffer.data()), 1);
    const std::size_t length = device["block"]["length"];
    EXPECT_EQ(Sha256Hex(buffer.data(), length), Upper(device["block"]["sha256"]));
    EXPECT_EQ(link.openPorts, 0);
}

// Whether the local device's block reaches its standby word: a newer block always does (at
// 8512), an older one when it is longer than 10888 + 2 bytes.
bool HoldsStandbyWord(Session& session, std::size_t length) {
    std::vector<std::uint8_t> buffer(65536, 0);
    const bool newer = qca::GetLocalPIB(session, buffer.data()) == 1 && buffer[0] == 1 &&
                       buffer[2] == 1;  // the NVM chain's version 1.1
    return newer || length >= 10888 + 2;
}

// The older chips' block ends before the standby word: such a device has no standby setting,
// and the tool says so (exit 1) without writing anything; what it can do still works.
TEST_F(QcaBlock, ADeviceWhoseBlockEndsBeforeTheStandbyWordHasNoStandbySetting) {
    const auto before = DeviceState(kLocal)["block"];
    if (HoldsStandbyWord(session, before["length"].get<std::size_t>()))
        GTEST_SKIP() << "this lab's block holds the standby word";
    EXPECT_EQ(qca::SetLocalStandbyMod(session, 1), 0);
    const CliRun on = RunCli("standby on");
    EXPECT_EQ(on.status, 1) << on.both();
    EXPECT_NE(on.err.find("ends before its standby word (offset 10888): this device has no "
                          "standby setting; nothing was written"),
              std::string::npos)
        << on.err;
    EXPECT_EQ(DeviceState(kLocal)["block"], before);
    const CliRun read = RunCli("pib read /tmp/ferrovex-lab-older.pib --json");
    EXPECT_EQ(read.status, 0) << read.both();
    EXPECT_EQ(read.json().value("length", 0), before["length"].get<int>());
    EXPECT_EQ(read.json().value("checksumsHold", false), true);
    std::remove("/tmp/ferrovex-lab-older.pib");
    const CliRun qos = RunCli("qos show");
    EXPECT_EQ(qos.status, 0) << qos.both();
}

TEST_F(QcaBlock, StandbyOnOffAndReadBack) {
    if (!HoldsStandbyWord(session, DeviceState(kLocal)["block"]["length"].get<std::size_t>()))
        GTEST_SKIP() << "this lab's block ends before the standby word";
    std::printf("Before state/After state lines of the library follow\n");
    for (int mode : {1, 0}) {
        ASSERT_EQ(qca::SetLocalStandbyMod(session, static_cast<std::uint8_t>(mode)), 1);
        const auto device = DeviceState(kLocal);
        EXPECT_EQ(device["standby"], mode == 1 ? 0x0800 : 0);
        std::uint16_t word = 0xFFFF;
        ASSERT_EQ(qca::GetStandbyMode(session, &word), 1);
        EXPECT_EQ(word, mode == 1 ? 0x0800 : 0);
        EXPECT_EQ(device["block"]["length"], DeviceState(kLocal)["block"]["length"]);
    }
}

TEST_F(QcaBlock, ACommitWithABrokenChecksumLeavesTheBlockUnchanged) {
    const auto before = DeviceState(kLocal)["block"];
    std::vector<std::uint8_t> buffer(65536, 0);
    ASSERT_EQ(qca::GetLocalPIB(session, buffer.data()), 1);
    const std::size_t length = before["length"];
    const bool newer = buffer[0] == 1 && buffer[2] == 1;  // the NVM chain's version 1.1
    // Newer blocks are sent as they stand, so a flipped byte breaks the image checksum; an
    // older block gets its checksum from the write, so its length field is broken instead,
    // which the write refuses before sending.
    if (newer) {
        buffer[5000] ^= 0x01;
    } else {
        buffer[4] = 0xFF;
        buffer[5] = 0xFF;
    }
    EXPECT_EQ(qca::WriteLocalPIB(session, buffer.data(), static_cast<int>(length), 1), 0);
    EXPECT_EQ(DeviceState(kLocal)["block"], before);
}

using QcaMembership = LabHost<1>;

std::size_t Listed(Session& s) {
    DeviceList list{};
    return qca::GetRmtDevInfo(s, &list) == 1 ? list.count : 99;
}

TEST_F(QcaMembership, SetTheLocalNameThenEveryStationBack) {
    ASSERT_EQ(HandleLock(session), 1);
    DeviceList list{};
    ASSERT_EQ(qca::GetRmtDevInfo(session, &list), 1);
    ASSERT_EQ(list.count, 2);
    for (int i = 0; i < list.count; ++i) {
        const auto state = DeviceState(MacText(list.devices[i].mac));
        for (int k = 0; k < 16; ++k)
            list.devices[i].dak[k] = static_cast<std::uint8_t>(
                std::stoi(state["dak"].get<std::string>().substr(2 * k, 2), nullptr, 16));
    }
    // The stations first: an adapter bridges only to the members of its network, so once the
    // local device holds the new key it no longer reaches them.
    ASSERT_EQ(network::SetHfidExceptLocal(session, "LabNet", &list), 1);
    EXPECT_EQ(Listed(session), 0u);
    ASSERT_EQ(qca::SetLocalDevNetworkName(session, "LabNet"), 1);
    EXPECT_EQ(qca::CheckNwkName(session, "LabNet"), 2);
    EXPECT_EQ(Listed(session), 2u);
    // Back to the scenario's own name for the next test.
    ASSERT_EQ(network::SetHfidExceptLocal(session, "HomeNet", &list), 1);
    ASSERT_EQ(qca::SetLocalDevNetworkName(session, "HomeNet"), 1);
    EXPECT_EQ(Listed(session), 2u);
    HandleRelease(session);
}

TEST_F(QcaMembership, ADeviceOutsideJoinsByItsPasswordAndAWrongOneJoinsNothing) {
    ASSERT_EQ(HandleLock(session), 1);
    ASSERT_EQ(qca::AddRmtDev(session, "", "WRON-GPAS-SWOR-DXXX"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(DeviceState("00:B0:52:00:00:13")["inLocalNetwork"].get<bool>());

    ASSERT_EQ(qca::AddRmtDev(session, "", "OUTS-IDER-DEVI-CEAA"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // its join delay is 500 ms
    EXPECT_TRUE(DeviceState("00:B0:52:00:00:13")["inLocalNetwork"].get<bool>());
    DeviceInfo found{};
    ASSERT_EQ(qca::MatchAddDevDak(session, "OUTS-IDER-DEVI-CEAA", &found), 1);
    EXPECT_EQ(MacText(found.mac), "00:B0:52:00:00:13");
    HandleRelease(session);
}

TEST_F(QcaMembership, SetNwkFormPIBMovesAStationOutOfReachOfTheLocalDevice) {
    ASSERT_EQ(HandleLock(session), 1);
    DeviceList list{};
    ASSERT_EQ(qca::GetRmtDevInfo(session, &list), 1);
    const std::size_t before = list.count;
    DeviceInfo target{};
    for (int i = 0; i < list.count; ++i) {
        if (MacText(list.devices[i].mac) == "00:B0:52:00:00:12")
            target = list.devices[i];
    }
    ASSERT_EQ(MacText(target.mac), "00:B0:52:00:00:12");
    target.deviceId = 0x30;  // the list holds the remote class rules' rewrite only for 0x20
    ASSERT_EQ(qca::setNwkFormPIB(session, "Elsewhere2", &target), 1);
    EXPECT_EQ(Listed(session), before - 1);
    EXPECT_EQ(DeviceState("00:B0:52:00:00:12")["block"]["length"], 20888);

    // Out of the local device's network, the station is out of its reach: a reset addressed
    // to it is not confirmed and leaves it as it is, on its new network and awake.
    const std::string movedNmk = Upper(DeviceState("00:B0:52:00:00:12")["nmk"]);
    target.selected = 1;
    target.answered = 1;
    DeviceList one{};
    one.count = 1;
    one.devices[0] = target;
    EXPECT_EQ(network::ResetExceptLocal(session, &one), 0);
    const auto state = DeviceState("00:B0:52:00:00:12");
    EXPECT_TRUE(state["awake"].get<bool>());
    EXPECT_EQ(Upper(state["nmk"]), movedNmk);
    EXPECT_NE(movedNmk, Hex(kDefaultNmk.data(), kDefaultNmk.size()));
    HandleRelease(session);
}

}  // namespace
}  // namespace fvx::lab
