#include "core/network.h"

#include "core/brcm.h"
#include "core/control.h"
#include "core/hpav.h"
#include "core/qca.h"

namespace plcsim {

Network::Network(Scenario scenario, std::shared_ptr<const ModelClock> clock)
    : scenario_(std::move(scenario)), clock_(std::move(clock)), model_(scenario_) {}

const Scenario& Network::scenario() const {
    return scenario_;
}

nlohmann::json Network::state() {
    model_.advanceTo(clock_->nowMs());
    return describeState(model_);
}

nlohmann::json Network::links() {
    model_.advanceTo(clock_->nowMs());
    return describeLinks(model_);
}

std::vector<Emission> Network::handle(std::span<const std::uint8_t> frame) {
    model_.advanceTo(clock_->nowMs());
    // Stations reach the host only through the adapter on its cable: without one, or while
    // it reboots, the wire is silent.
    if (frame.size() < kMinFrameLength || model_.local() == nullptr)
        return {};
    // A frame sent from one of our own addresses is an answer of ours seen again; a group
    // address is never a sender's.
    const auto source = readMac(frame, kSourceOffset);
    if (isGroupMac(source) || model_.owns(source))
        return {};
    auto answers = hpav::isStandard(frame) ? hpav::answer(model_, frame)
                   : readBe16(frame, kEthertypeOffset) == qca::kEthertype
                       ? qca::answer(model_, frame)
                       : brcm::answer(model_, frame);
    std::vector<Emission> emissions;
    for (const auto& [device, confirm, laterMs] : answers) {
        const auto& fault = device->fault;
        // A device that was rebooting when the frame arrived heard nothing (the family models
        // answer only from awake devices); one that starts rebooting because of it still sends
        // its confirm first.
        if (fault.silent)
            continue;
        emissions.push_back({fault.delayMs + laterMs, confirm});
        if (fault.duplicate)
            emissions.push_back({fault.delayMs + laterMs, confirm});
    }
    return emissions;
}

std::string describeConfirm(std::span<const std::uint8_t> frame) {
    constexpr std::size_t kMmtypeOffset = 15;
    if (frame.size() < kMmtypeOffset + 2)
        return "a runt frame";
    const auto mmtype = readLe16(frame, kMmtypeOffset);
    const char* name = hpav::isStandard(frame) ? hpav::messageName(mmtype)
                       : readBe16(frame, kEthertypeOffset) == qca::kEthertype
                           ? qca::messageName(mmtype)
                           : brcm::messageName(mmtype);
    return std::string(name) + " from " + macText(readMac(frame, kSourceOffset)) + " to " +
           macText(readMac(frame, kDestinationOffset));
}

}  // namespace plcsim
