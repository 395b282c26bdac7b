// Broadcom-family parameters, network status and station information.
#pragma once

#include <array>
#include <cstdint>

#include "brcm/brcm_frames.h"
#include "ferrovex.h"

namespace fvx::brcm {

using Nid = std::array<std::uint8_t, 7>;

inline constexpr std::uint16_t kParamNid = 35;

// The stations of a network-status confirm, rate words as read high byte first.
struct NwStat {
    struct Station {
        Mac mac{};
        std::uint16_t txWord = 0;
        std::uint16_t rxWord = 0;
    };
    std::uint8_t first = 0;
    std::uint8_t count = 0;  // stations taken, at most 8
    std::array<Station, FERROVEX_MAX_BRCM_STATIONS> stations{};
};

// The 12-bit rate carried by a word the device sent low byte first.
std::uint16_t RateOfWord(std::uint16_t word);
// Rates between the families: Broadcom units of 16/21 Mbit/s and Mbit/s.
std::uint16_t BrcmRateToMbit(std::uint16_t rate);
std::uint16_t MbitToBrcmRate(std::uint16_t mbit);
// Writes a 12-bit rate high byte first, as BrcmStation keeps it.
void StoreRate(std::uint8_t* bytes, std::uint16_t rate);

int BrcmGetParam(Session& s, unsigned char* buffer, std::uint16_t id);
bool ReadNid(Session& s, Nid& nid);
bool NetworkStatusExchange(Session& s, const Mac& destination, std::uint8_t query, const Nid& nid,
                           NwStat& out);
int BrcmNetworkStatus(Session& s, BrcmStationList* out, const unsigned char* query);

// Reads the station-information fields one after another; refuses a confirm whose counts
// run past the frame.
bool ParseStationInfo(Frame frame, BrcmStaInfo& out);
bool StationInfoExchange(Session& s, const Mac& mac, BrcmStaInfo& out);
std::uint8_t ChipCode(const BrcmStaInfo& info);

}  // namespace fvx::brcm
