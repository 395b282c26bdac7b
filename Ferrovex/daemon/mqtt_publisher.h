// The connection to the MQTT broker (libmosquitto, on its own network thread). It announces
// the service with a retained "online" and leaves "offline" as its last will; after every
// (re)connection it publishes everything the kept result holds again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "daemon/home_assistant.h"
#include "daemon/settings.h"

struct mosquitto;

namespace fvx::daemon {

class MqttPublisher {
public:
    // `current` returns the messages for the kept result; it is called on reconnection from
    // the network thread.
    MqttPublisher(MqttSettings settings, std::function<std::vector<MqttMessage>()> current);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background; false (with `error`) when that cannot even start.
    bool start(std::string& error);
    void publish(const std::vector<MqttMessage>& messages);
    // Says "offline" and disconnects cleanly.
    void stop();

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    void send(const MqttMessage& message);

    MqttSettings settings_;
    std::function<std::vector<MqttMessage>()> current_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
};

}  // namespace fvx::daemon
