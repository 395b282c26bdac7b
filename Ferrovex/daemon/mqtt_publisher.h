// The connection to the MQTT broker (libmosquitto, on its own network thread). It announces
// the service with a retained "online" and leaves "offline" as its last will. Discovery goes
// out on every (re)connection and after a poll only when it changed; the readings after
// every poll, and on every (re)connection too. A retained topic that the kept result no longer
// has (a forgotten station's) is cleared on the broker. A broker that cannot be reached, or
// whose name does not resolve, is tried again in the background; the service runs on.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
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

    // Starts connecting in the background; false (with `error`) only when the settings cannot
    // make a client. A first attempt that fails is logged and retried.
    bool start(std::string& error);
    // Empty while connected to the broker; else what keeps it from being, naming the broker.
    std::string problem() const;
    // After a poll: the readings, and the discovery when it is not what the broker has.
    void publishPoll();
    // Says "offline" and disconnects cleanly.
    void stop();

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    bool send(const MqttMessage& message);
    void setProblem(const std::string& problem);
    std::string broker() const;
    // Under mutex_: clears on the broker every retained topic published before that `messages`
    // no longer hold.
    void clearDropped(const HomeAssistantMessages& messages);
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
    // Every retained topic published and not cleared since the start, across connections: one
    // dropped while the broker was away is cleared on the next connection.
    std::set<std::string> retained_;
    mutable std::mutex problemMutex_;
    std::string problem_;
};

}  // namespace fvx::daemon
