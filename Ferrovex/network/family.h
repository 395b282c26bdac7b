// Which chip family a device belongs to. The probes speak both families' management messages,
// so they live above the two families' folders.
#pragma once

#include <vector>

#include "link/frame_io.h"
#include "link/outcome.h"

namespace fvx::network {

enum Family : int { kNoFamily = 0, kQualcomm = 1, kBroadcom = 2 };

// The local family probe's time-out, in units of 100 ms.
inline constexpr std::uint16_t kLocalProbeTimeout = 3;
// While waiting for a device to come back, a poll every 50 ms: a device that is up answers in
// a few milliseconds, so at most one poll's length is lost once it is back.
inline constexpr std::uint32_t kComeBackPollMs = 50;

// 0 no powerline adapter answered, 1 Qualcomm family, 2 Broadcom family. The adapter that
// answered stays held for the enclosing bracket, and the answer is reused until the outermost
// bracket ends: the local device does not change family within one bracket.
unsigned char GetPLCType(Session& s);

// After a version request to the local-management address and a broadcast discovery, whose
// confirms are awaited as version and discovery: 2 as soon as a local Broadcom-family device
// confirms; at the deadline 1 if exactly one Qualcomm-family version confirm came, else 0.
// Two version confirms from different devices are recorded as two answering; the device that
// answered is left in answeredBy (when given).
int LocalFamilyProbe(Session& s, Port* port, const Awaited& version, const Awaited& discovery,
                     std::uint16_t timeout, Mac* answeredBy = nullptr);
// Sends both requests on port from host and runs the local family probe.
int ProbeFamily(Session& s, Port* port, const Mac& host, std::uint16_t timeout = kLocalProbeTimeout,
                Mac* answeredBy = nullptr);
// The first local answer of either family decides the family, without waiting out the window:
// after it the probe listens for the settle moment (twice as long as the first answer took, at
// least kSettleFloorMs) for a second local answer. One from another address is two devices
// answering as the local device: recorded as such, and the family is 0. Answers repeated by
// the same device count once.
inline constexpr std::uint32_t kSettleFloorMs = 5;
int FirstAnswerProbe(Session& s, Port* port, const Mac& host, std::uint32_t windowMs,
                     Mac* answeredBy = nullptr);
// GetPLCType with the first-answer probe: the same search, result and held adapter, and the
// family remembered for the bracket.
unsigned char GetPLCTypeFirstAnswer(Session& s);

// Which family the device at mac is: -1 without a held adapter, 0 when it does not answer.
// The probe's version request takes the given form; when a Qualcomm-family station answers it,
// its confirm is kept in versionConfirm (if given), so the caller need not ask again.
int RemoteFamilyProbe(Session& s, const Mac& mac, bool longVersionForm = false,
                      std::vector<std::uint8_t>* versionConfirm = nullptr);

// After an upgrade or a restart: probes for the local device of either family (the
// first-answer probe) every kComeBackPollMs until it answers or maxMs have passed. 1 answered,
// 0 silent, -1 no adapter list.
int WaitLocalDevBack(Session& s, int maxMs);

}  // namespace fvx::network
