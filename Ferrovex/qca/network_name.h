// The network name: the NMK that a name selects, setting it on the local device and on other
// devices, and telling from the local device's parameter block which network it is in.
#pragma once

#include "ferrovex.h"
#include "keys/keys.h"
#include "link/session.h"

namespace fvx::qca {

// The default key for exactly "HomePlugAv"; every other name gets its derived key. (A name
// that merely begins with "HomePlugAv" must not select the public default key.)
Key NmkForName(const char* name);

enum NameCheck { kDefaultNetwork = 1, kNamedNetwork = 2, kOtherNetwork = 3 };
// Which network a stored NMK belongs to: all zeros, the default, the name's, or another.
int ClassifyNmk(const Key& stored, const Key& named);

bool SetLocalKey(Session& s, const char* name, const DeviceInfo& local, bool longForm);
bool SetRemoteKey(Session& s, const char* name, const DeviceInfo& entry);

int SetLocalDevNetworkName(Session& s, const char* name);
int CheckNwkName(Session& s, const char* name);
int MatchNwkName(Session& s, const char* name, const DeviceInfo* local, char* hfidOut);
// Sets the key of every listed device; 1 only when all of them took it, 0 for null arguments.
int SetHfidOfStations(Session& s, const char* name, DeviceList* list);

}  // namespace fvx::qca
