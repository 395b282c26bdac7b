// The standby switch and the network key kept in the parameter block, and the product query.
#pragma once

#include <cstdint>

#include "ferrovex.h"
#include "link/session.h"

namespace fvx::qca {

inline constexpr std::uint16_t kStandbyOn = 0x0800;
inline constexpr std::uint16_t kStandbyOff = 0;

int GetStandbyMode(Session& s, std::uint16_t* out);
// 1 switches standby on; any other value switches it off.
int SetLocalStandbyMod(Session& s, std::uint8_t mode);
// The local device's device-ID; 0 when no adapter can be listed, -1 when none answered. The
// adapter that answered stays held: the call takes no part in useHandle.
int GetLocalProduct(Session& s);
// Writes the NMK of a network name into the target's parameter block on the adapter already
// held (no device query of its own).
int setNwkFormPIB(Session& s, const char* name, const DeviceInfo* target);

}  // namespace fvx::qca
