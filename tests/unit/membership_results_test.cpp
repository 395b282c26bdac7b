// Results that must say what the devices did: a late confirm is never another request's
// answer, a device told to reboot is not answered for from memory, a second device answering
// as the local device is noticed, and a call reports the local device's own station count.
#include <gtest/gtest.h>

#include <cstring>

#include "brcm/settings.h"
#include "fixture.h"
#include "link/exchange.h"
#include "network/family.h"
#include "network/link_map.h"
#include "qca/add_device.h"
#include "qca/reset.h"

namespace fvx::test {
namespace {

// Each test starts a new call, as every export does: what an earlier test's exchanges left
// (outcomes, exchanges still awaiting a late confirm) does not carry into it.
class EachTestIsANewCall : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { BeginCall(); }
};
const bool kNewCallPerTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EachTestIsANewCall);
    return true;
}();

constexpr std::uint16_t kSetKeyCnf = 0xA051;
constexpr std::uint16_t kFacDefaultCnf = 0xA07D;
constexpr std::uint16_t kNwInfoCnf = 0xA039;
constexpr std::uint16_t kBrcmRestartCnf = 0xA021;
constexpr std::uint16_t kBrcmDiscoveryCnf = 0xA071;

nlohmann::json Local() {
    auto d = QcaLocalDevice(0x21);
    d["password"] = "QCAL-OCAL-DEVI-CEAA";
    d["network"] = "HomeNet";
    return d;
}

std::string StationMac(int n) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:B0:52:00:00:%02X", 0x10 + n);
    return mac;
}

std::string PasswordOf(int n) {
    char password[20];
    std::snprintf(password, sizeof password, "STAT-IONN-UMBE-R%03d", n);
    return password;
}

nlohmann::json Station(int n) {
    auto d = QcaStation(StationMac(n), 0x21, "MAC-QCA7420-1.5.0.0026-CS");
    d["password"] = PasswordOf(n);
    d["network"] = "HomeNet";
    return d;
}

// Holds back every answer of one message type by `ms`.
std::function<void(std::vector<plcsim::Emission>&)> Delay(std::uint16_t mmtype, std::uint32_t ms) {
    return [=](std::vector<plcsim::Emission>& out) {
        for (auto& e : out) {
            if (MmTypeOf(e.frame) == mmtype)
                e.delayMs += ms;
        }
    };
}

// The local device confirms each VS_SET_KEY 150 ms late, after the 100 ms its key exchange
// through a station's DAK waits: its confirm for one station must not be taken for the next
// station's.
TEST(MatchAddDevDak, ALateConfirmNamesTheStationItAnswers) {
    for (const int owner : {1, 2}) {
        SCOPED_TRACE(owner);
        SimNetwork sim({Local(), Station(1), Station(2)}, Delay(kSetKeyCnf, 150));
        DeviceInfo found{};
        EXPECT_EQ(qca::MatchAddDevDak(sim.host.session, PasswordOf(owner).c_str(), &found), 1);
        EXPECT_EQ(MacKey(found.mac), StationMac(owner));
    }
}

// A confirm later still than the grace (1150 ms: within the next station's wait) belongs to
// the request it answers, and the next request waits for its own, which comes too late as
// well: no station is named.
TEST(MatchAddDevDak, AConfirmLaterThanTheGraceIsNotTheNextStationsAnswer) {
    SimNetwork sim({Local(), Station(1), Station(2)}, Delay(kSetKeyCnf, 1150));
    DeviceInfo found{};
    EXPECT_EQ(qca::MatchAddDevDak(sim.host.session, PasswordOf(1).c_str(), &found), 0)
        << MacKey(found.mac);
}

// Inside one bracket, the family of a device told to reset or restart is asked again: while it
// reboots nothing answers, even when its confirm came late.
TEST(GetPLCType, ADeviceToldToRebootIsAskedAgainInTheBracket) {
    {
        SCOPED_TRACE("Qualcomm-family factory reset, confirmed 300 ms late");
        SimNetwork sim({Local()}, Delay(kFacDefaultCnf, 300));
        Session& s = sim.host.session;
        UseHandle bracket(s);
        ASSERT_EQ(network::GetPLCType(s), network::kQualcomm);
        EXPECT_EQ(qca::ResetLocalDev(s), 0) << "late: the tool looks at the device";
        EXPECT_EQ(network::GetPLCType(s), network::kNoFamily);
    }
    {
        SCOPED_TRACE("Broadcom-family restart, confirmed 1500 ms late");
        SimNetwork sim({BrcmDevice("00:1F:84:00:00:01", true)}, Delay(kBrcmRestartCnf, 1500));
        Session& s = sim.host.session;
        UseHandle bracket(s);
        ASSERT_EQ(network::GetPLCType(s), network::kBroadcom);
        brcm::BrcmRestart(s);
        EXPECT_EQ(network::GetPLCType(s), network::kNoFamily);
    }
}

// A Broadcom-family station of a Qualcomm-family local device's network that answers the
// discovery broadcast with a local device's role: two devices answer as the local device.
TEST(GetPLCType, ABroadcomStationAnsweringAsTheLocalDeviceIsNoticed) {
    const std::string station = "00:1F:84:00:00:31";
    const auto asLocal = [&](std::vector<plcsim::Emission>& out) {
        for (auto& e : out) {
            if (MmTypeOf(e.frame) == kBrcmDiscoveryCnf && MacKey(e.frame.data() + 6) == station)
                e.frame[23] = 0;  // the role a local device gives
        }
    };
    auto brcmStation = BrcmDevice(station, false);
    brcmStation["network"] = "HomeNet";
    for (const bool firstAnswer : {false, true}) {
        SCOPED_TRACE(firstAnswer ? "first-answer probe" : "300 ms probe");
        SimNetwork sim({Local(), brcmStation}, asLocal);
        BeginCall();
        const unsigned char family = firstAnswer ? network::GetPLCTypeFirstAnswer(sim.host.session)
                                                 : network::GetPLCType(sim.host.session);
        EXPECT_EQ(family, network::kNoFamily);
        DeviceOutcome outcomes[8];
        const int n = CopyOutcomes(outcomes, 8);
        bool two = false;
        for (int i = 0; i < std::min(n, 8); ++i)
            two = two || outcomes[i].kind == FERROVEX_OUTCOME_TWO_ANSWERED;
        EXPECT_TRUE(two);
    }
}

// The link map asks every station for its own listing; the count the call reports stays the
// local device's.
TEST(GetLinkMap, TheStationCountIsTheLocalDevicesNotTheLastStations) {
    const std::string last = StationMac(2);
    const auto shorter = [&](std::vector<plcsim::Emission>& out) {
        for (auto& e : out) {
            if (MmTypeOf(e.frame) == kNwInfoCnf && MacKey(e.frame.data() + 6) == last)
                e.frame[54] = static_cast<std::uint8_t>(e.frame[54] - 1);
        }
    };
    SimNetwork sim({Local(), Station(1), Station(2)}, shorter);
    BeginCall();
    LinkMap map{};
    ASSERT_EQ(network::GetLinkMap(sim.host.session, &map), 1);
    EXPECT_EQ(map.count, 3);
    EXPECT_EQ(StationsReported(), 2);
}

}  // namespace
}  // namespace fvx::test
