// Which pairs of a link map the service keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "daemon/poll.h"

namespace fvx::daemon {
namespace {

void Place(LinkMap& map, std::size_t index, std::uint8_t last) {
    const std::uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, last};
    std::copy(mac, mac + 6, map.devices[index].mac);
}

// Unknown rates (and the diagonal) are left out rather than read as a rate, and so are the
// pairs of a device the listing does not hold (a station that answered no probe).
TEST(ListedPairs, KeepsKnownRatesBetweenListedDevices) {
    LinkMap map{};
    // Field by field: the record is packed, so its rates may sit at an odd address.
    for (std::size_t i = 0; i < FERROVEX_MAP_MAX_DEVICES; ++i) {
        for (std::size_t j = 0; j < FERROVEX_MAP_MAX_DEVICES; ++j)
            map.rates[i][j] = FERROVEX_RATE_UNKNOWN;
    }
    map.count = 3;
    Place(map, 0, 0x10);
    Place(map, 1, 0x11);
    Place(map, 2, 0x12);
    map.rates[0][1] = 300;
    map.rates[1][0] = 0;  // a link that carries nothing is known: 0
    map.rates[0][2] = 120;
    map.rates[2][1] = 95;
    map.rates[1][2] = 610;
    map.rates[7][8] = 5;  // beyond the count

    NetworkView view;
    view.local.mac = "00:B0:52:00:00:10";
    view.stations.push_back({"00:B0:52:00:00:11", Family::kQualcomm, "", "", false});
    const std::vector<PairRate> kept = ListedPairs(map, view);
    const std::vector<PairRate> expected = {{"00:B0:52:00:00:10", "00:B0:52:00:00:11", 300},
                                            {"00:B0:52:00:00:11", "00:B0:52:00:00:10", 0}};
    EXPECT_EQ(kept, expected);

    view.stations.push_back({"00:B0:52:00:00:12", Family::kQualcomm, "", "", false});
    EXPECT_EQ(ListedPairs(map, view).size(), 5u);
}

}  // namespace
}  // namespace fvx::daemon
