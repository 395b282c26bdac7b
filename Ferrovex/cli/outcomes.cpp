/*
 * Turns what the library recorded about each device in the last export call into one report per
 * device, and prints those reports. LastOutcomes copies the library's record into a vector, and
 * LastOutcomeOf picks one entry from it by MAC text. ReportOf joins the export's own result with
 * that entry into a Verdict and a note. PrintReports then writes a line per report, or one JSON
 * document for all of them, and turns the set into an exit status. The record is read fresh on
 * each call, so it must be read before the next export call replaces it.
 */
#include "cli/outcomes.h"

#include <algorithm>
#include <cstdio>

#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"

namespace fvx::cli {
namespace {

using nlohmann::json;

// A command addresses a handful of devices; the record has room for the largest network.
constexpr int kMaxOutcomes = 64;

// The JSON "result" key of a verdict; kNotReached and any value not listed fall to "not reached".
const char* VerdictKey(Verdict verdict) {
    switch (verdict) {
        case Verdict::kDone:
            return "done";
        case Verdict::kRefused:
            return "refused";
        case Verdict::kPutBack:
            return "put back";
        default:
            return "not reached";
    }
}

// For example, a local device refused with status 1 gives "MAC  (local)  REFUSED (status 1)", with
// any note added after ": ".
std::string LineOf(const DeviceReport& r, const std::string& doneWord) {
    std::string text;
    switch (r.verdict) {
        case Verdict::kDone:
            text = doneWord;
            break;
        case Verdict::kRefused:
            // Status 0 is no refusal of the device's: its answer did not do for the request.
            text = r.status == 0 ? std::string("NOT DONE")
                                 : "REFUSED (status " + std::to_string(r.status) + ")";
            break;
        case Verdict::kPutBack:
            text = "PUT BACK";
            break;
        case Verdict::kNotReached:
            text = "NOT REACHED";
            break;
    }
    if (!r.note.empty())
        text += ": " + r.note;
    return r.mac + (r.local ? "  (local)  " : "  ") + text;
}

}  // namespace

// The library fills at most kMaxOutcomes entries and returns their count. A negative count leaves
// the vector empty, and a count above 64 is cut to 64, so only filled entries remain.
std::vector<DeviceOutcome> LastOutcomes() {
    std::vector<DeviceOutcome> outcomes(kMaxOutcomes);
    const int n = GetLastOutcomes(outcomes.data(), kMaxOutcomes);
    outcomes.resize(n < 0 ? 0 : std::min(n, kMaxOutcomes));
    return outcomes;
}

// Matches against MacText of each entry, so `mac` must be written the way MacText writes it. The
// first match wins, and each call reads the whole record again.
std::optional<DeviceOutcome> LastOutcomeOf(const std::string& mac) {
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (MacText(o.mac) == mac)
            return o;
    }
    return std::nullopt;
}

// A missing outcome is not uncertain. UNVERIFIED counts as uncertain along with LATE and SILENT.
bool IsUncertain(const std::optional<DeviceOutcome>& outcome) {
    return outcome &&
           (outcome->kind == FERROVEX_OUTCOME_LATE || outcome->kind == FERROVEX_OUTCOME_SILENT ||
            outcome->kind == FERROVEX_OUTCOME_UNVERIFIED);
}

// A kind not listed here is shown by its number, as "outcome N".
std::string OutcomeText(const DeviceOutcome& outcome) {
    switch (outcome.kind) {
        case FERROVEX_OUTCOME_CONFIRMED:
            return "it confirmed";
        case FERROVEX_OUTCOME_REFUSED:
            if (outcome.status == 0)
                return "its confirm did not answer the request (a repeated or stray confirm)";
            return "it refused (status " + std::to_string(outcome.status) + ")";
        case FERROVEX_OUTCOME_SILENT:
            return "it did not answer";
        case FERROVEX_OUTCOME_LATE:
            return "its confirm came after the time-out";
        case FERROVEX_OUTCOME_ADAPTER_LOST:
            return "the host's network adapter failed";
        case FERROVEX_OUTCOME_TWO_ANSWERED:
            return "two devices answered as the local device";
        case FERROVEX_OUTCOME_BUSY:
            return "another program held the adapter";
        case FERROVEX_OUTCOME_BAD_INPUT:
            return "the library refused the request";
        case FERROVEX_OUTCOME_NO_DEVICE:
            return "no local device answered";
        case FERROVEX_OUTCOME_DAMAGED:
            return "what it handed over failed its own checksum";
        case FERROVEX_OUTCOME_UNVERIFIED:
            return "it confirmed the commit, but was not seen holding what was written "
                   "(committed, not seen back)";
        case FERROVEX_OUTCOME_NO_FIELD:
            return "its parameter block does not reach that setting";
        default:
            return "outcome " + std::to_string(outcome.kind);
    }
}

// A `result` of 1 is the export's success. For example, CONFIRMED with result 0 becomes kRefused
// with status 0, which LineOf prints as "NOT DONE" with its note. LATE, SILENT and other kinds
// keep kNotReached and get only the outcome's text as a note.
DeviceReport ReportOf(const std::string& mac, int family, bool local, int result,
                      const std::optional<DeviceOutcome>& outcome) {
    DeviceReport report{mac, family, local, Verdict::kNotReached, 0, {}};
    if (!outcome) {
        // Nothing was exchanged with this device: done only if the export says so.
        if (result == 1)
            report.verdict = Verdict::kDone;
        else
            report.note = "nothing was sent to it";
        return report;
    }
    switch (outcome->kind) {
        case FERROVEX_OUTCOME_CONFIRMED:
            report.verdict = result == 1 ? Verdict::kDone : Verdict::kRefused;
            if (result != 1)
                report.note = "it confirmed, but the call did not succeed";
            break;
        case FERROVEX_OUTCOME_REFUSED:
            report.verdict = Verdict::kRefused;
            report.status = outcome->status;
            if (outcome->status == 0)
                report.note = OutcomeText(*outcome);
            break;
        case FERROVEX_OUTCOME_UNVERIFIED:
            // Done as far as can be seen (a station that took another key has left the
            // network); the note says what could not be seen.
            report.verdict = result == 1 ? Verdict::kDone : Verdict::kNotReached;
            report.note = OutcomeText(*outcome);
            break;
        default:
            report.note = OutcomeText(*outcome);
            break;
    }
    return report;
}

// Text lines are printed as each report is read, while the JSON is printed once at the end. The
// "devices" and "allDone" keys overwrite any keys of the same name in `extra`. An empty list
// counts as all done.
int PrintReports(const CommonOptions& options, const std::string& doneWord,
                 const std::vector<DeviceReport>& reports, const json& extra) {
    bool allDone = true;
    json devices = json::array();
    for (const DeviceReport& r : reports) {
        allDone = allDone && r.verdict == Verdict::kDone;
        json device = {{"mac", r.mac},
                       {"family", FamilyKey(r.family)},
                       {"local", r.local},
                       {"result", VerdictKey(r.verdict)},
                       {"done", r.verdict == Verdict::kDone}};
        if (r.verdict == Verdict::kRefused)
            device["status"] = r.status;
        if (!r.note.empty())
            device["note"] = r.note;
        devices.push_back(device);
        if (!options.json)
            std::fprintf(Results(), "%s\n", LineOf(r, doneWord).c_str());
    }
    if (options.json) {
        json document = extra;
        document["devices"] = devices;
        document["allDone"] = allDone;
        PrintJson(document);
    }
    // Any device not done gives kRefused, including devices that were not reached or were put
    // back.
    return allDone ? kDone : kRefused;
}

}  // namespace fvx::cli
