// The local device: which host adapter reaches a Qualcomm-family adapter, and its record.
#pragma once

#include "ferrovex.h"
#include "link/frame_io.h"
#include "qca/vs_frames.h"

namespace fvx::qca {

enum class ClassVariant { Local, Remote };

// Fills out from a VS_SW_VER confirm; refuses foreign, mistyped or truncated confirms and
// device-IDs without a class (the fields read so far stay written).
bool ParseVersionReply(Frame frame, DeviceInfo& out, ClassVariant variant);

// Asks the held adapter first; only when it stays silent (or its confirm does not parse) are
// the adapters listed and searched in order. Held or Searched when out was filled (an adapter
// is then held); NoAnswer also when the confirm found by the search did not parse.
Found QueryLocalDevice(Session& s, DeviceInfo& out);

int GetLocalDevInfo(Session& s, DeviceInfo* out);
unsigned char CheckTestS(DeviceInfo* device);

}  // namespace fvx::qca
