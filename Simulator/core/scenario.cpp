/*
 * Turns a JSON scenario document into a Scenario of devices, and refuses any unknown key, wrong
 * type or out-of-range value by throwing a runtime_error that says where the problem sits.
 * loadScenarioFile opens the file and parses it with a nesting limit. parseScenario then checks
 * the top-level keys and hands each entry of "devices" to a DeviceReader. After that it checks
 * that no address is used twice and that at most one device is local, and only then calls
 * parseLinks. DeviceReader's helpers return the given fallback when a key is absent and fail when
 * it is present but invalid.
 */
#include "core/scenario.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/links.h"

namespace plcsim {
namespace {

using nlohmann::json;

// The address the host uses for "whichever Qualcomm-family adapter is on my cable"; no
// device may own it.
constexpr Mac kLocalManagementMac{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
constexpr std::size_t kMaxFirmwareText = 128;
constexpr std::size_t kMaxVersionText = 63;  // 64 bytes with the terminator
constexpr std::size_t kMaxPasswordLength = 19;
constexpr std::size_t kMaxNetworkName = 64;
constexpr std::uint16_t kDefaultRate = 100;

// Keys either family accepts. checkKeys lets a key through if it is here or in the device's own
// family set. mfgHfid and userHfid sit in both family sets, so they never draw the "does not
// apply" error.
const std::set<std::string> kCommonKeys{
    "family", "mac",   "local",    "password",    "network",        "nmk",         "txRate",
    "rxRate", "fault", "rebootMs", "joinDelayMs", "factoryNetwork", "coordinator", "snid"};
const std::set<std::string> kQcaKeys{"deviceId",          "firmware", "mfgHfid",
                                     "userHfid",          "avlnHfid", "qos",
                                     "nvmCommitRestarts", "standby",  "pibLength"};
const std::set<std::string> kBrcmKeys{"chipKey", "fwVersion", "versionText",
                                      "role",    "mfgHfid",   "userHfid"};
// readFault refuses any key not listed here, before it reads a single value.
const std::set<std::string> kFaultKeys{
    "silent",          "delayMs",           "status",         "badOui",
    "duplicate",       "silentAfterChunks", "commitStatus",   "badOffsetEcho",
    "keyStatus",       "resetStatus",       "restartStatus",  "refuseStep",
    "endMarkerSilent", "transferDelayMs",   "answersAsLocal", "addStatus"};
const std::set<std::string> kQosKeys{"basePriority", "vlanEnable", "tosEnable", "vlanCap",
                                     "tosCap"};
constexpr std::size_t kMaxHfid = 64;
constexpr std::uint8_t kMaxSnid = 15;
constexpr const char* kFactoryHfid = "plcsim";
// The upper bound for every millisecond wait read through waitMsIn, which is ten minutes.
constexpr std::uint32_t kMaxWaitMs = 600000;

// A value as an error message shows it: a scalar as written, a nested value only by its
// kind, so a hostile document cannot make the message (or its making) unbounded.
std::string shown(const json& value) {
    // A string scalar is dumped with its quotes, so a bad family "x" shows as "x" in quotes, while
    // a nested value shows only as its kind.
    if (value.is_object())
        return "an object";
    if (value.is_array())
        return "an array";
    return value.dump();
}

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error("scenario: " + where + ": " + what);
}

// Returns -1 for any non-hex character, and every caller tests for a negative result. Upper-case
// and lower-case digits are both accepted.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Six pairs and five colons make 17 characters. Byte i comes from positions 3i and 3i+1, and a
// colon is required at 3i+2 except after the last byte, so index 17 is never read. Example:
// "00:B0:52:00:00:10" gives byte 1 from 'B','0', which is 0xB0.
std::optional<Mac> parseMacText(const std::string& text) {
    constexpr std::size_t kMacTextLength = 17;
    if (text.size() != kMacTextLength)
        return std::nullopt;
    Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const int high = hexDigit(text[3 * i]);
        const int low = hexDigit(text[3 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        if (i + 1 < mac.size() && text[3 * i + 2] != ':')
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return mac;
}

// Reads one device object, knowing where it sits for error messages.
class DeviceReader {
public:
    // Holds a reference to the device's JSON, so the document must outlive the reader;
    // parseScenario uses each reader as a temporary.
    DeviceReader(const json& object, std::size_t index) : object_(object) {
        where_ = "devices[" + std::to_string(index) + "]";
    }

    // The order matters. Family comes first because checkKeys and the identity step depend on it.
    // The MAC comes before checkKeys so that every later message names the address, and before
    // readPassword, whose default is derived from it. local is read before readFault, which checks
    // answersAsLocal against it.
    Device read() {
        if (!object_.is_object())
            fail(where_, "a device must be a JSON object");
        device_.family = readFamily();
        device_.mac = readMac();
        // From here on, messages read like "devices[2] (00:B0:52:00:00:10): ...".
        where_ += " (" + macText(device_.mac) + ")";
        checkKeys();
        device_.local = boolean(object_, "local", false);
        device_.password = readPassword();
        device_.nmk = readNmk();
        device_.txRate = number<std::uint16_t>(object_, "txRate", kDefaultRate);
        device_.rxRate = number<std::uint16_t>(object_, "rxRate", kDefaultRate);
        device_.fault = readFault();
        device_.rebootMs = waitMs("rebootMs", device_.rebootMs);
        device_.joinDelayMs = waitMs("joinDelayMs", device_.joinDelayMs);
        device_.factoryNmk = readFactoryNmk();
        device_.coordinator = boolean(object_, "coordinator", false);
        // The fallback is Device's own snid, which is then range-checked like a value from the
        // document.
        device_.snid = number<std::uint8_t>(object_, "snid", device_.snid);
        if (device_.snid > kMaxSnid)
            fail(where_, "key \"snid\" must be a whole number from 0 to 15");
        if (device_.family == Family::Qca) {
            readQualcommIdentity();
        } else {
            readBroadcomIdentity();
        }
        return device_;
    }

private:
    // fail is [[noreturn]], so the last branch needs no return value.
    Family readFamily() {
        const auto it = object_.find("family");
        if (it == object_.end())
            fail(where_, "missing key \"family\"");
        if (*it == "qca")
            return Family::Qca;
        if (*it == "brcm")
            return Family::Brcm;
        fail(where_, "key \"family\" must be \"qca\" or \"brcm\", not " + shown(*it));
    }

    Mac readMac() {
        const auto it = object_.find("mac");
        if (it == object_.end())
            fail(where_, "missing key \"mac\"");
        const auto mac = it->is_string() ? parseMacText(it->get<std::string>()) : std::nullopt;
        if (!mac) {
            fail(where_, "key \"mac\" must look like \"00:B0:52:00:00:10\", not " + shown(*it));
        }
        if (isGroupMac(*mac))
            fail(where_, "key \"mac\" is a group address, not a device's");
        if (*mac == kLocalManagementMac) {
            fail(where_, "key \"mac\" is the local-management address 00:B0:52:00:00:01");
        }
        return *mac;
    }

    // fail throws, so only the first offending key in iteration order is reported.
    void checkKeys() const {
        const auto& ownKeys = device_.family == Family::Qca ? kQcaKeys : kBrcmKeys;
        const auto& otherKeys = device_.family == Family::Qca ? kBrcmKeys : kQcaKeys;
        for (const auto& [key, value] : object_.items()) {
            if (kCommonKeys.contains(key) || ownKeys.contains(key))
                continue;
            if (otherKeys.contains(key)) {
                fail(where_, "key \"" + key + "\" does not apply to a " +
                                 (device_.family == Family::Qca ? "qca" : "brcm") + " device");
            }
            fail(where_, "unknown key \"" + key + "\"");
        }
    }

    // `label` names the key in messages when it sits inside a nested object.
    bool boolean(const json& object, const std::string& key, bool fallback,
                 const std::string& label = "") const {
        const auto it = object.find(key);
        if (it == object.end())
            return fallback;
        const auto& name = label.empty() ? key : label;
        if (!it->is_boolean())
            fail(where_, "key \"" + name + "\" must be true or false");
        return it->get<bool>();
    }

    // Only JSON integers are accepted, compared as int64 against 0 and T's maximum. For uint8_t
    // the value 256 fails with "from 0 to 255", because to_string promotes the value to int. The
    // fallback itself is returned unchecked.
    template <typename T>
    T number(const json& object, const std::string& key, T fallback,
             const std::string& label = "") const {
        const auto it = object.find(key);
        if (it == object.end())
            return fallback;
        const auto& name = label.empty() ? key : label;
        constexpr auto kMax = std::numeric_limits<T>::max();
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
            it->get<std::int64_t>() > static_cast<std::int64_t>(kMax)) {
            fail(where_, "key \"" + name + "\" must be a whole number from 0 to " +
                             std::to_string(kMax) + ", not " + shown(*it));
        }
        return static_cast<T>(it->get<std::int64_t>());
    }

    // maxLength counts bytes, not characters. An embedded NUL is refused. The fallback is returned
    // without either check.
    std::string text(const std::string& key, const std::string& fallback,
                     std::size_t maxLength) const {
        const auto it = object_.find(key);
        if (it == object_.end())
            return fallback;
        if (!it->is_string())
            fail(where_, "key \"" + key + "\" must be a string");
        auto value = it->get<std::string>();
        if (value.size() > maxLength) {
            fail(where_,
                 "key \"" + key + "\" is longer than " + std::to_string(maxLength) + " bytes");
        }
        if (value.find('\0') != std::string::npos) {
            fail(where_, "key \"" + key + "\" contains a NUL character");
        }
        return value;
    }

    // The default comes from defaultDevicePassword of the MAC already read. An explicit empty
    // string is refused.
    std::string readPassword() const {
        auto password = text("password", defaultDevicePassword(device_.mac), kMaxPasswordLength);
        if (password.empty())
            fail(where_, "key \"password\" is empty");
        return password;
    }

    // There are three sources: a network name hashed by deriveNmk, 32 hex digits, or kDefaultNmk
    // when neither key is given. An nmk longer than 32 characters fails in text with the length
    // message before the hex check runs.
    Key readNmk() const {
        const bool hasNetwork = object_.contains("network");
        const bool hasNmk = object_.contains("nmk");
        if (hasNetwork && hasNmk)
            fail(where_, "give either \"network\" or \"nmk\", not both");
        if (hasNetwork) {
            const auto name = text("network", "", kMaxNetworkName);
            if (name.empty())
                fail(where_, "key \"network\" is empty");
            return deriveNmk(name);
        }
        if (!hasNmk)
            return kDefaultNmk;
        const auto hex = text("nmk", "", 32);
        Key nmk{};
        if (hex.size() != 2 * nmk.size())
            fail(where_, "key \"nmk\" must be 32 hex digits");
        for (std::size_t i = 0; i < nmk.size(); ++i) {
            const int high = hexDigit(hex[2 * i]);
            const int low = hexDigit(hex[2 * i + 1]);
            if (high < 0 || low < 0)
                fail(where_, "key \"nmk\" must be 32 hex digits");
            nmk[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        return nmk;
    }

    std::uint32_t waitMs(const std::string& key, std::uint32_t fallback,
                         const std::string& label = "") const {
        return waitMsIn(object_, key, fallback, label);
    }

    // Two checks apply in turn. 700000 passes the uint32 range check in number but fails the
    // 600000 cap here.
    std::uint32_t waitMsIn(const json& object, const std::string& key, std::uint32_t fallback,
                           const std::string& label = "") const {
        const auto value = number<std::uint32_t>(object, key, fallback, label);
        if (value > kMaxWaitMs) {
            fail(where_, "key \"" + (label.empty() ? key : label) + "\" is above 600000");
        }
        return value;
    }

    // A non-string value fails inside text. An explicit empty string is refused, while an absent
    // key gives kDefaultNmk.
    Key readFactoryNmk() const {
        const auto name = text("factoryNetwork", "", kMaxNetworkName);
        if (object_.contains("factoryNetwork") && name.empty())
            fail(where_, "key \"factoryNetwork\" is empty");
        return name.empty() ? kDefaultNmk : deriveNmk(name);
    }

    // A list of exactly N whole numbers 0-3 (CAPs and priorities).
    template <std::size_t N>
    std::array<std::uint8_t, N> capList(const json& qos, const std::string& key,
                                        const std::array<std::uint8_t, N>& fallback) const {
        const auto it = qos.find(key);
        if (it == qos.end())
            return fallback;
        const auto message =
            "key \"qos." + key + "\" must be a list of " + std::to_string(N) + " numbers 0-3";
        if (!it->is_array() || it->size() != N)
            fail(where_, message);
        std::array<std::uint8_t, N> values{};
        for (std::size_t i = 0; i < N; ++i) {
            const auto& value = (*it)[i];
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                value.get<std::int64_t>() > 3)
                fail(where_, message);
            values[i] = static_cast<std::uint8_t>(value.get<std::int64_t>());
        }
        return values;
    }

    // Unknown qos keys are refused before any value is read. The lists fall back to a
    // default-constructed QosSettings, and the two flags fall back to false.
    pib::QosSettings readQos() const {
        pib::QosSettings qos;
        const auto it = object_.find("qos");
        if (it == object_.end())
            return qos;
        if (!it->is_object())
            fail(where_, "key \"qos\" must be a JSON object");
        for (const auto& [key, value] : it->items()) {
            if (!kQosKeys.contains(key))
                fail(where_, "unknown key \"qos." + key + "\"");
        }
        qos.basePriority = capList(*it, "basePriority", qos.basePriority);
        qos.vlanEnable = boolean(*it, "vlanEnable", false, "qos.vlanEnable");
        qos.tosEnable = boolean(*it, "tosEnable", false, "qos.tosEnable");
        qos.vlanCap = capList(*it, "vlanCap", qos.vlanCap);
        qos.tosCap = capList(*it, "tosCap", qos.tosCap);
        return qos;
    }

    Fault readFault() const {
        const auto it = object_.find("fault");
        if (it == object_.end())
            return {};
        if (!it->is_object())
            fail(where_, "key \"fault\" must be a JSON object");
        for (const auto& [key, value] : it->items()) {
            if (!kFaultKeys.contains(key))
                fail(where_, "unknown key \"fault." + key + "\"");
        }
        Fault fault;
        fault.silent = boolean(*it, "silent", false, "fault.silent");
        fault.delayMs = waitMsIn(*it, "delayMs", 0, "fault.delayMs");
        // silentAfterChunks, like refuseStep below, is assigned only when present, so Fault's own
        // default stays otherwise rather than becoming 0.
        if (it->contains("silentAfterChunks")) {
            fault.silentAfterChunks =
                number<std::uint32_t>(*it, "silentAfterChunks", 0, "fault.silentAfterChunks");
        }
        fault.commitStatus = number<std::uint8_t>(*it, "commitStatus", 0, "fault.commitStatus");
        fault.badOffsetEcho = boolean(*it, "badOffsetEcho", false, "fault.badOffsetEcho");
        fault.keyStatus = number<std::uint8_t>(*it, "keyStatus", 0, "fault.keyStatus");
        fault.resetStatus = number<std::uint8_t>(*it, "resetStatus", 0, "fault.resetStatus");
        fault.restartStatus = number<std::uint8_t>(*it, "restartStatus", 0, "fault.restartStatus");
        if (it->contains("refuseStep"))
            fault.refuseStep = number<std::uint32_t>(*it, "refuseStep", 0, "fault.refuseStep");
        fault.endMarkerSilent = boolean(*it, "endMarkerSilent", false, "fault.endMarkerSilent");
        fault.status = number<std::uint8_t>(*it, "status", 0, "fault.status");
        fault.badOui = boolean(*it, "badOui", false, "fault.badOui");
        fault.duplicate = boolean(*it, "duplicate", false, "fault.duplicate");
        fault.transferDelayMs = waitMsIn(*it, "transferDelayMs", 0, "fault.transferDelayMs");
        fault.answersAsLocal = boolean(*it, "answersAsLocal", false, "fault.answersAsLocal");
        // Relies on read() having set device_.local before calling readFault.
        if (fault.answersAsLocal && device_.local)
            fail(where_, "key \"fault.answersAsLocal\" applies only to a station");
        fault.addStatus = number<std::uint8_t>(*it, "addStatus", 0, "fault.addStatus");
        return fault;
    }

    // A device-ID is a number 0-255, or a string in decimal or with a 0x prefix in hex.
    std::uint8_t readDeviceId() const {
        // Used when the key is absent or holds a JSON number. A number goes through the ordinary
        // 0-255 check.
        constexpr std::uint8_t kDefaultDeviceId = 0x20;
        const auto it = object_.find("deviceId");
        if (it == object_.end() || !it->is_string()) {
            return number<std::uint8_t>(object_, "deviceId", kDefaultDeviceId);
        }
        const auto value = it->get<std::string>();
        // "0x" alone is not long enough to count as hex. It is parsed as decimal digits and fails
        // on the 'x'.
        const bool hex =
            value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
        const std::string digits = hex ? value.substr(2) : value;
        unsigned parsed = 0;
        // At most three digits keeps parsed no higher than 0xFFF, so it cannot overflow. An
        // invalid digit only clears valid; it is added as 0 and the loop goes on. Example: "0x20"
        // gives 2*16+0 = 32, while "0x100" gives 256 and is refused.
        bool valid = !digits.empty() && digits.size() <= 3;
        for (const char c : digits) {
            const int digit = hexDigit(c);
            valid = valid && digit >= 0 && (hex || digit < 10);
            parsed = parsed * (hex ? 16 : 10) + static_cast<unsigned>(std::max(digit, 0));
        }
        if (!valid || parsed > 255) {
            fail(where_, "key \"deviceId\" must be 0-255, as a number, \"32\" or \"0x20\", not " +
                             shown(*it));
        }
        return static_cast<std::uint8_t>(parsed);
    }

    void readQualcommIdentity() {
        device_.deviceId = readDeviceId();
        device_.firmware =
            text("firmware", "MAC-QCA7420-1.5.0.0026-01-20200512-CS", kMaxFirmwareText);
        // layoutId needs deviceId and firmware, and readPibLength needs layoutId, so these three
        // steps must stay in this order.
        device_.layoutId = pib::layoutIdOf(device_.deviceId, device_.firmware);
        device_.mfgHfid = text("mfgHfid", kFactoryHfid, kMaxHfid);
        device_.userHfid = text("userHfid", "", kMaxHfid);
        device_.avlnHfid = text("avlnHfid", "", kMaxHfid);
        device_.qos = readQos();
        device_.standby = number<std::uint16_t>(object_, "standby", 0);
        device_.pibLength = readPibLength();
        device_.nvmCommitRestarts = boolean(object_, "nvmCommitRestarts", true);
    }

    // An older-generation chip that keeps a block of another length than 10632 bytes.
    std::size_t readPibLength() const {
        // 0 when absent. number caps the value at 65535, and the multiple-of-4 rule brings the
        // highest accepted value to 65532, as the message says.
        if (!object_.contains("pibLength"))
            return 0;
        if (pib::generationOf(device_.layoutId) != pib::Generation::Older)
            fail(where_, "key \"pibLength\" applies only to the older block generation");
        const auto length = number<std::uint16_t>(object_, "pibLength", 0);
        if (length < pib::kMinOlderBlockSize || length % 4 != 0)
            fail(where_, "key \"pibLength\" must be a multiple of 4 from " +
                             std::to_string(pib::kMinOlderBlockSize) + " to 65532");
        return length;
    }

    std::array<std::uint8_t, 3> readFwVersion() const {
        const auto value = text("fwVersion", "2.6.1", 11);
        std::array<std::uint8_t, 3> parts{};
        unsigned a = 0, b = 0, c = 0;
        char tail = 0;
        // With nothing after the third number, sscanf returns 3. A trailing character makes it 4,
        // so "2.6.1a" fails, and "2.6" returns 2. Because of %3u, "2.6.1000" reads 100 and then
        // the '0' as the tail. find_first_not_of rejects the signs and spaces that %u would
        // accept. The limit of 11 characters fits "255.255.255".
        if (std::sscanf(value.c_str(), "%3u.%3u.%3u%c", &a, &b, &c, &tail) != 3 || a > 255 ||
            b > 255 || c > 255 || value.find_first_not_of("0123456789.") != std::string::npos) {
            fail(where_,
                 "key \"fwVersion\" must be \"a.b.c\" with parts 0-255, not \"" + value + "\"");
        }
        parts = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                 static_cast<std::uint8_t>(c)};
        return parts;
    }

    void readBroadcomIdentity() {
        constexpr std::uint16_t kDefaultChipKey = 590;
        device_.chipKey = number<std::uint16_t>(object_, "chipKey", kDefaultChipKey);
        device_.fwVersion = readFwVersion();
        device_.versionText = text("versionText", "cvver_2.6.1", kMaxVersionText);
        // An explicit role on a station fails even when it is 0. Without the key, the role is 0.
        if (object_.contains("role") && !device_.local) {
            fail(where_, "key \"role\" applies only to the local device");
        }
        device_.role = number<std::uint8_t>(object_, "role", 0);
        if (device_.role != 0 && device_.role != 1 && device_.role != 4) {
            fail(where_, "key \"role\" must be 0, 1 or 4");
        }
        // Factory devices of this family carry both names from the start.
        device_.mfgHfid = text("mfgHfid", kFactoryHfid, kMaxHfid);
        device_.userHfid = text("userHfid", kFactoryHfid, kMaxHfid);
    }

    const json& object_;
    std::string where_;
    Device device_;
};

// A duplicate is reported at its second occurrence. A second local device is reported together
// with the address of the first one.
void checkNetwork(const Scenario& scenario) {
    std::set<Mac> seen;
    const Device* local = nullptr;
    for (const auto& device : scenario.devices) {
        const auto where = "device " + macText(device.mac);
        if (!seen.insert(device.mac).second)
            fail(where, "the address is used twice");
        if (device.local && local != nullptr) {
            fail(where, "a second local device (the first is " + macText(local->mac) + ")");
        }
        if (device.local)
            local = &device;
    }
}

}  // namespace

std::string macText(const Mac& mac) {
    // Seventeen characters plus the terminator. The digits are upper-case, matching the form
    // parseMacText accepts.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// Returns the first local device, or nullptr when none is local. For a parsed scenario,
// checkNetwork leaves at most one.
const Device* Scenario::local() const {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [](const Device& device) { return device.local; });
    return it == devices.end() ? nullptr : &*it;
}

const Device* Scenario::find(const Mac& mac) const {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const Device& device) { return device.mac == mac; });
    return it == devices.end() ? nullptr : &*it;
}

// Only four top-level keys are allowed. description is type-checked but not stored here.
Scenario parseScenario(const json& doc) {
    if (!doc.is_object())
        fail("top level", "the scenario must be a JSON object");
    for (const auto& [key, value] : doc.items()) {
        if (key != "devices" && key != "description" && key != "links" && key != "positions") {
            fail("top level", "unknown key \"" + key + "\"");
        }
    }
    if (doc.contains("description") && !doc["description"].is_string()) {
        fail("top level", "key \"description\" must be a string");
    }
    const auto devices = doc.find("devices");
    if (devices == doc.end() || !devices->is_array()) {
        fail("top level", "key \"devices\" must be an array of devices");
    }
    // The device count is checked before any device is read, so an oversized list costs no
    // per-device parsing.
    if (devices->size() > kMaxDevices) {
        fail("top level", "at most " + std::to_string(kMaxDevices) + " devices fit one network");
    }
    Scenario scenario;
    for (std::size_t i = 0; i < devices->size(); ++i) {
        scenario.devices.push_back(DeviceReader((*devices)[i], i).read());
    }
    // parseLinks runs only after this, so it sees a device list with unique addresses and at most
    // one local device.
    checkNetwork(scenario);
    parseLinks(doc, scenario);
    return scenario;
}

// Every failure leaves as a runtime_error naming the path. Open and parse errors are built here,
// and errors from parseScenario get the path appended.
Scenario loadScenarioFile(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("scenario: cannot open \"" + path + "\"");
    json doc;
    try {
        // Refused while parsing: deeper values could exhaust the stack later on.
        const json::parser_callback_t limitDepth = [&](int depth, json::parse_event_t, json&) {
            // Throws as soon as any value sits deeper than kMaxNesting. This runtime_error is not
            // a json::parse_error, so the catch below lets it pass unchanged; it already names the
            // path.
            if (depth > kMaxNesting) {
                throw std::runtime_error("scenario: \"" + path + "\" nests values deeper than " +
                                         std::to_string(kMaxNesting) + " levels");
            }
            // Returning true keeps every value; the callback only limits depth.
            return true;
        };
        doc = json::parse(file, limitDepth);
    } catch (const json::parse_error& error) {
        throw std::runtime_error("scenario: \"" + path + "\" is not valid JSON: " + error.what());
    }
    try {
        // Only runtime_error is caught and rewrapped, and every fail call throws exactly that
        // type.
        return parseScenario(doc);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + " (in \"" + path + "\")");
    }
}

}  // namespace plcsim
