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

// Asks the held adapter first, then searches the adapters in order; on success an adapter
// is held.
bool QueryLocalDevice(Session& s, const AdapterList& adapters, DeviceInfo& out, bool longForm);

int GetLocalDevInfo(Session& s, DeviceInfo* out);
unsigned char CheckTestS(DeviceInfo* device);

}  // namespace fvx::qca
