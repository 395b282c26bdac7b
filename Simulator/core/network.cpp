#include "core/network.h"

#include "core/brcm.h"
#include "core/qca.h"

namespace plcsim {

Network::Network(Scenario scenario) : scenario_(std::move(scenario)) {}

const Scenario& Network::scenario() const {
    return scenario_;
}

std::vector<Emission> Network::handle(std::span<const std::uint8_t> frame) {
    // Stations reach the host only through the adapter on its cable: without one, the wire
    // is silent.
    if (frame.size() < kMinFrameLength || scenario_.local() == nullptr)
        return {};
    // A frame sent from one of our own addresses is an answer of ours seen again; a group
    // address is never a sender's.
    const auto source = readMac(frame, kSourceOffset);
    if (isGroupMac(source) || scenario_.find(source) != nullptr)
        return {};
    const auto answers = readBe16(frame, kEthertypeOffset) == qca::kEthertype
                             ? qca::answer(scenario_, frame)
                             : brcm::answer(scenario_, frame);
    std::vector<Emission> emissions;
    for (const auto& [device, confirm] : answers) {
        const auto& fault = device->fault;
        if (fault.silent)
            continue;
        emissions.push_back({fault.delayMs, confirm});
        if (fault.duplicate)
            emissions.push_back({fault.delayMs, confirm});
    }
    return emissions;
}

std::string describeConfirm(std::span<const std::uint8_t> frame) {
    constexpr std::size_t kMmtypeOffset = 15;
    if (frame.size() < kMmtypeOffset + 2)
        return "a runt frame";
    const auto mmtype = readLe16(frame, kMmtypeOffset);
    const char* name = readBe16(frame, kEthertypeOffset) == qca::kEthertype
                           ? qca::messageName(mmtype)
                           : brcm::messageName(mmtype);
    return std::string(name) + " from " + macText(readMac(frame, kSourceOffset)) + " to " +
           macText(readMac(frame, kDestinationOffset));
}

}  // namespace plcsim
