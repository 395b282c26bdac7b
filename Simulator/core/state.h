// What the simulated devices hold and the write messages change: each device's keys,
// version text, parameter block, staged modules and reboot window, all on the model's clock.
// The state is family-neutral; the Qualcomm-family parts (block, modules) stay empty on a
// Broadcom-family device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/brcm_state.h"
#include "core/bytes.h"
#include "core/keys.h"
#include "core/links.h"
#include "core/pib.h"
#include "core/scenario.h"

namespace plcsim {

// A module image arriving in chunks; only gap-free data from offset 0 counts.
struct StagedModule {
    Bytes data;
    bool present = false;
};

// A newer-generation write transaction between its start and its commit.
struct Transaction {
    struct Module {
        std::uint16_t id = 0;
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        Bytes data;  // received so far, gap-free from offset 0
    };
    std::uint32_t id = 0;
    std::vector<Module> modules;
};

struct DeviceState {
    const Device* config = nullptr;
    Mac mac{};  // Qualcomm family: always those of the current block
    Key dak{};
    Key nmk{};
    std::string version;  // version text of the running firmware
    std::uint64_t silentUntilMs = 0;
    std::uint32_t chunksAnswered = 0;  // for the silentAfterChunks fault

    // Qualcomm family
    Bytes block;         // the current parameter block
    Bytes factoryBlock;  // what a factory reset restores
    Bytes firmware;      // the last firmware image applied (empty: the scenario's)
    StagedModule stagedFirmware, stagedBlock;  // VS_WR_MOD modules 1 and 2
    std::optional<Transaction> transaction;

    brcm::State brcm;  // Broadcom family

    bool qca() const { return config->family == Family::Qca; }
    bool awake(std::uint64_t nowMs) const { return nowMs >= silentUntilMs; }
    pib::Generation generation() const { return pib::generationOf(config->layoutId); }
    // Makes `block` current; a Qualcomm-family device then uses its MAC and keys.
    void adoptBlock(Bytes newBlock);
    // The device joins the network of `key`: through its block where it has one.
    void takeNmk(const Key& key);
};

class Model {
public:
    explicit Model(const Scenario& scenario);

    std::vector<DeviceState> devices;
    std::shared_ptr<const LinkPlan> links;  // never null

    // Moves the model to `nowMs`, applying every change that has come due.
    void advanceTo(std::uint64_t nowMs);
    std::uint64_t nowMs() const { return now_; }

    // The awake adapter on the host's cable, if any.
    DeviceState* local();
    // The awake device that currently owns `mac`.
    DeviceState* reachable(const Mac& mac);
    // The awake device at `mac` that a frame from the host reaches: the adapter on the host's
    // cable, or a member of its network. An adapter bridges only to the stations that share
    // its NMK, and while it reboots it bridges nothing.
    DeviceState* bridged(const Mac& mac);
    bool bridges(const DeviceState& device);
    // Whether any device, awake or not, owns `mac` now or by its scenario.
    bool owns(const Mac& mac) const;
    // The awake devices other than `device` that share its NMK, in scenario order.
    std::vector<const DeviceState*> membersSeenBy(const DeviceState& device) const;
    DeviceState& stateOf(const Device* device);

    // `device` takes `nmk` after its join delay.
    void scheduleJoin(DeviceState& device, const Key& nmk);
    // Silent for the device's reboot window; whatever it had half-written is dropped.
    void reboot(DeviceState& device);

private:
    struct Join {
        std::uint64_t dueMs;
        std::size_t device;
        Key nmk;
    };
    std::vector<Join> joins_;
    std::uint64_t now_ = 0;
};

// The terminal equipment identifier of a device in its network: 1 for the local device, then
// one per device in scenario order.
std::uint8_t teiOf(const Model& model, const DeviceState& device);
// The coordinator of a device's network (the awake devices sharing its NMK, itself
// included): the first the scenario names `coordinator`, else the local device, else the
// first in scenario order.
const DeviceState& coordinatorOf(const Model& model, const DeviceState& device);
// The short network ID of a device's network: its coordinator's `snid`.
std::uint8_t snidOf(const Model& model, const DeviceState& device);

// The block a device starts with and returns to on a factory reset (with its factory NMK).
Bytes scenarioBlock(const Device& device, const Key& nmk);

}  // namespace plcsim
