// Quality of service of a Qualcomm-family adapter: the base priorities, the VLAN and TOS
// switches and the 16 channel access priorities (CAPs) its parameter block keeps, carried
// across the library boundary as one QosData record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ferrovex.h"
#include "link/session.h"
#include "qca/pib_layout.h"

namespace fvx::qca {

// Where the fields lie in a block of each generation.
struct QosPlace {
    std::size_t basePriority;  // four bytes
    std::size_t vlanEnable;
    std::size_t tosEnable;
    std::size_t capMatrix;  // four bytes: 16 two-bit CAPs
};
inline constexpr QosPlace kOlderQos{524, 544, 545, 548};
inline constexpr QosPlace kNewerQos{2752, 2776, 2777, 2780};
const QosPlace& QosPlaceOf(PibGeneration generation);

inline constexpr std::uint8_t kHighestCap = 3;

// CAP value k (0-7 the VLAN priorities, 8-15 the TOS precedences) sits in byte k / 4 at bit
// 2 * (k % 4). Values above 3 are unset (the desktop program sends -1 for a list without a
// selection): they keep what `current` holds instead of being cut to their low bits.
using CapMatrix = std::array<std::uint8_t, 4>;
CapMatrix PackCapMatrix(const QosData& qos, const CapMatrix& current = {});
void UnpackCapMatrix(const CapMatrix& matrix, QosData& qos);

// The record as a block holds it (the block must be a whole block of the generation).
QosData ReadQos(ConstBlock block, PibGeneration generation);
// Writes the record into the block; a field outside its range (a CAP or base priority above
// 3, a switch other than 0 or 1) leaves the block's value as it was.
void WriteQos(Block block, PibGeneration generation, const QosData& qos);

// The desktop program's presets: 1 Internet, 2 online game, 3 audio or video, 4 voice over IP.
inline constexpr int kQosPresetCount = 4;
std::optional<QosData> QosPreset(int preset);
// The first preset the record matches, or 0 for none.
int MatchQosPreset(const QosData& qos);

int GetQosData(Session& s, QosData* out);
int GetQosDataAndPIB(Session& s, QosData* out, std::uint8_t* buffer, int length);
// The export's call on `session`: both records are cleared before anything else, so a call
// refused for want of its turn leaves no stale setting or block in them.
int GuardedGetQosDataAndPIB(Session& session, QosData* out, std::uint8_t* buffer, int length);
int SetQosData(Session& s, const QosData* qos);
int SetQosDataFromPIB(Session& s, const QosData* qos, std::uint8_t* block);
int SetQosDataFromPara(Session& s, const QosData* qos, const DeviceInfo& device);

}  // namespace fvx::qca
