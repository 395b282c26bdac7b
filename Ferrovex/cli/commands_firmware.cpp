// qos show/set and upgrade: the local device's priorities and firmware, whichever its family.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brcm/archive.h"
#include "brcm/brcm_frames.h"
#include "cli/archive_check.h"
#include "cli/block_keys.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "cli/local_device.h"
#include "cli/outcomes.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "qca/firmware.h"
#include "qca/pib_layout.h"

namespace fvx::cli {
namespace {

using nlohmann::json;
using Caps = std::array<std::uint8_t, 8>;

// --- qos -----------------------------------------------------------------------------------

// The desktop program's presets: the CAP pattern p, 0, 0, 1, 2, 2, 3, 3 for priorities 0-7.
struct Preset {
    // The preset's name is what the PRESET argument accepts and what WantedQos looks up.
    const char* name;
    int pattern;  // -1: every CAP 0
};
// The parser's list of accepted presets is built from this table, so a preset added here is
// accepted and resolved without other changes.
constexpr Preset kPresets[] = {{"internet", -1}, {"game", 1}, {"av", 2}, {"voip", 3}};

// For example, 2 gives {2,0,0,1,2,2,3,3} and -1 gives eight zeros.
Caps PatternCaps(int p) {
    if (p < 0)
        return Caps{};
    return {static_cast<std::uint8_t>(p), 0, 0, 1, 2, 2, 3, 3};
}

// Empty strings mean "not given"; WantedQos decides from which of them are empty.
struct QosSetOptions {
    std::string preset;
    std::string vlan;  // "c0,c1,...,c7"
    std::string tos;
};

// "0,0,0,1,2,2,3,3" into eight CAPs 0-3; false for anything else.
bool ParseCaps(const std::string& text, Caps& caps) {
    // Each comma-separated item must be one digit 0-3. "0,0,0,1,2,2,3,3" fills all eight and
    // succeeds; "0,0,1" stops at n == 3 and fails; a ninth item or "10" fails at once.
    std::stringstream in(text);
    std::string item;
    std::size_t n = 0;
    while (std::getline(in, item, ',')) {
        if (n == caps.size() || item.size() != 1 || item[0] < '0' || item[0] > '3')
            return false;
        caps[n++] = static_cast<std::uint8_t>(item[0] - '0');
    }
    return n == caps.size();
}

// Always reads exactly eight bytes from `caps`.
json CapsJson(const std::uint8_t* caps) {
    return std::vector<int>(caps, caps + 8);
}

// Eight values joined by commas with no spaces, such as "0,0,0,1,2,2,3,3", the same form that
// ParseCaps accepts.
std::string CapsText(const std::uint8_t* caps) {
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += (i ? "," : "") + std::to_string(caps[i]);
    return text;
}

// Both families' settings in one form: the switches and the CAPs per VLAN and TOS priority.
struct QosView {
    // The switches count as on only when the device field is exactly 1.
    bool vlan = false;
    bool tos = false;
    Caps vlanCap{};
    Caps tosCap{};
};

// Both ViewOf overloads give one QosView, so printing and writing need not know the family.
QosView ViewOf(const QosData& q) {
    QosView v{q.vlanEnable == 1, q.tosEnable == 1, {}, {}};
    std::copy(q.vlanCap, q.vlanCap + 8, v.vlanCap.begin());
    std::copy(q.tosCap, q.tosCap + 8, v.tosCap.begin());
    return v;
}

QosView ViewOf(const BrcmQos& q) {
    QosView v{q.vlanFlag == 1, q.tosFlag == 1, {}, {}};
    std::copy(q.vlanCap, q.vlanCap + 8, v.vlanCap.begin());
    std::copy(q.tosCap, q.tosCap + 8, v.tosCap.begin());
    return v;
}

// Under --json this prints one document with the family key and both switches and lists; otherwise
// it prints two aligned text lines.
void PrintQos(const CommonOptions& options, int family, const QosView& v) {
    if (options.json) {
        PrintJson({{"family", FamilyKey(family)},
                   {"vlanEnable", v.vlan},
                   {"tosEnable", v.tos},
                   {"vlanCap", CapsJson(v.vlanCap.data())},
                   {"tosCap", CapsJson(v.tosCap.data())}});
        return;
    }
    std::fprintf(Results(), "VLAN priority  %-3s  CAPs %s\n", v.vlan ? "on" : "off",
                 CapsText(v.vlanCap.data()).c_str());
    std::fprintf(Results(), "TOS precedence %-3s  CAPs %s\n", v.tos ? "on" : "off",
                 CapsText(v.tosCap.data()).c_str());
}

// Reads the local device's setting into `view`; reports a failure.
int ReadQos(const LocalDevice& local, QosView& view) {
    // Qualcomm keeps the setting in its parameter block, so a short block is reported separately
    // from a refusal; Broadcom reads a table and fails only as a refusal.
    if (local.family == kQualcomm) {
        QosData q{};
        const int status = BlockStatusOf(GetQosData(&q), local.qca,
                                         "the local device did not hand over its "
                                         "quality-of-service setting",
                                         "the parameter block of " + MacText(local.qca.mac) +
                                             " ends before its quality-of-service fields");
        // `view` is filled even when the status is a failure; callers check the status before they
        // use it.
        view = ViewOf(q);
        return status;
    }
    BrcmQos b{};
    if (BrcmGetQos(&b) != 1)
        return Fail(kRefused, "the local device did not hand over its quality-of-service table");
    view = ViewOf(b);
    return kDone;
}

// Prints the device's own setting, read fresh from the device inside the device session.
int QosShow(const CommonOptions& options) {
    return WithLocalDevice([&](LocalDevice& local) -> int {
        QosView view;
        if (const int status = ReadQos(local, view); status != kDone)
            return status;
        PrintQos(options, local.family, view);
        return kDone;
    });
}

// The setting asked for: a preset, or the switches of the lists given.
bool WantedQos(const QosSetOptions& set, QosView& want) {
    // A preset and the lists are exclusive; the preset path fills both lists with the same
    // pattern.
    if (!set.preset.empty()) {
        if (!set.vlan.empty() || !set.tos.empty()) {
            Fail(kFailed, "give a preset or --vlan/--tos, not both");
            return false;
        }
        // The parser let only the presets' names through.
        const auto* p = std::find_if(std::begin(kPresets), std::end(kPresets),
                                     [&](const Preset& q) { return set.preset == q.name; });
        // A preset turns VLAN mapping on and TOS mapping off. For example, "game" gives both lists
        // {1,0,0,1,2,2,3,3}.
        want = {true, false, PatternCaps(p->pattern), PatternCaps(p->pattern)};
        return true;
    }
    // With nothing given there is no setting to write, so this fails before the device is touched.
    if (set.vlan.empty() && set.tos.empty()) {
        Fail(kFailed, "give a preset (internet, game, av, voip) or --vlan and/or --tos CAPs");
        return false;
    }
    // A list that is given switches its mapping on; a list left out stays off with all zeros in
    // `want`.
    want = QosView{!set.vlan.empty(), !set.tos.empty(), {}, {}};
    // The same check runs over the VLAN pair and the TOS pair; the first bad list ends it with
    // kFailed.
    for (const auto& [text, caps] :
         {std::pair{&set.vlan, &want.vlanCap}, {&set.tos, &want.tosCap}}) {
        if (!text->empty() && !ParseCaps(*text, *caps)) {
            Fail(kFailed, "'" + PrintableText(*text) +
                              "' is not eight CAPs 0-3 separated by commas (for priorities 0-7)");
            return false;
        }
    }
    return true;
}

// `set` is needed beside `want` because the two families handle presets and missing lists
// differently.
int WriteQos(int family, const QosView& want, const QosSetOptions& set) {
    if (family == kQualcomm) {
        // A list that is not given stays as the block holds it (a CAP above 3 is unset).
        QosData q{};
        // Fixed base priorities, the same on every Qualcomm write.
        const std::uint8_t base[4] = {1, 1, 3, 2};
        std::copy(base, base + 4, q.basePriority);
        q.vlanEnable = want.vlan ? 1 : 0;
        q.tosEnable = want.tos ? 1 : 0;
        for (int i = 0; i < 8; ++i) {
            // 0xFF marks a list that no option gave, so the block keeps its own values. With only
            // --vlan, the TOS list is all 0xFF and tosEnable is 0; under a preset neither list is
            // 0xFF.
            q.vlanCap[i] = set.preset.empty() && set.vlan.empty() ? 0xFF : want.vlanCap[i];
            q.tosCap[i] = set.preset.empty() && set.tos.empty() ? 0xFF : want.tosCap[i];
        }
        return SetQosData(&q);
    }
    // Broadcom gets complete lists: a list that was not given goes out as the zeros that WantedQos
    // left in it.
    BrcmQos b{};
    // The Broadcom presets map TOS precedences to CAP 0 with the switch on.
    b.tosFlag = want.tos || !set.preset.empty() ? 1 : 0;
    b.vlanFlag = want.vlan ? 1 : 0;
    std::copy(want.tosCap.begin(), want.tosCap.end(), b.tosCap);
    // Under a preset the TOS list is zeroed after the copy, whatever pattern WantedQos put there.
    if (!set.preset.empty())
        std::fill(b.tosCap, b.tosCap + 8, 0);
    std::copy(want.vlanCap.begin(), want.vlanCap.end(), b.vlanCap);
    return BrcmSetQos(&b);
}

// The request is checked before the device session opens, so bad input never reaches the device.
int QosSet(const CommonOptions& options, const QosSetOptions& set) {
    QosView want;
    if (!WantedQos(set, want))
        return kFailed;
    return WithLocalDevice([&](LocalDevice& local) -> int {
        const char* refused = "the local device did not take the quality-of-service setting";
        // The raw export result is turned into a status by family: the Qualcomm block check can
        // also report a block too short for these fields.
        const int result = WriteQos(local.family, want, set);
        if (const int status =
                local.family == kQualcomm
                    ? BlockStatusOf(result, local.qca, refused,
                                    "the parameter block of " + MacText(local.qca.mac) +
                                        " ends before its quality-of-service "
                                        "fields; nothing was written")
                    : StatusOf(result, refused);
            status != kDone)
            return status;
        // The setting is read back and printed as the device now holds it, not as it was asked
        // for.
        QosView now;
        if (const int status = ReadQos(local, now); status != kDone)
            return status;
        PrintQos(options, local.family, now);
        return kDone;
    });
}

// --- upgrade -------------------------------------------------------------------------------

constexpr std::size_t kMaxFirmware = 1024 * 1024;
// Room for an image of the most blocks a transfer can number, and the archive's other files.
constexpr std::size_t kMaxArchive = 64 * kMaxFirmware;
// Used both as the wait after a reboot (in milliseconds, 90000) and as the progress stage's
// length.
constexpr int kComeBackSeconds = 90;
// The private directory of a Broadcom-family upgrade: PREFIX-PID-XXXXXX, so that one a killed
// run left behind can be told from one in use (brcm::RemoveStaleDirectories).
constexpr const char* kUpgradeDirectoryPrefix = "ferrovex-upgrade";

// With process ID 1234 this gives "ferrovex-upgrade-1234".
std::string StampedName(const char* prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid());
}

// Each field is filled by the parser; an empty path means that the option was not given.
struct UpgradeOptions {
    std::string nvm;
    std::string pib;
    std::string archive;
    KeyChoice take;  // the library keeps the device's DAK in an upgrade: only the NMK is asked
};

// After an upgrade the device reboots and is silent for a while: waits for it to answer again
// and reads the firmware it runs; empty when it did not come back.
std::string VersionAfterReboot(int family) {
    // Waits up to kComeBackSeconds; if the device does not answer, the version is empty and
    // callers report that it did not come back.
    if (WaitLocalDevBack(kComeBackSeconds * 1000) != 1)
        return {};
    if (family == kQualcomm) {
        DeviceInfo d{};
        if (GetLocalDevInfo(&d) == 1)
            return FieldText(d.fwVersion, sizeof d.fwVersion);
    } else {
        BrcmDevInfo d{};
        BrcmStaInfo info{};
        // Broadcom: the first device that discovery finds, then its station information for the
        // version text.
        if (BrcmDiscovery(&d, 1, nullptr) == 1 && BrcmGetStaInfo(d.mac, &info) == 1)
            return BrcmFirmwareText(info);
    }
    return {};
}

// The files the command names, read whole and checked before anything goes on the wire: a
// file that is not what it should be is bad input, and nothing is sent for it.
struct UpgradeFiles {
    // The parameter block, capped at FERROVEX_PIB_BUFFER bytes when read.
    std::vector<std::uint8_t> pib;
    // Empty when --nvm was not given; this is a block-only upgrade.
    std::optional<std::vector<std::uint8_t>> nvm;
    std::vector<std::uint8_t> archive;
    // Filled from the archive check; it is shown in the question and in the progress line.
    std::vector<std::string> archiveSent;  // what the archive sends, by name
};

// Every failure ends with "nothing was sent" because no device session is open yet.
int ReadQualcommFiles(const UpgradeOptions& up, UpgradeFiles& files) {
    if (up.pib.empty())
        return Fail(kFailed,
                    "a Qualcomm-family upgrade needs --pib FILE (and --nvm FILE for new "
                    "firmware)");
    std::string error;
    auto pib = ReadWholeFile(up.pib, FERROVEX_PIB_BUFFER, error);
    if (!pib)
        return Fail(kFailed, error + "; nothing was sent");
    files.pib = std::move(*pib);
    // The image is optional, but when it is given it must pass the NVM file check on its own
    // first.
    if (!up.nvm.empty()) {
        files.nvm = ReadWholeFile(up.nvm, kMaxFirmware, error);
        if (!files.nvm)
            return Fail(kFailed, error + "; nothing was sent");
        if (const auto problem = qca::NvmFileProblem(*files.nvm))
            return Fail(kFailed, PrintableText(up.nvm) + ": " + *problem + "; nothing was sent");
    }
    const std::vector<std::uint8_t> none;
    // The block is then checked against the image, or against an empty one with the last argument
    // true when no --nvm was given.
    if (const auto problem =
            qca::UpgradeFileProblem(files.pib, files.nvm ? *files.nvm : none, !files.nvm))
        return Fail(kFailed, PrintableText(up.pib) + ": " + *problem + "; nothing was sent");
    return kDone;
}

int ReadBroadcomFiles(const UpgradeOptions& up, UpgradeFiles& files) {
    const std::string shown = PrintableText(up.archive);
    std::string error;
    // Capped at kMaxArchive (64 MiB); the archive is read whole, since its checked bytes are what
    // gets written later.
    auto archive = ReadWholeFile(up.archive, kMaxArchive, error);
    if (!archive)
        return Fail(kFailed, error + "; nothing was sent");
    // An empty `problem` means that the archive passed; its list of sent files is kept for the
    // question.
    const ArchiveCheck check = CheckArchive(*archive);
    if (!check.problem.empty())
        return Fail(kFailed, shown + ": " + check.problem + "; nothing was sent");
    files.archive = std::move(*archive);
    files.archiveSent = check.sent;
    return kDone;
}

// Checks the files against the device, asks, and runs the family's upgrade export: its
// result goes to `result`. Returns kDone when the export ran, else the reported failure
// (nothing was sent).
int UpgradeQualcomm(const CommonOptions& options, const UpgradeOptions& up,
                    const LocalDevice& local, UpgradeFiles& files,
                    std::optional<Progress>& progress, int& result) {
    // `pib` is a non-const reference handed to GuardBlockKeys below, so what is sent is whatever
    // that call leaves in it.
    auto& pib = files.pib;
    const auto& nvm = files.nvm;
    const std::vector<std::uint8_t> none;
    // The checks go from cheap to costly: the files against the device ID, then the device's
    // current block, then model and keys. Each check fails before the question is asked.
    if (const auto problem =
            qca::UpgradeInputProblem(pib, nvm ? *nvm : none, local.qca.deviceId, !nvm))
        return Fail(kFailed, "the files do not fit " + MacText(local.qca.mac) + ": " +
                                 PrintableText(*problem) + "; nothing was sent");
    std::vector<std::uint8_t> current;
    if (const int status = ReadDeviceBlock(local.qca, current); status != kDone)
        return status;
    if (const auto problem = qca::ModelProblem(current, pib, qca::GenerationOf(local.qca.deviceId)))
        return Fail(kFailed,
                    PrintableText(up.pib) + ": " + PrintableText(*problem) + "; nothing was sent");
    if (const int status = GuardBlockKeys(options, up.pib, local.qca, up.take, pib, current);
        status != kDone)
        return status;
    // The question comes before the progress line is created, so the two never share the terminal.
    if (!Confirmed(options, "Write " + std::string(nvm ? "new firmware and " : "") +
                                "a new parameter block to " + MacText(local.qca.mac) + "?"))
        return kFailed;
    progress.emplace("sending " + std::string(nvm ? "the firmware and " : "") +
                     "the parameter block to " + MacText(local.qca.mac));
    // The return is kDone even when the export failed; the caller judges `result`. The last
    // argument is 1 exactly when no image is sent.
    result = UpGradeLocalDev(pib.data(), static_cast<int>(pib.size()), nvm ? nvm->data() : nullptr,
                             nvm ? static_cast<int>(nvm->size()) : 0, nvm ? 0 : 1);
    return kDone;
}

// The archive is copied into a private directory that also takes the library's unpacked
// files (TMPDIR points there): the library reads the very bytes that were checked, and an
// interrupted run leaves nothing behind.
int UpgradeBroadcom(const CommonOptions& options, const UpgradeOptions& up,
                    const LocalDevice& local, const UpgradeFiles& files,
                    std::optional<Progress>& progress, int& result) {
    const std::string shown = PrintableText(up.archive);
    std::string names;
    // Joins the archive's names, as in "a, b, c".
    for (const std::string& name : files.archiveSent)
        names += (names.empty() ? "" : ", ") + name;
    if (!Confirmed(options, "Write the firmware of " + shown + " (" + names + ") to " +
                                MacText(local.brcm.mac) + "?"))
        return kFailed;
    // The process ID in the name lets RemoveStaleDirectories tell a live run's directory from a
    // dead one's.
    const std::string stamped = StampedName(kUpgradeDirectoryPrefix);
    const PrivateDirectory work(stamped.c_str());
    const std::string copy = work.path() + "/archive.ggl";
    std::string error;
    // An empty path means that the directory could not be made; the copy is written only after
    // that check.
    if (work.path().empty() ||
        !WritePrivateFile(copy, files.archive.data(), files.archive.size(), error))
        return Fail(kFailed,
                    "no private directory for the archive could be made; nothing was sent");
    // The third argument overwrites any TMPDIR that is already set, so the library's unpacked
    // files go to the private directory.
    setenv("TMPDIR", work.path().c_str(), 1);
    progress.emplace("sending " + names + " to " + MacText(local.brcm.mac));
    // The library is handed the private copy, never the user's path, so it reads the bytes that
    // were checked.
    result = BrcmUpgrade(copy.c_str());
    return kDone;
}

// Success is reported with the version the device came back with, after a reboot.
int ReportUpgraded(const CommonOptions& options, int family, const std::string& version) {
    if (options.json)
        PrintJson({{"family", FamilyKey(family)}, {"fwVersion", version}});
    else
        std::fprintf(Results(), "upgraded: firmware %s\n", version.c_str());
    return kDone;
}

// The export did not say yes: what the device answered decides the report, and where it
// answered late or not at all, the firmware it comes back with.
int ReportUnconfirmed(const CommonOptions& options, const LocalDevice& local,
                      const std::string& before, Progress& progress) {
    // The order of the checks matters. A library refusal comes first, then no answer at all, then
    // a Broadcom restart refusal, then a definite refusal, and only an uncertain outcome goes on
    // to wait for the reboot.
    const std::string mac = MacText(local.family == kQualcomm ? local.qca.mac : local.brcm.mac);
    // The library refused the files itself: nothing of the upgrade reached the device.
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (o.kind == FERROVEX_OUTCOME_BAD_INPUT)
            return Fail(kFailed,
                        "the library refused the upgrade's files before sending them "
                        "to " +
                            mac + "; nothing was written");
    }
    // The outcome that is recorded for this device's address; none means that nothing reached it.
    const std::optional<DeviceOutcome> outcome = LastOutcomeOf(mac);
    if (!outcome)
        return Fail(kRefused, "the upgrade of " + mac + " failed before anything reached it");
    // Broadcom: the firmware was sent but the restart was refused, so the device keeps running the
    // old firmware until it restarts.
    if (outcome->kind == FERROVEX_OUTCOME_REFUSED && local.family == kBroadcom &&
        outcome->mmtype == brcm::kRestart) {
        return Fail(kRefused, "the firmware reached " + mac +
                                  ", but it refused the restart (status " +
                                  std::to_string(outcome->status) +
                                  "): it runs the new firmware only after its next restart "
                                  "(ferrovex restart)");
    }
    // A definite answer needs no wait: the device keeps the version in `before`.
    if (!IsUncertain(outcome)) {
        return Fail(kRefused, "the local device did not take the upgrade: " +
                                  OutcomeText(*outcome) + "; it keeps firmware " + before);
    }
    // An uncertain outcome (a late answer or none) is settled by what the device runs after the
    // reboot.
    progress.stage(OutcomeText(*outcome) + "; waiting to see what the device comes back with",
                   kComeBackSeconds);
    const std::string now = VersionAfterReboot(local.family);
    if (now.empty()) {
        return Fail(kRefused, OutcomeText(*outcome) + ", and the device did not come back within " +
                                  std::to_string(kComeBackSeconds) + " s");
    }
    // A changed version counts as success despite the unclear outcome. For example, with "A"
    // before and "B" after, this exits with kDone.
    if (now != before) {
        Say(OutcomeText(*outcome) + ", but the device came back with new firmware");
        return ReportUpgraded(options, local.family, now);
    }
    // The same version means that the firmware was not taken, or that only a block was written,
    // which does not change the version.
    return Fail(kRefused, OutcomeText(*outcome) + "; the device runs firmware " + now +
                              " as before: it did not take the firmware, or a new block only");
}

// Files are chosen and checked, then the session is opened, the device family matched, the upgrade
// confirmed and sent, and the reboot waited out.
int Upgrade(const CommonOptions& options, const UpgradeOptions& up) {
    const bool qcaFiles = !up.nvm.empty() || !up.pib.empty();
    // Rejects both sets of files, and neither. With only --archive, qcaFiles is false and the
    // archive is given, so the two differ and it goes on.
    if (qcaFiles == !up.archive.empty())
        return Fail(kFailed,
                    "upgrade a Qualcomm-family device with --nvm FILE --pib FILE, a "
                    "Broadcom-family device with --archive FILE");
    // Unpacked firmware a killed run left behind goes first.
    brcm::RemoveStaleDirectories(kUpgradeDirectoryPrefix);
    // Every file is read and checked before the first frame goes out.
    UpgradeFiles files;
    // Files are read and checked before WithLocalDevice opens the device, so bad files never take
    // the adapter.
    if (const int status = qcaFiles ? ReadQualcommFiles(up, files) : ReadBroadcomFiles(up, files);
        status != kDone)
        return status;
    return WithLocalDevice([&](LocalDevice& local) -> int {
        // The files must match the device's family, which is known only once the session is open.
        if ((local.family == kQualcomm) != qcaFiles) {
            return Fail(kFailed, std::string("the local device is a ") +
                                     FamilyAdjective(local.family) + " device: upgrade it with " +
                                     (local.family == kQualcomm ? "--nvm FILE --pib FILE"
                                                                : "--archive FILE"));
        }
        // The version before the upgrade, compared later by ReportUnconfirmed.
        const std::string before = local.family == kQualcomm
                                       ? FieldText(local.qca.fwVersion, sizeof local.qca.fwVersion)
                                       : BrcmFirmwareText(local.brcmStation);
        int result = 0;
        std::optional<Progress> progress;  // from the transfer on: the questions come first
        const int status = local.family == kQualcomm
                               ? UpgradeQualcomm(options, up, local, files, progress, result)
                               : UpgradeBroadcom(options, up, local, files, progress, result);
        if (status != kDone)
            return status;
        // -1 from either export means that no local device answered.
        if (result == -1)
            return NoLocalDevice();
        // Both upgrade functions create the progress line before they return kDone, so `*progress`
        // and the call below always have one.
        if (result != 1)
            return ReportUnconfirmed(options, local, before, *progress);
        progress->stage("upgrade accepted; waiting for the device to come back", kComeBackSeconds);
        const std::string version = VersionAfterReboot(local.family);
        if (version.empty())
            return Fail(kRefused,
                        "the upgrade was accepted but the device did not come back within " +
                            std::to_string(kComeBackSeconds) + " s");
        return ReportUpgraded(options, local.family, version);
    });
}

}  // namespace

// The parser and the callbacks keep pointers into the option structs after this returns, so those
// structs are static.
void AddFirmwareCommands(Commands& commands) {
    CommonOptions& options = commands.options();
    CLI::App* qos = commands.group("qos", "the local device's channel access priorities");
    commands.withJson(commands.add(qos, "show", "how priorities map to CAPs",
                                   [&options] { return QosShow(options); }));

    // One static QosSetOptions, filled by the parser and read by the callback when "qos set" runs.
    static QosSetOptions set;
    CLI::App* setCommand = commands.add(
        qos, "set",
        "a preset, or CAP lists: a list given switches its mapping on, one left out switches "
        "it off",
        [&options] { return QosSet(options, set); });
    // The accepted preset names come from kPresets, the same table that WantedQos searches.
    std::vector<std::string> presets;
    for (const Preset& p : kPresets)
        presets.emplace_back(p.name);
    // PRESET is optional, so --vlan and --tos work without it; WantedQos rejects giving both
    // kinds.
    commands.choices(setCommand->add_option("PRESET", set.preset, "internet, game, av or voip"),
                     presets);
    setCommand->add_option("--vlan", set.vlan, "CAPs of VLAN priorities 0-7, as 0,0,0,1,2,2,3,3");
    setCommand->add_option("--tos", set.tos, "CAPs of TOS precedences 0-7, likewise");
    commands.withJson(setCommand);

    // Static for the same reason as `set`: the upgrade callback reads it after parsing.
    static UpgradeOptions up;
    CLI::App* upgrade = commands.add(
        "upgrade", "new firmware: --nvm FILE --pib FILE (Qualcomm) or --archive FILE (Broadcom)",
        [&options] { return Upgrade(options, up); });
    commands.file(upgrade->add_option("--nvm", up.nvm, "firmware image (Qualcomm family)"));
    commands.file(upgrade->add_option("--pib", up.pib, "parameter block (Qualcomm family)"));
    commands.file(
        upgrade->add_option("--archive", up.archive, "firmware archive (Broadcom family)"));
    // Adds the key-choice flags that fill `up.take`.
    AddTakeKeyFlags(upgrade, up.take, false);
    commands.withJson(upgrade);
    commands.withYes(upgrade);
}

}  // namespace fvx::cli
