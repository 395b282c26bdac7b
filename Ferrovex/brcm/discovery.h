// Finding Broadcom-family devices by their discovery exchange.
#pragma once

#include "brcm/brcm_frames.h"
#include "ferrovex.h"

namespace fvx::brcm {

// Header check, MMTYPE 0xA071 and the 67 payload bytes; fills mac, payload and password.
bool ParseDiscoveryConfirm(Frame frame, BrcmDevInfo& out);

// Tries the held adapter first; only when it stays silent lists the adapters and tries each
// in order. The one that answers is held.
Found DiscoverySearch(Session& s, std::uint8_t mode, const Mac& mac, BrcmDevInfo& out);
int BrcmDiscovery(Session& s, BrcmDevInfo* out, unsigned char mode, const unsigned char* mac);

// Sends a discovery request to destination on port from host; the confirm it awaits, whose
// role must fit mode.
Awaited SendDiscovery(Port* port, const Mac& destination, const Mac& host, std::uint8_t mode);
bool RemoteDiscovery(Session& s, const Mac& mac, BrcmDevInfo& out);

}  // namespace fvx::brcm
