#include "daemon/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace fvx::daemon {
namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kQos = 1;

std::string ClientId() {
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    return std::string("ferrovexd-") + host;
}

}  // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::function<HomeAssistantMessages()> current)
    : settings_(std::move(settings)), current_(std::move(current)) {
    mosquitto_lib_init();
}

MqttPublisher::~MqttPublisher() {
    stop();
    if (client_ != nullptr)
        mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
}

std::string MqttPublisher::broker() const {
    return settings_.host + ":" + std::to_string(settings_.port);
}

void MqttPublisher::setProblem(const std::string& problem) {
    std::lock_guard guard(problemMutex_);
    problem_ = problem;
}

std::string MqttPublisher::problem() const {
    std::lock_guard guard(problemMutex_);
    return problem_;
}

bool MqttPublisher::start(std::string& error) {
    client_ = mosquitto_new(ClientId().c_str(), true, this);
    if (client_ == nullptr) {
        error = "cannot make an MQTT client";
        return false;
    }
    mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_reconnect_delay_set(client_, 1, 30, true);
    const std::string status = ServiceStatusTopic(settings_);
    int rc = mosquitto_will_set(client_, status.c_str(), 7, "offline", kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.empty()) {
        rc = mosquitto_username_pw_set(
            client_, settings_.username.c_str(),
            settings_.password.empty() ? nullptr : settings_.password.c_str());
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("MQTT: ") + mosquitto_strerror(rc);
        return false;
    }
    setProblem("MQTT: connecting to the broker " + broker());
    // A broker that is not up yet, or whose name does not resolve yet, is no reason to stop:
    // the network thread keeps trying, and the polls and metrics go on meanwhile.
    const int connect =
        mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port, kKeepAliveSeconds);
    if (connect != MOSQ_ERR_SUCCESS) {
        const std::string why =
            connect == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(connect);
        setProblem("MQTT: cannot reach the broker " + broker() + " (" + why +
                   "); trying again in the background");
        std::fprintf(stderr, "ferrovexd: %s\n", problem().c_str());
    }
    rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("MQTT: ") + mosquitto_strerror(rc);
        return false;
    }
    running_ = true;
    return true;
}

void MqttPublisher::OnConnect(mosquitto* /*client*/, void* self, int result) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    if (result != 0) {
        publisher->setProblem("MQTT: the broker " + publisher->broker() +
                              " refused the connection: " + mosquitto_connack_string(result));
        std::fprintf(stderr, "ferrovexd: %s\n", publisher->problem().c_str());
        return;
    }
    publisher->setProblem("");
    std::fprintf(stderr, "ferrovexd: connected to the MQTT broker %s\n",
                 publisher->broker().c_str());
    std::lock_guard guard(publisher->mutex_);
    publisher->connected_ = true;
    publisher->send({ServiceStatusTopic(publisher->settings_), "online"});
    // A new connection may be to a broker that forgot everything (no persistence, or a new one).
    publisher->sendLocked(publisher->current_(), true);
}

void MqttPublisher::OnDisconnect(mosquitto* /*client*/, void* self, int result) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    publisher->connected_ = false;
    if (result == 0)
        return;  // asked for
    publisher->setProblem("MQTT: lost the broker " + publisher->broker() +
                          "; trying again in the background");
    std::fprintf(stderr, "ferrovexd: %s\n", publisher->problem().c_str());
}

bool MqttPublisher::send(const MqttMessage& message) {
    return mosquitto_publish(client_, nullptr, message.topic.c_str(),
                             static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                             message.retain) == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::clearDropped(const HomeAssistantMessages& messages) {
    std::set<std::string> now;
    for (const auto* part : {&messages.discovery, &messages.state}) {
        for (const MqttMessage& message : *part) {
            if (message.retain)
                now.insert(message.topic);
        }
    }
    for (auto it = retained_.begin(); it != retained_.end();) {
        // An empty retained message deletes the topic's retained one (and, for a discovery
        // topic, Home Assistant's entity).
        if (!now.contains(*it) && send({*it, "", true}))
            it = retained_.erase(it);
        else
            ++it;
    }
    retained_.insert(now.begin(), now.end());
}

void MqttPublisher::sendLocked(const HomeAssistantMessages& messages, bool allDiscovery) {
    clearDropped(messages);
    if (allDiscovery || messages.discovery != sentDiscovery_) {
        bool sent = true;
        for (const MqttMessage& message : messages.discovery)
            sent = send(message) && sent;
        // A send that failed (the connection just dropped) leaves the discovery due: the
        // next connection, or else the next poll, publishes it again.
        sentDiscovery_ = sent ? messages.discovery : std::vector<MqttMessage>{};
    }
    for (const MqttMessage& message : messages.state)
        send(message);
}

void MqttPublisher::publishPoll() {
    std::lock_guard guard(mutex_);
    if (connected_)
        sendLocked(current_(), false);
}

void MqttPublisher::stop() {
    if (!running_)
        return;
    running_ = false;
    if (!connected_) {
        // The network thread may be waiting between attempts or in a name lookup: it is
        // ended rather than waited for, so that the service stops at once.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
        return;
    }
    int mid = 0;
    const std::string status = ServiceStatusTopic(settings_);
    mosquitto_publish(client_, &mid, status.c_str(), 7, "offline", kQos, true);
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
}

}  // namespace fvx::daemon
