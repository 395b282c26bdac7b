// The link model: the PHY rate of every ordered pair of devices, as each device would report
// its own view. Rates are asymmetric and may change on the model's clock (noise, a link that
// drops and comes back), so a history of samples has something to show.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace plcsim {

struct Scenario;
struct DeviceState;
class Model;

// A window in which a link carries nothing: from atMs for forMs, again every everyMs when
// that is non-zero.
struct LinkDrop {
    std::uint64_t atMs = 0;
    std::uint64_t forMs = 0;
    std::uint64_t everyMs = 0;
};

// One directed link the scenario gives, between devices by scenario index.
struct LinkSpec {
    std::size_t from = 0;
    std::size_t to = 0;
    std::uint16_t rate = 0;   // Mbit/s from -> to
    std::uint16_t noise = 0;  // the rate wanders by up to this much, once a second
    std::vector<LinkDrop> drops;
};

struct LinkPlan {
    std::vector<LinkSpec> links;
    // Metres on a floor plan, by scenario index; pairs that both have one and no link of
    // their own get a rate from their distance.
    std::vector<std::optional<std::array<double, 2>>> positions;
};

// Reads the top-level keys "links" and "positions" into scenario.links; throws
// std::runtime_error naming the entry at fault.
void parseLinks(const nlohmann::json& doc, Scenario& scenario);

// Mbit/s at which `from` sends to `to` at the model's present time.
std::uint16_t linkRate(const Model& model, const DeviceState& from, const DeviceState& to);

// {"nowMs": N, "links": [{"from": MAC, "to": MAC, "rate": N}, ...]}: every ordered pair of
// the scenario's devices, whether or not they can hear each other now.
nlohmann::json describeLinks(const Model& model);

}  // namespace plcsim
