// The MQTT messages that make the adapters visible to Home Assistant: one device per adapter
// (discovery), its readings (state) and whether it is reachable (availability).
#pragma once

#include <string>
#include <vector>

#include "daemon/settings.h"
#include "daemon/watch.h"

namespace fvx::daemon {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = true;

    bool operator==(const MqttMessage&) const = default;
};

// What the broker should hold for the kept result, in two parts that go out at different
// times: the entities (discovery) on every connection and whenever they change, the readings
// after every poll.
struct HomeAssistantMessages {
    std::vector<MqttMessage> discovery;  // per adapter, its sensors' configuration
    std::vector<MqttMessage> state;  // the poll's outcome, then per adapter state and availability
};

// "<prefix>/status": "online" while the service runs, "offline" (also its last will) after.
std::string ServiceStatusTopic(const MqttSettings& mqtt);

// The messages for the kept result. Discovery depends only on the adapters seen and what they
// say of themselves (address, family, chip, firmware), so that it stays the same from poll to
// poll while they do. A station seen before but not listed now, or every adapter once the
// local adapter is gone, is "offline"; a failed poll changes no adapter.
HomeAssistantMessages HomeAssistantFor(const Watch& watch, const MqttSettings& mqtt);

}  // namespace fvx::daemon
