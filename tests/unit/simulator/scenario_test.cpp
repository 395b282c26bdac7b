// Reading scenario files: defaults, accepted spellings, and a clear error for every bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "sim_frames.h"

namespace plcsim::test {
namespace {

using nlohmann::json;

// The smallest valid scenario: the local qca device, a qca station and a brcm station. Each
// failure case spoils one key of a fresh copy.
json validDoc() {
    return json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11"},
        {"family": "brcm", "mac": "00:1F:84:00:00:20"}]})");
}

// Returns the message of a std::runtime_error. If nothing is thrown it returns a text containing
// neither "scenario: " nor any expected fragment, so a case that wrongly succeeds fails. Other
// exception types escape and fail the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

TEST(SimScenario, DefaultsAndAcceptedSpellings) {
    auto doc = validDoc();
    // Device-IDs are accepted as hex text ("0x21"), decimal text ("5") and plain numbers (48,
    // which is 0x30). The local device has no device-ID and gets 0x20. The lower-case address and
    // the mixed-case NMK are also accepted.
    doc["devices"][1]["deviceId"] = "0x21";
    doc["devices"][1]["mac"] = "00:b0:52:00:00:1a";
    doc["devices"][1]["nmk"] = "000102030405060708090a0b0c0d0e0F";
    doc["devices"].push_back({{"family", "qca"}, {"mac", "00:B0:52:00:00:12"}, {"deviceId", "5"}});
    doc["devices"].push_back({{"family", "qca"}, {"mac", "00:B0:52:00:00:13"}, {"deviceId", 48}});
    const auto scenario = parseScenario(doc);
    const auto& local = scenario.devices[0];
    EXPECT_EQ(scenario.local(), &local);
    EXPECT_EQ(local.deviceId, 0x20);
    // The maker's generator gives a factory-labelled adapter its password from its address.
    EXPECT_EQ(local.password, "RGNY-GWTM-EMQI-YISZ");
    // Another device also gets a 19-character password, different from the local one, so the
    // password follows the address.
    EXPECT_EQ(scenario.devices[2].password.size(), 19u);
    EXPECT_NE(scenario.devices[2].password, local.password);
    EXPECT_EQ(local.nmk, kDefaultNmk);
    EXPECT_EQ(local.txRate, 100);
    EXPECT_FALSE(local.fault.silent);
    EXPECT_EQ(scenario.devices[1].mac, mac("00:B0:52:00:00:1A"));
    EXPECT_EQ(scenario.devices[1].deviceId, 0x21);
    EXPECT_EQ(scenario.devices[1].nmk[15], 0x0F);
    // The brcm device, given no keys beyond family and address, gets chip key 590 and version text
    // "cvver_2.6.1".
    EXPECT_EQ(scenario.devices[2].chipKey, 590);
    EXPECT_EQ(scenario.devices[2].versionText, "cvver_2.6.1");
    EXPECT_EQ(scenario.devices[3].deviceId, 5);
    EXPECT_EQ(scenario.devices[4].deviceId, 0x30);
}

TEST(SimScenario, BadInputIsRefusedNamingTheDeviceAndKey) {
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
        const char* expected;
    };
    // Each row spoils a copy of validDoc. The error must carry the "scenario: " prefix and the
    // expected fragment, which usually names the offending key and, as in the first row, the
    // device index and address.
    const Case cases[] = {
        {"unknown key", [](json& d) { d["devices"][1]["txrate"] = 5; },
         "devices[1] (00:B0:52:00:00:11): unknown key \"txrate\""},
        {"short MAC", [](json& d) { d["devices"][1]["mac"] = "00:B0:52:00:00"; }, "\"mac\""},
        {"dashed MAC", [](json& d) { d["devices"][1]["mac"] = "00-B0-52-00-00-11"; }, "\"mac\""},
        {"group MAC", [](json& d) { d["devices"][1]["mac"] = "01:00:5E:00:00:01"; }, "group"},
        {"management MAC", [](json& d) { d["devices"][1]["mac"] = "00:B0:52:00:00:01"; },
         "local-management"},
        {"missing MAC", [](json& d) { d["devices"][1].erase("mac"); }, "missing key \"mac\""},
        {"bad family", [](json& d) { d["devices"][2]["family"] = "atheros"; }, "\"family\""},
        {"two locals", [](json& d) { d["devices"][2]["local"] = true; },
         "device 00:1F:84:00:00:20: a second local device (the first is 00:B0:52:00:00:10)"},
        {"same address twice", [](json& d) { d["devices"][2]["mac"] = "00:B0:52:00:00:11"; },
         "used twice"},
        {"hex device-ID too big", [](json& d) { d["devices"][1]["deviceId"] = "0x1FF"; },
         "\"deviceId\""},
        {"device-ID not a number", [](json& d) { d["devices"][1]["deviceId"] = "x20"; },
         "\"deviceId\""},
        {"device-ID out of range", [](json& d) { d["devices"][1]["deviceId"] = 300; },
         "\"deviceId\""},
        {"firmware too long", [](json& d) { d["devices"][0]["firmware"] = std::string(129, 'F'); },
         "\"firmware\" is longer than 128"},
        {"version text too long",
         [](json& d) { d["devices"][2]["versionText"] = std::string(64, 'v'); },
         "\"versionText\" is longer than 63"},
        {"password too long", [](json& d) { d["devices"][0]["password"] = "ABCD-EFGH-IJKL-MNOPQ"; },
         "\"password\" is longer than 19"},
        {"Broadcom key on a Qualcomm device", [](json& d) { d["devices"][1]["chipKey"] = 590; },
         "\"chipKey\" does not apply to a qca device"},
        {"role of a station", [](json& d) { d["devices"][2]["role"] = 1; }, "only to the local"},
        {"role 3",
         [](json& d) {
             d["devices"][2]["local"] = true;
             d["devices"][0]["local"] = false;
             d["devices"][2]["role"] = 3;
         },
         "0, 1 or 4"},
        {"network and nmk",
         [](json& d) {
             d["devices"][1]["network"] = "a";
             d["devices"][1]["nmk"] = std::string(32, '0');
         },
         "either"},
        {"short nmk", [](json& d) { d["devices"][1]["nmk"] = "0102"; }, "32 hex digits"},
        {"non-hex nmk", [](json& d) { d["devices"][1]["nmk"] = std::string(31, '0') + "g"; },
         "32 hex digits"},
        {"unknown fault",
         [](json& d) {
             d["devices"][1]["fault"] = {{"slow", true}};
         },
         "unknown key \"fault.slow\""},
        {"fault delay as text",
         [](json& d) {
             d["devices"][1]["fault"] = {{"delayMs", "100"}};
         },
         "\"fault.delayMs\""},
        {"negative rate", [](json& d) { d["devices"][1]["txRate"] = -1; }, "\"txRate\""},
        {"short network ID above 15", [](json& d) { d["devices"][2]["snid"] = 16; }, "\"snid\""},
        {"coordinator as text", [](json& d) { d["devices"][1]["coordinator"] = "yes"; },
         "\"coordinator\" must be true or false"},
        {"Broadcom user HFID too long",
         [](json& d) { d["devices"][2]["userHfid"] = std::string(65, 'u'); },
         "\"userHfid\" is longer than 64"},
        {"rate above 16 bits", [](json& d) { d["devices"][1]["rxRate"] = 70000; }, "\"rxRate\""},
        {"bad firmware version", [](json& d) { d["devices"][2]["fwVersion"] = "2.6"; },
         "\"fwVersion\""},
        {"firmware version part above 255",
         [](json& d) { d["devices"][2]["fwVersion"] = "2.256.1"; }, "\"fwVersion\""},
        {"user HFID too long", [](json& d) { d["devices"][1]["userHfid"] = std::string(65, 'u'); },
         "\"userHfid\" is longer than 64"},
        {"HFID on a Broadcom device", [](json& d) { d["devices"][2]["avlnHfid"] = "x"; },
         "\"avlnHfid\" does not apply to a brcm device"},
        {"CAP above 3",
         [](json& d) {
             d["devices"][0]["qos"] = {{"tosCap", {0, 1, 2, 3, 4, 0, 0, 0}}};
         },
         "\"qos.tosCap\" must be a list of 8 numbers 0-3"},
        {"short priority list",
         [](json& d) {
             d["devices"][0]["qos"] = {{"basePriority", {1, 1, 3}}};
         },
         "\"qos.basePriority\""},
        {"unknown qos key",
         [](json& d) {
             d["devices"][0]["qos"] = {{"vlan", true}};
         },
         "unknown key \"qos.vlan\""},
        {"standby above 16 bits", [](json& d) { d["devices"][0]["standby"] = 65536; },
         "\"standby\""},
        {"reboot too long", [](json& d) { d["devices"][1]["rebootMs"] = 600001; },
         "\"rebootMs\" is above 600000"},
        {"empty factory network", [](json& d) { d["devices"][1]["factoryNetwork"] = ""; },
         "\"factoryNetwork\" is empty"},
        {"negative chunk limit",
         [](json& d) {
             d["devices"][1]["fault"] = {{"silentAfterChunks", -1}};
         },
         "\"fault.silentAfterChunks\""},
        {"unknown top-level key", [](json& d) { d["device"] = json::array(); },
         "top level: unknown key \"device\""},
        {"devices not an array", [](json& d) { d["devices"] = json::object(); }, "\"devices\""},
        {"too many devices",
         [](json& d) {
             // validDoc's three devices plus 59 more make 62, one over the limit of 61. %02X
             // numbers the addresses 00:B0:52:00:02:00 upward, and 18 bytes hold the 17 characters
             // and the NUL.
             for (int i = 0; i < 59; ++i) {
                 char address[18];
                 std::snprintf(address, sizeof address, "00:B0:52:00:02:%02X", i);
                 d["devices"].push_back({{"family", "qca"}, {"mac", address}});
             }
         },
         "at most 61 devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = validDoc();
        c.spoil(doc);
        // parseScenario's result is discarded, since only the exception matters here.
        const auto message = errorOf([&] { parseScenario(doc); });
        EXPECT_NE(message.find("scenario: "), std::string::npos) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST(SimScenarioFile, FileErrorsNameTheFile) {
    // The path is never created, so opening it fails and the message must quote it.
    const std::string missing = testing::TempDir() + "/plcsim-no-such-scenario.json";
    EXPECT_NE(errorOf([&] { loadScenarioFile(missing); }).find("cannot open \"" + missing),
              std::string::npos);
    const std::string broken = testing::TempDir() + "/plcsim-broken-scenario.json";
    // Each temporary ofstream truncates the file and is flushed and closed at the end of its
    // statement. So every write replaces the previous content before loading.
    std::ofstream(broken) << "{\"devices\": [";
    EXPECT_NE(errorOf([&] { loadScenarioFile(broken); }).find("not valid JSON"), std::string::npos);
    std::ofstream(broken) << R"({"devices": [{"family": "qca", "mac": "bad"}]})";
    const auto message = errorOf([&] { loadScenarioFile(broken); });
    EXPECT_NE(message.find("\"mac\""), std::string::npos) << message;
    // Errors found after parsing must also name the file they came from.
    EXPECT_NE(message.find(broken), std::string::npos) << message;
    // A hostile nesting depth is refused with a message, not a stack overflow.
    std::ofstream(broken) << R"({"devices": [{"family": )" << std::string(200000, '[')
                          << std::string(200000, ']') << "}]}";
    EXPECT_NE(errorOf([&] { loadScenarioFile(broken); }).find("deeper than 32 levels"),
              std::string::npos);
    // Only the file that was written is removed.
    std::remove(broken.c_str());
}

TEST(SimScenario, ANestedValueIsNamedByItsKindInTheMessage) {
    auto doc = validDoc();
    // Wraps the number 1 in 20 levels of arrays and uses the result as the device's family. The
    // expected phrase describes the value by its kind.
    nlohmann::json nested = 1;
    for (int i = 0; i < 20; ++i)
        nested = nlohmann::json::array({nested});
    doc["devices"][1]["family"] = nested;
    EXPECT_NE(errorOf([&] { parseScenario(doc); }).find("not an array"), std::string::npos);
}

TEST(SimScenarioFile, ShippedDefaultIsTheDescribedMixedNetwork) {
    // PLCSIM_SCENARIO_DIR is supplied by the build. The shipped file must load without error.
    const auto scenario = loadScenarioFile(std::string(PLCSIM_SCENARIO_DIR) + "/default.json");
    const auto* local = scenario.local();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->family, Family::Qca);
    EXPECT_EQ(local->deviceId, 0x20);
    EXPECT_NE(local->firmware.find("QCA7420"), std::string::npos);
    // The local firmware must be a QCA7420 build, but not one whose text contains 7450, 7420-1.0
    // or 7420-1.1.
    for (const char* avoided : {"7450", "7420-1.0", "7420-1.1"}) {
        EXPECT_EQ(local->firmware.find(avoided), std::string::npos) << avoided;
    }
    int qcaStations = 0;
    int brcmStations = 0;
    for (const auto& device : scenario.devices) {
        if (device.local)
            continue;
        if (device.family == Family::Qca)
            ++qcaStations;
        // Only brcm stations with chip key 590 are counted. The local device is skipped, so
        // exactly two qca stations and one such brcm station are expected.
        if (device.family == Family::Brcm && device.chipKey == 590)
            ++brcmStations;
    }
    EXPECT_EQ(qcaStations, 2);
    EXPECT_EQ(brcmStations, 1);
}

}  // namespace
}  // namespace plcsim::test
