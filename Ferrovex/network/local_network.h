// Calls over the local device's network that first ask whether a powerline device of either
// family answers: -1 (0 for BrcmGetStaInfo) when none does.
#pragma once

#include "ferrovex.h"
#include "link/session.h"

namespace fvx::network {

int SetHfidExceptLocal(Session& s, const char* name, DeviceList* list);
int ResetExceptLocal(Session& s, DeviceList* list);
int BrcmSetAllAvlnHfid(Session& s, const char* name, const BrcmStationList* list);
int BrcmAllReset(Session& s, const BrcmStationList* list);
int BrcmAddRmtDev(Session& s, const char* name, const char* password);
// Needs a held adapter: the station is asked through the adapter the caller found.
int BrcmGetStaInfo(Session& s, const unsigned char* mac, BrcmStaInfo* out);

}  // namespace fvx::network
