// Broadcom-family settings: the quality-of-service classifier table, parameter writes, the
// network name, resets and restarts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brcm/settings.h"
#include "fixture.h"

namespace fvx::test {
namespace {

using brcm::QosTable;

QosTable TableOf(const std::vector<brcm::Rule>& rules) {
    QosTable table;
    table.fill(0xFF);
    auto at = table.begin();
    for (const auto& r : rules)
        at = std::copy(r.begin(), r.end(), at);
    return table;
}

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
    for (const auto& [cap, byte] : {std::pair{0, 0x18}, {1, 0x38}, {2, 0x58}, {3, 0x78}})
        EXPECT_EQ(brcm::MakeRule(2, 0, static_cast<std::uint8_t>(cap))[2], byte) << cap;
}

TEST(QosTable, ReadsTosAndVlanRulesAndSkipsOthers) {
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
    empty[0] = 0xFF;  // the first rule ends the table
    const BrcmQos none = brcm::QosOfTable(empty);
    EXPECT_EQ(none.tosFlag + none.vlanFlag, 0u);
    EXPECT_THAT(none.tosCap, testing::Each(0));
}

TEST(QosTable, RebuildPutsNewRulesFirstAndKeepsOthersInOrder) {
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
    EXPECT_EQ(std::memcmp(&back, &qos, sizeof qos), 0);

    // Both flags 0 leave only the other rules.
    EXPECT_EQ(brcm::RebuildTable(current, BrcmQos{}),
              TableOf({OtherRule(1), OtherRule(2), OtherRule(3)}));
}

TEST(QosTable, RefusesWhatDoesNotFitAndCapsAboveThree) {
    std::vector<brcm::Rule> others(33, OtherRule(9));
    const auto crowded = TableOf(others);
    EXPECT_TRUE(brcm::RebuildTable(crowded, BrcmQos{}));
    BrcmQos tos{};
    tos.tosFlag = 1;
    EXPECT_FALSE(brcm::RebuildTable(crowded, tos));  // 8 + 33 rules: more than 1000 bytes

    BrcmQos badCap{};
    badCap.vlanCap[3] = 4;
    EXPECT_FALSE(brcm::RebuildTable(TableOf({}), badCap));
}

}  // namespace
}  // namespace fvx::test
