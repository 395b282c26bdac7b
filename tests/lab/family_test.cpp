// Chip-family detection and Broadcom-family discovery over real adapters:
//   lab `- brcm-local.json`: a Broadcom-family local device behind the second of two adapters;
//   lab `default.json` and lab `brcm-local.json`: one wire each, to time the family probe.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brcm/discovery.h"
#include "lab_host.h"
#include "network/family.h"

namespace fvx::lab {
namespace {

const Mac kBroadcomLocal{0x00, 0x1F, 0x84, 0x00, 0x01, 0x00};

class BroadcomBehindSecondWire : public LabHost<2> {};

TEST_F(BroadcomBehindSecondWire, LocalDiscoveryWaitsOutTheFirstAdapterAndHoldsTheSecond) {
    BrcmDevInfo info;
    int result = -1;
    const double ms = TimeMs([&] { result = brcm::BrcmDiscovery(session, &info, 1, nullptr); });
    ASSERT_EQ(result, 1);
    ExpectWindows(ms, 1);
    EXPECT_EQ(link.openedAdapters(), WireNames(2));

    // A successful discovery keeps the adapter open for the caller's next call.
    ASSERT_NE(session.held, nullptr);
    EXPECT_EQ(session.host, HostMac(1));
    EXPECT_EQ(link.openPorts, 1);

    EXPECT_EQ(ToMac(info.mac), kBroadcomLocal);
    EXPECT_EQ(info.role, 1);
    EXPECT_STREQ(info.versionText, "cvver_2.6.1");
    EXPECT_EQ(+info.passwordLength, 19);
    EXPECT_TRUE(std::regex_match(info.password, std::regex("[A-Z]{4}(-[A-Z]{4}){3}")));
}

TEST_F(BroadcomBehindSecondWire, FamilyProbeAnswersRightAfterTheFirstAdaptersWindow) {
    unsigned char family = 0;
    const double ms = TimeMs([&] { family = network::GetPLCType(session); });
    EXPECT_EQ(family, 2);
    ExpectWindows(ms, 1);
    EXPECT_EQ(link.openedAdapters(), WireNames(2));
    EXPECT_EQ(session.held, nullptr) << "released: no bracket was open";
    EXPECT_EQ(link.openPorts, 0);
}

class QualcommWire : public LabHost<1> {};

TEST_F(QualcommWire, FamilyProbeWaitsTheWholeWindowForAQualcommDevice) {
    unsigned char family = 0;
    const double ms = TimeMs([&] { family = network::GetPLCType(session); });
    EXPECT_EQ(family, 1);
    ExpectWindows(ms, 1);  // a second version confirm could still come until the deadline
}

class BroadcomWire : public LabHost<1> {};

TEST_F(BroadcomWire, FamilyProbeEndsAsSoonAsTheBroadcomDeviceAnswers) {
    unsigned char family = 0;
    const double ms = TimeMs([&] { family = network::GetPLCType(session); });
    EXPECT_EQ(family, 2);
    EXPECT_LT(ms, 200) << "well under the 300 ms window";
}

}  // namespace
}  // namespace fvx::lab
