// Joining a Broadcom-family device to the local device's network by its device password, and
// finding which station owns a password.
#pragma once

#include "brcm/brcm_frames.h"
#include "ferrovex.h"

namespace fvx::brcm {

// Parameters 9-12 hold the four words of a station's DAK, each word's bytes reversed.
inline constexpr std::uint16_t kParamDakFirstWord = 9;
inline constexpr std::size_t kDakWords = 4;

// Payload byte 1 of the add-device confirm when the request was taken; of the indication when
// the device joined.
inline constexpr std::uint8_t kAddTaken = 3;
inline constexpr std::uint8_t kJoined = 0;

// Asks the local device to let in the device whose password this is and waits for it to join.
int AddByPassword(Session& s, const char* password);
int BrcmMatchAddDevDak(Session& s, const char* password, unsigned char* macOut);

}  // namespace fvx::brcm
