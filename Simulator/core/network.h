// The simulated powerline network: every device of a scenario, holding its own state on the
// model's clock and answering the management frames the host puts on its cable.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/scenario.h"
#include "core/state.h"

namespace plcsim {

// One frame a device puts on the host's cable, `delayMs` after the request that caused it.
struct Emission {
    std::uint32_t delayMs;
    std::vector<std::uint8_t> frame;
};

class Network {
public:
    explicit Network(Scenario scenario,
                     std::shared_ptr<const ModelClock> clock = std::make_shared<SteadyClock>());
    Network(Network&&) = default;
    Network& operator=(Network&&) = default;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // One frame the host put on the wire, at the clock's present time. Returns every frame
    // the devices answer with, each with its delay after the request; frames nobody
    // understands get no answer.
    std::vector<Emission> handle(std::span<const std::uint8_t> frame);

    // Every device's state at the clock's present time (see describeState).
    nlohmann::json state();
    // The link model's present rate for every ordered pair (see describeLinks).
    nlohmann::json links();

    const Scenario& scenario() const;
    const Model& model() const { return model_; }

private:
    Scenario scenario_;  // the devices' fixed traits; model_ points into it
    std::shared_ptr<const ModelClock> clock_;
    Model model_;
};

// "VS_SW_VER from 00:B0:52:00:00:10 to 02:00:00:00:00:01" for a confirm the network emitted.
std::string describeConfirm(std::span<const std::uint8_t> frame);

}  // namespace plcsim
