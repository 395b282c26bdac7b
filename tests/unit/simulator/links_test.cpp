// The link model: each device's own view of every link, asymmetric, on the model's clock.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/network.h"
#include "sim_frames.h"

namespace plcsim::test {
namespace {

using Rates = std::map<std::pair<std::string, std::string>, int>;

// Maps each directed pair to its rate from `links()`. A pair that appeared twice would keep the
// last rate.
Rates ratesOf(Network& network) {
    Rates rates;
    const auto links = network.links();
    for (const auto& link : links["links"])
        rates[{link["from"], link["to"]}] = link["rate"].get<int>();
    return rates;
}

// One local adapter and three stations whose `txRate` and `rxRate` set their links to the local
// adapter.
nlohmann::json fourDevices() {
    return nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "txRate": 300, "rxRate": 280},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "txRate": 450, "rxRate": 410},
        {"family": "qca", "mac": "00:B0:52:00:00:12", "txRate": 120, "rxRate": 95}
    ]})");
}

// Four devices give 4*3 = 12 directed links.
TEST(SimLinks, RatesComeFromLinksPositionsOrTheLocalAdapter) {
    auto doc = fourDevices();
    doc["links"] = nlohmann::json::parse(
        R"([{"from": "00:B0:52:00:00:11", "to": "00:1F:84:00:00:20", "rate": 610, "back": 233}])");
    // 30 m apart: 1200 / (1 + 30 / 10) = 300.
    doc["positions"] =
        nlohmann::json::parse(R"({"00:B0:52:00:00:10": [0, 0], "00:B0:52:00:00:12": [18, 24]})");
    auto network = networkOf(doc);
    auto rates = ratesOf(network);
    EXPECT_EQ(rates.size(), 12u);
    // Given: asymmetric, both ways.
    EXPECT_EQ((rates[{"00:B0:52:00:00:11", "00:1F:84:00:00:20"}]), 610);
    EXPECT_EQ((rates[{"00:1F:84:00:00:20", "00:B0:52:00:00:11"}]), 233);
    // Both placed: by distance, whatever the scenario's txRate says.
    EXPECT_EQ((rates[{"00:B0:52:00:00:10", "00:B0:52:00:00:12"}]), 300);
    EXPECT_EQ((rates[{"00:B0:52:00:00:12", "00:B0:52:00:00:10"}]), 300);
    // Neither: txRate is local -> station, rxRate station -> local.
    EXPECT_EQ((rates[{"00:B0:52:00:00:10", "00:B0:52:00:00:11"}]), 300);
    EXPECT_EQ((rates[{"00:B0:52:00:00:11", "00:B0:52:00:00:10"}]), 280);
    // Two stations: the weaker of the sender's link to the local adapter and the local
    // adapter's link to the receiver.
    EXPECT_EQ((rates[{"00:1F:84:00:00:20", "00:B0:52:00:00:12"}]), 120);
    EXPECT_EQ((rates[{"00:B0:52:00:00:12", "00:1F:84:00:00:20"}]), 95);
}

TEST(SimLinks, DropsAndNoiseFollowTheModelsClock) {
    auto doc = fourDevices();
    doc["links"] = nlohmann::json::parse(R"([
        {"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:11", "rate": 500,
         "drops": [{"atMs": 1000, "forMs": 500, "everyMs": 2000}]},
        {"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:12", "rate": 200, "noise": 20}])");
    // A manual clock, so the drop windows and the noise can be stepped through exactly.
    auto clock = std::make_shared<ManualClock>();
    Network network(parseScenario(doc), clock);
    const std::pair<std::string, std::string> dropping{"00:B0:52:00:00:10", "00:B0:52:00:00:11"};
    const std::pair<std::string, std::string> noisy{"00:B0:52:00:00:12", "00:B0:52:00:00:10"};
    std::set<int> wander;
    // These times sit on both edges of each drop window. The windows are [1000, 1500) and [3000,
    // 3500).
    for (const std::uint64_t at : {0, 999, 1000, 1499, 1500, 2999, 3000, 3499, 3500}) {
        // The times only increase, so each advance is by a difference of zero or more.
        clock->advance(at - clock->nowMs());
        const bool down = (at >= 1000 && (at - 1000) % 2000 < 500);
        auto rates = ratesOf(network);
        EXPECT_EQ(rates[dropping], down ? 0 : 500) << "at " << at;
        const std::pair<std::string, std::string> back{dropping.second, dropping.first};
        // A drop takes the link down in both directions.
        EXPECT_EQ(rates[back], down ? 0 : 500) << "at " << at;
        // Noise of 20 keeps the rate within 200 ± 20, and it applies to the reverse direction too.
        EXPECT_GE(rates[noisy], 180);
        EXPECT_LE(rates[noisy], 220);
        // The same in the same second, whoever asks.
        EXPECT_EQ(ratesOf(network)[noisy], rates[noisy]);
        wander.insert(rates[noisy]);
    }
    EXPECT_GT(wander.size(), 1u) << "noise never moved the rate";
}

// A station asked directly reports its own view, with its rates from the link model.
TEST(SimLinks, AStationsNetworkInformationIsItsOwnView) {
    auto doc = fourDevices();
    doc["links"] = nlohmann::json::parse(
        R"([{"from": "00:B0:52:00:00:11", "to": "00:B0:52:00:00:12", "rate": 777, "back": 66}])");
    auto network = networkOf(doc);
    // The request goes directly to station 0x11 with MMV 1, not to the local adapter.
    const auto emissions =
        network.handle(qcaRequest(mac("00:B0:52:00:00:11"), 0xA038, 1));
    ASSERT_EQ(emissions.size(), 1u);
    const auto& frame = emissions[0].frame;
    EXPECT_EQ(sourceOf(frame), mac("00:B0:52:00:00:11"));
    // Records of 24 bytes start at 60. In each, the station's rate to the peer is at +16 and from
    // the peer at +20.
    ASSERT_EQ(frame.at(54), 3);  // the local adapter and the two other stations
    std::map<Mac, std::pair<int, int>> seen;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 60 + 24 * i;
        Mac station{};
        std::copy_n(frame.begin() + static_cast<long>(at), 6, station.begin());
        seen[station] = {le16(frame, at + 16), le16(frame, at + 20)};
    }
    // Station 0x11 sends to the local adapter at its `rxRate` of 280 and hears it at its `txRate`
    // of 300.
    EXPECT_EQ(seen[mac("00:B0:52:00:00:10")], std::make_pair(280, 300));
    EXPECT_EQ(seen[mac("00:B0:52:00:00:12")], std::make_pair(777, 66));
    // Via the adapter the rates are min(280, 450) = 280 one way and min(410, 300) = 300 the other.
    EXPECT_EQ(seen[mac("00:1F:84:00:00:20")], std::make_pair(280, 300));
}

TEST(SimLinks, BadLinksAreRefusedNamingTheEntry) {
    const std::pair<const char*, const char*> cases[] = {
        {R"([{"from": "00:B0:52:00:00:99", "to": "00:B0:52:00:00:10", "rate": 1}])",
         "links[0]: no device of the scenario has the address 00:B0:52:00:00:99"},
        {R"([{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:10", "rate": 1}])",
         "links[0]: a link joins two different devices"},
        {R"([{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:11", "rate": 1},
             {"from": "00:B0:52:00:00:11", "to": "00:B0:52:00:00:10", "rate": 2}])",
         "links[1]: the pair already has a link"},
        {R"([{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:11", "rate": 70000}])",
         "links[0]: key \"rate\" must be a whole number from 0 to 65535"},
        {R"([{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:11", "speed": 1}])",
         "links[0]: unknown key \"speed\""},
        {R"([{"from": "00:B0:52:00:00:10", "to": "00:B0:52:00:00:11", "rate": 1,
              "drops": [{"atMs": 0, "forMs": 10, "everyMs": 10}]}])",
         "links[0].drops[0]: a drop that repeats must end before it comes again"},
    };
    // Each bad `links` array must make `parseScenario` throw a message that names the offending
    // entry.
    for (const auto& [links, message] : cases) {
        auto doc = fourDevices();
        doc["links"] = nlohmann::json::parse(links);
        try {
            parseScenario(doc);
            ADD_FAILURE() << "accepted: " << links;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
                << error.what();
        }
    }
    auto doc = fourDevices();
    // A position needs two coordinates, so a single one is refused.
    doc["positions"] = nlohmann::json::parse(R"({"00:B0:52:00:00:10": [1]})");
    EXPECT_THROW(parseScenario(doc), std::runtime_error);
}

}  // namespace
}  // namespace plcsim::test
