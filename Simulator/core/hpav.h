// The HomePlug AV standard management messages every station answers, whatever its chip:
// the stations and networks it hears (CC_DISCOVER_LIST), its capabilities (CM_STA_CAP), the
// networks it belongs to (CM_NW_INFO) and its rates to the other members (CM_NW_STATS).
// They share ethertype 0x88E1 with the Qualcomm-family vendor messages but carry no OUI.
#pragma once

#include <span>

#include "core/answer.h"
#include "core/state.h"

namespace plcsim::hpav {

inline constexpr std::uint16_t kCcDiscoverListReq = 0x0014;
inline constexpr std::uint16_t kCmStaCapReq = 0x6034;
inline constexpr std::uint16_t kCmNwInfoReq = 0x6038;
inline constexpr std::uint16_t kCmNwStatsReq = 0x6048;
inline constexpr std::uint16_t kCmStaIdentifyReq = 0x6060;

// Whether a frame of ethertype 0x88E1 carries a standard message (its MMTYPE is below the
// vendor-specific range).
bool isStandard(std::span<const std::uint8_t> frame);

// Answers of the device a standard request is addressed to; empty when none answers.
Answers answer(Model& model, std::span<const std::uint8_t> frame);

const char* messageName(std::uint16_t mmtype);

}  // namespace plcsim::hpav
