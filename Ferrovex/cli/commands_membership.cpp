// name check/set, add, reset, restart: who belongs to the network, whichever family the local
// device is.
#include <signal.h>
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/local_device.h"
#include "cli/outcomes.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "keys/keys.h"
#include "qca/pib_layout.h"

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

// A station the local device lists that did not answer the listing's own questions (silent,
// late, or with a confirm that is not one), and what the library saw of it.
struct SilentStation {
    std::string mac;
    std::string why;
};

// The stations the network listing just made asked but left out because they did not answer
// in time: a change of the whole network would leave them behind. Read right after the listing.
std::vector<SilentStation> SilentStations(const NetworkStatus& network) {
    const std::vector<Station> answered = StationsOf(network);
    const std::string local = MacText(network.localMac);
    std::vector<SilentStation> silent;
    for (const DeviceOutcome& o : LastOutcomes()) {
        const std::string mac = MacText(o.mac);
        const bool seen = o.local != 0 || mac == local ||
                          std::any_of(answered.begin(), answered.end(),
                                      [&](const Station& s) { return s.mac == mac; });
        if (!seen && o.kind != FERROVEX_OUTCOME_CONFIRMED && mac != "FF:FF:FF:FF:FF:FF")
            silent.push_back({mac, OutcomeText(o)});
    }
    return silent;
}

std::string MacsOf(const std::vector<SilentStation>& stations) {
    std::string list;
    for (const SilentStation& s : stations)
        list += " " + s.mac;
    return list;
}

// Lists the network; on failure reports it and returns the status.
int ListNetwork(NetworkStatus& network) {
    const int result = AllNetworkStatus(&network);
    if (result == 1)
        return kDone;
    if (FindLocalFamily() == kNoFamily)
        return NoLocalDevice();
    return Fail(kRefused, "the local device did not list its network");
}

// Whether the station `mac` is in the local device's network now (a station that took another
// key, or reboots, is not listed); nothing when the network could not be listed.
std::optional<bool> Listed(const std::string& mac) {
    NetworkStatus network;
    if (AllNetworkStatus(&network) != 1)
        return std::nullopt;
    const std::vector<Station> stations = StationsOf(network);
    return std::any_of(stations.begin(), stations.end(),
                       [&](const Station& s) { return s.mac == mac; });
}

std::optional<bool> NotListed(const std::string& mac) {
    const std::optional<bool> listed = Listed(mac);
    return listed ? std::optional<bool>(!*listed) : std::nullopt;
}

std::string LocalMacOf(const LocalDevice& local) {
    return MacText(local.family == kQualcomm ? local.qca.mac : local.brcm.mac);
}

// Runs one device's step (an export) and reports it from the library's outcome. Where the
// confirm came late or never, `look` is asked what the device now is: true when it did what
// was asked, nothing when it could not be seen; the report says what was seen.
template <class Step, class Look>
DeviceReport RunStep(const std::string& mac, int family, bool local, Step step, Look look,
                     const char* seenDone, const char* seenNotDone) {
    const int result = step();
    const std::optional<DeviceOutcome> outcome = LastOutcomeOf(mac);
    DeviceReport report = ReportOf(mac, family, local, result, outcome);
    if (IsUncertain(outcome)) {
        const std::string what = OutcomeText(*outcome);
        const std::optional<bool> seen = look();
        if (!seen) {
            report.note = what + ", and it could not be looked at: what it did is unknown";
        } else if (*seen) {
            report.verdict = Verdict::kDone;
            report.note = what + ", but " + seenDone;
        } else {
            report.note = what + "; " + seenNotDone;
        }
    }
    return report;
}

// --- name check ----------------------------------------------------------------------------

// Whether the answer of a name check says the local device is in the network `name`: 2 its
// key is that name's, 1 it holds the default key, which some names give too.
bool NameMatches(int answer, const std::string& name) {
    const bool defaultName =
        name.rfind("HomePlugAv", 0) == 0 || FirstKeyBytes(DeriveNmk(name.c_str())) == kDefaultNmk;
    return answer == 2 || (answer == 1 && defaultName);
}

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
                             {"network", NetworkOfAnswer(answer)},
                             {"matches", NameMatches(answer, name)}};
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
        // A script asks "is it in this network?": no is a status of its own, not output alone.
        return NameMatches(answer, name) ? kDone : kFailed;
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

// Whether the local device now holds the key of the network `name`; nothing when it did not
// hand over its key.
std::optional<bool> LocalIsOn(int family, const std::string& name) {
    int answer = 0;
    if (family == kQualcomm) {
        answer = CheckNwkName(name.c_str());
    } else {
        std::array<char, kMaxNameBytes + 1> buffer{};
        std::memcpy(buffer.data(), name.data(), name.size());
        answer = BrcmGetAvlnHfid(buffer.data());
    }
    if (answer < 1)
        return std::nullopt;
    return NameMatches(answer, name);
}

// A station's device password: the one given for a Qualcomm-family station, the one the
// network listing carries for a Broadcom-family one.
std::string PasswordOf(const Station& s, const std::map<std::string, std::string>& passwords) {
    if (s.family == kQualcomm)
        return passwords.at(s.mac);
    const auto length = std::min<std::size_t>(s.brcm->passwordLength, sizeof s.brcm->password);
    return std::string(s.brcm->password, strnlen(s.brcm->password, length));
}

// Sends the local device's key to the device with that password, wherever it is: the way a
// device is added, and the way a station that already moved is brought back.
int JoinByPassword(int family, const std::string& password) {
    return family == kQualcomm ? AddRmtDev("", password.c_str())
                               : BrcmAddRmtDev("", password.c_str());
}

// How long a device may take to appear in the network after it was sent the key.
constexpr int kJoinWaitMs = 16000;
constexpr int kJoinPollMs = 1000;

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Brings the stations that already moved back to the local device's network and reports each:
// put back when it is listed again.
void PutBack(const LocalDevice& local, const std::vector<Station>& moved,
             const std::map<std::string, std::string>& passwords,
             std::vector<DeviceReport>& reports) {
    // The local device bridges only to the members of its network, so a station that took
    // the new key is out of reach at its own address: the local device hands it the key it
    // holds, through the station's device access key.
    for (const Station& s : moved) {
        const std::string password = PasswordOf(s, passwords);
        if (!password.empty())
            JoinByPassword(local.family, password);
    }
    std::vector<bool> back(moved.size(), false);
    for (int waited = 0; waited <= kJoinWaitMs; waited += kJoinPollMs) {
        NetworkStatus network;
        if (AllNetworkStatus(&network) == 1) {
            const std::vector<Station> now = StationsOf(network);
            for (std::size_t i = 0; i < moved.size(); ++i) {
                back[i] = std::any_of(now.begin(), now.end(),
                                      [&](const Station& n) { return n.mac == moved[i].mac; });
            }
        }
        if (std::all_of(back.begin(), back.end(), [](bool b) { return b; }))
            break;
        Pause(kJoinPollMs);
    }
    for (std::size_t i = 0; i < moved.size(); ++i) {
        for (DeviceReport& r : reports) {
            if (r.mac != moved[i].mac)
                continue;
            if (back[i]) {
                r.verdict = Verdict::kPutBack;
                r.note = "it had taken the new key; it is back in the old network";
            } else {
                r.note =
                    "it took the new key and could NOT be put back: it is on the new "
                    "network alone";
            }
        }
    }
}

// Holds SIGINT, SIGTERM and SIGHUP off for as long as it lives; one that came meanwhile takes
// effect (ends the program) when it goes.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (const int number : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, number);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() {
        std::fflush(nullptr);  // what was printed stays printed if a held signal ends us
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    bool arrived() const {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
               sigismember(&pending, SIGHUP) == 1;
    }

private:
    sigset_t before_{};
};

// Printed before a change of the whole network starts: what mends it when the run stops half
// way (the stations that moved are on the new network, the others and the local device not).
void SayHealCommand(const std::string& name, const std::vector<Station>& stations) {
    std::string heal =
        "if this run stops before it ends, mend the network with:\n  ferrovex name "
        "set --yes '" +
        PrintableText(name) + "'";
    for (const Station& s : stations)
        heal += "\n  ferrovex add PASSWORD-OF-" + s.mac;
    Say(heal +
        "\n(the first moves the local device; each add brings one station over, "
        "wherever it is)");
}

int NameSetAll(const CommonOptions& options, const NameSetOptions& set, const LocalDevice& local,
               const std::map<std::string, std::string>& passwords) {
    NetworkStatus network;
    if (const int status = ListNetwork(network); status != kDone)
        return status;
    const std::vector<Station> stations = StationsOf(network);
    if (const auto silent = SilentStations(network); !silent.empty()) {
        return Fail(kRefused,
                    "the local device lists stations that do not answer:" + MacsOf(silent) +
                        "; moving the others would split the network; no device was "
                        "changed. Run this again once they answer");
    }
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
                        unknown + "; no device was changed");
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
                        missing + "; no device was changed");
    }
    if (!Confirmed(options, "Move the local device and its " + std::to_string(stations.size()) +
                                " stations to the network \"" + PrintableText(set.name) + "\"?"))
        return kFailed;
    SayHealCommand(set.name, stations);
    // Stopped half way, the run would leave the network split: Ctrl-C (and a hang-up or a
    // plain kill) waits until every device is on one network again.
    const HeldSignals held;
    Say("keys are moving: Ctrl-C takes effect once the network is whole again");

    // The stations first: once the local device has the new key it no longer reaches them.
    std::vector<DeviceReport> reports;
    std::vector<Station> moved;
    bool failed = false;
    for (const Station& s : stations) {
        if (failed) {
            reports.push_back({s.mac, s.family, false, Verdict::kNotReached, 0,
                               "not tried after an earlier step failed"});
            continue;
        }
        reports.push_back(RunStep(
            s.mac, s.family, false, [&] { return SetStationKey(s, set.name, passwords) ? 1 : 0; },
            [&] { return NotListed(s.mac); }, "it has left the old network: it took the key",
            "it is still in the old network"));
        if (reports.back().verdict == Verdict::kDone)
            moved.push_back(s);
        else
            failed = true;
    }
    const std::string localMac = LocalMacOf(local);
    if (failed) {
        reports.push_back({localMac, local.family, true, Verdict::kNotReached, 0,
                           "left on the old network, as a station failed"});
    } else {
        reports.push_back(RunStep(
            localMac, local.family, true, [&] { return SetLocalName(local.family, set.name); },
            [&] { return LocalIsOn(local.family, set.name); }, "it holds the new key",
            "it keeps the old key"));
        failed = reports.back().verdict != Verdict::kDone;
    }
    if (failed && !moved.empty()) {
        Say("a step failed: the stations that moved are being put back on the old network...");
        PutBack(local, moved, passwords, reports);
    }
    const int status = PrintReports(options, "set", reports);
    if (held.arrived())
        Say("interrupted: the run was let finish first, so that the network is not split");
    return status;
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
        const std::string localMac = LocalMacOf(local);
        if (!Confirmed(options, "Move the local device " + localMac + " alone to the network \"" +
                                    PrintableText(set.name) +
                                    "\"? It leaves every station of its present network, "
                                    "which no longer reach it until they are moved too "
                                    "(--all moves the whole network)."))
            return kFailed;
        const DeviceReport report = RunStep(
            localMac, local.family, true, [&] { return SetLocalName(local.family, set.name); },
            [&] { return LocalIsOn(local.family, set.name); }, "it holds the new key",
            "it keeps the old key");
        return PrintReports(options, "set", {report});
    });
}

// --- add -----------------------------------------------------------------------------------

// Every station the local device lists, by address, with its family: kNoFamily for a station
// that did not answer the listing's questions (a device that joined but keeps silent is listed
// all the same).
std::map<std::string, int> StationFamilies(NetworkStatus& network) {
    std::map<std::string, int> families;
    if (AllNetworkStatus(&network) == 1) {
        for (const SilentStation& s : SilentStations(network))
            families[s.mac] = kNoFamily;
        for (const Station& s : StationsOf(network))
            families[s.mac] = s.family;
    }
    return families;
}

std::map<std::string, int> StationFamilies() {
    NetworkStatus network;
    return StationFamilies(network);
}

// The Qualcomm-family station of the listing whose parameter block holds the DAK of
// `password`: the way to know a station that was already listed when a Broadcom-family local
// device, which reads only its own family's DAK words, sent it the key.
std::optional<std::string> QualcommStationWithPassword(const NetworkStatus& network,
                                                       const std::string& password) {
    const Key dak = FirstKeyBytes(DeriveDak(password.c_str()));
    std::vector<unsigned char> block(FERROVEX_PIB_BUFFER);
    for (const Station& s : StationsOf(network)) {
        if (s.family != kQualcomm ||
            GetLocalPIBFromMac(block.data(), s.qca->mac, s.qca->deviceId) != 1)
            continue;
        const std::size_t at =
            qca::IdentityOffset(qca::GenerationOf(s.qca->deviceId)) + qca::IdentityField::kDak;
        if (std::equal(dak.begin(), dak.end(), block.begin() + static_cast<std::ptrdiff_t>(at)))
            return s.mac;
    }
    return std::nullopt;
}

// How long FindAddedDevice looks at most: its rounds of four seconds, and the queries of each.
constexpr int kFindAddedMostS = (kJoinWaitMs / (4 * kJoinPollMs) + 1) * 5;

// The new device, asked for by its DAK where the local device's family can ask (a Qualcomm-
// family local device asks every station through its own key exchange; a Broadcom-family one
// reads the Broadcom-family stations' DAK words), else the one station of either family that
// was not there before the key went out. Tried for as long as a device takes to join.
bool FindAddedDevice(int family, const std::string& password,
                     const std::map<std::string, int>& before, std::string& mac, int& joined) {
    for (int waited = 0; waited <= kJoinWaitMs; waited += 4 * kJoinPollMs) {
        Pause(4 * kJoinPollMs);
        std::uint8_t found[6] = {};
        bool matched = false;
        if (family == kQualcomm) {
            DeviceInfo device{};
            matched = MatchAddDevDak(password.c_str(), &device) == 1;
            std::memcpy(found, device.mac, sizeof found);
        } else {
            matched = BrcmMatchAddDevDak(password.c_str(), found) == 1;
        }
        NetworkStatus network;
        const std::map<std::string, int> now = StationFamilies(network);
        if (!matched && family == kBroadcom) {
            if (const auto station = QualcommStationWithPassword(network, password)) {
                std::uint8_t bytes[6];
                matched = ParseMac(*station, bytes);
                std::memcpy(found, bytes, sizeof found);
            }
        }
        if (matched) {
            mac = MacText(found);
            joined = now.count(mac) != 0 ? now.at(mac) : family;
            return true;
        }
        std::vector<std::pair<std::string, int>> fresh;
        for (const auto& [station, stationFamily] : now) {
            if (before.count(station) == 0)
                fresh.emplace_back(station, stationFamily);
        }
        if (fresh.size() == 1) {
            mac = fresh[0].first;
            joined = fresh[0].second;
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
        Progress progress("sending the network key to the device with that password");
        const std::map<std::string, int> before = StationFamilies();
        const int result = JoinByPassword(local.family, password);
        const std::optional<DeviceOutcome> outcome = LastOutcomeOf(LocalMacOf(local));
        if (result == -1)
            return NoLocalDevice();
        // Refused, late or silent, the key may have gone out all the same: look for the device.
        const bool mayHaveJoined =
            result == 1 || !outcome || outcome->kind == FERROVEX_OUTCOME_REFUSED ||
            outcome->kind == FERROVEX_OUTCOME_CONFIRMED || IsUncertain(outcome);
        const std::string handOut =
            "the local device's answer: " + (outcome ? OutcomeText(*outcome) : std::string("none"));
        if (!mayHaveJoined)
            return Fail(kRefused, "the key did not go out: " + OutcomeText(*outcome));
        progress.stage("the key is out; waiting for the device to join", kFindAddedMostS);
        std::string mac;
        int joined = kNoFamily;
        if (!FindAddedDevice(local.family, password, before, mac, joined)) {
            return Fail(kRefused, "no device with that password joined the network" +
                                      (result == 1 ? std::string() : " (" + handOut + ")"));
        }
        if (result != 1)
            Say(handOut + ", but the device joined");
        if (options.json)
            PrintJson({{"mac", mac}, {"family", FamilyKey(joined)}});
        else if (joined == kNoFamily)
            std::fprintf(Results(),
                         "%s joined the network (the local device lists it; it did not "
                         "answer in time)\n",
                         mac.c_str());
        else
            std::fprintf(Results(), "%s joined the network (%s)\n", mac.c_str(),
                         FamilyName(joined));
        return kDone;
    });
}

// --- reset ---------------------------------------------------------------------------------

struct ResetOptions {
    bool local = false;
    bool all = false;
    std::vector<std::string> macs;
};

int ResetStation(const Station& station) {
    if (station.family == kBroadcom) {
        BrcmStationList list{};
        list.count = 1;
        list.stations[0] = *station.brcm;
        return BrcmAllReset(&list);
    }
    DeviceList list{};
    list.count = 1;
    list.devices[0] = *station.qca;
    list.devices[0].selected = 1;
    list.devices[0].answered = 1;
    return ResetExceptLocal(&list);
}

int ResetLocal(int family) {
    return family == kQualcomm ? ResetLocalDev() : BrcmLocalReset();
}

// A device that took a reset or a restart reboots: for a while it answers nothing. A device
// that answers late is not rebooting, so the outcome of the query decides, not its result.
std::optional<bool> LocalIsRebooting(int family) {
    DeviceInfo qca{};
    BrcmDevInfo brcm{};
    if ((family == kQualcomm ? GetLocalDevInfo(&qca) : BrcmDiscovery(&brcm, 1, nullptr)) == 1)
        return false;
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (o.kind == FERROVEX_OUTCOME_CONFIRMED || o.kind == FERROVEX_OUTCOME_LATE ||
            o.kind == FERROVEX_OUTCOME_REFUSED)
            return false;
    }
    return true;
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
        const std::string localMac = LocalMacOf(local);
        std::vector<Station> targets;
        bool withLocal = reset.local || reset.all;
        NetworkStatus network;  // the stations' records, for as long as they are reset
        if (!reset.local) {
            if (const int status = ListNetwork(network); status != kDone)
                return status;
            const std::vector<Station> stations = StationsOf(network);
            const std::vector<SilentStation> silent = SilentStations(network);
            for (const std::string& mac : chosen) {
                if (mac == localMac) {
                    withLocal = true;
                    continue;
                }
                const auto station = std::find_if(stations.begin(), stations.end(),
                                                  [&](const Station& s) { return s.mac == mac; });
                const auto quiet =
                    std::find_if(silent.begin(), silent.end(),
                                 [&](const SilentStation& s) { return s.mac == mac; });
                if (quiet != silent.end())
                    return Fail(kRefused, mac +
                                              " is listed by the local device but does not "
                                              "answer (" +
                                              quiet->why +
                                              "); nothing was reset. Run this again once it "
                                              "answers");
                if (station == stations.end())
                    return Fail(kFailed,
                                mac + " is not a device of the local network; nothing was reset");
                targets.push_back(*station);
            }
            // Resetting all but a station that does not answer would leave it alone on the
            // old network while the rest go to their factory one.
            if (reset.all && !silent.empty()) {
                return Fail(kRefused,
                            "the local device lists stations that do not answer:" + MacsOf(silent) +
                                "; resetting the others would split the network; nothing was "
                                "reset. Run this again once they answer, or reset the others "
                                "by address to leave these behind");
            }
            if (reset.all)
                targets = stations;
        }
        const std::string what =
            std::to_string(targets.size() + (withLocal ? 1 : 0)) + " device(s)";
        if (!Confirmed(options, "Restore the factory settings of " + what + "?"))
            return kFailed;
        std::vector<DeviceReport> reports;
        for (const Station& s : targets) {
            reports.push_back(RunStep(
                s.mac, s.family, false, [&] { return ResetStation(s); },
                [&] { return NotListed(s.mac); }, "it has left the network to reboot: it reset",
                "it is still in the network"));
        }
        // The local device last: after its reset it leaves the network the others were reached by.
        if (withLocal) {
            reports.push_back(RunStep(
                localMac, local.family, true, [&] { return ResetLocal(local.family); },
                [&] { return LocalIsRebooting(local.family); },
                "it went silent to reboot: it reset", "it still answers"));
        }
        return PrintReports(options, "reset", reports);
    });
}

// --- restart -------------------------------------------------------------------------------

int Restart(const CommonOptions& options) {
    return WithLocalDevice([&](LocalDevice& local) -> int {
        if (local.family != kBroadcom)
            return Fail(kFailed, "the library restarts only Broadcom-family local devices");
        const std::string mac = MacText(local.brcm.mac);
        const DeviceReport report = RunStep(
            mac, kBroadcom, true, [] { return BrcmRestart(); },
            [] { return LocalIsRebooting(kBroadcom); }, "it went silent to reboot",
            "it still answers");
        return PrintReports(options, "restarting", {report});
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
