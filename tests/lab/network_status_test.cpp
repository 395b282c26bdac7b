// The mixed-network status over a real adapter, through the library's core and through the
// `ferrovex` tool (and so the shared library's exports):
//   lab `default.json`: a Qualcomm-family local device, two Qualcomm-family stations and one
//   Broadcom-family station;
//   lab `silent-station.json`: the same with the station 00:B0:52:00:00:12 switched off.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "keys/keys.h"
#include "lab_host.h"
#include "network/network_status.h"
#include "qca/remote.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

const Mac kLocalDevice{0x00, 0xB0, 0x52, 0x00, 0x00, 0x10};
const Mac kBroadcomStation{0x00, 0x1F, 0x84, 0x00, 0x00, 0x20};

struct QcaStation {
    Mac mac;
    const char* macText;
    std::uint32_t deviceId;  // after the remote class rules
    const char* chipClass;
    const char* firmware;
    std::uint16_t txRate;
    std::uint16_t rxRate;
};

const QcaStation kQcaStations[] = {
    // device-ID 0x20 with a QCA7450 firmware counts as device-ID 6 seen remotely
    {{0x00, 0xB0, 0x52, 0x00, 0x00, 0x11},
     "00:B0:52:00:00:11",
     6,
     "600A",
     "MAC-QCA7450-2.8.0.1153-00-20200428-CS",
     300,
     280},
    {{0x00, 0xB0, 0x52, 0x00, 0x00, 0x12},
     "00:B0:52:00:00:12",
     0x21,
     "200B",
     "MAC-AR7400-1.1.0.0010-02-20150311-CS",
     120,
     95},
};

// The Broadcom station's rates as the Qualcomm-family local device reports them (450 and
// 410 Mbit/s), in units of 16/21 Mbit/s, high byte first: 590 = 0x24E and 538 = 0x21A.
const std::array<std::uint8_t, 2> kBroadcomTx{0x02, 0x4E};
const std::array<std::uint8_t, 2> kBroadcomRx{0x02, 0x1A};
constexpr int kBroadcomChipKey = 590;

std::string Text(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

std::string Password(Session& /*session*/, const Mac& mac) {
    char password[19];
    EXPECT_EQ(MakeDevPassword(mac.data(), password), 1);
    return std::string(password, sizeof password);
}

// The chip key the station's chip identifier carries in its record bytes 3 and 4.
int ChipKey(const BrcmStation& station) {
    const auto* id = reinterpret_cast<const std::uint8_t*>(&station.chipId);
    return id[2] * 256 + id[3];
}

void ExpectQcaStation(const DeviceInfo& d, const QcaStation& want) {
    SCOPED_TRACE(want.macText);
    EXPECT_EQ(ToMac(d.mac), want.mac);
    EXPECT_EQ(+d.deviceId, want.deviceId);
    EXPECT_STREQ(d.chipClass, want.chipClass);
    EXPECT_STREQ(d.fwVersion, want.firmware);
    EXPECT_EQ(+d.txRate, want.txRate);
    EXPECT_EQ(+d.rxRate, want.rxRate);
    EXPECT_EQ(d.answered, 1);
}

struct ToolRun {
    int status;
    std::string out;
};

// Runs the tool with the given arguments, optionally behind a prefix such as a change of user.
ToolRun RunTool(const std::string& arguments, const std::string& prefix = "") {
    const std::string command = prefix + std::string(FERROVEX_LAB_CLI) + " " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {-1, ""};
    std::string out;
    std::array<char, 4096> chunk;
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
        out.append(chunk.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class MixedNetwork : public LabHost<1> {
protected:
    void SetUp() override {
        LabHost<1>::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(network::AllNetworkStatus(session, &status), 1);
    }
    NetworkStatus status;
};

TEST_F(MixedNetwork, RecordDescribesTheLocalDeviceAndEveryStation) {
    EXPECT_EQ(status.localType, 0x20);
    EXPECT_EQ(ToMac(status.localMac), kLocalDevice);
    EXPECT_EQ(+status.localPasswordLength, 19u);
    EXPECT_EQ(Text(status.localPassword, sizeof status.localPassword),
              Password(session, kLocalDevice));

    ASSERT_EQ(status.qcaCount, 2);
    for (int j = 0; j < 2; ++j)
        ExpectQcaStation(status.qcaStations[j], kQcaStations[j]);

    ASSERT_EQ(status.brcmCount, 1);
    const BrcmStation& b = status.brcmStations[0];
    EXPECT_EQ(ToMac(b.mac), kBroadcomStation);
    EXPECT_EQ(std::to_array(b.txRate), kBroadcomTx);
    EXPECT_EQ(std::to_array(b.rxRate), kBroadcomRx);
    EXPECT_EQ(+b.passwordLength, 19u);
    EXPECT_EQ(Text(b.password, sizeof b.password), Password(session, kBroadcomStation));
    EXPECT_EQ(b.flag, 1);
    EXPECT_EQ(ChipKey(b), kBroadcomChipKey);
    const std::array<std::uint8_t, 30> zero{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&b);
    EXPECT_EQ(std::memcmp(bytes + 78, zero.data(), zero.size()), 0) << "bytes 78-107 stay zero";

    EXPECT_EQ(session.held, nullptr);
    EXPECT_EQ(link.openPorts, 0);
}

TEST_F(MixedNetwork, ScanJsonOfTheToolReproducesTheRecord) {
    const auto run = RunTool("scan --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const json scan = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(scan.is_discarded()) << "not JSON: " << run.out;

    const json& local = scan.at("local");
    EXPECT_EQ(local.value("family", ""), "qca");
    EXPECT_EQ(local.value("type", -1), status.localType);
    EXPECT_EQ(local.value("mac", ""), "00:B0:52:00:00:10");
    EXPECT_EQ(local.value("password", ""), Text(status.localPassword, sizeof status.localPassword));

    const json& stations = scan.at("stations");
    ASSERT_EQ(stations.size(), 3u) << stations.dump(2);
    for (int j = 0; j < 2; ++j) {
        const json& s = stations[j];
        const QcaStation& want = kQcaStations[j];
        SCOPED_TRACE(want.macText);
        EXPECT_EQ(s.value("family", ""), "qca");
        EXPECT_EQ(s.value("mac", ""), want.macText);
        EXPECT_EQ(s.value("deviceId", 0u), want.deviceId);
        EXPECT_EQ(s.value("chipClass", ""), want.chipClass);
        EXPECT_EQ(s.value("fwVersion", ""), want.firmware);
        EXPECT_EQ(s.value("txRateCoded", 0), want.txRate);
        EXPECT_EQ(s.value("rxRateCoded", 0), want.rxRate);
        EXPECT_EQ(s.value("answered", false), true);
    }
    const json& b = stations[2];
    EXPECT_EQ(b.value("family", ""), "brcm");
    EXPECT_EQ(b.value("mac", ""), "00:1F:84:00:00:20");
    EXPECT_EQ(b.value("chipKey", 0), kBroadcomChipKey);
    EXPECT_EQ(b.value("chipCode", 0), 38);
    EXPECT_EQ(b.value("fwVersion", ""), "2.6.1");
    EXPECT_EQ(b.value("password", ""), Password(session, kBroadcomStation));
    // Back in the Mbit/s the local device reported, which the words 590 and 538 were made of
    // (450 * 21 / 16 and 410 * 21 / 16, rounded down): what map and other clients show.
    EXPECT_EQ(b.value("txRateCoded", 0), 450);
    EXPECT_EQ(b.value("rxRateCoded", 0), 410);
    EXPECT_EQ(b.value("txRateUncoded", 0), 590);  // the rate word itself
}

TEST_F(MixedNetwork, LocalJsonOfTheToolNamesTheLocalDevice) {
    const auto run = RunTool("local --json");
    ASSERT_EQ(run.status, 0) << run.out;
    const json local = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(local.is_discarded()) << "not JSON: " << run.out;
    EXPECT_EQ(local, (json{{"family", "qca"},
                           {"mac", "00:B0:52:00:00:10"},
                           {"password", Password(session, kLocalDevice)},
                           {"fwVersion", "MAC-QCA7420-1.5.0.0026-01-20200512-CS"},
                           {"deviceId", 0x20},
                           {"chipClass", "600B"}}));
}

// Without the right to use the adapters the tool cannot tell whether a device is there: it
// says why, and does not claim that no device answered.
TEST(ToolRights, AProcessThatMayNotCaptureIsToldWhyAndHow) {
    const auto run = RunTool("local 2>&1",
                             "setpriv --reuid=65534 --regid=65534 --clear-groups "
                             "--inh-caps=-all --bounding-set=-all ");
    EXPECT_EQ(run.status, 1) << run.out;
    // A user outside the adapters' group does not even get a turn with them.
    EXPECT_NE(run.out.find("only root and the group zentrivo may use the adapters"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(RunTool("local >/dev/null 2>&1").status, 0);
}

class SilentStation : public LabHost<1> {};

TEST_F(SilentStation, IsListedByTheLocalDeviceButLeftOutOfTheNetworkStatus) {
    // The local device still lists the switched-off station, which never answers.
    DeviceList remote;
    ASSERT_EQ(qca::GetRmtDevInfo(session, &remote), 1);
    ASSERT_EQ(remote.count, 3);
    EXPECT_EQ(ToMac(remote.devices[1].mac), kQcaStations[1].mac);
    EXPECT_EQ(remote.devices[1].answered, 0);

    NetworkStatus status;
    ASSERT_EQ(network::AllNetworkStatus(session, &status), 1);
    ASSERT_EQ(status.qcaCount, 1);
    ExpectQcaStation(status.qcaStations[0], kQcaStations[0]);
    ASSERT_EQ(status.brcmCount, 1);
    EXPECT_EQ(ToMac(status.brcmStations[0].mac), kBroadcomStation);
}

}  // namespace
}  // namespace fvx::lab
