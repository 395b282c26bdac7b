// The link map: every device of the local device's network reports its own rates towards
// the others, gathered into one matrix of directed rates.
#pragma once

#include "ferrovex.h"
#include "link/session.h"

namespace fvx::network {

// Fills out in one bracket: the local device's view lists the stations, then each station
// that answers its family probe is asked for its own view (a Qualcomm-family station by a
// network-information request to its address, a Broadcom-family one by the network-status
// exchange). 1 listed, 0 the local device did not list its network, -1 no local device.
int GetLinkMap(Session& s, LinkMap* out);

}  // namespace fvx::network
