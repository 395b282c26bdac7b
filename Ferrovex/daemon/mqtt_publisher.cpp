#include "daemon/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cstdio>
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
    if (rc == MOSQ_ERR_SUCCESS) {
        // A broker that is not up yet is no error: the network thread keeps trying.
        const int connect = mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port,
                                                    kKeepAliveSeconds);
        if (connect != MOSQ_ERR_SUCCESS && connect != MOSQ_ERR_ERRNO)
            rc = connect;
    }
    if (rc == MOSQ_ERR_SUCCESS)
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
        std::fprintf(stderr, "ferrovexd: the MQTT broker %s:%d refused the connection: %s\n",
                     publisher->settings_.host.c_str(), publisher->settings_.port,
                     mosquitto_connack_string(result));
        return;
    }
    std::fprintf(stderr, "ferrovexd: connected to the MQTT broker %s:%d\n",
                 publisher->settings_.host.c_str(), publisher->settings_.port);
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
    std::fprintf(stderr, "ferrovexd: lost the MQTT broker %s:%d; reconnecting\n",
                 publisher->settings_.host.c_str(), publisher->settings_.port);
}

bool MqttPublisher::send(const MqttMessage& message) {
    return mosquitto_publish(client_, nullptr, message.topic.c_str(),
                             static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                             message.retain) == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::sendLocked(const HomeAssistantMessages& messages, bool allDiscovery) {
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
    int mid = 0;
    const std::string status = ServiceStatusTopic(settings_);
    mosquitto_publish(client_, &mid, status.c_str(), 7, "offline", kQos, true);
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
}

}  // namespace fvx::daemon
