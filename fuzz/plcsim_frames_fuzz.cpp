// plcsim's frame handler on whatever a host may put on the cable. The first byte picks the
// scenario, the second how far the model's clock moves between frames (in 50 ms steps, so
// reboot windows and delayed joins run out); the rest is the frames the host sends (see
// SplitFrames), handled in order by one stateful network. Every answer must be a frame the
// daemon can put on an Ethernet cable, sent from a simulated device; runts and frames from the
// devices' own addresses get no answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/network.h"
#include "frame_script.h"
#include "scenarios.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

plcsim::Mac MacAt(std::span<const std::uint8_t> frame, std::size_t at) {
    plcsim::Mac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = frame[at + i];
    return mac;
}

const plcsim::Scenario& ScenarioOf(int which) {
    static const plcsim::Scenario qca =
        plcsim::parseScenario(nlohmann::json::parse(fuzz::DefaultScenario()));
    static const plcsim::Scenario brcm =
        plcsim::parseScenario(nlohmann::json::parse(fuzz::kBroadcomScenario));
    return which == 0 ? qca : brcm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    auto clock = std::make_shared<plcsim::ManualClock>();
    plcsim::Network network(ScenarioOf(data[0] & 1), clock);
    const std::uint64_t step = data[1] * 50u;

    for (const auto& frame : fuzz::SplitFrames(std::span(data + 2, size - 2))) {
        const auto answers = network.handle(frame);
        if (frame.size() < 60 || network.model().owns(MacAt(frame, 6)))
            Require(answers.empty());
        for (const auto& answer : answers) {
            Require(answer.frame.size() >= 60 && answer.frame.size() <= 1514);
            Require(network.model().owns(MacAt(answer.frame, 6)));
            const auto type = static_cast<std::uint16_t>(answer.frame[12] << 8 | answer.frame[13]);
            Require(type == 0x88E1 || type == 0x8912);
            plcsim::describeConfirm(answer.frame);
        }
        clock->advance(step);
    }
    network.state().dump();
    return 0;
}
