// A host wired to a simulated Broadcom-family network whose devices' state the test can read
// on the host's own virtual time.
#pragma once

#include <memory>

#include "fixture.h"

namespace fvx::test {

struct BrcmNet {
    template <typename... Devices>
    explicit BrcmNet(const Devices&... devices)
        : host({Wire(
              0, [this](std::span<const std::uint8_t> frame) { return network->handle(frame); })}) {
        nlohmann::json doc;
        doc["devices"] = std::vector<nlohmann::json>{devices...};
        network =
            std::make_shared<plcsim::Network>(plcsim::parseScenario(doc), ModelClockOf(host.clock));
    }

    // One device's state as the control socket reports it.
    nlohmann::json state(const std::string& mac) {
        const auto all = network->state();
        for (const auto& device : all["devices"])
            if (device["mac"] == mac)
                return device;
        ADD_FAILURE() << "no device " << mac;
        return {};
    }

    // Requests of this type sent so far.
    std::size_t sentOfType(std::uint16_t mmtype) const {
        return static_cast<std::size_t>(
            std::count_if(host.link.sent.begin(), host.link.sent.end(),
                          [&](const auto& f) { return MmTypeOf(f) == mmtype; }));
    }

    std::shared_ptr<plcsim::Network> network;
    Host host;
};

inline nlohmann::json InNetwork(nlohmann::json device, const std::string& network) {
    device["network"] = network;
    return device;
}

}  // namespace fvx::test
