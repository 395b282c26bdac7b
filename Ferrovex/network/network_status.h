// The whole network of the local device, whichever family it and its stations belong to.
#pragma once

#include "ferrovex.h"
#include "link/session.h"

namespace fvx::network {

int AllNetworkStatus(Session& s, NetworkStatus* out);

}  // namespace fvx::network
