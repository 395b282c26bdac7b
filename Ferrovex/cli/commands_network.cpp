// local, family, scan: what is on the powerline network.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli/commands.h"
#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "records/rates.h"

namespace fvx::cli {
namespace {

using nlohmann::json;

// --- local ---------------------------------------------------------------------------------

json QualcommLocalJson(const DeviceInfo& d) {
    return {{"family", FamilyKey(kQualcomm)},
            {"mac", MacText(d.mac)},
            {"password", FieldText(d.devPassword, sizeof d.devPassword)},
            {"fwVersion", FieldText(d.fwVersion, sizeof d.fwVersion)},
            {"deviceId", +d.deviceId},
            {"chipClass", FieldText(d.chipClass, sizeof d.chipClass)}};
}

json BroadcomLocalJson(const BrcmDevInfo& d, const BrcmStaInfo& info) {
    return {{"family", FamilyKey(kBroadcom)},
            {"mac", MacText(d.mac)},
            {"password", FieldText(d.password, sizeof d.password)},
            {"fwVersion", BrcmFirmwareText(info)},
            {"versionText", FieldText(d.versionText, sizeof d.versionText)},
            {"chipKey", BrcmChipKey(info)},
            {"chipCode", BrcmChipCode(info)}};
}

// Prints one labelled line of the text report, with the label left-aligned in ten columns so that
// the values line up.
void PrintField(const char* label, const std::string& value) {
    std::fprintf(Results(), "  %-10s %s\n", label, value.c_str());
}

// Prints the text form of the local command; the family field decides which of the two device
// records in LocalDevice is read, and every family other than Qualcomm is printed from the
// Broadcom record and its station information.
void PrintLocal(const LocalDevice& local) {
    std::fprintf(Results(), "Local device\n");
    PrintField("family", FamilyName(local.family));
    // The Qualcomm branch returns early, so the Broadcom fields below are never read for a
    // Qualcomm-family device.
    if (local.family == kQualcomm) {
        const DeviceInfo& d = local.qca;
        PrintField("address", MacText(d.mac));
        PrintField("password", FieldText(d.devPassword, sizeof d.devPassword));
        PrintField("firmware", FieldText(d.fwVersion, sizeof d.fwVersion));
        PrintField("device-ID", DeviceIdText(d.deviceId));
        PrintField("class", FieldText(d.chipClass, sizeof d.chipClass));
        return;
    }
    const BrcmDevInfo& d = local.brcm;
    PrintField("address", MacText(d.mac));
    PrintField("password", FieldText(d.password, sizeof d.password));
    PrintField("firmware", BrcmFirmwareText(local.brcmStation));
    PrintField("version", FieldText(d.versionText, sizeof d.versionText));
    // The chip key and chip code are numbers, so to_string turns them into text for PrintField.
    PrintField("chip key", std::to_string(BrcmChipKey(local.brcmStation)));
    PrintField("chip code", std::to_string(BrcmChipCode(local.brcmStation)));
}

// Local returns whatever WithLocalDevice returns; the callback gets the located device and gives
// kDone once something is printed.
int Local(const CommonOptions& options) {
    return WithLocalDevice([&](LocalDevice& local) -> int {
        if (options.json) {
            // The same family test as in PrintLocal chooses which JSON builder runs, so the text
            // and JSON forms always describe the same record.
            PrintJson(local.family == kQualcomm ? QualcommLocalJson(local.qca)
                                                : BroadcomLocalJson(local.brcm, local.brcmStation));
        } else {
            PrintLocal(local);
        }
        return kDone;
    });
}

// --- family --------------------------------------------------------------------------------

int FamilyCommand(const CommonOptions& options) {
    // The library is opened through LibraryBracket before any probe; if opening fails, Busy()
    // supplies the return status and nothing else is tried.
    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    const int family = FindLocalFamily();
    // A failure is said once, on standard error (and in the JSON document).
    if (family == kNoFamily)
        return NoLocalDevice({{"family", FamilyKey(kNoFamily)}, {"familyNumber", kNoFamily}});
    // On success the family number and its name come from the same value, in JSON or as one text
    // line of number then name.
    if (options.json)
        PrintJson({{"family", FamilyKey(family)}, {"familyNumber", family}});
    else
        std::fprintf(Results(), "%d %s\n", family, FamilyName(family));
    return kDone;
}

// --- scan ----------------------------------------------------------------------------------

// TX and RX are PHY rates in Mbit/s, read from the records as every front end reads them.
json RatesJson(const records::Rate& tx, const records::Rate& rx) {
    // Returns the coded and uncoded rates of both directions as four flat keys, which each station
    // builder merges into its own object.
    return {{"txRateCoded", tx.coded},
            {"rxRateCoded", rx.coded},
            {"txRateUncoded", tx.uncoded},
            {"rxRateUncoded", rx.uncoded}};
}

// Pairs a Broadcom station from the network record with the station information asked for it
// separately; station is a reference, so a view must not outlive the NetworkStatus it points into.
struct BrcmStationView {
    const BrcmStation& station;
    std::optional<BrcmStaInfo> info;  // its station information, when it answered
};

// Reads the third and fourth bytes of chipId, in memory order, as one big-endian 16-bit number:
// bytes 0x12 and 0x34 there give 0x12 * 256 + 0x34 = 4660.
int ChipKeyOfStation(const BrcmStation& s) {
    const auto* id = reinterpret_cast<const std::uint8_t*>(&s.chipId);
    return id[2] * 256 + id[3];
}

// The family passed in is the local device's family, not the station's, and it is what the rate
// readers are given; answered is turned into a bool for JSON.
json QualcommStationJson(const DeviceInfo& d, int family) {
    json station = {{"family", FamilyKey(kQualcomm)},
                    {"mac", MacText(d.mac)},
                    {"fwVersion", FieldText(d.fwVersion, sizeof d.fwVersion)},
                    {"deviceId", +d.deviceId},
                    {"chipClass", FieldText(d.chipClass, sizeof d.chipClass)},
                    {"answered", d.answered != 0}};
    // json::update copies the four rate keys into the station object, replacing any key of the
    // same name.
    station.update(RatesJson(records::TxRate(d, family), records::RxRate(d, family)));
    return station;
}

// fwVersion and chipCode start as null and are filled only when the station answered its
// station-information request, so a silent station shows null in both; chipKey comes from the
// network record and is always present.
json BroadcomStationJson(const BrcmStationView& view, int family) {
    const BrcmStation& s = view.station;
    json station = {{"family", FamilyKey(kBroadcom)},
                    {"mac", MacText(s.mac)},
                    {"password", FieldText(s.password, sizeof s.password)},
                    {"fwVersion", nullptr},
                    {"chipKey", ChipKeyOfStation(s)},
                    {"chipCode", nullptr},
                    {"answered", view.info.has_value()}};
    station.update(RatesJson(records::TxRate(s, family), records::RxRate(s, family)));
    if (view.info) {
        station["fwVersion"] = BrcmFirmwareText(*view.info);
        station["chipCode"] = BrcmChipCode(*view.info);
    }
    return station;
}

int LocalFamily(const NetworkStatus& n) {
    // The record has no family field, but its local type tells: a Qualcomm-family local
    // device gives one of the device-IDs its class rules accept, a Broadcom-family one a chip
    // code (0x24, 0x26, 0x4C or 0), and the two sets do not meet.
    switch (n.localType) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x30:
            return kQualcomm;
        // Any local type not listed above, including an unexpected one, is treated as Broadcom.
        default:
            return kBroadcom;
    }
}

// Stations the local device reported beyond those the record holds.
int NotListed(int reported) {
    // The result is clamped at zero: a device that reports 3 more stations than
    // FERROVEX_MAX_STATIONS gives 3, and one that reports fewer gives 0 rather than a negative
    // count.
    return std::max(0, reported - FERROVEX_MAX_STATIONS);
}

json ScanJson(const NetworkStatus& n, int family, const std::vector<BrcmStationView>& brcm,
              int reported) {
    // Qualcomm stations come first, then Broadcom ones, each in the order the record holds them.
    json stations = json::array();
    for (int i = 0; i < n.qcaCount; ++i)
        stations.push_back(QualcommStationJson(n.qcaStations[i], family));
    for (const auto& view : brcm)
        stations.push_back(BroadcomStationJson(view, family));
    // The local type is the device-ID of a Qualcomm-family local device and the chip code of
    // a Broadcom-family one: named as `local` names them. `type` stays for the readers of
    // the record's own field name.
    return {{"local",
             {{"family", FamilyKey(family)},
              {family == kQualcomm ? "deviceId" : "chipCode", n.localType},
              {"type", n.localType},
              {"mac", MacText(n.localMac)},
              {"password", FieldText(n.localPassword, sizeof n.localPassword)}}},
            {"stations", stations},
            {"notListed", NotListed(reported)}};
}

// Prints the text form of scan: a line for the local device, a column heading, one row per
// station, and a closing line when the device reported more stations than the record holds.
void PrintScan(const NetworkStatus& n, int family, const std::vector<BrcmStationView>& brcm,
               int reported) {
    FILE* out = Results();
    // Labels the local type as a device-ID or a chip code, following the family that LocalFamily
    // derived from it.
    const std::string type = family == kQualcomm ? "device-ID " + DeviceIdText(n.localType)
                                                 : "chip code " + std::to_string(n.localType);
    std::fprintf(out, "Local device  %s  %s  %s  password %s\n", FamilyName(family), type.c_str(),
                 MacText(n.localMac).c_str(),
                 FieldText(n.localPassword, sizeof n.localPassword).c_str());
    // The widths in this heading match the two row formats below, so changing one of them means
    // changing all three.
    std::fprintf(out, "%-6s %-17s %-9s %-10s %-19s %6s %6s  %s\n", "FAMILY", "ADDRESS", "DEVICE-ID",
                 "CLASS/CHIP", "PASSWORD", "TX", "RX", "FIRMWARE");
    // TX and RX are coded PHY rates in Mbit/s (see the help of scan).
    for (int i = 0; i < n.qcaCount; ++i) {
        const DeviceInfo& d = n.qcaStations[i];
        // Only the coded rates are printed, and Qualcomm rows have no password; a station that did
        // not answer shows "(no answer)" in place of its firmware.
        std::fprintf(
            out, "%-6s %-17s %-9s %-10s %-19s %6d %6d  %s\n", "qca", MacText(d.mac).c_str(),
            DeviceIdText(d.deviceId).c_str(), FieldText(d.chipClass, sizeof d.chipClass).c_str(),
            "-", records::TxRate(d, family).coded, records::RxRate(d, family).coded,
            d.answered ? FieldText(d.fwVersion, sizeof d.fwVersion).c_str() : "(no answer)");
    }
    for (const auto& view : brcm) {
        const BrcmStation& s = view.station;
        // In Broadcom rows the device-ID column is "-" and the chip key is printed as an integer
        // under CLASS/CHIP; the firmware column comes from the station information when the
        // station answered.
        std::fprintf(out, "%-6s %-17s %-9s %-10d %-19s %6d %6d  %s\n", "brcm",
                     MacText(s.mac).c_str(), "-", ChipKeyOfStation(s),
                     FieldText(s.password, sizeof s.password).c_str(),
                     records::TxRate(s, family).coded, records::RxRate(s, family).coded,
                     view.info ? BrcmFirmwareText(*view.info).c_str() : "(no answer)");
    }
    // NotListed is called twice here, and both calls give the same value because reported does not
    // change.
    if (NotListed(reported) > 0) {
        std::fprintf(out,
                     "%d more stations not listed: the local device reported %d, the library "
                     "lists %d\n",
                     NotListed(reported), reported, FERROVEX_MAX_STATIONS);
    }
}

// The scan failed: the family probe tells whether a local device is there at all, and so
// what actually failed.
int ScanFailed(int result) {
    // A second family probe after the failed scan tells apart a missing device from a device that
    // is present but refused.
    const int family = FindLocalFamily();
    if (family == kNoFamily)
        return NoLocalDevice();
    const std::string device = std::string("the local ") + FamilyAdjective(family) + " device";
    // -1 is the one result worded as the device failing to describe itself; any other failure
    // result is worded by family.
    if (result == -1)
        return Fail(kRefused, device +
                                  " answered the family probe but not the query for its own "
                                  "description");
    if (family == kBroadcom)
        return Fail(kRefused, device +
                                  " refused or did not answer the network-identifier or "
                                  "network-status request");
    return Fail(kRefused, device + " did not answer the network-information request");
}

int Scan(const CommonOptions& options) {
    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    // The family from the local device's first answer: the scan then runs on the adapter it
    // found without the probe's window.
    if (FindLocalFamily() == kNoFamily)
        return NoLocalDevice();
    NetworkStatus network;
    // Only a result of 1 counts as success; every other value is passed to ScanFailed to be
    // explained.
    const int result = AllNetworkStatus(&network);
    if (result != 1)
        return ScanFailed(result);
    // The reported count can exceed what the record holds; NotListed turns the difference into the
    // notListed count and the closing text line.
    const int reported = GetLastStationCount();
    // The firmware version of a Broadcom-family station is in its station information.
    std::vector<BrcmStationView> brcm;
    // Sends one station-information request per Broadcom station, in record order; a result other
    // than 1 marks that station unanswered and does not fail the scan.
    for (int k = 0; k < network.brcmCount; ++k) {
        BrcmStaInfo info;
        const bool answered = BrcmGetStaInfo(network.brcmStations[k].mac, &info) == 1;
        // info goes into the optional only when the request succeeded, so the contents of a failed
        // request's buffer are never shown.
        brcm.push_back({network.brcmStations[k], answered ? std::optional(info) : std::nullopt});
    }
    // The family that is printed comes from the record's local type, not from the earlier probe.
    const int family = LocalFamily(network);
    if (options.json)
        PrintJson(ScanJson(network, family, brcm, reported));
    else
        PrintScan(network, family, brcm, reported);
    return kDone;
}

}  // namespace

// Registers local, family and scan; each callback captures the shared options by reference and
// reads them only when its command runs, after the command line has been parsed.
void AddNetworkCommands(Commands& commands) {
    CommonOptions& options = commands.options();
    commands.withJson(commands.add(
        "local", "the local device: address, device password, firmware, device-ID or chip, class",
        [&options] { return Local(options); }));
    commands.withJson(commands.add("family",
                                   "the chip family of the local device: 1 Qualcomm, 2 Broadcom",
                                   [&options] { return FamilyCommand(options); }));
    CLI::App* scan =
        commands.add("scan", "the whole network: the local device and one row per station",
                     [&options] { return Scan(options); });
    // The footer gives the rate conversion that tools showing uncoded rates use, and names the
    // four JSON keys that hold both kinds of rate.
    scan->footer(
        "TX and RX are coded PHY rates in Mbit/s: what the line carries after error correction. "
        "Tools that show uncoded rates show 21/16 of these numbers; --json gives both "
        "(txRateCoded, txRateUncoded, rxRateCoded, rxRateUncoded).");
    commands.withJson(scan);
}

}  // namespace fvx::cli
