/*
 * Keeps, for each thread, a record of what became of each device the current call addressed.
 * RecordOutcome merges each outcome into one entry per device address, ClearOutcomes empties the
 * record at the start of a call, and CopyOutcomes hands it out afterwards. The local device noted
 * for the call marks every entry for that address as local, so NoteLocalDevice must come before
 * the outcomes it should mark.
 */
#include "link/outcome.h"

#include <algorithm>
#include <vector>

#include "link/domain_tables.h"

namespace fvx {
namespace {

// Far more than one call addresses: the local device, 32 stations of one family and 8 of the
// other.
constexpr std::size_t kMaxEntries = 64;

struct Recorder {
    std::vector<DeviceOutcome> entries;
    std::optional<Mac> localDevice;
    // -1 until a network listing of this call reports a count, and again after ClearOutcomes.
    int stationsReported = -1;
};

Recorder& ThisThread() {
    thread_local Recorder recorder;
    return recorder;
}

DeviceOutcome EntryOf(const Outcome& o) {
    DeviceOutcome entry{};
    std::copy(o.device.begin(), o.device.end(), entry.mac);
    entry.kind = static_cast<std::uint8_t>(o.kind);
    entry.status = o.status;
    entry.mmtype = o.mmtype;
    entry.local = o.local ? 1 : 0;
    return entry;
}

}  // namespace

std::string_view OutcomeName(OutcomeKind kind) {
    return ValueName(kOutcomeNames, static_cast<std::uint16_t>(kind));
}

void ClearOutcomes() {
    Recorder& r = ThisThread();
    r.entries.clear();
    r.localDevice.reset();
    r.stationsReported = -1;
}

void NoteStationsReported(int count) {
    ThisThread().stationsReported = count;
}

int StationsReported() {
    return ThisThread().stationsReported;
}

void RecordOutcome(const Outcome& outcome) {
    Recorder& r = ThisThread();
    DeviceOutcome entry = EntryOf(outcome);
    // An outcome is local when its caller says so or when its address matches the device noted by
    // NoteLocalDevice on this thread.
    entry.local = outcome.local || IsLocalDevice(outcome.device) ? 1 : 0;
    // Entries are matched by the six address bytes alone, so different kinds or requests for one
    // device share one entry.
    const auto same = std::find_if(r.entries.begin(), r.entries.end(), [&](const DeviceOutcome& e) {
        return std::equal(e.mac, e.mac + 6, entry.mac);
    });
    if (same == r.entries.end()) {
        // Once 64 devices hold entries, outcomes for further devices are dropped, while devices
        // already recorded still update.
        if (r.entries.size() < kMaxEntries)
            r.entries.push_back(entry);
        return;
    }
    // Once any outcome for a device was local, its entry stays local even if a later one was not.
    const std::uint8_t local = std::max(same->local, entry.local);
    const bool keepFailure = same->kind != FERROVEX_OUTCOME_CONFIRMED;
    // A confirm that came after its exchange had been given up is the same exchange.
    const bool lateOfSilent = keepFailure && same->kind == FERROVEX_OUTCOME_SILENT &&
                              entry.kind == FERROVEX_OUTCOME_LATE && same->mmtype == entry.mmtype;
    // For example, Confirmed then Refused leaves Refused, and a later Confirmed does not replace
    // it; Silent then Late with the same mmtype leaves Late.
    if (!keepFailure || lateOfSilent)
        *same = entry;
    same->local = local;
}

int CopyOutcomes(DeviceOutcome* out, int capacity) {
    const auto& entries = ThisThread().entries;
    if (out != nullptr && capacity > 0) {
        // The return is the full count even when fewer were copied, so a caller can pass null or a
        // small capacity to learn how many entries exist.
        const auto n = std::min(entries.size(), static_cast<std::size_t>(capacity));
        std::copy_n(entries.begin(), n, out);
    }
    return static_cast<int>(entries.size());
}

void NoteLocalDevice(const Mac& mac) {
    ThisThread().localDevice = mac;
}

bool IsLocalDevice(const Mac& mac) {
    const auto& local = ThisThread().localDevice;
    return local && *local == mac;
}

void RecordBadInput() {
    RecordOutcome(Outcome{
        .kind = OutcomeKind::BadInput, .device = {}, .status = 0, .mmtype = 0, .local = false});
}

void RecordLocalDevice(const Mac& device, std::uint16_t mmtype) {
    NoteLocalDevice(device);
    RecordOutcome(Outcome{.kind = OutcomeKind::Confirmed,
                          .device = device,
                          .status = 0,
                          .mmtype = mmtype,
                          .local = true});
}

void RecordNoLocalDevice(const Mac& asked, std::uint16_t mmtype) {
    RecordOutcome(Outcome{.kind = OutcomeKind::NoDevice,
                          .device = asked,
                          .status = 0,
                          .mmtype = mmtype,
                          .local = true});
}

}  // namespace fvx
