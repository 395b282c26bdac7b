// name check/set, add, reset, restart: who belongs to the network, whichever family the local
// device is.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "keys/keys.h"

namespace fvx::cli {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxNameBytes = 64;
constexpr std::size_t kPasswordLength = 19;

// --- bad input, refused before anything is sent --------------------------------------------

std::string WhyNotAName(const std::string& name) {
    if (name.empty())
        return "the network name is empty";
    if (name.size() > kMaxNameBytes)
        return "the network name is " + std::to_string(name.size()) + " bytes long; at most " +
               std::to_string(kMaxNameBytes) + " are allowed";
    if (!IsPrintableText(name))
        return "the network name holds a control character or bytes that are not UTF-8";
    return {};
}

// Device passwords are printed on the adapters as XXXX-XXXX-XXXX-XXXX, letters A-Z; a password
// typed in lower case means the same label. Empty when `text` is not of that form.
std::string DevicePassword(std::string text) {
    if (text.size() != kPasswordLength)
        return {};
    for (std::size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        if (i % 5 == 4) {
            if (c != '-')
                return {};
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            return {};
        }
    }
    return text;
}

int BadPassword(const std::string& text) {
    return Fail(kFailed, "'" + PrintableText(text) +
                             "' is not a device password: a device password is four groups of four "
                             "letters joined by hyphens (XXXX-XXXX-XXXX-XXXX, 19 characters), as "
                             "printed on the adapter");
}

// --- the network as the local device lists it ----------------------------------------------

struct Station {
    int family = kNoFamily;
    const DeviceInfo* qca = nullptr;
    const BrcmStation* brcm = nullptr;
    std::string mac;
};

std::vector<Station> StationsOf(const NetworkStatus& network) {
    std::vector<Station> stations;
    const std::string local = MacText(network.localMac);
    for (int i = 0; i < network.qcaCount; ++i) {
        const DeviceInfo& d = network.qcaStations[i];
        if (MacText(d.mac) != local)
            stations.push_back({kQualcomm, &d, nullptr, MacText(d.mac)});
    }
    for (int k = 0; k < network.brcmCount; ++k) {
        const BrcmStation& b = network.brcmStations[k];
        stations.push_back({kBroadcom, nullptr, &b, MacText(b.mac)});
    }
    return stations;
}

// Lists the network; on failure reports it and returns the status.
int ListNetwork(NetworkStatus& network) {
    const int result = AllNetworkStatus(&network);
    if (result == 1)
        return kDone;
    if (GetPLCType() == kNoFamily)
        return NoLocalDevice();
    return Fail(kRefused, "the local device did not list its network");
}

// One device's outcome in a command that works on several.
struct Outcome {
    std::string mac;
    int family;
    bool done;
};

int ReportOutcomes(const CommonOptions& options, const char* key, const std::vector<Outcome>& all,
                   const std::string& doneText, const std::string& failedText) {
    json devices = json::array();
    std::vector<std::string> failed;
    for (const Outcome& o : all) {
        devices.push_back({{"mac", o.mac}, {"family", FamilyKey(o.family)}, {"done", o.done}});
        if (!o.done)
            failed.push_back(o.mac);
        if (!options.json)
            std::fprintf(Results(), "%s  %s\n", o.mac.c_str(),
                         o.done ? doneText.c_str() : failedText.c_str());
    }
    if (options.json)
        PrintJson({{key, devices}});
    if (failed.empty())
        return kDone;
    std::string list;
    for (const std::string& mac : failed)
        list += (list.empty() ? "" : ", ") + mac;
    Say("these devices refused or did not confirm: " + list);
    return kRefused;
}

// --- name check ----------------------------------------------------------------------------

const char* NetworkOfAnswer(int answer) {
    switch (answer) {
        case 1:
            return "default";
        case 2:
            return "named";
        default:
            return "other";
    }
}

int NameCheck(const CommonOptions& options, const std::string& name) {
    if (const std::string why = WhyNotAName(name); !why.empty())
        return Fail(kFailed, why);
    return WithLocalDevice([&](LocalDevice& local) -> int {
        int answer = 0;
        std::string userHfid;
        if (local.family == kQualcomm) {
            answer = CheckNwkName(name.c_str());
            if (answer == 0 || answer == -1)
                return StatusOf(answer, "the local device did not hand over its parameter block");
            std::array<char, 65> hfid{};
            MatchNwkName(name.c_str(), &local.qca, hfid.data());
            userHfid = FieldText(hfid.data(), 64);
        } else {
            std::array<char, kMaxNameBytes + 1> buffer{};
            std::memcpy(buffer.data(), name.data(), name.size());
            answer = BrcmGetAvlnHfid(buffer.data());
            if (answer == -1)
                return Fail(kRefused, "the local device did not tell its network key");
        }
        if (options.json) {
            json document = {{"family", FamilyKey(local.family)},
                             {"name", PrintableText(name)},
                             {"network", NetworkOfAnswer(answer)}};
            if (local.family == kQualcomm)
                document["userHfid"] = userHfid;
            PrintJson(document);
        } else {
            const char* texts[] = {"", "the default network (HomePlugAV)",
                                   "the network of this name", "another network"};
            std::fprintf(Results(), "%s\n", texts[answer >= 1 && answer <= 3 ? answer : 3]);
            if (local.family == kQualcomm)
                std::fprintf(Results(), "user HFID  %s\n", userHfid.c_str());
        }
        return kDone;
    });
}

// --- name set ------------------------------------------------------------------------------

struct NameSetOptions {
    std::string name;
    bool all = false;
    std::vector<std::string> passwords;  // MAC=PASSWORD
};

// The device passwords given for stations, by address text; false (reported) on bad input.
bool PasswordsByStation(const std::vector<std::string>& given,
                        std::map<std::string, std::string>& out) {
    for (const std::string& pair : given) {
        const auto equals = pair.find('=');
        std::uint8_t mac[6];
        if (equals == std::string::npos || !ParseMac(pair.substr(0, equals), mac)) {
            Fail(kFailed, "'" + PrintableText(pair) + "' is not MAC=PASSWORD");
            return false;
        }
        const std::string password = DevicePassword(pair.substr(equals + 1));
        if (password.empty()) {
            BadPassword(pair.substr(equals + 1));
            return false;
        }
        out[MacText(mac)] = password;
    }
    return true;
}

bool SetStationKey(const Station& station, const std::string& name,
                   const std::map<std::string, std::string>& passwords) {
    if (station.family == kBroadcom) {
        BrcmStationList list{};
        list.count = 1;
        list.stations[0] = *station.brcm;
        return BrcmSetAllAvlnHfid(name.c_str(), &list) == 1;
    }
    // A Qualcomm-family station takes a new key only with its own device access key.
    DeviceList list{};
    list.count = 1;
    list.devices[0] = *station.qca;
    const Key dak = FirstKeyBytes(DeriveDak(passwords.at(station.mac).c_str()));
    std::copy(dak.begin(), dak.end(), list.devices[0].dak);
    return SetHfidExceptLocal(name.c_str(), &list) == 1;
}

int SetLocalName(int family, const std::string& name) {
    return family == kQualcomm ? SetLocalDevNetworkName(name.c_str())
                               : BrcmSetAvlnHfid(name.c_str());
}

int NameSetAll(const CommonOptions& options, const NameSetOptions& set, const LocalDevice& local,
               const std::map<std::string, std::string>& passwords) {
    NetworkStatus network;
    if (const int status = ListNetwork(network); status != kDone)
        return status;
    const std::vector<Station> stations = StationsOf(network);
    std::string unknown;
    for (const auto& [mac, password] : passwords) {
        const auto station = std::find_if(stations.begin(), stations.end(), [&](const Station& s) {
            return s.mac == mac && s.family == kQualcomm;
        });
        if (station == stations.end())
            unknown += " " + mac;
    }
    if (!unknown.empty()) {
        return Fail(kFailed,
                    "--password names devices that are not Qualcomm-family stations of "
                    "this network:" +
                        unknown + "; nothing was sent");
    }
    std::string missing;
    for (const Station& s : stations) {
        if (s.family == kQualcomm && passwords.count(s.mac) == 0)
            missing += " " + s.mac;
    }
    if (!missing.empty()) {
        return Fail(kFailed,
                    "a Qualcomm-family station takes a new key only with its device password; "
                    "give it with --password MAC=PASSWORD for:" +
                        missing + "; nothing was sent");
    }
    if (!Confirmed(options, "Move the local device and its " + std::to_string(stations.size()) +
                                " stations to the network \"" + PrintableText(set.name) + "\"?"))
        return kFailed;
    // The stations first: once the local device has the new key it no longer reaches them.
    std::vector<Outcome> outcomes;
    for (const Station& s : stations)
        outcomes.push_back({s.mac, s.family, SetStationKey(s, set.name, passwords)});
    const std::string localMac =
        MacText(local.family == kQualcomm ? local.qca.mac : local.brcm.mac);
    outcomes.push_back({localMac, local.family, SetLocalName(local.family, set.name) == 1});
    return ReportOutcomes(options, "devices", outcomes, "set", "REFUSED");
}

int NameSet(const CommonOptions& options, const NameSetOptions& set) {
    if (const std::string why = WhyNotAName(set.name); !why.empty())
        return Fail(kFailed, why);
    std::map<std::string, std::string> passwords;
    if (!PasswordsByStation(set.passwords, passwords))
        return kFailed;
    if (!set.all && !passwords.empty())
        return Fail(kFailed, "--password is for the stations of --all");
    return WithLocalDevice([&](LocalDevice& local) -> int {
        if (set.all)
            return NameSetAll(options, set, local, passwords);
        const std::string localMac =
            MacText(local.family == kQualcomm ? local.qca.mac : local.brcm.mac);
        const int status = StatusOf(SetLocalName(local.family, set.name),
                                    "the local device did not take the new network key");
        if (status == kDone)
            return ReportOutcomes(options, "devices", {{localMac, local.family, true}}, "set", "");
        return status;
    });
}

// --- add -----------------------------------------------------------------------------------

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The new device's address: the Qualcomm family asks every listed station whether it has that
// password, as the desktop program does (after 8 s, four tries 4 s apart); the Broadcom family
// asks once after 4 s.
bool FindAddedDevice(int family, const std::string& password, std::uint8_t* mac) {
    if (family == kBroadcom) {
        Pause(4000);
        return BrcmMatchAddDevDak(password.c_str(), mac) == 1;
    }
    Pause(8000);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0)
            Pause(4000);
        DeviceInfo found{};
        if (MatchAddDevDak(password.c_str(), &found) == 1) {
            std::memcpy(mac, found.mac, 6);
            return true;
        }
    }
    return false;
}

int Add(const CommonOptions& options, const std::string& typed) {
    const std::string password = DevicePassword(typed);
    if (password.empty())
        return BadPassword(typed);
    return WithLocalDevice([&](LocalDevice& local) -> int {
        const int joined = local.family == kQualcomm ? AddRmtDev("", password.c_str())
                                                     : BrcmAddRmtDev("", password.c_str());
        if (const int status =
                StatusOf(joined, "the local device did not hand out the network key");
            status != kDone)
            return status;
        if (isatty(STDERR_FILENO) != 0)
            Say("the key is out; waiting for the device to join...");
        std::uint8_t mac[6] = {};
        if (!FindAddedDevice(local.family, password, mac))
            return Fail(kRefused, "no device with that password joined the network");
        if (options.json)
            PrintJson({{"mac", MacText(mac)}, {"family", FamilyKey(local.family)}});
        else
            std::fprintf(Results(), "%s joined the network\n", MacText(mac).c_str());
        return kDone;
    });
}

// --- reset ---------------------------------------------------------------------------------

struct ResetOptions {
    bool local = false;
    bool all = false;
    std::vector<std::string> macs;
};

bool ResetStation(const Station& station) {
    if (station.family == kBroadcom) {
        BrcmStationList list{};
        list.count = 1;
        list.stations[0] = *station.brcm;
        return BrcmAllReset(&list) == 1;
    }
    DeviceList list{};
    list.count = 1;
    list.devices[0] = *station.qca;
    list.devices[0].selected = 1;
    list.devices[0].answered = 1;
    return ResetExceptLocal(&list) == 1;
}

int ResetLocal(int family) {
    return family == kQualcomm ? ResetLocalDev() : BrcmLocalReset();
}

int Reset(const CommonOptions& options, const ResetOptions& reset) {
    const int forms = (reset.local ? 1 : 0) + (reset.all ? 1 : 0) + (reset.macs.empty() ? 0 : 1);
    if (forms != 1)
        return Fail(kFailed, "say which devices to reset: --local, --all, or their addresses");
    std::vector<std::string> chosen;
    for (const std::string& text : reset.macs) {
        std::uint8_t mac[6];
        if (!ParseMac(text, mac))
            return Fail(kFailed, "'" + PrintableText(text) + "' is not a MAC address");
        chosen.push_back(MacText(mac));
    }
    return WithLocalDevice([&](LocalDevice& local) -> int {
        const std::string localMac =
            MacText(local.family == kQualcomm ? local.qca.mac : local.brcm.mac);

        std::vector<Station> targets;
        bool withLocal = reset.local || reset.all;
        NetworkStatus network;  // the stations' records, for as long as they are reset
        if (!reset.local) {
            if (const int status = ListNetwork(network); status != kDone)
                return status;
            const std::vector<Station> stations = StationsOf(network);
            for (const std::string& mac : chosen) {
                if (mac == localMac) {
                    withLocal = true;
                    continue;
                }
                const auto station = std::find_if(stations.begin(), stations.end(),
                                                  [&](const Station& s) { return s.mac == mac; });
                if (station == stations.end())
                    return Fail(kFailed,
                                mac + " is not a device of the local network; nothing was reset");
                targets.push_back(*station);
            }
            if (reset.all)
                targets = stations;
        }
        const std::string what =
            std::to_string(targets.size() + (withLocal ? 1 : 0)) + " device(s)";
        if (!Confirmed(options, "Restore the factory settings of " + what + "?"))
            return kFailed;
        std::vector<Outcome> outcomes;
        for (const Station& s : targets)
            outcomes.push_back({s.mac, s.family, ResetStation(s)});
        // The local device last: after its reset it leaves the network the others were reached by.
        if (withLocal)
            outcomes.push_back({localMac, local.family, ResetLocal(local.family) == 1});
        return ReportOutcomes(options, "devices", outcomes, "reset", "REFUSED");
    });
}

// --- restart -------------------------------------------------------------------------------

int Restart(const CommonOptions& options) {
    return WithLocalDevice([&](LocalDevice& local) -> int {
        if (local.family != kBroadcom)
            return Fail(kFailed, "the library restarts only Broadcom-family local devices");
        if (const int status = StatusOf(BrcmRestart(), "the local device refused the restart");
            status != kDone)
            return status;
        return ReportOutcomes(options, "devices", {{MacText(local.brcm.mac), kBroadcom, true}},
                              "restarting", "");
    });
}

}  // namespace

void AddMembershipCommands(Commands& commands) {
    CommonOptions& options = commands.options();
    CLI::App* name = commands.group("name", "the network name, from which the network key comes");

    static std::string checked;
    CLI::App* check = commands.add(name, "check", "whether the local device is in the network NAME",
                                   [&options] { return NameCheck(options, checked); });
    check->add_option("NAME", checked, "the network name")->required();
    commands.withJson(check);

    static NameSetOptions set;
    CLI::App* setCommand = commands.add(
        name, "set", "move the local device (with --all: the whole network) to the network NAME",
        [&options] { return NameSet(options, set); });
    setCommand->add_option("NAME", set.name, "the network name, 1-64 bytes")->required();
    setCommand->add_flag("--all", set.all, "every listed station first, then the local device");
    setCommand->add_option("--password", set.passwords,
                           "MAC=PASSWORD: the device password of a Qualcomm-family station "
                           "(needed for each with --all)");
    commands.withJson(setCommand);
    commands.withYes(setCommand);

    static std::string password;
    CLI::App* add = commands.add(
        "add", "join the device with this device password to the network, and show its address",
        [&options] { return Add(options, password); });
    add->add_option("PASSWORD", password, "the device password printed on the adapter")->required();
    commands.withJson(add);

    static ResetOptions reset;
    CLI::App* resetCommand = commands.add("reset", "restore factory settings",
                                          [&options] { return Reset(options, reset); });
    resetCommand->add_flag("--local", reset.local, "the local device");
    resetCommand->add_flag("--all", reset.all, "every listed station, then the local device");
    resetCommand->add_option("MAC", reset.macs, "listed stations (or the local device) by address");
    commands.withJson(resetCommand);
    commands.withYes(resetCommand);

    commands.withJson(commands.add("restart", "restart the local device (Broadcom family)",
                                   [&options] { return Restart(options); }));
}

}  // namespace fvx::cli
