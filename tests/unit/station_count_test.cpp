// A network larger than the record: the library lists 32 stations and says how many the
// local device reported.
#include <gtest/gtest.h>

#include "fixture.h"
#include "link/exchange.h"
#include "link/outcome.h"
#include "network/network_status.h"

namespace fvx::test {
namespace {

TEST(StationsReported, CountsEveryStationTheLocalDeviceListsBeyondTheRecord) {
    for (const int stations : {0, 3, 32, 40}) {
        std::vector<nlohmann::json> devices{QcaLocalDevice()};
        for (int i = 0; i < stations; ++i) {
            char mac[32];
            std::snprintf(mac, sizeof mac, "00:B0:52:00:01:%02X", static_cast<unsigned>(i & 0xFF));
            devices.push_back(QcaStation(mac, 0x20, "MAC-QCA7420-1.5.0.0026-CS"));
        }
        Host host({Wire(0, Devices(devices))});
        BeginCall();
        EXPECT_EQ(StationsReported(), -1) << "nothing listed yet";
        NetworkStatus status{};
        ASSERT_EQ(network::AllNetworkStatus(host.session, &status), 1) << stations;
        EXPECT_EQ(status.qcaCount, std::min(stations, FERROVEX_MAX_STATIONS)) << stations;
        EXPECT_EQ(StationsReported(), stations);
    }
}

}  // namespace
}  // namespace fvx::test
