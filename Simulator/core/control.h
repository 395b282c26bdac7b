// The devices' state as the control socket reports it to tests: keys and passwords in the
// clear, so it is a test tool and never for production use.
#pragma once

#include <nlohmann/json.hpp>

#include "core/state.h"

namespace plcsim {

// {"nowMs": N, "devices": [{"mac", "family", "local", "awake", "rebootRemainingMs", "nmk",
// "dak", "inLocalNetwork", "version", and for the Qualcomm family "deviceId", "block":
// {"length", "sha256"}, "userHfid", "standby", "qos"}]}; hex in upper case.
nlohmann::json describeState(const Model& model);

}  // namespace plcsim
