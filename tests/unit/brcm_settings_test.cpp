// Broadcom-family settings: the quality-of-service classifier table, parameter writes, the
// network name, resets and restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/local_network.h"
#include "brcm/settings.h"
#include "fixture.h"

namespace fvx::test {
namespace {

using brcm::QosTable;

// Rules are laid end to end over a table pre-filled with 0xFF, so the bytes after the last rule
// start with 0xFF, which ends the table when it is read.
QosTable TableOf(const std::vector<brcm::Rule>& rules) {
    QosTable table;
    table.fill(0xFF);
    auto at = table.begin();
    for (const auto& r : rules)
        at = std::copy(r.begin(), r.end(), at);
    return table;
}

// Kind 7 is neither of the kinds the reader collects (4 for TOS, 2 for VLAN here). The marker in
// byte 10 lets kept rules be told apart after a rebuild.
brcm::Rule OtherRule(std::uint8_t marker) {
    auto rule = brcm::MakeRule(7, 0, 0);
    rule[10] = marker;  // tells the kept rules apart
    return rule;
}

TEST(QosTable, WrittenRulesFollowTheTemplate) {
    const auto rule = brcm::MakeRule(brcm::kTosRule, 5, 2);
    const brcm::Rule expected{0x00, 0xE8, 0x58, 0x00, 0x01, 0x04, 0xFF, 0xFF, 0xFF,
                              0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(rule, expected);
    // Cap c sets byte 2 to 0x18 + 0x20·c, so cap 2 gives 0x58 as in the expected TOS rule. Byte 5
    // holds the kind and byte 9 the index.
    for (const auto& [cap, byte] : {std::pair{0, 0x18}, {1, 0x38}, {2, 0x58}, {3, 0x78}})
        EXPECT_EQ(brcm::MakeRule(2, 0, static_cast<std::uint8_t>(cap))[2], byte) << cap;
}

TEST(QosTable, ReadsTosAndVlanRulesAndSkipsOthers) {
    // TOS rules set indices 1 and 6 to caps 3 and 2, and VLAN index 7 to cap 1. The VLAN rule with
    // index 9 lies beyond the eight slots and is skipped. A flag becomes 1 when any rule of its
    // kind is read.
    const auto table =
        TableOf({brcm::MakeRule(4, 1, 3), OtherRule(1), brcm::MakeRule(4, 6, 2),
                 brcm::MakeRule(2, 7, 1), brcm::MakeRule(2, 9, 3), OtherRule(2), OtherRule(3)});
    const BrcmQos qos = brcm::QosOfTable(table);
    EXPECT_EQ(qos.tosFlag, 1u);
    EXPECT_EQ(qos.vlanFlag, 1u);
    EXPECT_THAT(qos.tosCap, testing::ElementsAre(0, 3, 0, 0, 0, 0, 2, 0));
    EXPECT_THAT(qos.vlanCap, testing::ElementsAre(0, 0, 0, 0, 0, 0, 0, 1));  // index 9 changes none

    QosTable empty;
    empty.fill(0);
    // The reader stops at the first byte 0xFF even though the zero bytes after it could pass for
    // rules.
    empty[0] = 0xFF;  // the first rule ends the table
    const BrcmQos none = brcm::QosOfTable(empty);
    EXPECT_EQ(none.tosFlag + none.vlanFlag, 0u);
    EXPECT_THAT(none.tosCap, testing::Each(0));
}

TEST(QosTable, RebuildPutsNewRulesFirstAndKeepsOthersInOrder) {
    // The old TOS and VLAN rules are dropped. The rebuild writes one TOS rule per index 0 to 7,
    // then one VLAN rule per index, then each other-kind rule in its original order.
    const auto current = TableOf({brcm::MakeRule(4, 0, 1), OtherRule(1), brcm::MakeRule(4, 1, 1),
                                  OtherRule(2), brcm::MakeRule(2, 3, 0), OtherRule(3)});
    BrcmQos qos{1, {0, 1, 2, 3, 0, 1, 2, 3}, 1, {3, 3, 3, 3, 2, 2, 2, 2}};
    const auto rebuilt = brcm::RebuildTable(current, qos);
    ASSERT_TRUE(rebuilt);
    std::vector<brcm::Rule> expected;
    for (std::uint8_t k = 0; k < 8; ++k)
        expected.push_back(brcm::MakeRule(4, k, qos.tosCap[k]));
    for (std::uint8_t k = 0; k < 8; ++k)
        expected.push_back(brcm::MakeRule(2, k, qos.vlanCap[k]));
    for (std::uint8_t m = 1; m <= 3; ++m)
        expected.push_back(OtherRule(m));
    EXPECT_EQ(*rebuilt, TableOf(expected));
    // What was written reads back as given.
    const BrcmQos back = brcm::QosOfTable(*rebuilt);
    // Comparing the whole struct checks both flags and all sixteen caps at once.
    EXPECT_EQ(std::memcmp(&back, &qos, sizeof qos), 0);

    // Both flags 0 leave only the other rules.
    EXPECT_EQ(brcm::RebuildTable(current, BrcmQos{}),
              TableOf({OtherRule(1), OtherRule(2), OtherRule(3)}));
}

TEST(QosTable, RefusesWhatDoesNotFitAndCapsAboveThree) {
    // A rule is 25 bytes. 33 other rules take 825 bytes and fit alone, but adding 8 TOS rules
    // gives 41 × 25 = 1025 bytes.
    std::vector<brcm::Rule> others(33, OtherRule(9));
    const auto crowded = TableOf(others);
    EXPECT_TRUE(brcm::RebuildTable(crowded, BrcmQos{}));
    BrcmQos tos{};
    tos.tosFlag = 1;
    EXPECT_FALSE(brcm::RebuildTable(crowded, tos));  // 8 + 33 rules: more than 1000 bytes

    BrcmQos badCap{};
    badCap.vlanCap[3] = 4;
    // A cap above 3 is refused even though vlanFlag is 0, so caps are checked whether or not their
    // kind is enabled.
    EXPECT_FALSE(brcm::RebuildTable(TableOf({}), badCap));
}

}  // namespace
}  // namespace fvx::test

#include "brcm_net.h"
#include "keys/keys.h"

namespace fvx::test {
namespace {

// The local device, reached directly, and two stations behind it.
const std::string kLocal = "00:1F:84:00:00:01";
const std::string kFirst = "00:1F:84:00:00:02";
const std::string kSecond = "00:1F:84:00:00:03";

// Two upper-case hex digits per byte, the form in which the simulated network reports keys.
std::string Hex(const Key& key) {
    std::string text;
    char digits[3];
    for (const auto b : key) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Each colon-separated hex MAC fills the next station slot. The count ends equal to the number of
// strings given.
BrcmStationList ListOf(const std::vector<std::string>& macs) {
    BrcmStationList list{};
    for (const auto& text : macs) {
        unsigned v[6];
        std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        for (int i = 0; i < 6; ++i)
            list.stations[list.count].mac[i] = static_cast<std::uint8_t>(v[i]);
        ++list.count;
    }
    return list;
}

// A name other than the one last set gives 3 and leaves the buffer unchanged. Setting "Lab"
// changes only the local device's key, to the first key bytes derived from the name. Every port is
// closed afterwards.
TEST(BrcmNetworkName, SetThenCompareTheLocalDevicesKey) {
    BrcmNet net(BrcmDevice(kLocal, true), BrcmDevice(kFirst, false));
    char name[32] = "anything";
    EXPECT_EQ(brcm::BrcmGetAvlnHfid(net.host.session, name), 1);
    EXPECT_STREQ(name, "HomePlugAV");

    ASSERT_EQ(brcm::BrcmSetAvlnHfid(net.host.session, "Lab"), 1);
    EXPECT_EQ(net.state(kLocal)["nmk"], Hex(FirstKeyBytes(DeriveNmk("Lab"))));
    EXPECT_FALSE(net.state(kFirst)["inLocalNetwork"]);
    std::strcpy(name, "Lab");
    EXPECT_EQ(brcm::BrcmGetAvlnHfid(net.host.session, name), 2);
    std::strcpy(name, "Other");
    EXPECT_EQ(brcm::BrcmGetAvlnHfid(net.host.session, name), 3);
    EXPECT_STREQ(name, "Other");
    EXPECT_EQ(net.host.link.openPorts, 0);

    Host empty({Wire(0)});
    // With no device on the wire, both the get and the set give -1.
    EXPECT_EQ(brcm::BrcmGetAvlnHfid(empty.session, name), -1);
    EXPECT_EQ(brcm::BrcmSetAvlnHfid(empty.session, "Lab"), -1);
}

// The first station refuses its key (fault keyStatus 1), so the call returns 0. The second station
// is still asked and takes the new key, while the first keeps the default. An empty list gives 1,
// and no device gives -1.
TEST(BrcmNetworkName, OneRefusalFailsTheListButEveryStationIsAsked) {
    BrcmNet net(BrcmDevice(kLocal, true), WithFault(BrcmDevice(kFirst, false), {{"keyStatus", 1}}),
                BrcmDevice(kSecond, false));
    auto list = ListOf({kFirst, kSecond});
    EXPECT_EQ(network::BrcmSetAllAvlnHfid(net.host.session, "Lab", &list), 0);
    EXPECT_EQ(net.state(kSecond)["nmk"], Hex(FirstKeyBytes(DeriveNmk("Lab"))));
    EXPECT_EQ(net.state(kFirst)["nmk"], Hex(kDefaultNmk));

    auto empty = ListOf({});
    EXPECT_EQ(network::BrcmSetAllAvlnHfid(net.host.session, "Lab", &empty), 1);
    Host none({Wire(0)});
    EXPECT_EQ(network::BrcmSetAllAvlnHfid(none.session, "Lab", &list), -1);
}

TEST(BrcmNetworkName, AStationWithoutAConfirmEndsTheListThere) {
    BrcmNet net(BrcmDevice(kLocal, true), WithFault(BrcmDevice(kFirst, false), {{"silent", true}}),
                BrcmDevice(kSecond, false));
    auto list = ListOf({kFirst, kSecond});
    // A station that sends no confirm stops the walk. Only one request of the key-setting type
    // goes out, so the second station keeps the default key.
    EXPECT_EQ(network::BrcmSetAllAvlnHfid(net.host.session, "Lab", &list), 0);
    EXPECT_EQ(net.sentOfType(0xA018), 1u);
    EXPECT_EQ(net.state(kSecond)["nmk"], Hex(kDefaultNmk));
}

TEST(BrcmResets, LocalAndListResetsRestoreTheFactoryKey) {
    auto local = InNetwork(BrcmDevice(kLocal, true), "Lab");
    BrcmNet net(local, InNetwork(BrcmDevice(kFirst, false), "Lab"),
                InNetwork(WithFault(BrcmDevice(kSecond, false), {{"silent", true}}), "Lab"));
    // The silent station is first, so the reset returns 0 and the next station is never asked: its
    // key stays derived from "Lab".
    auto list = ListOf({kSecond, kFirst});
    EXPECT_EQ(network::BrcmAllReset(net.host.session, &list), 0);  // the first station is silent
    EXPECT_EQ(net.state(kFirst)["nmk"], Hex(FirstKeyBytes(DeriveNmk("Lab"))));
    list = ListOf({kFirst});
    EXPECT_EQ(network::BrcmAllReset(net.host.session, &list), 1);
    EXPECT_EQ(net.state(kFirst)["nmk"], Hex(kDefaultNmk));
    // A successful reset restores the default key and leaves the station rebooting.
    EXPECT_GT(net.state(kFirst)["rebootRemainingMs"], 0);

    const auto resetsBefore = net.sentOfType(0xA054);
    auto empty = ListOf({});
    EXPECT_EQ(network::BrcmAllReset(net.host.session, &empty), 1);
    // An empty list succeeds without sending a single reset request.
    EXPECT_EQ(net.sentOfType(0xA054), resetsBefore);

    EXPECT_EQ(brcm::BrcmLocalReset(net.host.session), 1);
    EXPECT_EQ(net.state(kLocal)["nmk"], Hex(kDefaultNmk));
    EXPECT_FALSE(net.state(kLocal)["awake"]);
    EXPECT_EQ(brcm::BrcmLocalReset(net.host.session), -1);  // rebooting: nothing answers
}

// An accepted restart returns 1 and takes the device down. A refusal (fault restartStatus 4)
// returns 0 and leaves it awake.
TEST(BrcmRestart, AcceptedOrRefused) {
    BrcmNet net(BrcmDevice(kLocal, true));
    EXPECT_EQ(brcm::BrcmRestart(net.host.session), 1);
    EXPECT_FALSE(net.state(kLocal)["awake"]);
    BrcmNet refusing(WithFault(BrcmDevice(kLocal, true), {{"restartStatus", 4}}));
    EXPECT_EQ(brcm::BrcmRestart(refusing.host.session), 0);
    EXPECT_TRUE(refusing.state(kLocal)["awake"]);
}

// A device table of two TOS rules, one VLAN rule and three rules of another kind.
BrcmParam MixedTable() {
    BrcmParam param{};
    // Parameter 105 holds one 1000-byte value. Writing it here is what BrcmGetQos must decode
    // next.
    param.id = 105;
    param.count = 1;
    param.size = 1000;
    const auto table = TableOf({brcm::MakeRule(4, 0, 3), OtherRule(1), brcm::MakeRule(2, 5, 2),
                                OtherRule(2), brcm::MakeRule(4, 7, 1), OtherRule(3)});
    std::copy(table.begin(), table.end(), param.values);
    return param;
}

TEST(BrcmQos, ReadAndWriteTheDevicesTable) {
    BrcmNet net(BrcmDevice(kLocal, true));
    const BrcmParam mixed = MixedTable();
    ASSERT_EQ(brcm::BrcmSetParam(net.host.session, &mixed), 1);
    BrcmQos qos;
    ASSERT_EQ(brcm::BrcmGetQos(net.host.session, &qos), 1);
    EXPECT_EQ(qos.tosFlag, 1u);
    EXPECT_EQ(qos.vlanFlag, 1u);
    // TOS index 0 has cap 3 and index 7 cap 1; VLAN index 5 has cap 2. The three other-kind rules
    // add nothing.
    EXPECT_THAT(qos.tosCap, testing::ElementsAre(3, 0, 0, 0, 0, 0, 0, 1));
    EXPECT_THAT(qos.vlanCap, testing::ElementsAre(0, 0, 0, 0, 0, 2, 0, 0));

    const BrcmQos preset{1, {0, 0, 1, 1, 2, 2, 3, 3}, 0, {}};
    ASSERT_EQ(brcm::BrcmSetQos(net.host.session, &preset), 1);
    const auto saved = net.state(kLocal)["qos"];
    EXPECT_EQ(saved["tosEnable"], true);
    EXPECT_EQ(saved["vlanEnable"], false);
    EXPECT_EQ(saved["tosCap"], nlohmann::json({0, 0, 1, 1, 2, 2, 3, 3}));
    // The write keeps the three other-kind rules that MixedTable put in the device's table.
    EXPECT_EQ(saved["otherRules"], 3);
    EXPECT_EQ(net.host.link.openPorts, 0);

    const auto writes = net.sentOfType(0xA058);
    BrcmQos badCap = preset;
    badCap.tosCap[0] = 4;
    EXPECT_EQ(brcm::BrcmSetQos(net.host.session, &badCap), 0);
    // A cap of 4 is refused before any write request goes out, so the count of that request type
    // is unchanged.
    EXPECT_EQ(net.sentOfType(0xA058), writes);

    BrcmNet unreadable(WithFault(BrcmDevice(kLocal, true), {{"status", 1}}));
    EXPECT_EQ(brcm::BrcmGetQos(unreadable.host.session, &qos), 0);
    // On a device whose status fault makes reads fail, the set fails as well.
    EXPECT_EQ(brcm::BrcmSetQos(unreadable.host.session, &preset), 0);
}

TEST(BrcmSetParam, RefusesValuesThatDoNotFitOneFrame) {
    BrcmNet net(BrcmDevice(kLocal, true));
    BrcmParam param{};
    param.id = 200;
    param.count = 2;
    param.size = 743;  // 1486 bytes: the whole room of a 1514-byte frame
    ASSERT_EQ(brcm::BrcmSetParam(net.host.session, &param), 1);
    EXPECT_EQ(net.state(kLocal)["parameters"]["200"], 1486);
    // 2 × 743 = 1486 bytes of values leave exactly 28 bytes of framing in a 1514-byte frame. One
    // more byte per value (744) is refused without sending, and no device gives -1.
    EXPECT_EQ(net.host.link.sent.back().size(), 1514u);
    const auto sent = net.host.link.sent.size();
    param.size = 744;
    EXPECT_EQ(brcm::BrcmSetParam(net.host.session, &param), 0);
    EXPECT_EQ(net.host.link.sent.size(), sent);
    Host none({Wire(0)});
    param.size = 1;
    EXPECT_EQ(brcm::BrcmSetParam(none.session, &param), -1);
}

}  // namespace
}  // namespace fvx::test
