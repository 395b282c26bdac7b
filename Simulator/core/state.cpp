/*
 * Holds each scenario device's run-time state on the model's clock. The constructor builds one
 * DeviceState per device in scenario order. scheduleJoin queues key changes that advanceTo applies
 * once they are due, and reboot cancels a device's queued ones. Lookups see a device only while it
 * is awake. Joins and TEIs rest on a device's index in `devices`, so the vector must keep its
 * order and size.
 */
#include "core/state.h"

#include <algorithm>

#include "core/brcm.h"

namespace plcsim {

// The MAC and both keys are read back from the block, so after a block is written or reset the
// device answers with the identity the block holds.
void DeviceState::adoptBlock(Bytes newBlock) {
    block = std::move(newBlock);
    mac = pib::macOf(block, generation());
    dak = pib::dakOf(block, generation());
    nmk = pib::nmkOf(block, generation());
}

// A Qualcomm-family NMK lives in the block: it is written there, then read back by re-adopting the
// block. A Broadcom-family device has no block.
void DeviceState::takeNmk(const Key& key) {
    if (qca()) {
        pib::setNmk(block, generation(), key);
        adoptBlock(std::move(block));
    } else {
        nmk = key;
    }
}

// Only the NMK varies, so one call builds both the starting block and the factory one.
Bytes scenarioBlock(const Device& device, const Key& nmk) {
    pib::Seed seed;
    seed.deviceId = device.layoutId;
    seed.mac = device.mac;
    seed.dak = deriveDak(device.password);
    seed.nmk = nmk;
    seed.mfgHfid = device.mfgHfid;
    seed.userHfid = device.userHfid;
    seed.avlnHfid = device.avlnHfid;
    seed.qos = device.qos;
    seed.standby = device.standby;
    seed.olderLength = device.pibLength;
    return pib::build(seed);
}

// Each config points into scenario.devices, so the scenario must outlive the model; a missing link
// plan becomes an empty one.
Model::Model(const Scenario& scenario)
    : links(scenario.links ? scenario.links : std::make_shared<const LinkPlan>()) {
    for (const auto& device : scenario.devices) {
        DeviceState state;
        state.config = &device;
        state.mac = device.mac;
        state.dak = deriveDak(device.password);
        state.nmk = device.nmk;
        if (device.family == Family::Qca) {
            state.version = device.firmware;
            state.factoryBlock = scenarioBlock(device, device.factoryNmk);
            state.adoptBlock(scenarioBlock(device, device.nmk));
        } else {
            state.version = device.versionText;
            state.brcm = brcm::factoryState(device);
        }
        devices.push_back(std::move(state));
    }
}

// The stable sort keeps joins with equal due times in scheduling order, so a device's later key
// wins. Example: with joins due at 1000 and 2000, advanceTo(1500) applies only the first.
void Model::advanceTo(std::uint64_t nowMs) {
    now_ = std::max(now_, nowMs);
    std::stable_sort(joins_.begin(), joins_.end(),
                     [](const Join& a, const Join& b) { return a.dueMs < b.dueMs; });
    while (!joins_.empty() && joins_.front().dueMs <= now_) {
        devices[joins_.front().device].takeNmk(joins_.front().nmk);
        joins_.erase(joins_.begin());
    }
}

// The first device marked local decides; while it reboots the result is null.
DeviceState* Model::local() {
    for (auto& device : devices) {
        if (device.config->local)
            return device.awake(now_) ? &device : nullptr;
    }
    return nullptr;
}

DeviceState* Model::reachable(const Mac& mac) {
    for (auto& device : devices) {
        if (device.mac == mac)
            return device.awake(now_) ? &device : nullptr;
    }
    return nullptr;
}

DeviceState* Model::bridged(const Mac& mac) {
    DeviceState* device = reachable(mac);
    return device != nullptr && bridges(*device) ? device : nullptr;
}

bool Model::bridges(const DeviceState& device) {
    const DeviceState* adapter = local();
    return adapter != nullptr && device.awake(now_) &&
           (&device == adapter || device.nmk == adapter->nmk);
}

bool Model::owns(const Mac& mac) const {
    return std::any_of(devices.begin(), devices.end(), [&](const DeviceState& device) {
        return device.mac == mac || device.config->mac == mac;
    });
}

std::vector<const DeviceState*> Model::membersSeenBy(const DeviceState& device) const {
    std::vector<const DeviceState*> members;
    for (const auto& other : devices) {
        if (&other != &device && other.awake(now_) && other.nmk == device.nmk)
            members.push_back(&other);
    }
    return members;
}

DeviceState& Model::stateOf(const Device* device) {
    return *std::find_if(devices.begin(), devices.end(),
                         [&](const DeviceState& state) { return state.config == device; });
}

// `device` must be an element of `devices`; its index, not its address, is queued.
void Model::scheduleJoin(DeviceState& device, const Key& nmk) {
    const auto index = static_cast<std::size_t>(&device - devices.data());
    joins_.push_back({now_ + device.config->joinDelayMs, index, nmk});
    advanceTo(now_);  // a join delay of 0 takes effect at once
}

// Dropping its queued joins means a key sent before the reboot never takes effect.
void Model::reboot(DeviceState& device) {
    device.silentUntilMs = now_ + device.config->rebootMs;
    device.chunksAnswered = 0;
    device.stagedBlock = {};
    device.stagedFirmware = {};
    device.transaction.reset();
    const auto index = static_cast<std::size_t>(&device - devices.data());
    std::erase_if(joins_, [&](const Join& join) { return join.device == index; });
}

// Example: with the local device first, the device at index 1 gets 2 + 1 = 3, so TEI 2 goes
// unused.
std::uint8_t teiOf(const Model& model, const DeviceState& device) {
    constexpr std::uint8_t kLocalTei = 1;
    if (device.config->local)
        return kLocalTei;
    return static_cast<std::uint8_t>(2 + (&device - model.devices.data()));
}

// The device itself counts even while asleep, so the network is never empty.
const DeviceState& coordinatorOf(const Model& model, const DeviceState& device) {
    const auto inNetwork = [&](const DeviceState& other) {
        return other.nmk == device.nmk && (&other == &device || other.awake(model.nowMs()));
    };
    const DeviceState* named = nullptr;
    const DeviceState* local = nullptr;
    const DeviceState* first = nullptr;
    for (const auto& other : model.devices) {
        if (!inNetwork(other))
            continue;
        if (other.config->coordinator && named == nullptr)
            named = &other;
        if (other.config->local)
            local = &other;
        if (first == nullptr)
            first = &other;
    }
    return named != nullptr   ? *named
           : local != nullptr ? *local
           : first != nullptr ? *first
                              : device;
}

std::uint8_t snidOf(const Model& model, const DeviceState& device) {
    return coordinatorOf(model, device).config->snid;
}

}  // namespace plcsim
