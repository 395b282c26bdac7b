// Finding Broadcom-family devices and telling the two chip families apart.
#pragma once

#include "brcm/brcm_frames.h"
#include "ferrovex.h"

namespace fvx::brcm {

enum Family : int { kNoFamily = 0, kQualcomm = 1, kBroadcom = 2 };

// Header check, MMTYPE 0xA071 and the 67 payload bytes; fills mac, payload and password.
bool ParseDiscoveryConfirm(Session& s, Frame frame, BrcmDevInfo& out);

// Tries the held adapter first, then each adapter in order; the one that answers is held.
bool DiscoverySearch(Session& s, const AdapterList& adapters, std::uint8_t mode, const Mac& mac,
                     BrcmDevInfo& out);
int BrcmDiscovery(Session& s, BrcmDevInfo* out, unsigned char mode, const unsigned char* mac);

// After a version request to the local-management address and a broadcast discovery: 2 as
// soon as a local Broadcom-family device confirms; at the deadline 1 if exactly one
// Qualcomm-family version confirm came, else 0.
int LocalFamilyProbe(Session& s, Port* port, std::uint16_t timeout);
// Sends both requests on port from host and runs the local family probe.
int ProbeFamily(Session& s, Port* port, const Mac& host);
// Which family the device at mac is: -1 without a held adapter, 0 when it does not answer.
int RemoteFamilyProbe(Session& s, const Mac& mac);
bool RemoteDiscovery(Session& s, const Mac& mac, BrcmDevInfo& out);

}  // namespace fvx::brcm
