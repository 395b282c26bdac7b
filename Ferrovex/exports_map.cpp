// The link-map export: the rate between every pair of the network's devices in one call.

#include "export_guard.h"
#include "ferrovex.h"
#include "link/session.h"
#include "network/link_map.h"

extern "C" {

FERROVEX_API int GetLinkMap(LinkMap* out) {
    return fvx::GuardedClearing(0, out,
                                [&](fvx::Session& s) { return fvx::network::GetLinkMap(s, out); });
}

}  // extern "C"
