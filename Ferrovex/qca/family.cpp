#include "qca/family.h"

#include "brcm/discovery.h"
#include "qca/local_device.h"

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
    for (const auto& name : *adapters) {
        auto port = OpenAdapter(s, name);
        if (!port) continue;
        const Mac host = GetAdapterMac(s, name);
        const int family = brcm::ProbeFamily(s, port.get(), host);
        if (family != brcm::kNoFamily) {
            HoldAdapter(s, std::move(port), host);
            return static_cast<unsigned char>(family);
        }
    }
    return 0;
}

}  // namespace fvx::qca
