// Broadcom-family device model: that family's management messages (ethertype 0x8912,
// OUI 00 1F 84) for discovery, parameter reads, network status and station information.
#pragma once

#include <span>

#include "core/answer.h"

namespace plcsim::brcm {

inline constexpr std::uint16_t kEthertype = 0x8912;
inline constexpr std::array<std::uint8_t, 3> kOui{0x00, 0x1F, 0x84};
inline constexpr std::array<std::uint8_t, 3> kWrongOui{0x00, 0x1F, 0x85};

// A discovery request is answered only when it carries this value after its leading 0x01.
inline constexpr std::array<std::uint8_t, 16> kDiscoveryKey{
    0xA3, 0x97, 0xA2, 0x55, 0x53, 0xBE, 0xF1, 0xFC, 0xF9, 0x79, 0x6B, 0x52, 0x14, 0x13, 0xE9, 0xE2};

inline constexpr std::uint16_t kNetworkStatusReq = 0xA02C;
inline constexpr std::uint16_t kStationInfoReq = 0xA04C;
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

// Request payloads, offsets from the payload start.
struct DiscoveryReq {
    static constexpr std::size_t kMarker = 0;  // 0x01
    static constexpr std::size_t kKey = 1;
};
struct GetParamReq {
    static constexpr std::size_t kSequence = 0;
    static constexpr std::size_t kParamId = 1;  // little-endian
};
struct SequencedReq {
    static constexpr std::size_t kSequence = 0;
};

// Confirm payloads, offsets from the payload start.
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

// Parameter ids the devices know.
inline constexpr std::uint16_t kParamDakFirstWord = 9;  // 9-12: the DAK, one word each
inline constexpr std::uint16_t kParamDakLastWord = 12;
inline constexpr std::uint16_t kParamNid = 35;
inline constexpr std::uint16_t kParamNmk = 36;
inline constexpr std::uint16_t kParamQosTable = 105;
inline constexpr std::size_t kQosTableSize = 1000;

// Rate words carry Mbit/s × 21 / 16 in their low 12 bits.
std::uint16_t rateWord(std::uint16_t mbits);

// Answers of the Broadcom-family devices to one frame of ethertype 0x8912 (at least the
// minimum frame length); empty when no device answers it.
Answers answer(const Scenario& scenario, std::span<const std::uint8_t> frame);

const char* messageName(std::uint16_t mmtype);

}  // namespace plcsim::brcm
