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
};

// "<prefix>/status": "online" while the service runs, "offline" (also its last will) after.
std::string ServiceStatusTopic(const MqttSettings& mqtt);

// Everything the broker should hold for the kept result: the poll's outcome, then per adapter
// its discovery, state and availability. A station seen before but not listed now, or every
// adapter once the local adapter is gone, is "offline"; a failed poll changes no adapter.
std::vector<MqttMessage> HomeAssistantMessages(const Watch& watch, const MqttSettings& mqtt);

}  // namespace fvx::daemon
