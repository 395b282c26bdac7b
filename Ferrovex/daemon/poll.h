// One poll of the powerline network through the library's exports, inside the library's call
// bracket so that it takes turns with the desktop program and the tool.
#pragma once

#include "daemon/network_view.h"

namespace fvx::daemon {

PollReport PollNetwork();

}  // namespace fvx::daemon
