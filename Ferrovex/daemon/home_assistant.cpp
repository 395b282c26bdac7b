/*
 * Builds the retained MQTT messages that Home Assistant reads for each powerline adapter.
 * HomeAssistantFor handles the local adapter and then every known station. For each one it derives
 * a node id from the address, adds sensor configurations through AddDiscovery and AddSensor, and
 * adds state and availability messages. Each sensor config points at its node's shared state topic
 * and picks its own field out of the JSON with a value template. So the object names passed to
 * AddSensor must match the keys StateOf writes.
 */
#include "daemon/home_assistant.h"

#include <nlohmann/json.hpp>

namespace fvx::daemon {
namespace {

using nlohmann::json;

// Only A–F are changed; colons and every other character are kept.
std::string Lower(const std::string& mac) {
    std::string lower = mac;
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return lower;
}

// "00:B0:52:00:00:10" -> "00b052000010": a topic level and an identifier.
std::string NodeId(const std::string& mac) {
    // Only colons are dropped, so a hyphenated address would keep its hyphens in the id.
    std::string id;
    for (const char c : Lower(mac)) {
        if (c != ':')
            id += c;
    }
    return id;
}

// Node refers to the adapter instead of copying it, so it must not outlive it; publish builds one
// and uses it at once.
struct Node {
    const Adapter& adapter;
    std::string base;  // "<prefix>/<id>"
    std::string id;
};

json DeviceOf(const Adapter& a, const std::string& id) {
    // Any family other than kQualcomm is labelled as the Broadcom family.
    const char* family = a.family == Family::kQualcomm ? "Qualcomm family" : "Broadcom family";
    json device = {
        {"identifiers", json::array({"ferrovex_" + id})},
        {"connections", json::array({json::array({"mac", Lower(a.mac)})})},
        {"name", std::string(a.local ? "Local powerline adapter " : "Powerline adapter ") + a.mac},
        {"model", a.chip.empty() ? std::string(family) : std::string(family) + " " + a.chip}};
    // sw_version is left out entirely when the firmware text is empty.
    if (!a.firmware.empty())
        device["sw_version"] = a.firmware;
    return device;
}

void AddSensor(std::vector<MqttMessage>& out, const MqttSettings& mqtt, const Node& node,
               const char* object, const char* name, json extra) {
    // Home Assistant takes the entity id from default_entity_id since 2025.10 and no longer
    // reads object_id from 2026.4; older installations read only object_id. Both name the same
    // id, so entities keep the ids they had.
    const std::string slug = "powerline_" + node.id + "_" + object;
    // The config is serialized with dump(). The entity counts as available only when both the
    // service status topic and the node's availability topic say online.
    json config = {{"name", name},
                   {"unique_id", "ferrovex_" + node.id + "_" + object},
                   {"object_id", slug},
                   {"default_entity_id", "sensor." + slug},
                   {"state_topic", node.base + "/state"},
                   {"value_template", std::string("{{ value_json.") + object + " }}"},
                   {"availability_mode", "all"},
                   {"availability", json::array({{{"topic", ServiceStatusTopic(mqtt)}},
                                                 {{"topic", node.base + "/availability"}}})},
                   {"device", DeviceOf(node.adapter, node.id)}};
    // update overwrites keys of the same name, so extra can also replace any base setting.
    config.update(extra);
    // Example topic: <discoveryPrefix>/sensor/ferrovex_00b052000010/tx_rate/config.
    out.push_back({mqtt.discoveryPrefix + "/sensor/ferrovex_" + node.id + "/" + object + "/config",
                   config.dump()});
}

void AddRateSensors(std::vector<MqttMessage>& out, const MqttSettings& mqtt, const Node& node) {
    const json rate = {{"device_class", "data_rate"},
                       {"unit_of_measurement", "Mbit/s"},
                       {"state_class", "measurement"}};
    AddSensor(out, mqtt, node, "tx_rate", "Transmit rate", rate);
    AddSensor(out, mqtt, node, "rx_rate", "Receive rate", rate);
}

void AddDiscovery(std::vector<MqttMessage>& out, const MqttSettings& mqtt, const Node& node) {
    // The local adapter reports its connected count, and stations report rates; both also get the
    // firmware sensor.
    if (node.adapter.local) {
        AddSensor(out, mqtt, node, "connected_devices", "Connected devices",
                  {{"state_class", "measurement"}, {"icon", "mdi:lan-connect"}});
    } else {
        AddRateSensors(out, mqtt, node);
    }
    AddSensor(out, mqtt, node, "firmware", "Firmware",
              {{"entity_category", "diagnostic"}, {"icon", "mdi:chip"}});
}

json StateOf(const Watch& watch, const NetworkView& network, const Adapter& a) {
    json state = {{"firmware", a.firmware}};
    if (a.local) {
        state["connected_devices"] = watch.presentCount();
    } else if (const Link* link = network.linkTo(a.mac)) {
        state["tx_rate"] = link->txMbit;
        state["rx_rate"] = link->rxMbit;
    }
    return state;
}

json PollOf(const PollReport& poll) {
    json state = {{"success", poll.result != PollResult::kFailed},
                  {"result", PollResultLabel(poll.result)},
                  {"duration_seconds", poll.durationSeconds}};
    // error is left out of the payload when it is empty.
    if (!poll.error.empty())
        state["error"] = poll.error;
    return state;
}

}  // namespace

std::string ServiceStatusTopic(const MqttSettings& mqtt) {
    return mqtt.topicPrefix + "/status";
}

HomeAssistantMessages HomeAssistantFor(const Watch& watch, const MqttSettings& mqtt) {
    HomeAssistantMessages out;
    // The poll's outcome is queued first, even when there is no network view to describe.
    if (watch.latest())
        out.state.push_back({mqtt.topicPrefix + "/poll", PollOf(*watch.latest()).dump()});
    const auto& network = watch.network();
    if (!network)
        return out;
    // Comparing the optional to true makes an empty value count as not up.
    const bool localUp = watch.localUp() == true;

    // Discovery is emitted even for absent adapters, so their entities remain and are shown as
    // offline instead of disappearing.
    auto publish = [&](const Adapter& adapter, bool present) {
        const std::string id = NodeId(adapter.mac);
        const Node node{adapter, mqtt.topicPrefix + "/" + id, id};
        AddDiscovery(out.discovery, mqtt, node);
        if (present)
            out.state.push_back({node.base + "/state", StateOf(watch, *network, adapter).dump()});
        out.state.push_back({node.base + "/availability", present ? "online" : "offline"});
    };
    // When the local adapter is not up, it is published offline; its state message is skipped, and
    // stations follow only their own presence.
    publish(network->local, localUp);
    for (const auto& [mac, station] : watch.knownStations())
        publish(station, watch.present(mac));
    return out;
}

}  // namespace fvx::daemon
