// Factory resets: one VS_FAC_DEFAULT exchange per device.
#pragma once

#include "ferrovex.h"
#include "link/session.h"

namespace fvx::qca {

bool FactoryReset(Session& s, const Mac& device, bool longForm);

int ResetLocalDev(Session& s);
int ResetDevDefault(Session& s, DeviceList* list);
// Resets every chosen device of the list; 1 only when each of them confirmed.
int ResetStations(Session& s, DeviceList* list);

}  // namespace fvx::qca
