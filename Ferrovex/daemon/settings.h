// The service's settings: defaults, then the configuration file, then the command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fvx::daemon {

inline constexpr const char* kDefaultConfigPath = "/etc/ferrovex/ferrovexd.conf";

struct MqttSettings {
    std::string host;
    int port = 1883;
    std::string username;  // broker credentials: only ever from a file only its owner reads
    std::string password;
    std::string discoveryPrefix = "homeassistant";
    std::string topicPrefix = "ferrovex";
};

// A settings file is a small text: anything longer is not one.
inline constexpr std::size_t kMaxConfigBytes = 64 * 1024;

struct Settings {
    std::string listenHost = "127.0.0.1";
    int listenPort = 9612;
    int intervalSeconds = 60;
    bool readLinkMap = true;  // every poll asks each station for its own rates too
    // A station not listed for this long is forgotten: its series and retained topics go.
    int forgetAfterSeconds = 86400;
    // The Ethernet interface on which to look for the local adapter; empty: every one.
    std::string interfaceName;
    std::optional<MqttSettings> mqtt;  // publishing only when a broker is named
};

// Each returns an empty text on success, else what is wrong with `text`.
std::string ParseListen(std::string_view text, Settings& settings);
std::string ParseInterval(std::string_view text, Settings& settings);
std::string ParseForgetAfter(std::string_view text, Settings& settings);
// A network interface's name: 1 to 15 bytes, no '/', no blank or control character.
std::string ParseInterface(std::string_view text, Settings& settings);
// "on" or "off".
std::string ParseLinkMap(std::string_view text, Settings& settings);
// "mqtt://HOST[:PORT]"; a URL carrying credentials is refused, since a command line is
// visible to every user: they belong in the configuration file.
std::string ParseMqttUrl(std::string_view text, Settings& settings);

// Reads "key = value" lines ('#' starts a comment) from a regular file of at most
// kMaxConfigBytes; anything else (a directory, a FIFO, a device, a longer file) is refused
// at once with the reason. An empty file holds no settings, as one of comments only does. A
// file that holds broker credentials is refused unless only its owner may read it (the opened
// file is asked, not the path). `required`: a missing file is an error (it was named on the
// command line) rather than a reason to keep the defaults.
std::string ReadConfigFile(const std::string& path, bool required, Settings& settings);

}  // namespace fvx::daemon
