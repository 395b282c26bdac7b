// Which chip family a device belongs to. The probes speak both families' management messages,
// so they live above the two families' folders.
#pragma once

#include "link/frame_io.h"
#include "link/outcome.h"

namespace fvx::network {

enum Family : int { kNoFamily = 0, kQualcomm = 1, kBroadcom = 2 };

// Time-outs, in units of 100 ms: the local family probe, and one poll while waiting for a
// device to come back.
inline constexpr std::uint16_t kLocalProbeTimeout = 3;
inline constexpr std::uint32_t kComeBackPollTimeout = 1;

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
int ProbeFamily(Session& s, Port* port, const Mac& host,
                std::uint16_t timeout = kLocalProbeTimeout, Mac* answeredBy = nullptr);
// Which family the device at mac is: -1 without a held adapter, 0 when it does not answer.
int RemoteFamilyProbe(Session& s, const Mac& mac);

// After an upgrade or a restart: probes for the local device of either family every 100 ms
// until it answers or maxMs have passed. 1 answered, 0 silent, -1 no adapter list.
int WaitLocalDevBack(Session& s, int maxMs);


}  // namespace fvx::network
