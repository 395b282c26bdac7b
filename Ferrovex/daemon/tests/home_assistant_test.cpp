// The Home Assistant messages: discovery per adapter, state and availability.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "daemon/exposition.h"
#include "daemon/home_assistant.h"

namespace fvx::daemon {
namespace {

using nlohmann::json;

// The local Qualcomm adapter with a Broadcom station at 449/409 Mbit/s, plus an optional second
// station at 120/95.
PollReport Listed(bool withSecondStation) {
    PollReport report;
    report.result = PollResult::kListed;
    auto& n = report.network;
    n.local = {"00:B0:52:00:00:10", Family::kQualcomm, "MAC-QCA7420", "600B", true};
    n.stations.push_back({"00:1F:84:00:00:20", Family::kBroadcom, "2.6.1", "590", false});
    n.links.push_back({n.local.mac, "00:1F:84:00:00:20", 449, 409});
    if (withSecondStation) {
        n.stations.push_back({"00:B0:52:00:00:12", Family::kQualcomm, "MAC-AR7400", "200B", false});
        n.links.push_back({n.local.mac, "00:B0:52:00:00:12", 120, 95});
    }
    return report;
}

// Uses the default prefixes "homeassistant" and "ferrovex". It checks that every message is
// retained and that exactly the discovery topics end in "/config", then flattens discovery and
// state into one map from topic to payload.
std::map<std::string, std::string> ByTopic(const Watch& watch) {
    MqttSettings mqtt;
    std::map<std::string, std::string> topics;
    const HomeAssistantMessages messages = HomeAssistantFor(watch, mqtt);
    for (const auto* part : {&messages.discovery, &messages.state}) {
        for (const auto& m : *part) {
            EXPECT_TRUE(m.retain) << m.topic;
            EXPECT_EQ(m.topic.ends_with("/config"), part == &messages.discovery) << m.topic;
            topics[m.topic] = m.payload;
        }
    }
    return topics;
}

// Only the discovery messages, for comparing whole lists across polls.
std::vector<MqttMessage> Discovery(const Watch& watch) {
    return HomeAssistantFor(watch, MqttSettings{}).discovery;
}

TEST(HomeAssistant, OneDevicePerAdapterWithRateSensorsCountAndDiagnosticFirmware) {
    Watch watch;
    watch.apply(Listed(true));
    auto topics = ByTopic(watch);

    // Topic and identifier use the MAC address lowercased with its colons removed:
    // "00:1F:84:00:00:20" becomes "001f84000020". The device connection keeps the colons, in
    // lowercase.
    const json rate =
        json::parse(topics.at("homeassistant/sensor/ferrovex_001f84000020/tx_rate/config"));
    EXPECT_EQ(rate["device_class"], "data_rate");
    EXPECT_EQ(rate["unit_of_measurement"], "Mbit/s");
    EXPECT_EQ(rate["state_topic"], "ferrovex/001f84000020/state");
    EXPECT_EQ(rate["device"]["identifiers"], json::array({"ferrovex_001f84000020"}));
    EXPECT_EQ(rate["device"]["connections"], json::parse(R"([["mac","00:1f:84:00:00:20"]])"));
    EXPECT_EQ(rate["device"]["sw_version"], "2.6.1");
    // With "all", an entity is available only while both the service's status topic and the
    // adapter's own topic say so.
    EXPECT_EQ(rate["availability_mode"], "all");
    EXPECT_EQ(rate["availability"][0]["topic"], "ferrovex/status");
    EXPECT_EQ(rate["availability"][1]["topic"], "ferrovex/001f84000020/availability");
    // The entity id for Home Assistant before and after 2026.4: the same one.
    EXPECT_EQ(rate["object_id"], "powerline_001f84000020_tx_rate");
    EXPECT_EQ(rate["default_entity_id"], "sensor.powerline_001f84000020_tx_rate");

    const json firmware =
        json::parse(topics.at("homeassistant/sensor/ferrovex_00b052000010/firmware/config"));
    EXPECT_EQ(firmware["entity_category"], "diagnostic");
    const json count = json::parse(
        topics.at("homeassistant/sensor/ferrovex_00b052000010/connected_devices/config"));
    EXPECT_EQ(count["value_template"], "{{ value_json.connected_devices }}");
    EXPECT_FALSE(topics.contains("homeassistant/sensor/ferrovex_00b052000010/tx_rate/config"))
        << "the local adapter has no rate of its own towards itself";

    // Two listed stations give a count of 2. The rates below are the link's Mbit/s values
    // unchanged.
    EXPECT_EQ(json::parse(topics.at("ferrovex/00b052000010/state"))["connected_devices"], 2);
    const json station = json::parse(topics.at("ferrovex/001f84000020/state"));
    EXPECT_EQ(station["tx_rate"], 449);
    EXPECT_EQ(station["rx_rate"], 409);
    EXPECT_EQ(topics.at("ferrovex/00b052000012/availability"), "online");
    EXPECT_EQ(json::parse(topics.at("ferrovex/poll"))["success"], true);
}

TEST(HomeAssistant, AvailabilityFollowsStationsTheAdapterAndFailedPolls) {
    Watch watch;
    watch.apply(Listed(true));
    watch.apply(Listed(false));
    auto topics = ByTopic(watch);
    // The station missing from the second listing goes offline but keeps its discovery entities.
    EXPECT_EQ(topics.at("ferrovex/00b052000012/availability"), "offline");
    EXPECT_TRUE(topics.contains("homeassistant/sensor/ferrovex_00b052000012/tx_rate/config"))
        << "a station that dropped out keeps its entities, unavailable";
    EXPECT_EQ(topics.at("ferrovex/001f84000020/availability"), "online");

    PollReport failed;
    // A report carrying only an error text acts as a failed poll here: availability stays, and the
    // poll topic shows success false with the error.
    failed.error = "another program is using the powerline adapter";
    watch.apply(failed);
    topics = ByTopic(watch);
    EXPECT_EQ(topics.at("ferrovex/001f84000020/availability"), "online")
        << "a failed poll is no outage";
    const json poll = json::parse(topics.at("ferrovex/poll"));
    EXPECT_EQ(poll["success"], false);
    EXPECT_EQ(poll["error"], failed.error);

    // Without a local adapter, every adapter goes offline, the local one included.
    PollReport gone;
    gone.result = PollResult::kNoLocalDevice;
    watch.apply(gone);
    topics = ByTopic(watch);
    for (const char* node : {"00b052000010", "001f84000020", "00b052000012"})
        EXPECT_EQ(topics.at(std::string("ferrovex/") + node + "/availability"), "offline") << node;
}

// Discovery goes out again only when it differs from what was sent: it must not move with the
// readings or the poll, and must move when an adapter appears or its firmware changes.
TEST(HomeAssistant, DiscoveryChangesWithTheAdaptersAndTheirFirmwareOnly) {
    Watch watch;
    watch.apply(Listed(true));
    const auto first = Discovery(watch);

    PollReport other = Listed(true);
    // Changed rates, duration and finishing time must all leave discovery as it was.
    other.network.links[0].txMbit = 300;
    other.durationSeconds = 7;
    other.finishedAt = 99;
    watch.apply(other);
    EXPECT_EQ(Discovery(watch), first) << "new rates are state, not discovery";
    PollReport failed;
    failed.error = "another program is using the powerline adapter";
    watch.apply(failed);
    EXPECT_EQ(Discovery(watch), first);
    watch.apply(Listed(false));
    EXPECT_EQ(Discovery(watch), first) << "a station that dropped out keeps its entities";

    // A station that missed its version request this time is the same device as before.
    PollReport mute = Listed(true);
    // An empty firmware text keeps the version seen before, so discovery does not change.
    mute.network.stations[1].firmware.clear();
    watch.apply(mute);
    EXPECT_EQ(Discovery(watch), first);

    PollReport upgraded = Listed(true);
    upgraded.network.stations[1].firmware = "MAC-AR7400-1.2";
    watch.apply(upgraded);
    const auto afterUpgrade = Discovery(watch);
    EXPECT_NE(afterUpgrade, first);
    EXPECT_EQ(
        json::parse(ByTopic(watch).at(
            "homeassistant/sensor/ferrovex_00b052000012/firmware/config"))["device"]["sw_version"],
        "MAC-AR7400-1.2");

    PollReport grown = Listed(true);
    grown.network.stations[1].firmware = "MAC-AR7400-1.2";
    // A new station adds its own discovery messages, so the list grows.
    grown.network.stations.push_back({"00:B0:52:00:00:13", Family::kQualcomm, "MAC-X", "", false});
    watch.apply(grown);
    EXPECT_GT(Discovery(watch).size(), afterUpgrade.size());
}

// A station absent for longer than the forget time goes from the kept result, its entities
// and its series; one absent for less, or while polls fail, stays.
TEST(HomeAssistant, AStationAbsentPastTheForgetTimeIsForgotten) {
    const std::string gone = "00:B0:52:00:00:12";
    // Stations are forgotten after 600 s of absence.
    Watch watch(600);
    PollReport first = Listed(true);
    first.finishedAt = 1000;
    watch.apply(first);

    PollReport without = Listed(false);
    without.finishedAt = 1500;
    watch.apply(without);
    PollReport failed;
    failed.error = "another program is using the powerline adapter";
    failed.finishedAt = 1700;
    watch.apply(failed);
    // Absence runs from the last listing that included the station: 1500 - 1000 = 500 s, and the
    // failed poll at 1700 does not count towards it.
    EXPECT_TRUE(watch.knownStations().contains(gone)) << "absent for 500 s of 600";
    EXPECT_NE(RenderMetrics(watch).find("peer_addr=\"" + gone + "\""), std::string::npos);

    // 1601 - 1000 = 601 s exceeds 600, even though this listing's time is earlier than the failed
    // poll's 1700.
    without.finishedAt = 1601;
    watch.apply(without);
    EXPECT_FALSE(watch.knownStations().contains(gone));
    EXPECT_TRUE(watch.knownStations().contains("00:1F:84:00:00:20"));
    EXPECT_EQ(RenderMetrics(watch).find(gone), std::string::npos);
    const auto topics = ByTopic(watch);
    for (const auto& [topic, payload] : topics)
        EXPECT_EQ(topic.find("00b052000012"), std::string::npos) << topic;

    // It comes back: a new station like any other.
    first.finishedAt = 1700;
    watch.apply(first);
    EXPECT_TRUE(watch.knownStations().contains(gone));
}

}  // namespace
}  // namespace fvx::daemon
