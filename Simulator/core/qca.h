// Qualcomm-family device model: the vendor-specific HomePlug AV management messages
// (ethertype 0x88E1, OUI 00 B0 52) that identify a device, list its network, set its keys,
// reset it, and read and write its parameter block and firmware.
#pragma once

#include <span>

#include "core/answer.h"
#include "core/state.h"

namespace plcsim::qca {

inline constexpr std::uint16_t kEthertype = 0x88E1;
inline constexpr std::array<std::uint8_t, 3> kOui{0x00, 0xB0, 0x52};
inline constexpr std::array<std::uint8_t, 3> kWrongOui{0x00, 0xB0, 0x53};
// The address the host sends to while it does not yet know its own adapter's address.
inline constexpr Mac kLocalManagementMac{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};

inline constexpr std::uint16_t kVsSwVerReq = 0xA000;
inline constexpr std::uint16_t kVsRsDevReq = 0xA01C;
inline constexpr std::uint16_t kVsWrModReq = 0xA020;
inline constexpr std::uint16_t kVsRdModReq = 0xA024;
inline constexpr std::uint16_t kVsModNvmReq = 0xA028;
inline constexpr std::uint16_t kVsNwInfoReq = 0xA038;
inline constexpr std::uint16_t kVsSetKeyReq = 0xA050;
inline constexpr std::uint16_t kVsFacDefaultReq = 0xA07C;
inline constexpr std::uint16_t kVsKeyedCommitReq = 0xA080;
inline constexpr std::uint16_t kVsModuleOperationReq = 0xA0B0;
inline constexpr std::uint16_t kVsGetNvmReq = 0xA010;
inline constexpr std::uint16_t kVsLnkStatsReq = 0xA030;
inline constexpr std::uint16_t kVsOpAttributesReq = 0xA068;
inline constexpr std::uint16_t kVsPlLinkStatusReq = 0xA0B8;
inline constexpr std::uint16_t kVsMfgStringReq = 0xA054;
inline constexpr std::uint16_t kVsToneMapTxReq = 0xA070;
inline constexpr std::uint16_t kVsToneMapRxReq = 0xA090;
inline constexpr std::uint16_t kVsForwardConfigReq = 0xA118;

// A confirm's MMTYPE is its request's with the low bit set.
constexpr std::uint16_t confirmOf(std::uint16_t request) {
    return static_cast<std::uint16_t>(request | 1);
}

// Header with MMV 0: the OUI follows the MMTYPE directly.
struct Mmv0Header {
    static constexpr std::size_t kMmv = 14;
    static constexpr std::size_t kMmtype = 15;  // little-endian
    static constexpr std::size_t kOui = 17;
    static constexpr std::size_t kPayload = 20;
};

// Header with MMV 1: a fragment-management word sits ahead of the OUI, then four zero bytes.
struct Mmv1Header {
    static constexpr std::size_t kMmv = 14;
    static constexpr std::size_t kMmtype = 15;
    static constexpr std::size_t kFmi = 17;  // two bytes, zero when the message is whole
    static constexpr std::size_t kOui = 19;
    static constexpr std::size_t kPayload = 26;
};

// VS_SW_VER confirm, MMV 0 layout: the version text, then the chip-identity words.
struct SwVerCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kDeviceId = 21;
    static constexpr std::size_t kVersionLength = 22;
    static constexpr std::size_t kVersion = 23;
    static constexpr std::size_t kVersionSize = 128;
    static constexpr std::size_t kUpgradeable = 151;
    static constexpr std::size_t kChipIdentity = 152;  // 32-bit
    static constexpr std::size_t kLength = kChipIdentity + 4;
};
static_assert(SwVerCnf::kVersion + SwVerCnf::kVersionSize == SwVerCnf::kUpgradeable);

// VS_NW_INFO confirm, MMV 0 layout: one network, then 15-byte station records.
struct NwInfoCnfMmv0 {
    static constexpr std::size_t kNetworkCount = 20;
    static constexpr std::size_t kNid = 21;
    static constexpr std::size_t kSnid = 28;
    static constexpr std::size_t kTei = 29;
    static constexpr std::size_t kRole = 30;
    static constexpr std::size_t kCoordinatorMac = 31;
    static constexpr std::size_t kCoordinatorTei = 37;
    static constexpr std::size_t kStationCount = 38;
    static constexpr std::size_t kStations = 39;
    static constexpr std::size_t kStationSize = 15;
    static constexpr std::size_t kStationTei = 6;
    static constexpr std::size_t kStationBridged = 7;  // first address the station bridges
    static constexpr std::size_t kStationTxRate = 13;  // one byte, Mbit/s
    static constexpr std::size_t kStationRxRate = 14;
};

// VS_NW_INFO confirm, MMV 1 layout: a reserved byte at 26, a wider network part, then
// 24-byte station records with 16-bit rates.
struct NwInfoCnfMmv1 {
    static constexpr std::size_t kNetworkCount = 27;
    static constexpr std::size_t kNid = 28;
    static constexpr std::size_t kSnid = 37;
    static constexpr std::size_t kTei = 38;
    static constexpr std::size_t kRole = 43;
    static constexpr std::size_t kCoordinatorMac = 44;
    static constexpr std::size_t kCoordinatorTei = 50;
    static constexpr std::size_t kStationCount = 54;
    static constexpr std::size_t kStations = 60;
    static constexpr std::size_t kStationSize = 24;
    static constexpr std::size_t kStationTei = 6;
    static constexpr std::size_t kStationBridged = 10;
    static constexpr std::size_t kStationTxRate = 16;  // 16-bit little-endian, Mbit/s
    static constexpr std::size_t kStationRxRate = 20;
};
static_assert(NwInfoCnfMmv1::kNetworkCount == Mmv1Header::kPayload + 1);
static_assert(NwInfoCnfMmv1::kCoordinatorTei < NwInfoCnfMmv1::kStationCount);
static_assert(NwInfoCnfMmv0::kStationBridged + 6 == NwInfoCnfMmv0::kStationTxRate);
static_assert(NwInfoCnfMmv1::kStationBridged + 6 == NwInfoCnfMmv1::kStationTxRate);

// Answers of the Qualcomm-family devices to one frame of ethertype 0x88E1 (at least the
// minimum frame length); empty when no device answers it. Write messages change `model`.
Answers answer(Model& model, std::span<const std::uint8_t> frame);

const char* messageName(std::uint16_t mmtype);

// Whether the chip a Qualcomm-family device models speaks HomePlug AV 2.0 (the QCA7450 and
// QCA7500) rather than AV 1.1.
bool speaksAv2(const Device& device);
// Whether it sends two spatial streams (the QCA7500).
bool isMimo(const Device& device);

}  // namespace plcsim::qca
