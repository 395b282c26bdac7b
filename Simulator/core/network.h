// The simulated powerline network: every device of a scenario, answering the management
// frames the host puts on its cable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/scenario.h"

namespace plcsim {

// One frame a device puts on the host's cable, `delayMs` after the request that caused it.
struct Emission {
    std::uint32_t delayMs;
    std::vector<std::uint8_t> frame;
};

class Network {
public:
    explicit Network(Scenario scenario);

    // One frame the host put on the wire. Returns every frame the devices answer with, each
    // with its delay after the request; frames nobody understands get no answer.
    std::vector<Emission> handle(std::span<const std::uint8_t> frame);

    const Scenario& scenario() const;

private:
    Scenario scenario_;
};

// "VS_SW_VER from 00:B0:52:00:00:10 to 02:00:00:00:00:01" for a confirm the network emitted.
std::string describeConfirm(std::span<const std::uint8_t> frame);

}  // namespace plcsim
