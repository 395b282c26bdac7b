// Production bindings of the seams: libpcap adapters and the steady clock.
#pragma once

#include "link/link.h"

namespace fvx {

class PcapLink final : public Link {
public:
    std::optional<std::vector<std::string>> listAdapters() override;
    std::unique_ptr<Port> open(const std::string& name) override;
    std::optional<Mac> adapterMac(const std::string& name) override;
};

class SteadyClock final : public Clock {
public:
    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
};

}  // namespace fvx
