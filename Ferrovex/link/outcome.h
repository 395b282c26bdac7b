// What became of each device an exchange addressed. Inside the library an exchange ends in an
// Outcome; the exports collapse it to 1 / 0 / -1 and leave the per-device record of the call in
// a per-thread recorder that GetLastOutcomes reads, as errno is read after a failed call.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ferrovex.h"
#include "link/link.h"

namespace fvx {

enum class OutcomeKind : std::uint8_t {
    Confirmed = FERROVEX_OUTCOME_CONFIRMED,
    Refused = FERROVEX_OUTCOME_REFUSED,
    Silent = FERROVEX_OUTCOME_SILENT,
    Late = FERROVEX_OUTCOME_LATE,
    AdapterLost = FERROVEX_OUTCOME_ADAPTER_LOST,
    TwoAnswered = FERROVEX_OUTCOME_TWO_ANSWERED,
    Busy = FERROVEX_OUTCOME_BUSY,
    BadInput = FERROVEX_OUTCOME_BAD_INPUT,
    NoDevice = FERROVEX_OUTCOME_NO_DEVICE,
    Damaged = FERROVEX_OUTCOME_DAMAGED,
    Unverified = FERROVEX_OUTCOME_UNVERIFIED,
    NoField = FERROVEX_OUTCOME_NO_FIELD,
};

// The name of a kind for diagnostics ("confirmed", "refused", ...).
std::string_view OutcomeName(OutcomeKind kind);

struct Outcome {
    OutcomeKind kind = OutcomeKind::Silent;
    Mac device{};              // the device; the address asked when none answered
    std::uint8_t status = 0;   // the device's own status when it refused
    std::uint16_t mmtype = 0;  // the request
    bool local = false;        // the local device

    bool confirmed() const { return kind == OutcomeKind::Confirmed; }
    // A confirm arrived, in time or not: the receive buffer holds it.
    bool answered() const {
        return kind == OutcomeKind::Confirmed || kind == OutcomeKind::Refused ||
               kind == OutcomeKind::Late;
    }
};

// The recorder of the calling thread. Every export clears it first; each recorded outcome
// lands in its device's entry, which keeps the first outcome that was not a confirm, else the
// latest confirm. Devices keep the order in which they were first recorded.
void ClearOutcomes();
void RecordOutcome(const Outcome& outcome);
// Copies at most capacity entries; returns how many there are.
int CopyOutcomes(DeviceOutcome* out, int capacity);

// The local device found by this call: exchanges with it are marked local.
void NoteLocalDevice(const Mac& mac);
bool IsLocalDevice(const Mac& mac);

// The number of stations the latest network listing of this call reported, also those beyond
// the 32 a list holds; -1 when the call listed none.
void NoteStationsReported(int count);
int StationsReported();

// Records that the call refused its input before anything was sent.
void RecordBadInput();
// Records what a search for the local device found: the device that answered `mmtype`, which
// becomes the call's local device, or that none answered a request to `asked`.
void RecordLocalDevice(const Mac& device, std::uint16_t mmtype);
void RecordNoLocalDevice(const Mac& asked, std::uint16_t mmtype);

}  // namespace fvx
