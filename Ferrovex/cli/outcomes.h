// What each device did in a command, as the library's exchange layer tells it: one line per
// device (done, refused with its status, not reached), and under --json the same per device.
// Where a confirm came late or never the command looks at the device before it reports.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "ferrovex.h"

namespace fvx::cli {

enum class Verdict {
    kDone,
    kRefused,     // the device answered with a failure status
    kNotReached,  // no answer, or the step was not tried
    kPutBack,     // it had moved, and was put back as it was
};

struct DeviceReport {
    std::string mac;
    int family = 0;
    bool local = false;
    Verdict verdict = Verdict::kNotReached;
    int status = 0;    // the device's status byte when it refused
    std::string note;  // what the tool saw, or why it was not reached
};

// The library's outcome for each device the export called last addressed.
std::vector<DeviceOutcome> LastOutcomes();

// The outcome of the device `mac` in the export called last; nullopt when it addressed
// nothing at that address.
std::optional<DeviceOutcome> LastOutcomeOf(const std::string& mac);

// Whether the outcome leaves open what the device did: its confirm came late or never.
bool IsUncertain(const std::optional<DeviceOutcome>& outcome);

// "its confirm came after the time-out", "it did not answer", ...
std::string OutcomeText(const DeviceOutcome& outcome);

// The report of one device from the export's result and the library's outcome for it.
DeviceReport ReportOf(const std::string& mac, int family, bool local, int result,
                      const std::optional<DeviceOutcome>& outcome);

// Prints one line per device ("MAC  done-word", "MAC  REFUSED (status 1)", "MAC  NOT REACHED:
// why") or, under --json, {"devices": [...]} with `extra` merged in. Returns 0 when every
// device is done, else 3.
int PrintReports(const CommonOptions& options, const std::string& doneWord,
                 const std::vector<DeviceReport>& reports,
                 const nlohmann::json& extra = nlohmann::json::object());

}  // namespace fvx::cli
