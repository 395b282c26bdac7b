// Listing the host's adapters costs dozens of system calls: a query lists them only when no
// adapter is held or the held one stays silent.
#include <gtest/gtest.h>

#include <functional>

#include "brcm/discovery.h"
#include "fixture.h"
#include "network/family.h"
#include "qca/local_device.h"

namespace fvx::test {
namespace {

// One query for the local device: true when it found one.
using Query = std::function<bool(Session&)>;

struct QueryCase {
    const char* what;
    nlohmann::json device;
    Query query;
};

const QueryCase kQueries[] = {
    {"GetLocalDevInfo", QcaLocalDevice(),
     [](Session& s) {
         DeviceInfo d;
         return qca::GetLocalDevInfo(s, &d) == 1;
     }},
    {"local Broadcom-family discovery", BrcmDevice("00:1F:84:00:00:01", true),
     [](Session& s) {
         BrcmDevInfo d;
         return brcm::BrcmDiscovery(s, &d, brcm::kLocalMode, nullptr) == 1;
     }},
    {"GetPLCType after a change of adapter", QcaLocalDevice(),
     [](Session& s) {
         s.bracketFamily = 0;  // probe again rather than reuse the bracket's answer
         return network::GetPLCType(s) != 0;
     }},
};

// A wire whose devices can be switched off.
Responder Switchable(Responder devices, const bool& on) {
    return [devices, &on](std::span<const std::uint8_t> frame) {
        return on ? devices(frame) : std::vector<plcsim::Emission>{};
    };
}

TEST(AdapterListing, InsideABracketAHeldAdapterThatAnswersIsNotListedAgain) {
    for (const QueryCase& c : kQueries) {
        Host host({Wire(0), Wire(1, Devices({c.device}))});
        HandleLock(host.session);
        ASSERT_TRUE(c.query(host.session)) << c.what;
        EXPECT_EQ(host.link.listings, 1) << c.what;
        // Even a listing that would fail now is not needed.
        host.link.failListing = true;
        const auto start = host.clock.tickMs();
        EXPECT_TRUE(c.query(host.session)) << c.what;
        EXPECT_EQ(host.link.listings, 1) << c.what;
        EXPECT_EQ(host.link.opens, 2) << c.what;
        EXPECT_LE(host.elapsedSince(start), 300u) << c.what << ": one exchange, no search";
        HandleRelease(host.session);
        EXPECT_EQ(host.link.openPorts, 0) << c.what;
    }
}

TEST(AdapterListing, ASilentHeldAdapterFallsBackToTheListing) {
    for (const QueryCase& c : kQueries) {
        bool firstOn = true;
        const auto devices = Devices({c.device});
        Host host({Wire(0, Switchable(devices, firstOn)), Wire(1, devices)});
        HandleLock(host.session);
        ASSERT_TRUE(c.query(host.session)) << c.what;
        EXPECT_EQ(host.session.host, HostMac(0)) << c.what;
        firstOn = false;
        EXPECT_TRUE(c.query(host.session)) << c.what;
        EXPECT_EQ(host.link.listings, 2) << c.what;
        EXPECT_EQ(host.session.host, HostMac(1)) << c.what;

        // Nothing held and the adapters cannot be listed: now the failed listing counts.
        host.link.failListing = true;
        host.session.held.reset();
        EXPECT_FALSE(c.query(host.session)) << c.what;
        HandleRelease(host.session);
    }
}

}  // namespace
}  // namespace fvx::test
