// One poll of the powerline network through the library's exports, inside the library's call
// bracket so that it takes turns with the desktop program and the tool.
#pragma once

#include <vector>

#include "daemon/network_view.h"
#include "ferrovex.h"

namespace fvx::daemon {

// With `readLinkMap` the same bracket reads the link map too, for the rate of every pair.
PollReport PollNetwork(bool readLinkMap);

// The pairs of `map` whose rate is known, between devices that `view` lists. A station the
// network status left out (it answered no probe) takes its pairs with it: what others still
// report towards it is the last rate of a device that is gone.
std::vector<PairRate> ListedPairs(const LinkMap& map, const NetworkView& view);

}  // namespace fvx::daemon
