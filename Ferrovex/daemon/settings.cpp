/*
 * Turns configuration texts into a `Settings` value, one option text at a time or from a whole
 * configuration file. Each `Parse*` function checks one text and writes its field only when the
 * whole text is valid; it returns an empty string on success, else the reason. `ReadConfigFile`
 * reads the file through `ReadSettingsText`, which checks the opened file's type and size, then
 * collects its "key = value" lines into a map and applies each key to a copy of the settings. Any
 * error returns before that copy replaces the caller's settings, so a bad file changes nothing.
 * MQTT credentials and prefixes are gathered apart from the broker address and joined at the end,
 * after checking that no group or other user may read a file that holds credentials.
 */
#include "daemon/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>

#include "cli/text.h"

namespace fvx::daemon {
namespace {

using cli::PrintableText;

// Carriage returns count as blanks, so lines of a file with CRLF endings trim like LF ones. A text
// of blanks only gives an empty view.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ParseNumber(std::string_view text, int low, int high, int& out) {
    int value = 0;
    // The whole text must be consumed: "60s" stops at 's' and is refused, as are an empty text, a
    // leading '+' or blank, and a value too large for an int.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// "HOST:PORT" or "[IPV6]:PORT".
bool SplitHostPort(std::string_view text, std::string& host, int& port) {
    // The last colon splits off the port, so the colons of a bracketed IPv6 address stay in the
    // host: "[::1]:9612" gives host "::1" and port 9612. A leading colon means an empty host and
    // is refused.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view name = text.substr(0, colon);
    if (name.front() == '[') {
        // "[]" and a '[' without its closing ']' are refused; only the brackets are stripped.
        if (name.size() < 3 || name.back() != ']')
            return false;
        name = name.substr(1, name.size() - 2);
    }
    if (!ParseNumber(text.substr(colon + 1), 1, 65535, port))
        return false;
    // The host is written only after the port parsed, so a failure leaves `host` as it was.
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

std::string ParseForgetAfter(std::string_view text, Settings& settings) {
    // 366 days of 86400 s is 31622400, the bound the message names.
    if (!ParseNumber(text, 1, 366 * 86400, settings.forgetAfterSeconds))
        return "forget_after \"" + std::string(text) +
               "\" is not a number of seconds from 1 to 31622400";
    return {};
}

std::string ParseInterface(std::string_view text, Settings& settings) {
    // The kernel's limit (IFNAMSIZ less its terminating zero) and the characters it refuses.
    const bool fits = !text.empty() && text.size() <= 15 && text != "." && text != "..";
    // Bytes above the space and below 0x7F pass, which refuses blanks, control characters, DEL and
    // every byte of 0x80 or more. That is why the message prints the text through `PrintableText`.
    const bool clean = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > ' ' && byte < 0x7F && c != '/';
    });
    if (!fits || !clean)
        return "interface \"" + PrintableText(text) + "\" is not a network interface's name";
    settings.interfaceName = std::string(text);
    return {};
}

std::string ParseLinkMap(std::string_view text, Settings& settings) {
    // The match is exact and case-sensitive: "On" or "yes" is refused.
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
    // Starts from the MQTT settings already held, so credentials and prefixes set earlier survive
    // a new broker address.
    MqttSettings mqtt = settings.mqtt.value_or(MqttSettings{});
    // Any slash left over is a path, which is refused, as is a URL with no host at all.
    if (rest.find('/') != std::string_view::npos || rest.empty())
        return "MQTT broker \"" + std::string(text) + "\" is not mqtt://HOST[:PORT]";
    const bool bracketed = rest.front() == '[';
    const auto closing = rest.find(']');
    const auto colon = rest.rfind(':');
    // A colon is a port separator only outside the brackets: "[::1]" has colons but no port, so it
    // gets host "::1" and port 1883.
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

namespace {

// The settings file's text, or the reason it cannot be one. `absent`: it does not exist.
std::optional<std::string> ReadSettingsText(const std::string& path, bool& absent, bool& ownerOnly,
                                            std::string& error) {
    const std::string name = "the configuration file \"" + PrintableText(path) + "\"";
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that may never come; the
    // type is checked right after, on the opened file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Only a missing file counts as absent. A permission or other error is reported even when the
    // file is optional.
    if (fd < 0) {
        absent = errno == ENOENT;
        error = "cannot read " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Closes the descriptor on every return below, errors included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    // `fstat` asks the opened file rather than the path, so the type and mode describe what is
    // actually read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read " + name + ": not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::size_t>(st.st_size) > kMaxConfigBytes) {
        error = "cannot read " + name + ": it is " + std::to_string(st.st_size) +
                " bytes long, more than the " + std::to_string(kMaxConfigBytes) +
                " a settings file may hold";
        return std::nullopt;
    }
    // Any group or other bit refuses credentials: 0600 and 0700 pass, 0640 does not.
    ownerOnly = (st.st_mode & 077) == 0;
    // Read to the end but never past the bound: a file may grow while read, and some report
    // no size at all.
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The bound is checked after each chunk, so a file of exactly `kMaxConfigBytes` is read
        // while one byte more is refused.
        if (text.size() > kMaxConfigBytes) {
            error = "cannot read " + name + ": it is longer than the " +
                    std::to_string(kMaxConfigBytes) + " bytes a settings file may hold";
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

std::string ReadConfigFile(const std::string& path, bool required, Settings& settings) {
    bool absent = false;
    bool ownerOnly = false;
    std::string unreadable;
    const auto text = ReadSettingsText(path, absent, ownerOnly, unreadable);
    if (!text)
        return absent && !required ? std::string() : unreadable;
    std::map<std::string, std::string> values;
    std::istringstream file(*text);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Everything from the first '#' on is dropped, so no value can contain a '#'.
        const std::string_view entry = Trim(std::string_view(line).substr(0, line.find('#')));
        if (entry.empty())
            continue;
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            return PrintableText(path) + ":" + std::to_string(number) +
                   ": not a \"key = value\" line";
        // A repeated key keeps its last value, and the keys are then applied in sorted order
        // rather than file order. A line such as "= x" yields the empty key, which is refused
        // below as unknown.
        values[std::string(Trim(entry.substr(0, equals)))] =
            std::string(Trim(entry.substr(equals + 1)));
    }

    // Work on a copy: `settings` is replaced only once every key has passed.
    Settings read = settings;
    MqttSettings mqtt = settings.mqtt.value_or(MqttSettings{});
    // Credential and prefix keys go into the local `mqtt`, not into `read.mqtt`. Their order
    // relative to the "mqtt" key therefore does not matter; only host and port are taken from
    // `read.mqtt` afterwards.
    for (const auto& [key, value] : values) {
        std::string error;
        if (key == "listen")
            error = ParseListen(value, read);
        else if (key == "interval")
            error = ParseInterval(value, read);
        else if (key == "link_map")
            error = ParseLinkMap(value, read);
        else if (key == "forget_after")
            error = ParseForgetAfter(value, read);
        else if (key == "interface")
            error = ParseInterface(value, read);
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
            error = "unknown key \"" + PrintableText(key) + "\"";
        if (!error.empty())
            return PrintableText(path) + ": " + error;
    }
    if (read.mqtt) {
        mqtt.host = read.mqtt->host;
        mqtt.port = read.mqtt->port;
    }
    // The check covers the merged credentials, those held before this file included.
    if (HoldsCredentials(mqtt) && !ownerOnly) {
        return PrintableText(path) +
               " holds MQTT credentials but others may read it; make it private with: chmod 600 " +
               PrintableText(path);
    }
    // An MQTT section is kept if a broker is named, credentials exist, or either prefix key
    // appears. Credentials or a prefix without a broker therefore leave an MQTT section with an
    // empty host.
    if (read.mqtt || HoldsCredentials(mqtt) || values.contains("discovery_prefix") ||
        values.contains("topic_prefix"))
        read.mqtt = mqtt;
    settings = read;
    return {};
}

}  // namespace fvx::daemon
