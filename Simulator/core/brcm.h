// Broadcom-family device model: that family's management messages (ethertype 0x8912,
// OUI 00 1F 84) for discovery, parameters, network status, station information, the network
// key, restarts, factory resets, adding devices and the firmware file transfer.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "core/answer.h"
#include "core/brcm_state.h"

namespace plcsim {
class Model;
struct DeviceState;
}  // namespace plcsim

namespace plcsim::brcm {

inline constexpr std::uint16_t kEthertype = 0x8912;
inline constexpr std::array<std::uint8_t, 3> kOui{0x00, 0x1F, 0x84};
inline constexpr std::array<std::uint8_t, 3> kWrongOui{0x00, 0x1F, 0x85};

// A discovery request is answered only when it carries this value after its leading 0x01.
inline constexpr std::array<std::uint8_t, 16> kDiscoveryKey{
    0xA3, 0x97, 0xA2, 0x55, 0x53, 0xBE, 0xF1, 0xFC, 0xF9, 0x79, 0x6B, 0x52, 0x14, 0x13, 0xE9, 0xE2};

inline constexpr std::uint16_t kAddDeviceReq = 0xA010;
inline constexpr std::uint16_t kNetworkInfoReq = 0xA028;
inline constexpr std::uint16_t kSetNmkReq = 0xA018;
inline constexpr std::uint16_t kRestartReq = 0xA020;
inline constexpr std::uint16_t kNetworkStatusReq = 0xA02C;
inline constexpr std::uint16_t kStationInfoReq = 0xA04C;
inline constexpr std::uint16_t kFileTransferReq = 0xA050;
inline constexpr std::uint16_t kFactoryResetReq = 0xA054;
inline constexpr std::uint16_t kSetParamReq = 0xA058;
inline constexpr std::uint16_t kGetParamReq = 0xA05C;
inline constexpr std::uint16_t kDiscoveryReq = 0xA070;

inline constexpr std::uint8_t kDiscoveryMmv = 1;  // discovery requests only
inline constexpr std::uint8_t kMmv = 2;           // every other request and every confirm

// Discovery role of a device that answers as a station (not as the host's own adapter).
inline constexpr std::uint8_t kStationRole = 2;

struct Header {
    static constexpr std::size_t kMmv = 14;
    static constexpr std::size_t kMmtype = 15;    // little-endian
    static constexpr std::size_t kFragment = 17;  // two bytes, both zero
    static constexpr std::size_t kOui = 19;
    static constexpr std::size_t kPayload = 22;
};

// Request payloads, offsets from the payload start. Every request but discovery begins with
// the host's sequence byte.
struct DiscoveryReq {
    static constexpr std::size_t kMarker = 0;  // 0x01
    static constexpr std::size_t kKey = 1;
};
struct SequencedReq {
    static constexpr std::size_t kSequence = 0;
};
struct GetParamReq {
    static constexpr std::size_t kParamId = 1;  // little-endian
};
struct SetParamReq {
    static constexpr std::size_t kParamId = 1;  // little-endian
    static constexpr std::size_t kCount = 3;
    static constexpr std::size_t kValueSize = 4;  // little-endian
    static constexpr std::size_t kValues = 6;
};
struct KeyReq {  // set NMK and add device
    static constexpr std::size_t kKey = 1;
    static constexpr std::size_t kTarget = 17;  // add device only
};
struct NetworkInfoReq {
    static constexpr std::size_t kScope = 2;  // 0 the member network, 1 every network heard
};
struct FileTransferReq {  // 16-bit fields high byte first
    static constexpr std::size_t kFlag = 1;
    static constexpr std::size_t kLength = 2;
    static constexpr std::size_t kOperation = 4;
    static constexpr std::size_t kBlock = 6;      // absent from a start record
    static constexpr std::size_t kStartData = 6;  // a start record's data: the announced name
    static constexpr std::size_t kBlockData = 8;
};

// Confirm payloads, offsets from the payload start.
struct StatusCnf {  // set NMK, restart, factory reset, set parameter, add device
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kStatus = 1;  // 0 accepted
};
struct DiscoveryCnf {
    static constexpr std::size_t kRole = 1;
    static constexpr std::size_t kVersionText = 3;
    static constexpr std::size_t kVersionTextSize = 64;
    static constexpr std::size_t kLength = kVersionText + kVersionTextSize;
};
struct GetParamCnf {
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kStatus = 1;     // 1 read, 0 not read
    static constexpr std::size_t kValueSize = 2;  // little-endian
    static constexpr std::size_t kValue = 4;
};
struct NetworkStatusCnf {
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kStationCount = 1;
    static constexpr std::size_t kStations = 2;
    static constexpr std::size_t kStationSize = 10;
    static constexpr std::size_t kStationTxRate = 6;  // 12 bits, little-endian, 16/21 Mbit/s
    static constexpr std::size_t kStationRxRate = 8;
};
// The networks a device belongs to or hears: their count, then one 19-byte entry each, then
// one 6-byte backup-coordinator address each.
struct NetworkInfoCnf {
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kCount = 1;
    static constexpr std::size_t kNetworks = 2;
    static constexpr std::size_t kNetworkSize = 19;
    // within an entry
    static constexpr std::size_t kNid = 0;  // 7 bytes, low byte first
    static constexpr std::size_t kSnid = 7;
    static constexpr std::size_t kTei = 8;
    static constexpr std::size_t kRole = 9;
    static constexpr std::size_t kCoordinator = 10;
    static constexpr std::size_t kKind = 16;
    static constexpr std::size_t kCoordinating = 17;
    static constexpr std::size_t kStatus = 18;
    static constexpr std::size_t kBackupSize = 6;
};
static_assert(NetworkInfoCnf::kStatus + 1 == NetworkInfoCnf::kNetworkSize);
struct FileTransferCnf {  // 16-bit fields high byte first
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kFlag = 1;
    static constexpr std::size_t kLength = 2;
    static constexpr std::size_t kOperation = 4;
    static constexpr std::size_t kBlock = 6;
    static constexpr std::size_t kSize = 8;
};

// File-transfer operations.
inline constexpr std::uint16_t kOpRefused = 0;  // in confirms: the step was not taken
inline constexpr std::uint16_t kOpStart = 2;
inline constexpr std::uint16_t kOpAcknowledged = 3;
inline constexpr std::uint16_t kOpData = 4;
inline constexpr std::size_t kBlockSize = 512;

// Add-device confirm and indication, payload byte 1.
inline constexpr std::uint8_t kAddTaken = 3;
inline constexpr std::uint8_t kAddJoined = 0;
inline constexpr std::uint8_t kAddNoDevice = 1;

// Parameter ids the devices know.
inline constexpr std::uint16_t kParamDakFirstWord = 9;  // 9-12: the DAK, one word each
inline constexpr std::uint16_t kParamDakLastWord = 12;
inline constexpr std::uint16_t kParamMfgHfid = 0x1B;
inline constexpr std::uint16_t kParamNid = 35;
inline constexpr std::uint16_t kParamUserHfid = 0x25;
inline constexpr std::size_t kHfidSize = 64;
inline constexpr std::uint16_t kParamNmk = 36;
inline constexpr std::uint16_t kParamQosTable = 105;
inline constexpr std::size_t kQosTableSize = 1000;

// The station-information chip identifier carries this in its upper half.
inline constexpr std::uint32_t kChipIdUpper = 0x017F0000;

// Whether the chip of a device of this family sends two spatial streams (the 1800-class chip).
bool isMimo(const Device& device);

// Rate words carry Mbit/s × 21 / 16 in their low 12 bits.
std::uint16_t rateWord(std::uint16_t mbits);

// What a Broadcom-family device holds when it leaves the factory.
State factoryState(const Device& device);

// The firmware version an image announces by the text "plcsim-fw a.b.c"; nothing when it
// carries none.
std::optional<std::array<std::uint8_t, 3>> versionInImage(std::span<const std::uint8_t> image);

// Answers of the Broadcom-family devices to one frame of ethertype 0x8912 (at least the
// minimum frame length); empty when no device answers it. Write messages change `model`.
Answers answer(Model& model, std::span<const std::uint8_t> frame);

// The Broadcom-family part of a device's state for the control socket.
nlohmann::json describe(const DeviceState& device);

const char* messageName(std::uint16_t mmtype);

}  // namespace plcsim::brcm
