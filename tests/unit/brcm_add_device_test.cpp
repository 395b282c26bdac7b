// Adding a Broadcom-family device by its password and finding which station owns it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/local_network.h"
#include "brcm/add_device.h"
#include "brcm_net.h"

namespace fvx::test {
namespace {

// Exactly 19 characters long, so the "-extra" appended below lies wholly past the part of a
// password that counts.
const std::string kLocal = "00:1F:84:00:00:01";
const std::string kOutsider = "00:1F:84:00:00:09";
const std::string kPassword = "WXYZ-WXYZ-WXYZ-WXYZ";

// A non-local Broadcom-family device that holds the given password.
nlohmann::json Owner(const std::string& mac, const std::string& password) {
    auto device = BrcmDevice(mac, false);
    device["password"] = password;
    return device;
}

TEST(BrcmAddRmtDev, ADeviceOutsideTheNetworkJoinsAndIsFoundByItsPassword) {
    // The outsider starts in another network and joins only after 2500 ms, so the add must last at
    // least that long before the device is found in the local network.
    auto outsider = InNetwork(Owner(kOutsider, kPassword), "Elsewhere");
    outsider["joinDelayMs"] = 2500;
    BrcmNet net(BrcmDevice(kLocal, true), BrcmDevice("00:1F:84:00:00:02", false), outsider);
    const auto start = net.host.clock.tickMs();
    ASSERT_EQ(network::BrcmAddRmtDev(net.host.session, "ignored", kPassword.c_str()), 1);
    EXPECT_GE(net.host.elapsedSince(start), 2500u);
    EXPECT_TRUE(net.state(kOutsider)["inLocalNetwork"]);
    // The dereference requires at least one 0xA010 frame among those sent; the first such frame is
    // the one checked.
    const auto& request = *std::find_if(net.host.link.sent.begin(), net.host.link.sent.end(),
                                        [](const auto& f) { return MmTypeOf(f) == 0xA010; });
    EXPECT_EQ(MacKey(request.data()), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(MacKey(request.data() + 22 + 1 + 16), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(request.size(), 60u);

    unsigned char mac[6] = {};
    // Only the first 19 characters of a password count.
    ASSERT_EQ(brcm::BrcmMatchAddDevDak(net.host.session, (kPassword + "-extra").c_str(), mac), 1);
    EXPECT_EQ(MacKey(mac), kOutsider);
    // Both calls must close every port they opened.
    EXPECT_EQ(net.host.link.openPorts, 0);
}

TEST(BrcmAddRmtDev, FailsWhenNoDeviceHasTheKeyOrTheConfirmIsNotTaken) {
    BrcmNet net(BrcmDevice(kLocal, true));
    // A device answers but none holds this password, which gives 0. An empty wire instead gives -1
    // below.
    EXPECT_EQ(network::BrcmAddRmtDev(net.host.session, "", "NOPE-NOPE-NOPE-NOPE"), 0);

    // A confirm whose byte 1 is not 3 ends the call without waiting for the indication.
    Host refused({Wire(
        0, Edited(Devices({BrcmDevice(kLocal, true)}), [](std::vector<plcsim::Emission>& out) {
            // Zeroing byte 23 of each 0xA011 answer must make the call give up at once, in well
            // under 1000 ms.
            for (auto& e : out)
                if (MmTypeOf(e.frame) == 0xA011)
                    e.frame[23] = 0;
        }))});
    const auto start = refused.clock.tickMs();
    EXPECT_EQ(network::BrcmAddRmtDev(refused.session, "", kPassword.c_str()), 0);
    EXPECT_LT(refused.elapsedSince(start), 1000u);

    // With no responder nothing answers at all, and the test expects -1.
    Host none({Wire(0)});
    EXPECT_EQ(network::BrcmAddRmtDev(none.session, "", kPassword.c_str()), -1);
}

TEST(BrcmMatchAddDevDak, StopsAtTheOwnerAndSkipsStationsThatDoNotMatch) {
    const std::string second = "00:1F:84:00:00:03";
    const std::string third = "00:1F:84:00:00:04";
    // Two stations hold kPassword. The match must stop at the first of them, so no 0xA05C read may
    // be addressed to third.
    BrcmNet net(BrcmDevice(kLocal, true), Owner("00:1F:84:00:00:02", "AAAA-AAAA-AAAA-AAAA"),
                Owner(second, kPassword), Owner(third, kPassword));
    unsigned char mac[6] = {};
    ASSERT_EQ(brcm::BrcmMatchAddDevDak(net.host.session, kPassword.c_str(), mac), 1);
    EXPECT_EQ(MacKey(mac), second);
    for (const auto& f : net.host.link.sent) {
        if (MmTypeOf(f) == 0xA05C) {
            EXPECT_NE(MacKey(f.data()), third);
        }
    }

    // An unmatched password and an empty wire both give 0 here, unlike BrcmAddRmtDev's -1.
    EXPECT_EQ(brcm::BrcmMatchAddDevDak(net.host.session, "ZZZZ-ZZZZ-ZZZZ-ZZZZ", mac), 0);
    Host none({Wire(0)});
    EXPECT_EQ(brcm::BrcmMatchAddDevDak(none.session, kPassword.c_str(), mac), 0);
}

TEST(BrcmMatchAddDevDak, AStationWhoseSecondWordDiffersIsPassedOverAfterTwoReads) {
    auto inner = Devices({BrcmDevice(kLocal, true), Owner("00:1F:84:00:00:02", kPassword)});
    // The answer to a read of parameter 10, the second DAK word, is one bit off.
    Responder secondWordWrong = [inner](std::span<const std::uint8_t> frame) {
        auto out = inner(frame);
        if (frame[15] == 0x5C && frame[16] == 0xA0 && frame[23] == 10)
            for (auto& e : out)
                e.frame[27] ^= 1;
        return out;
    };
    Host host({Wire(0, secondWordWrong)});
    unsigned char mac[6] = {};
    EXPECT_EQ(brcm::BrcmMatchAddDevDak(host.session, kPassword.c_str(), mac), 0);
    // Collects the parameter ids read from that station, in order. The test expects 9 and 10 only,
    // so the station is passed over after the mismatched second word.
    std::vector<int> ids;
    for (const auto& f : host.link.sent)
        if (MmTypeOf(f) == 0xA05C && MacKey(f.data()) == "00:1F:84:00:00:02")
            ids.push_back(f[23]);
    EXPECT_EQ(ids, (std::vector<int>{9, 10}));
}

}  // namespace
}  // namespace fvx::test
