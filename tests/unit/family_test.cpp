// Telling the chip families apart, and the held adapter shared with the Qualcomm queries.
#include <gtest/gtest.h>

#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "fixture.h"
#include "network/family.h"
#include "qca/local_device.h"
#include "qca/reset.h"

namespace fvx::test {
namespace {

TEST(GetPLCType, TellsTheFamilyOfTheLocalDeviceInItsOwnTime) {
    struct Case {
        const char* what;
        std::vector<nlohmann::json> devices;
        unsigned char family;
        std::uint32_t elapsed;
    };
    // The Qualcomm cases take the full 300 ms, even with a Broadcom station present. A Broadcom
    // local device answers at once, or after its 40 ms delay. Two version confirms give 0 rather
    // than 1.
    const Case cases[] = {
        {"qualcomm", {QcaLocalDevice()}, 1, 300},
        {"broadcom", {BrcmDevice("00:1F:84:00:00:01", true)}, 2, 0},
        {"broadcom, late", {WithFault(BrcmDevice("00:1F:84:00:00:01", true), {{"delayMs", 40}})}, 2, 40},
        {"qualcomm with a broadcom station", {QcaLocalDevice(), BrcmDevice("00:1F:84:00:00:02", false)}, 1, 300},
        {"two version confirms", {WithFault(QcaLocalDevice(), {{"duplicate", true}})}, 0, 300},
    };
    for (const Case& c : cases) {
        Host host({Wire(0, Devices(c.devices))});
        const auto start = host.clock.tickMs();
        EXPECT_EQ(network::GetPLCType(host.session), c.family) << c.what;
        EXPECT_EQ(host.elapsedSince(start), c.elapsed) << c.what;
        // Outside a HandleLock bracket the probe leaves no port open.
        EXPECT_EQ(host.link.openPorts, 0) << c.what;
    }
}

TEST(GetPLCType, NoAnswerOnAnyAdapterGivesZero) {
    Host host({Wire(0), Wire(1)});
    const auto start = host.clock.tickMs();
    EXPECT_EQ(network::GetPLCType(host.session), 0);
    // Two silent adapters cost 300 ms each, 600 in all; a host whose adapters cannot be listed
    // also gives 0.
    EXPECT_EQ(host.elapsedSince(start), 600u);
    Host unlisted({Wire(0)});
    unlisted.link.failListing = true;
    EXPECT_EQ(network::GetPLCType(unlisted.session), 0);
}

TEST(GetPLCType, InsideABracketTheQualcommQueriesReuseItsAdapter) {
    Host host({Wire(0), Wire(1, Devices({QcaLocalDevice()}))});
    HandleLock(host.session);
    // Adapter 0 is silent, so the probe opens both adapters and keeps adapter 1, whose MAC becomes
    // the session's host.
    EXPECT_EQ(network::GetPLCType(host.session), 1);
    EXPECT_EQ(host.link.opens, 2);
    EXPECT_EQ(host.session.host, HostMac(1));
    DeviceInfo d;
    const auto start = host.clock.tickMs();
    ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    // The query reuses the held adapter, taking no time on the virtual clock and opening nothing
    // new.
    EXPECT_EQ(host.elapsedSince(start), 0u);
    EXPECT_EQ(host.link.opens, 2);
    // A second probe runs on the held adapter.
    EXPECT_EQ(network::GetPLCType(host.session), 1);
    EXPECT_EQ(host.link.opens, 2);
    HandleRelease(host.session);
    // Releasing the bracket closes the held adapter.
    EXPECT_EQ(host.link.openPorts, 0);
}

// A bracket remembers the local family; a device that confirmed a restart or a factory reset
// is rebooting, so the next query in the same bracket asks again and finds nothing.
TEST(GetPLCType, InsideABracketARestartedDeviceIsAskedAgain) {
    struct Case {
        const char* what;
        nlohmann::json device;
        unsigned char family;
        int (*restart)(Session&);
    };
    const Case cases[] = {
        {"qualcomm reset", QcaLocalDevice(), 1, qca::ResetLocalDev},
        {"broadcom restart", BrcmDevice("00:1F:84:00:00:01", true), 2, brcm::BrcmRestart},
        {"broadcom reset", BrcmDevice("00:1F:84:00:00:01", true), 2, brcm::BrcmLocalReset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host({Wire(0, Devices({c.device}))});
        HandleLock(host.session);
        ASSERT_EQ(network::GetPLCType(host.session), c.family);
        // Each restart or reset returns 1 once the device confirms it.
        ASSERT_EQ(c.restart(host.session), 1);
        // The remembered family is dropped, and the rebooting device answers nothing, so the probe
        // gives 0.
        EXPECT_EQ(network::GetPLCType(host.session), 0);
        HandleRelease(host.session);
    }
}

TEST(RemoteFamilyProbe, AsksOneStationAndListensOnlyToIt) {
    Host host({Wire(0, Devices({QcaLocalDevice(), QcaStation("00:B0:52:00:00:11", 2, "fw"),
                                BrcmDevice("00:1F:84:00:00:02", false),
                                WithFault(QcaStation("00:B0:52:00:00:12", 2, "fw"), {{"silent", true}})}))});
    // Outside a bracket there is no held adapter, and the probe gives -1.
    EXPECT_EQ(network::RemoteFamilyProbe(host.session, {0x00, 0xB0, 0x52, 0, 0, 0x11}), -1);
    HandleLock(host.session);
    ASSERT_EQ(network::GetPLCType(host.session), 1);
    // The probe gives 1 for a Qualcomm station and 2 for the Broadcom one; only the station asked
    // is heard.
    EXPECT_EQ(network::RemoteFamilyProbe(host.session, {0x00, 0xB0, 0x52, 0, 0, 0x11}), 1);
    EXPECT_EQ(network::RemoteFamilyProbe(host.session, {0x00, 0x1F, 0x84, 0, 0, 0x02}), 2);
    const auto start = host.clock.tickMs();
    EXPECT_EQ(network::RemoteFamilyProbe(host.session, {0x00, 0xB0, 0x52, 0, 0, 0x12}), 0);
    // A silent station gives 0 after 500 ms.
    EXPECT_EQ(host.elapsedSince(start), 500u);
    HandleRelease(host.session);
}

}  // namespace
}  // namespace fvx::test
