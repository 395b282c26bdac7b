/*
 * Finds the local device's chip family by probing adapters. The held adapter is tried first.
 * Otherwise each enumerated adapter goes through SearchAdapters, whose callback returns true once
 * a probe gives a family. No adapters gives 0.
 */
#include "qca/family.h"

#include "brcm/discovery.h"

namespace fvx::qca {

unsigned char GetPLCType(Session& s) {
    UseHandle use(s);
    if (s.held) {
        const int family = brcm::ProbeFamily(s, s.held.get(), s.host);
        if (family != brcm::kNoFamily) return static_cast<unsigned char>(family);
        s.held.reset();
    }
    const auto adapters = EnumAdapters(s);
    if (!adapters) return 0;
    int family = brcm::kNoFamily;
    SearchAdapters(s, *adapters, [&](Port& port, const Mac& host) {
        family = brcm::ProbeFamily(s, &port, host);
        return family != brcm::kNoFamily;
    });
    return static_cast<unsigned char>(family);
}

}  // namespace fvx::qca
