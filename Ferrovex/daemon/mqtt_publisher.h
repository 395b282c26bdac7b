// The connection to the MQTT broker (libmosquitto, on its own network thread). It announces
// the service with a retained "online" and leaves "offline" as its last will. Discovery goes
// out on every (re)connection and after a poll only when it changed; the readings after
// every poll, and on every (re)connection too.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/home_assistant.h"
#include "daemon/settings.h"

struct mosquitto;

namespace fvx::daemon {

class MqttPublisher {
public:
    // `current` returns the messages for the kept result; it is called after each poll from
    // the caller's thread and on (re)connection from the network thread.
    MqttPublisher(MqttSettings settings, std::function<HomeAssistantMessages()> current);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting in the background; false (with `error`) when that cannot even start.
    bool start(std::string& error);
    // After a poll: the readings, and the discovery when it is not what the broker has.
    void publishPoll();
    // Says "offline" and disconnects cleanly.
    void stop();

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    bool send(const MqttMessage& message);
    // Under mutex_: sends `messages`' discovery (all of it, or only when it changed) and state.
    void sendLocked(const HomeAssistantMessages& messages, bool allDiscovery);

    MqttSettings settings_;
    std::function<HomeAssistantMessages()> current_;
    mosquitto* client_ = nullptr;
    bool running_ = false;
    std::mutex mutex_;  // the poll thread and the network thread publish in turn
    // Between a connection's acknowledgement and its loss. Nothing is published outside it:
    // libmosquitto would queue the messages and replay them, stale, after the fresh ones.
    std::atomic<bool> connected_ = false;
    // The discovery this connection has published; cleared when a send of it failed.
    std::vector<MqttMessage> sentDiscovery_;
};

}  // namespace fvx::daemon
