#include "daemon/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>

namespace fvx::daemon {
namespace {

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ParseNumber(std::string_view text, int low, int high, int& out) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "HOST:PORT" or "[IPV6]:PORT".
bool SplitHostPort(std::string_view text, std::string& host, int& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view name = text.substr(0, colon);
    if (name.front() == '[') {
        if (name.size() < 3 || name.back() != ']')
            return false;
        name = name.substr(1, name.size() - 2);
    }
    if (!ParseNumber(text.substr(colon + 1), 1, 65535, port))
        return false;
    host = std::string(name);
    return true;
}

bool HoldsCredentials(const MqttSettings& mqtt) {
    return !mqtt.username.empty() || !mqtt.password.empty();
}

}  // namespace

std::string ParseListen(std::string_view text, Settings& settings) {
    if (!SplitHostPort(text, settings.listenHost, settings.listenPort))
        return "listen address \"" + std::string(text) + "\" is not ADDRESS:PORT";
    return {};
}

std::string ParseInterval(std::string_view text, Settings& settings) {
    if (!ParseNumber(text, 1, 86400, settings.intervalSeconds))
        return "interval \"" + std::string(text) + "\" is not a number of seconds from 1 to 86400";
    return {};
}

std::string ParseLinkMap(std::string_view text, Settings& settings) {
    if (text != "on" && text != "off")
        return "link_map \"" + std::string(text) + "\" is neither on nor off";
    settings.readLinkMap = text == "on";
    return {};
}

std::string ParseMqttUrl(std::string_view text, Settings& settings) {
    constexpr std::string_view kScheme = "mqtt://";
    if (text.substr(0, kScheme.size()) != kScheme)
        return "MQTT broker \"" + std::string(text) + "\" is not mqtt://HOST[:PORT]";
    std::string_view rest = text.substr(kScheme.size());
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos)
        return "the MQTT broker's URL carries credentials; put mqtt_username and mqtt_password "
               "into the configuration file (mode 0600) instead";
    MqttSettings mqtt = settings.mqtt.value_or(MqttSettings{});
    if (rest.find('/') != std::string_view::npos || rest.empty())
        return "MQTT broker \"" + std::string(text) + "\" is not mqtt://HOST[:PORT]";
    const bool bracketed = rest.front() == '[';
    const auto closing = rest.find(']');
    const auto colon = rest.rfind(':');
    const bool hasPort = colon != std::string_view::npos && (!bracketed || colon > closing);
    if (hasPort) {
        if (!SplitHostPort(rest, mqtt.host, mqtt.port))
            return "MQTT broker \"" + std::string(text) + "\" is not mqtt://HOST[:PORT]";
    } else {
        mqtt.host = std::string(bracketed ? rest.substr(1, closing - 1) : rest);
        mqtt.port = 1883;
    }
    settings.mqtt = mqtt;
    return {};
}

std::string ReadConfigFile(const std::string& path, bool required, Settings& settings) {
    std::ifstream file(path);
    if (!file) {
        if (!required && errno == ENOENT)
            return {};
        return "cannot read the configuration file \"" + path + "\": " + std::strerror(errno);
    }
    std::map<std::string, std::string> values;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string_view text = Trim(std::string_view(line).substr(0, line.find('#')));
        if (text.empty())
            continue;
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            return path + ":" + std::to_string(number) + ": not a \"key = value\" line";
        values[std::string(Trim(text.substr(0, equals)))] =
            std::string(Trim(text.substr(equals + 1)));
    }

    Settings read = settings;
    MqttSettings mqtt = settings.mqtt.value_or(MqttSettings{});
    for (const auto& [key, value] : values) {
        std::string error;
        if (key == "listen")
            error = ParseListen(value, read);
        else if (key == "interval")
            error = ParseInterval(value, read);
        else if (key == "link_map")
            error = ParseLinkMap(value, read);
        else if (key == "mqtt")
            error = ParseMqttUrl(value, read);
        else if (key == "mqtt_username")
            mqtt.username = value;
        else if (key == "mqtt_password")
            mqtt.password = value;
        else if (key == "discovery_prefix")
            mqtt.discoveryPrefix = value;
        else if (key == "topic_prefix")
            mqtt.topicPrefix = value;
        else
            error = "unknown key \"" + key + "\"";
        if (!error.empty())
            return path + ": " + error;
    }
    if (read.mqtt) {
        mqtt.host = read.mqtt->host;
        mqtt.port = read.mqtt->port;
    }
    if (HoldsCredentials(mqtt)) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || (st.st_mode & 077) != 0) {
            return path +
                   " holds MQTT credentials but others may read it; make it private "
                   "with: chmod 600 " +
                   path;
        }
    }
    if (read.mqtt || HoldsCredentials(mqtt) || values.contains("discovery_prefix") ||
        values.contains("topic_prefix"))
        read.mqtt = mqtt;
    settings = read;
    return {};
}

}  // namespace fvx::daemon
