// Network name, adding devices by password and factory resets over a simulated network.
#include <gtest/gtest.h>

#include <cstring>

#include "network/local_network.h"
#include "fixture.h"
#include "qca/add_device.h"
#include "keys/keys.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/remote.h"
#include "qca/reset.h"

namespace fvx::test {
namespace {

// The message types whose sent frames the tests count through sentOfType: kSetKey for key
// requests, kFacDefault for factory resets.
constexpr std::uint16_t kSetKey = 0xA050;
constexpr std::uint16_t kFacDefault = 0xA07C;

// The simulated local device, in network "HomeNet"; every Station built with the default network
// name shares its key, so Listed counts it.
nlohmann::json Local(int deviceId = 0x21) {
    auto d = QcaLocalDevice(deviceId);
    d["password"] = "QCAL-OCAL-DEVI-CEAA";
    d["network"] = "HomeNet";
    return d;
}

// A station with its own password, in the named network.
nlohmann::json Station(int n, const std::string& network = "HomeNet", int deviceId = 0x21) {
    // 18 bytes hold the 17 characters of a MAC plus the terminator; station n gets last byte 0x10
    // + n, so Station(1) is 00:B0:52:00:00:11 and Station(2) is ...:12.
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:B0:52:00:00:%02X", 0x10 + n);
    auto d = QcaStation(mac, deviceId, "MAC-QCA7420-1.5.0.0026-CS");
    // 20 bytes hold 19 characters plus the terminator: n is printed with three digits, so n = 2
    // gives "STAT-IONN-UMBE-R002", 16 + 3 characters.
    char password[20];
    std::snprintf(password, sizeof password, "STAT-IONN-UMBE-R%03d", n);
    d["password"] = password;
    d["network"] = network;
    return d;
}

// Produces the same text Station stores, so a lookup by PasswordOf(n) finds station n and no
// other.
std::string PasswordOf(int n) {
    char password[20];
    std::snprintf(password, sizeof password, "STAT-IONN-UMBE-R%03d", n);
    return password;
}

// The key a device should hold after being given network name `name`, compared against the model's
// nmk and against NmkForName.
Key Nmk(const char* name) {
    return FirstKeyBytes(DeriveNmk(name));
}

// Gives 99 when GetRmtDevInfo fails, a count no assertion expects, so a failed query never passes
// for 0, 1 or 2 stations.
std::size_t Listed(SimNetwork& sim) {
    DeviceList list{};
    return qca::GetRmtDevInfo(sim.host.session, &list) == 1 ? list.count : 99;
}

// "HomePlugAv" yields kDefaultNmk directly, while a longer name that merely starts with it derives
// a key of its own that differs from the default.
TEST(NmkForName, OnlyTheExactDefaultNameSelectsTheDefaultKey) {
    EXPECT_EQ(qca::NmkForName("HomePlugAv"), kDefaultNmk);
    EXPECT_EQ(qca::NmkForName("HomePlugAV"), kDefaultNmk);  // derived, and the same key
    EXPECT_EQ(qca::NmkForName("HomePlugAvHome"), Nmk("HomePlugAvHome"));
    EXPECT_NE(qca::NmkForName("HomePlugAvHome"), kDefaultNmk);
}

// Traced: a first argument equal to kDefaultNmk gives 1, a first argument equal to the name's
// derived key gives 2, and a key matching neither gives 3.
TEST(ClassifyNmk, ZerosDefaultNamedOther) {
    Key zero{};
    Key other;
    other.fill(3);
    EXPECT_EQ(qca::ClassifyNmk(zero, zero), 3);
    EXPECT_EQ(qca::ClassifyNmk(kDefaultNmk, Nmk("x")), 1);
    EXPECT_EQ(qca::ClassifyNmk(Nmk("x"), Nmk("x")), 2);
    EXPECT_EQ(qca::ClassifyNmk(other, Nmk("x")), 3);
}

TEST(NetworkName, SettingTheLocalNameLeavesStationsBehindUntilTheyAreSetToo) {
    // Station 2 uses device id 0x30 so that the key requests sent to the stations later come in
    // more than one form.
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1), Station(2, "HomeNet", 0x30)});
    ASSERT_EQ(Listed(sim), 2u);
    // CheckNwkName gives 2 for the name the local device already holds and 3 for any other.
    EXPECT_EQ(qca::CheckNwkName(sim.host.session, "HomeNet"), 2);
    EXPECT_EQ(qca::CheckNwkName(sim.host.session, "Elsewhere"), 3);

    // Read on the virtual clock, so elapsedSince measures only the time SetLocalDevNetworkName
    // spent waiting.
    const auto start = sim.host.clock.tickMs();
    ASSERT_EQ(qca::SetLocalDevNetworkName(sim.host.session, "NewName"), 1);
    EXPECT_GE(sim.host.elapsedSince(start), 1000u);  // the pause after the key confirm
    // devices[0] is the local device because it comes first in the vector given to SimNetwork.
    EXPECT_EQ(sim.net->model().devices[0].nmk, Nmk("NewName"));
    // back() takes the last key request sent, which is the one for the local device.
    const auto request = sim.sentOfType(kSetKey).back();
    EXPECT_EQ(request.size(), 1448u);  // 0x21: the long form
    EXPECT_EQ(request[37], 0x0F);
    EXPECT_EQ(qca::CheckNwkName(sim.host.session, "NewName"), 2);
    // With the local device on the new key, both stations still hold the HomeNet key and drop out
    // of the listing.
    EXPECT_EQ(Listed(sim), 0u);

    // The stations still hold the old key: the local device no longer bridges to them, so a key
    // sent to their own addresses goes nowhere.
    DeviceList list{};
    // Built by hand from the model so that each entry carries the station's real DAK and its own
    // device id.
    list.count = 2;
    for (int i = 0; i < 2; ++i) {
        const auto& device = sim.net->model().devices[1 + i];
        std::memcpy(list.devices[i].mac, device.mac.data(), 6);
        std::memcpy(list.devices[i].dak, device.dak.data(), 16);
        list.devices[i].deviceId = i == 0 ? 0x21 : 0x30;
    }
    // Gives 0 because neither station takes a key it cannot be reached with; the listing stays
    // empty.
    EXPECT_EQ(network::SetHfidExceptLocal(sim.host.session, "NewName", &list), 0);
    EXPECT_EQ(Listed(sim), 0u);
    // The local device hands them its key through their device access keys.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(qca::AlterRmtDevNameAndPwd(sim.host.session, PasswordOf(1 + i).c_str(),
                                             &list.devices[i]),
                  1);
    // Both rejoin once each has taken the new key through the DAK derived from its password.
    EXPECT_EQ(Listed(sim), 2u);

    // strnlen keeps the read inside the 64-byte buffer whether or not a terminator was written.
    char hfid[64];
    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(sim.host.session, &local), 1);
    // MatchNwkName gives 2 on a matching name and fills hfid with the local device's user HFID.
    EXPECT_EQ(qca::MatchNwkName(sim.host.session, "NewName", &local, hfid), 2);
    EXPECT_EQ(std::string(hfid, strnlen(hfid, 64)), sim.device(0)["userHfid"]);
}

// With the local device in the default network, CheckNwkName gives 1 whatever name is asked.
TEST(NetworkName, DefaultNetworkAndRefusals) {
    auto local = Local();
    local["network"] = "HomePlugAV";
    SimNetwork sim(std::vector<nlohmann::json>{local});
    EXPECT_EQ(qca::CheckNwkName(sim.host.session, "anything"), 1);

    // keyStatus 2 makes the local device refuse the key: the call gives 0, still takes the pause,
    // and the device keeps the HomeNet key.
    SimNetwork refusing(std::vector<nlohmann::json>{WithFault(Local(), {{"keyStatus", 2}})});
    const auto start = refusing.host.clock.tickMs();
    EXPECT_EQ(qca::SetLocalDevNetworkName(refusing.host.session, "NewName"), 0);
    EXPECT_GE(refusing.host.elapsedSince(start), 1000u);  // refused confirms pause too
    EXPECT_EQ(refusing.net->model().devices[0].nmk, Nmk("HomeNet"));
}

TEST(SetHfidExceptLocal, AnEarlierRefusalIsNotHiddenByALaterSuccess) {
    // Station 1 refuses with keyStatus 1 while Station 2 accepts; the result stays 0 even though
    // the accepted request comes later.
    SimNetwork sim(std::vector<nlohmann::json>{Local(), WithFault(Station(1), {{"keyStatus", 1}}),
                                               Station(2)});
    DeviceList list{};
    list.count = 2;
    for (int i = 0; i < 2; ++i) {
        const auto& device = sim.net->model().devices[1 + i];
        std::memcpy(list.devices[i].mac, device.mac.data(), 6);
        std::memcpy(list.devices[i].dak, device.dak.data(), 16);
    }
    EXPECT_EQ(network::SetHfidExceptLocal(sim.host.session, "NewName", &list), 0);
    EXPECT_EQ(sim.sentOfType(kSetKey).size(), 2u);  // both were tried
    // devices[2] is Station 2, which did take the new key even though the batch reports failure.
    EXPECT_EQ(sim.net->model().devices[2].nmk, Nmk("NewName"));

    // A zero count gives 1 and sends no key request at all.
    DeviceList empty{};
    const auto before = sim.sentOfType(kSetKey).size();
    EXPECT_EQ(network::SetHfidExceptLocal(sim.host.session, "NewName", &empty), 1);
    EXPECT_EQ(sim.sentOfType(kSetKey).size(), before);
}

TEST(AddDevice, ADeviceOutsideJoinsByItsPasswordAndIsFoundAfterwards) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1), Station(2, "Elsewhere")});
    // Station 2 sits in "Elsewhere", so only Station 1 is listed before the join.
    ASSERT_EQ(Listed(sim), 1u);
    const auto start = sim.host.clock.tickMs();
    ASSERT_EQ(qca::AddRmtDev(sim.host.session, "ignored", PasswordOf(2).c_str()), 1);
    // The confirm's pause and the join pause.
    EXPECT_GE(sim.host.elapsedSince(start), 2000u);
    const auto join = sim.sentOfType(kSetKey).back();
    // The six bytes that carry the target station's address in CheckAddDevKey's request are all
    // 0xFF here, the broadcast address, since the joining device's address is not known.
    EXPECT_TRUE(std::all_of(&join[38], &join[44], [](auto b) { return b == 0xFF; }));
    // The simulated device joins only after this further delay, so Listed is read afterwards.
    sim.host.clock.sleepMs(2000);  // the device's join delay
    ASSERT_EQ(Listed(sim), 2u);

    DeviceInfo found{};
    // The joined device is found by its password alone; a password that matches no device gives 0.
    ASSERT_EQ(qca::MatchAddDevDak(sim.host.session, PasswordOf(2).c_str(), &found), 1);
    EXPECT_EQ(Mac(std::to_array(found.mac)), sim.net->model().devices[2].mac);

    DeviceInfo none{};
    EXPECT_EQ(qca::MatchAddDevDak(sim.host.session, "WRON-GPAS-SWOR-DXXX", &none), 0);
}

TEST(AddDevice, AWrongPasswordJoinsNothing) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(2, "Elsewhere")});
    // AddRmtDev gives 1 even for a wrong password; the failure shows only in that no device joins
    // within 3000 ms.
    EXPECT_EQ(qca::AddRmtDev(sim.host.session, nullptr, "WRON-GPAS-SWOR-DXXX"), 1);
    sim.host.clock.sleepMs(3000);
    EXPECT_EQ(Listed(sim), 0u);
}

TEST(GetNewAddDevMac, ComparesTheFirst19CharactersOfTheDefaultPassword) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1), Station(2)});
    char password[21] = {};
    // MakeDevPassword yields Station 2's default password from its MAC; the 21-byte buffer leaves
    // room for a 20th character and a terminator.
    MakeDevPassword(sim.net->model().devices[2].mac.data(), password);
    password[19] = 'Z';  // a 20th character does not count
    std::uint8_t mac[6] = {};
    ASSERT_EQ(qca::GetNewAddDevMac(sim.host.session, password, mac), 1);
    EXPECT_EQ(Mac(std::to_array(mac)), sim.net->model().devices[2].mac);
    // The ternary always changes the 19th character, which does count, so the lookup now finds
    // nothing.
    password[18] = password[18] == 'A' ? 'B' : 'A';
    EXPECT_EQ(qca::GetNewAddDevMac(sim.host.session, password, mac), 0);
}

// A list of the stations as the network page holds it, with their passwords.
DeviceList ChosenStations(SimNetwork& sim, int count) {
    // Entries start at devices[1] to skip the local device; 19 password characters are copied with
    // no terminator, and selected and answered are both set.
    DeviceList list{};
    list.count = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        DeviceInfo& e = list.devices[i];
        std::memcpy(e.mac, sim.net->model().devices[1 + i].mac.data(), 6);
        std::memcpy(e.devPassword, PasswordOf(1 + i).data(), 19);
        e.selected = 1;
        e.answered = 1;
    }
    return list;
}

TEST(CheckAddDevKey, SendsTheKeyForTheFirstChosenEntryOnly) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1), Station(2)});
    auto list = ChosenStations(sim, 2);
    // Only the first entry that is both selected and answered gets a key request; its target
    // address bytes equal that entry's MAC.
    EXPECT_EQ(qca::CheckAddDevKey(sim.host.session, &list), 1);
    const auto sent = sim.sentOfType(kSetKey);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::equal(&sent[0][38], &sent[0][44], list.devices[0].mac));
    list.devices[0].selected = 0;
    list.devices[1].answered = 0;
    // With entry 0 unselected and entry 1 unanswered, no entry qualifies and the call gives 0.
    EXPECT_EQ(qca::CheckAddDevKey(sim.host.session, &list), 0);
}

TEST(CheckRmtDevKey, ReportsWhetherEveryChosenDeviceTookTheKey) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1), Station(2)});
    auto list = ChosenStations(sim, 2);
    // The stations' passwords are not their default ones, so the default DAKs are refused.
    EXPECT_EQ(qca::CheckRmtDevKey(sim.host.session, &list), 0);
    EXPECT_EQ(sim.sentOfType(kSetKey).size(), 2u);
    // 19 bytes with no terminator, matching the 19-byte memcmp below.
    char expected[19];
    MakeDevPassword(list.devices[1].mac, expected);
    EXPECT_EQ(std::memcmp(list.devices[1].devPassword, expected, 19), 0);

    DeviceList none{};
    // An empty list gives 1, as no chosen device failed.
    EXPECT_EQ(qca::CheckRmtDevKey(sim.host.session, &none), 1);
}

TEST(AlterRmtDevNameAndPwd, SendsTheKeyWrappedInThePasswordsDak) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(), Station(1)});
    DeviceInfo target{};
    std::memcpy(target.mac, sim.net->model().devices[1].mac.data(), 6);
    // The right password's DAK reaches the station and gives 1; a wrong one gives 0.
    EXPECT_EQ(qca::AlterRmtDevNameAndPwd(sim.host.session, PasswordOf(1).c_str(), &target), 1);
    EXPECT_EQ(qca::AlterRmtDevNameAndPwd(sim.host.session, "WRON-GPAS-SWOR-DXXX", &target), 0);
}

TEST(FactoryReset, ResetsChosenStationsInTheFormOfTheirOwnDeviceId) {
    // The local device has id 0x21 and the stations 0x30 and 2; ResetExceptLocal sends each
    // station's reset in its own form, 1448 bytes for 0x30 and 64 for 2.
    SimNetwork sim(std::vector<nlohmann::json>{Local(0x21), Station(1, "HomeNet", 0x30),
                                               Station(2, "HomeNet", 2)});
    auto list = ChosenStations(sim, 2);
    list.devices[0].deviceId = 0x30;
    list.devices[1].deviceId = 2;
    ASSERT_EQ(network::ResetExceptLocal(sim.host.session, &list), 1);
    auto resets = sim.sentOfType(kFacDefault);
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].size(), 1448u);
    EXPECT_EQ(resets[1].size(), 64u);
    EXPECT_EQ(sim.net->model().devices[1].nmk, kDefaultNmk);  // back to the default network
    // A positive remaining reboot time shows the station took the reset and is restarting.
    EXPECT_GT(sim.device(1)["rebootRemainingMs"].get<int>(), 0);

    // With a local device of id 2, ResetDevDefault sends all three resets, the local device's
    // last, in the local device's 64-byte form, even to the 0x30 station.
    SimNetwork other(std::vector<nlohmann::json>{Local(2), Station(1, "HomeNet", 0x30),
                                                 Station(2, "HomeNet", 2)});
    list = ChosenStations(other, 2);
    list.devices[0].deviceId = 0x30;
    ASSERT_EQ(qca::ResetDevDefault(other.host.session, &list), 1);
    resets = other.sentOfType(kFacDefault);
    ASSERT_EQ(resets.size(), 3u);  // both stations, then the local device
    for (const auto& f : resets)
        EXPECT_EQ(f.size(), 64u);  // the local device's form
}

TEST(FactoryReset, AnyRefusalMakesTheBatchFailAfterEveryDeviceWasTried) {
    // resetStatus 1 makes Station 1 refuse; the batch gives 0 yet still sends both resets.
    SimNetwork sim(std::vector<nlohmann::json>{Local(), WithFault(Station(1), {{"resetStatus", 1}}),
                                               Station(2)});
    auto list = ChosenStations(sim, 2);
    EXPECT_EQ(network::ResetExceptLocal(sim.host.session, &list), 0);
    EXPECT_EQ(sim.sentOfType(kFacDefault).size(), 2u);
    EXPECT_EQ(qca::ResetDevDefault(sim.host.session, &list), 0);
    // Waits out the local device's reboot from ResetDevDefault before the next calls.
    sim.host.clock.sleepMs(3000);  // the local device's reboot window

    list.devices[0].selected = 0;
    list.devices[1].selected = 0;
    const auto before = sim.sentOfType(kFacDefault).size();
    // With nothing selected the call gives 1 and sends no reset.
    EXPECT_EQ(network::ResetExceptLocal(sim.host.session, &list), 1);
    EXPECT_EQ(sim.sentOfType(kFacDefault).size(), before);
    EXPECT_EQ(qca::ResetLocalDev(sim.host.session), 1);
}

TEST(NetworkMembership, EveryExportLeavesUseHandleAsItWasWithoutALocalDevice) {
    // No devices at all: each export gives its no-local-device value, -1 for most, 3 for
    // MatchNwkName and 0 for GetNewAddDevMac.
    SimNetwork sim(std::vector<nlohmann::json>{});
    Session& s = sim.host.session;
    DeviceList list{};
    DeviceInfo info{};
    std::uint8_t mac[6];
    char hfid[64];
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"SetLocalDevNetworkName", [&] { return qca::SetLocalDevNetworkName(s, "n"); }, -1},
        {"CheckNwkName", [&] { return qca::CheckNwkName(s, "n"); }, -1},
        {"MatchNwkName", [&] { return qca::MatchNwkName(s, "n", &info, hfid); }, 3},
        {"SetHfidExceptLocal", [&] { return network::SetHfidExceptLocal(s, "n", &list); }, -1},
        {"AddRmtDev", [&] { return qca::AddRmtDev(s, "n", "p"); }, -1},
        {"MatchAddDevDak", [&] { return qca::MatchAddDevDak(s, "p", &info); }, -1},
        {"GetNewAddDevMac", [&] { return qca::GetNewAddDevMac(s, "p", mac); }, 1 - 1},
        {"CheckAddDevKey", [&] { return qca::CheckAddDevKey(s, &list); }, -1},
        {"CheckRmtDevKey", [&] { return qca::CheckRmtDevKey(s, &list); }, -1},
        {"AlterRmtDevNameAndPwd", [&] { return qca::AlterRmtDevNameAndPwd(s, "p", &info); }, -1},
        {"ResetLocalDev", [&] { return qca::ResetLocalDev(s); }, -1},
        {"ResetDevDefault", [&] { return qca::ResetDevDefault(s, &list); }, -1},
        {"ResetExceptLocal", [&] { return network::ResetExceptLocal(s, &list); }, -1},
    };
    // Pass 0 runs each call outside a bracket and pass 1 inside HandleLock, and useHandle must
    // still read 0 or 1 respectively after every call.
    for (int outer : {0, 1}) {
        if (outer == 1) {
            ASSERT_EQ(HandleLock(s), 1);
        }
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(), c.expected) << c.what;
            EXPECT_EQ(s.useHandle, outer) << c.what;
        }
        if (outer == 1) {
            HandleRelease(s);
        }
        // After each pass no port may be left open, bracketed or not.
        EXPECT_EQ(sim.host.link.openPorts, 0);
    }
}

}  // namespace
}  // namespace fvx::test
