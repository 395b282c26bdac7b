// Bringing a device into the local device's network by its device password: the local device
// passes its own NMK on to the device whose DAK the password derives.
#pragma once

#include "ferrovex.h"
#include "keys/keys.h"
#include "link/session.h"

namespace fvx::qca {

inline constexpr std::uint32_t kJoinPauseMs = 1000;

// Through the local device to one device: PEKS 0, RDA the target, the DAK of its password
// (derived by the caller, once for a whole list).
bool SetKeyViaDak(Session& s, const DeviceInfo& local, const Key& nmk, const Mac& target,
                  const Key& dak, bool longForm);
// Through the local device to every device holding the DAK: broadcast RDA; a further pause
// lets the device join before the call returns.
bool JoinByPassword(Session& s, const DeviceInfo& local, const Key& nmk, const Key& dak,
                    bool longForm);

int AddRmtDev(Session& s, const char* name, const char* password);
int MatchAddDevDak(Session& s, const char* password, DeviceInfo* out);
int GetNewAddDevMac(Session& s, const char* password, std::uint8_t* macOut);
int CheckAddDevKey(Session& s, DeviceList* list);
int CheckRmtDevKey(Session& s, DeviceList* list);
int AlterRmtDevNameAndPwd(Session& s, const char* password, const DeviceInfo* target);

}  // namespace fvx::qca
