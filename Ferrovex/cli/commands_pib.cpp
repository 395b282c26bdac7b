// pib read/write/show, standby, product: the Qualcomm-family parameter block and what the
// local device says it is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "cli/block_keys.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "keys/keys.h"
#include "qca/pib_layout.h"

namespace fvx::cli {
namespace {

using nlohmann::json;
using qca::PibGeneration;

// Writes two uppercase hex digits per byte with no separators: the bytes 0x0A and 0xFF give
// "0AFF", and an empty span gives an empty string. digits holds two characters plus the
// terminator.
std::string HexText(std::span<const std::uint8_t> bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Every value other than Newer is named "older".
const char* GenerationName(PibGeneration generation) {
    return generation == PibGeneration::Newer ? "newer" : "older";
}

// --- pib show ------------------------------------------------------------------------------

struct PibShowOptions {
    // The path of the block file to inspect.
    std::string file;
    // Set by --show-keys; when false, the DAK and a non-default NMK are left out of both the JSON
    // and the text output.
    bool showKeys = false;
};

// The keys are added only with showKeys, but nmkIsDefault is always present, so a reader can tell
// whether the default NMK is in use without the key being shown.
json IdentityJson(const qca::PibIdentity& id, bool showKeys) {
    json identity = {{"mac", MacText(id.mac.data())},
                     {"userHfid", FieldText(id.userHfid.data(), id.userHfid.size())},
                     {"avlnHfid", FieldText(id.avlnHfid.data(), id.avlnHfid.size())},
                     {"mfgHfid", FieldText(id.mfgHfid.data(), id.mfgHfid.size())},
                     {"nmkIsDefault", id.nmk == kDefaultNmk}};
    if (showKeys) {
        identity["dak"] = HexText(id.dak);
        identity["nmk"] = HexText(id.nmk);
    }
    return identity;
}

// The identity lines appear only when InspectPib found an identity; the generation, length,
// checksum and problem lines come first and always appear.
void PrintPibReport(const std::string& file, const qca::PibReport& report, bool showKeys) {
    FILE* out = Results();
    // Labels are padded to eleven columns so the values line up.
    const auto line = [out](const char* label, const std::string& value) {
        std::fprintf(out, "%-11s %s\n", label, value.c_str());
    };
    line("file", PrintableText(file));
    line("generation", report.generation == PibGeneration::Newer ? "newer (NVM header chain)"
                                                                 : "older (one block)");
    line("length", std::to_string(report.length) + " bytes");
    line("checksums", report.checksumsHold ? "all hold" : "do NOT hold");
    if (!report.problem.empty())
        line("problem", report.problem);
    if (!report.identity)
        return;
    const qca::PibIdentity& id = *report.identity;
    line("address", MacText(id.mac.data()));
    line("user HFID", FieldText(id.userHfid.data(), id.userHfid.size()));
    line("AVLN HFID", FieldText(id.avlnHfid.data(), id.avlnHfid.size()));
    line("mfg HFID", FieldText(id.mfgHfid.data(), id.mfgHfid.size()));
    const char* hidden = "(hidden; --show-keys shows it)";
    line("DAK", showKeys ? HexText(id.dak) : hidden);
    // A default NMK is named even without --show-keys; only a non-default one is hidden.
    if (id.nmk == kDefaultNmk)
        line("NMK", "the default key of \"HomePlugAV\"");
    else
        line("NMK", showKeys ? HexText(id.nmk) : hidden);
}

// Works from the file alone, with no library bracket and no device.
int PibShow(const CommonOptions& options, const PibShowOptions& show) {
    std::string error;
    // Reads at most FERROVEX_PIB_BUFFER bytes; on failure, error holds the message that Fail
    // reports.
    const auto block = ReadWholeFile(show.file, FERROVEX_PIB_BUFFER, error);
    if (!block)
        return Fail(kFailed, error);
    const qca::PibReport report = qca::InspectPib(*block);
    // Neither generation's structure is there (no NVM header chain, no block length that fits
    // the file): nothing in it means what the fields would say.
    if (report.generation == PibGeneration::Older && report.length == 0) {
        return Fail(kFailed, PrintableText(show.file) +
                                 " is not a parameter block: it has no NVM header chain, and "
                                 "no block length that fits the file");
    }
    // A report that has a problem is still printed in full before the problem is reported.
    if (options.json) {
        json document = {
            {"file", PrintableText(show.file)},
            {"generation", GenerationName(report.generation)},
            {"length", report.length},
            {"checksumsHold", report.checksumsHold},
            {"problem", report.problem.empty() ? json(nullptr) : json(report.problem)},
            {"identity",
             report.identity ? IdentityJson(*report.identity, show.showKeys) : json(nullptr)}};
        PrintJson(document);
    } else {
        PrintPibReport(show.file, report, show.showKeys);
    }
    // After the report, a problem is said once more on its own and the command returns kFailed
    // instead of kDone.
    if (report.problem.empty())
        return kDone;
    Say(PrintableText(show.file) + ": " + report.problem);
    return kFailed;
}

// --- pib read ------------------------------------------------------------------------------

int PibRead(const CommonOptions& options, const std::string& file) {
    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    // FindQualcommLocalDevice gives a status other than kDone, which ends the command, when no
    // Qualcomm-family device is found; its phrase describes the action that could not be done.
    LocalDevice local;
    if (const int status = FindQualcommLocalDevice(local, "read a parameter block");
        status != kDone)
        return status;
    // The buffer is sized to FERROVEX_PIB_BUFFER for GetLocalPIB, and BlockStatusOf turns the
    // library result into a command status.
    std::vector<std::uint8_t> block(FERROVEX_PIB_BUFFER);
    if (const int status =
            BlockStatusOf(GetLocalPIB(block.data()), local.qca,
                          "the local device did not hand over its whole parameter block");
        status != kDone)
        return status;
    // The device's own length: an older block states it in its header.
    const std::size_t length = qca::OwnBlockLength(block, local.qca.deviceId).value_or(0);
    std::string error;
    // The file is written before the block is inspected, so a block that turns out unsound is
    // still saved, and the command only warns about it below.
    if (!WritePrivateFile(file, block.data(), length, error))
        return Fail(kFailed, error);
    const qca::PibReport report = qca::InspectPib(std::span(block.data(), length));
    if (options.json) {
        PrintJson({{"file", PrintableText(file)},
                   {"mac", MacText(local.qca.mac)},
                   {"generation", GenerationName(report.generation)},
                   {"length", length},
                   {"checksumsHold", report.checksumsHold}});
    } else {
        std::fprintf(Results(), "%s: %zu bytes of the %s parameter block of %s\n",
                     PrintableText(file).c_str(), length, GenerationName(report.generation),
                     MacText(local.qca.mac).c_str());
    }
    // An unsound block gives a warning but still returns kDone, because the file was written.
    if (!report.problem.empty())
        Say("warning: the block as read is not sound: " + report.problem);
    return kDone;
}

// --- pib write -----------------------------------------------------------------------------

// A block the local device can take: sound in itself, of the device's own generation and
// length (that of the block it holds now), and carrying the device's own address (another
// device's block would give it that device's address and keys).
std::string WhyNotForDevice(const qca::PibReport& report, const DeviceInfo& device,
                            std::size_t length) {
    // The checks run in order, generation, then length, then address, and the first mismatch gives
    // the reason; an empty string means the block fits. For example, a newer-generation file for a
    // device whose device-ID gives the older generation stops at the first check.
    const PibGeneration generation = qca::GenerationOf(device.deviceId);
    if (report.generation != generation) {
        return std::string("it is a block of the ") + GenerationName(report.generation) +
               " generation, but the local device (device-ID " + DeviceIdText(device.deviceId) +
               ") holds one of the " + GenerationName(generation);
    }
    if (report.length != length) {
        return "it is " + std::to_string(report.length) +
               " bytes long, but the local device's block is " + std::to_string(length);
    }
    // Compares the address bytes in the file's identity with the device's address, byte by byte.
    if (!std::equal(report.identity->mac.begin(), report.identity->mac.end(), device.mac)) {
        return "it belongs to " + MacText(report.identity->mac.data()) +
               ", not to the local device " + MacText(device.mac);
    }
    return {};
}

struct PibWriteOptions {
    // The path of the block file to write.
    std::string file;
    // Filled by the take-key flags and handed to GuardBlockKeys.
    KeyChoice take;
};

// The file is read and checked before the library is opened, so an unsound file fails without
// touching the device; after that come the device, its current block, the fit check, the key
// guard, confirmation, and only then the write.
int PibWrite(const CommonOptions& options, const PibWriteOptions& write) {
    const std::string& file = write.file;
    std::string error;
    auto block = ReadWholeFile(file, FERROVEX_PIB_BUFFER, error);
    if (!block)
        return Fail(kFailed, error + "; nothing was sent");
    const qca::PibReport report = qca::InspectPib(*block);
    if (!report.problem.empty())
        return Fail(kFailed, PrintableText(file) + ": " + report.problem + "; nothing was sent");

    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    LocalDevice local;
    if (const int status = FindQualcommLocalDevice(local, "take a parameter block");
        status != kDone)
        return status;
    std::vector<std::uint8_t> current;
    // The block the device holds now sets the length the file must match in WhyNotForDevice.
    if (const int status = ReadDeviceBlock(local.qca, current); status != kDone)
        return status;
    if (const std::string why = WhyNotForDevice(report, local.qca, current.size()); !why.empty())
        return Fail(kFailed, PrintableText(file) + ": " + why + "; nothing was sent");
    // GuardBlockKeys gets the take choice, the file's block and the current block; any status
    // other than kDone stops the command before confirmation and before anything is sent.
    if (const int status = GuardBlockKeys(options, file, local.qca, write.take, *block, current);
        status != kDone)
        return status;
    // If confirmation is declined, the command returns kFailed with nothing written.
    if (!Confirmed(options, "Write " + PrintableText(file) + " as the parameter block of " +
                                MacText(local.qca.mac) + "?"))
        return kFailed;
    // The block size is narrowed to int for the library call, which stays within range as long as
    // ReadWholeFile keeps the block within FERROVEX_PIB_BUFFER.
    const int result = WriteLocalPIB(block->data(), static_cast<int>(block->size()), 1);
    if (const int status =
            BlockStatusOf(result, local.qca, "the local device did not take the parameter block");
        status != kDone)
        return status;
    if (options.json)
        PrintJson(
            {{"file", PrintableText(file)}, {"mac", MacText(local.qca.mac)}, {"written", true}});
    else
        std::fprintf(Results(), "%s written to %s\n", PrintableText(file).c_str(),
                     MacText(local.qca.mac).c_str());
    return kDone;
}

// --- standby -------------------------------------------------------------------------------

constexpr std::uint16_t kStandbyOn = 0x0800;

// An empty setting only reads the standby word; "on" or "off" sets it first and then reads it back
// to check.
int Standby(const CommonOptions& options, const std::string& setting) {
    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    LocalDevice local;
    if (const int status = FindQualcommLocalDevice(local, "switch standby"); status != kDone)
        return status;
    // The message is built once so that both the set and the read can report a block that ends
    // before the standby offset; "nothing was written" is added only when a setting was asked for.
    const std::string noField =
        "the parameter block of " + MacText(local.qca.mac) +
        " ends before its standby word (offset " +
        std::to_string(qca::StandbyOffset(qca::GenerationOf(local.qca.deviceId))) +
        "): this device has no standby setting" + (setting.empty() ? "" : "; nothing was written");
    if (!setting.empty()) {
        // "on" gives 1 and any other setting gives 0; the choices given at registration allow only
        // on or off.
        const int result = SetLocalStandbyMod(setting == "on" ? 1 : 0);
        if (const int status = BlockStatusOf(
                result, local.qca, "the local device did not take the standby setting", noField);
            status != kDone)
            return status;
    }
    unsigned short word = 0;
    if (const int status =
            BlockStatusOf(GetStandbyMode(&word), local.qca,
                          "the local device did not hand over its parameter block", noField);
        status != kDone)
        return status;
    // A word equal to kStandbyOn means on, 0 means off, and any other value is unknown: null in
    // JSON and, for example, "unknown (word 0x0400)" in text.
    const bool on = word == kStandbyOn;
    const bool known = on || word == 0;
    if (options.json) {
        PrintJson({{"mac", MacText(local.qca.mac)},
                   {"standby", known ? json(on) : json(nullptr)},
                   {"word", word}});
    } else {
        char other[32];
        std::snprintf(other, sizeof other, "unknown (word 0x%04X)", word);
        std::fprintf(Results(), "standby %s\n", known ? (on ? "on" : "off") : other);
    }
    // The read-back check treats an unknown word as not on, so setting "on" fails when the word
    // reads back unknown, and setting "off" passes.
    if (!setting.empty() && on != (setting == "on"))
        return Fail(kRefused, "the local device accepted the setting but reads back standby " +
                                  std::string(on ? "on" : "off"));
    return kDone;
}

// --- product -------------------------------------------------------------------------------

int Product(const CommonOptions& options) {
    // A Broadcom-family device is answered from its station information without asking the
    // library; a Qualcomm-family device is asked through GetLocalProduct.
    return WithLocalDevice([&](LocalDevice& local) -> int {
        if (local.family == kBroadcom) {
            const int code = BrcmChipCode(local.brcmStation);
            if (options.json)
                PrintJson({{"family", FamilyKey(kBroadcom)}, {"chipCode", code}});
            else
                std::fprintf(Results(), "Broadcom family, chip code %d\n", code);
            return kDone;
        }
        const int product = GetLocalProduct();
        // In GetLocalProduct's result, 0 is worded as no adapter found, a negative value as no
        // local device, and a positive value is taken as the device-ID.
        if (product == 0)
            return Fail(kFailed, "no network adapter could be listed");
        if (product < 0)
            return NoLocalDevice();
        const auto deviceId = static_cast<unsigned>(product);
        if (options.json)
            PrintJson({{"family", FamilyKey(kQualcomm)}, {"deviceId", deviceId}});
        else
            std::fprintf(Results(), "Qualcomm family, device-ID %s\n",
                         DeviceIdText(deviceId).c_str());
        return kDone;
    });
}

}  // namespace

// Option values live in static variables, so the callbacks, which run after parsing, read what the
// parser stored there; options is captured by reference for the same reason.
void AddPibCommands(Commands& commands) {
    CommonOptions& options = commands.options();
    CLI::App* pib = commands.group("pib", "the parameter block of a Qualcomm-family local device");

    // Static, so the read callback refers to it directly, and it still holds the parsed FILE when
    // the callback runs.
    static std::string readFile;
    CLI::App* read = commands.add(pib, "read", "save the local device's parameter block to FILE",
                                  [&options] { return PibRead(options, readFile); });
    commands.file(
        read->add_option("FILE", readFile, "where to save it (readable by you only: it holds keys)")
            ->required());
    commands.withJson(read);

    // Holds the FILE argument and the take choice together for PibWrite.
    static PibWriteOptions writeOptions;
    CLI::App* write = commands.add(
        pib, "write", "write FILE as the local device's parameter block, after checking it",
        [&options] { return PibWrite(options, writeOptions); });
    commands.file(
        write->add_option("FILE", writeOptions.file, "a parameter block saved from this device")
            ->required());
    // The take-key flags write into writeOptions.take, which PibWrite passes on to GuardBlockKeys.
    AddTakeKeyFlags(write, writeOptions.take, true);
    commands.withJson(write);
    commands.withYes(write);

    static PibShowOptions show;
    CLI::App* showCommand =
        commands.add(pib, "show", "what a parameter block file holds (no device needed)",
                     [&options] { return PibShow(options, show); });
    commands.file(
        showCommand->add_option("FILE", show.file, "the parameter block file")->required());
    // Sets show.showKeys; without it, the DAK and a non-default NMK are reported as hidden.
    showCommand->add_flag("--show-keys", show.showKeys, "also print the DAK and the NMK");
    commands.withJson(showCommand);

    static std::string setting;
    CLI::App* standby =
        commands.add("standby", "show the local device's standby switch, or switch it on or off",
                     [&options] { return Standby(options, setting); });
    // SETTING is not required: left out, it stays empty and standby only reads the switch.
    commands.choices(standby->add_option("SETTING", setting, "on or off"), {"on", "off"});
    commands.withJson(standby);

    commands.withJson(commands.add("product", "the local device's device-ID (or chip code)",
                                   [&options] { return Product(options); }));
}

}  // namespace fvx::cli
