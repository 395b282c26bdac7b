// The other Qualcomm-family adapters of the local device's network.
#pragma once

#include "ferrovex.h"
#include "qca/vs_frames.h"

namespace fvx::qca {

// Parses a VS_NW_INFO confirm of either layout into list; at most 32 stations are kept.
bool ParseNetworkInfo(Frame frame, DeviceList& list);
bool QueryNetworkInfo(Session& s, DeviceList& list, const DeviceInfo& local, NwInfoVariant variant);
// Asks one station for its version. Only a version confirm from the station itself counts;
// one that comes after the window is recorded as late, never taken as another station's.
bool QueryRemoteVersion(Session& s, const Mac& station, DeviceList& list, std::size_t index,
                        bool longForm);
// Takes a station's version from a confirm already in hand (the family probe's): false when it
// is not an accepted version confirm, and the station must then be asked.
bool TakeRemoteVersion(Frame confirm, DeviceInfo& station);

int GetRmtDevInfo(Session& s, DeviceList* out);
int GetRmtDevDescription(Session& s, DeviceList* list);

}  // namespace fvx::qca
