// The simulated network as a scenario file describes it: one local device on the host's
// cable and the stations of its powerline network, each with its family, identity, keys,
// link rates and injected faults.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bytes.h"
#include "core/keys.h"
#include "core/pib.h"

namespace plcsim {

enum class Family { Qca, Brcm };

struct Fault {
    bool silent = false;        // the device answers nothing
    std::uint32_t delayMs = 0;  // every answer of the device comes this late
    std::uint8_t status = 0;    // non-zero: failure status in the device's confirms
    bool badOui = false;        // confirms carry a vendor OUI off by one in its last byte
    bool duplicate = false;     // every answer is emitted twice
    // Block and firmware transfers: answers this many chunk requests, then none until the
    // device restarts.
    std::optional<std::uint32_t> silentAfterChunks;
    std::uint8_t commitStatus = 0;   // non-zero: commits refused with this status
    bool badOffsetEcho = false;      // chunk confirms echo an offset one byte off
    std::uint8_t keyStatus = 0;      // non-zero: VS_SET_KEY refused with this status
    std::uint8_t resetStatus = 0;    // non-zero: VS_FAC_DEFAULT refused with this status
    std::uint8_t restartStatus = 0;  // non-zero: VS_RS_DEV refused with this status
    // Broadcom-family file transfer: the n-th step since the last restart is refused; the end
    // marker is taken but never acknowledged.
    std::optional<std::uint32_t> refuseStep;
    bool endMarkerSilent = false;
    // Qualcomm family: confirms of the block and firmware transfer and its commit come this
    // much later than every other answer.
    std::uint32_t transferDelayMs = 0;
    // A station that also answers as the local device: requests to the local-management
    // address (Qualcomm family) and the discovery broadcast, with the local role (Broadcom).
    bool answersAsLocal = false;
    // Broadcom family: the local device's add-device confirm carries this status; the device
    // of the DAK joins all the same.
    std::uint8_t addStatus = 0;
};

struct Device {
    Family family = Family::Qca;
    Mac mac{};
    bool local = false;
    std::string password;  // device password; the DAK derives from it
    Key nmk = kDefaultNmk;
    std::uint16_t txRate = 0;  // Mbit/s, as the local device sees this station
    std::uint16_t rxRate = 0;
    Fault fault;
    std::uint32_t rebootMs = 3000;     // silent this long after a reset, restart or upgrade
    std::uint32_t joinDelayMs = 2000;  // takes a key sent to its DAK this long after the request
    Key factoryNmk = kDefaultNmk;      // the NMK a factory reset restores
    // Coordinates its network whenever it is awake in it; without such a device the local
    // device coordinates the network it is in.
    bool coordinator = false;
    // Short network ID of the network this device coordinates (real adapters were seen
    // with 0x0E); 0-15.
    std::uint8_t snid = 0x0E;

    // Qualcomm family
    std::uint8_t deviceId = 0;
    std::string firmware;       // version text of the version confirm, at most 128 bytes
    std::uint8_t layoutId = 0;  // the block layout and block messages the chip keeps
    // Parameter-block identifiers, at most 64 bytes each. A Broadcom-family device keeps a
    // manufacturer and a user HFID too (parameters 0x1B and 0x25).
    std::string mfgHfid, userHfid, avlnHfid;
    pib::QosSettings qos;
    std::uint16_t standby = 0;  // standby word of the parameter block
    std::size_t pibLength = 0;  // older generation: the block's length (0: 10632)
    // A VS_MOD_NVM commit of the block alone restarts the device, as factory adapters do
    // once the block is in flash. On unless a scenario models an adapter that keeps running.
    bool nvmCommitRestarts = true;

    // Broadcom family
    std::uint16_t chipKey = 0;
    std::array<std::uint8_t, 3> fwVersion{};  // "a.b.c"
    std::string versionText;                  // discovery version text, at most 63 bytes
    std::uint8_t role = 0;                    // discovery role of the local device: 0, 1 or 4
};

struct LinkPlan;

struct Scenario {
    std::vector<Device> devices;
    std::shared_ptr<const LinkPlan> links;  // rates between stations (core/links.h)

    // The device on the host's cable, if the scenario has one.
    const Device* local() const;
    const Device* find(const Mac& mac) const;
};

// Both throw std::runtime_error naming the device and key at fault.
Scenario parseScenario(const nlohmann::json& doc);
Scenario loadScenarioFile(const std::string& path);

// Limits a scenario must respect so that every station list fits in one frame.
inline constexpr std::size_t kMaxDevices = 61;
// Deepest nesting of objects and arrays a scenario file may use (it needs 4).
inline constexpr int kMaxNesting = 32;

}  // namespace plcsim
