// What each device did during one user action that spans several exports. After every export
// the worker calls, the library tells per device how its exchanges ended (GetLastOutcomes, read
// on the same thread right after the call); the log keeps one entry per device, the first thing
// that went wrong with it winning over later confirms, so the result can name every device that
// was not reached.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "binding.h"

namespace zentrivo {

// A device the action meant to address but never did, because an earlier step failed.
constexpr uint8_t kOutcomeNotAttempted = 0xFF;

class OutcomeLog {
public:
    // Merges the outcomes of the export just called on this thread.
    void Take(const EntryPoints& library);
    // Adds a device the action stopped before reaching, unless it has an entry already.
    void NotAttempted(const uint8_t mac[6], bool local);
    // The devices that did not confirm, in the order they were first met.
    std::vector<DeviceOutcome> Unreached() const;

private:
    void Merge(const DeviceOutcome& outcome);
    std::vector<DeviceOutcome> entries_;
};

// Whether the export just called on this thread found the adapter held by another program
// (nothing was sent).
bool AdapterWasBusy(const EntryPoints& library);

// What a page says while another program holds the adapter: what it shows is kept, not
// updated, until the adapter is free again. Busy is never shown as a device that is absent.
QString AdapterBusyText();
// The notice of an action that found the adapter held by another program (kNoticeAdapterBusy).
QString AdapterBusyNotice();

// The user-facing reason a device was not reached (Chinese).
QString OutcomeReason(const DeviceOutcome& outcome);

}  // namespace zentrivo
