// Firmware upgrade of the local Qualcomm-family adapter: new firmware (an NVM image, opaque
// here) and a new parameter block go to the device on its generation's write path, the
// device keeping its own address and access key; and the two messages only the upgrade uses,
// the restart (VS_RS_DEV) and the keyed commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ferrovex.h"
#include "link/session.h"
#include "qca/key_frames.h"
#include "keys/keys.h"
#include "qca/pib_layout.h"
#include "qca/vs_frames.h"

namespace fvx::qca {

inline constexpr std::uint16_t VS_RS_DEV = 0xA01C;
inline constexpr std::uint16_t VS_KEYED_COMMIT = 0xA080;
inline constexpr std::uint8_t kKeyedCommitSelector = 3;

#pragma pack(push, 1)
struct VsRsDevReq {
    VsHeader header;  // no payload
};
struct VsKeyedCommitReq {
    VsHeader header;
    std::uint8_t selector;  // 3
    std::uint8_t reserved;
    std::uint8_t dak[16];  // the device's own access key
};
#pragma pack(pop)
// Both confirms are a VsStatusCnf: one status byte, 0 = accepted.
static_assert(sizeof(VsRsDevReq) == 20);
static_assert(offsetof(VsKeyedCommitReq, selector) == 20 && offsetof(VsKeyedCommitReq, dak) == 22 &&
              sizeof(VsKeyedCommitReq) == 38);

// Time-outs in units of 100 ms, and the fixed pauses of the upgrade.
inline constexpr std::uint16_t kRestartTimeout = 1;
inline constexpr std::uint16_t kKeyedCommitTimeout = 1;
inline constexpr std::uint16_t kOlderFirmwareChunkTimeout = 15;
inline constexpr std::uint16_t kNewerFirmwareChunkTimeout = 100;
inline constexpr std::uint32_t kRestartPauseMs = 20;
inline constexpr std::uint32_t kUpgradeStepPauseMs = 100;
inline constexpr std::uint32_t kNewerCommitPauseMs = 10000;

// Limits of what an upgrade accepts.
inline constexpr std::size_t kMaxFirmwareLength = FERROVEX_NVM_MAX;
inline constexpr std::size_t kMaxPibFileLength = FERROVEX_PIB_BUFFER;
// Only a 0x30 device takes a block this long or longer.
inline constexpr std::size_t kMaxPibLengthBefore30 = 20000;

std::size_t BuildRsDevRequest(const Mac& destination, const Mac& source, TxBuffer& buffer);
std::size_t BuildKeyedCommitRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                    const Key& dak);
// A confirm of the given type with status 0.
bool CheckUpgradeStatusConfirm(Frame frame, std::uint16_t confirmType);

// VS_RS_DEV to the target: 1 when it confirms with status 0, 0 otherwise or without a held
// adapter.
bool RestartDevice(Session& s, const Mac& target);
// The keyed commit that makes an older-generation device take its staged modules.
bool KeyedCommit(Session& s, const Mac& target, const Key& dak);

// The model token a block carries at the start of its user HFID ("cvver_" TOKEN "_"): empty
// when the marker is absent, nullopt when the token has no closing '_' within the field.
std::optional<std::string> ModelToken(ConstBlock block, PibGeneration generation);

// Why a new block cannot go to a device whose block is `current` for their model tokens, or
// nullopt when it can: a device block that names a model takes only a block naming the same.
std::optional<std::string> ModelProblem(ConstBlock current, ConstBlock next,
                                        PibGeneration generation);

// Why a firmware file is not an NVM image, or nullopt when it is: a chain of NVM headers
// (version 1.1, or the version-1 headers of older chips) whose every header and image
// checksum holds and whose last image ends the file, holding no parameter block.
std::optional<std::string> NvmFileProblem(ConstBlock image);
// The same for a device of the generation: a newer chip takes only version-1.1 headers.
std::optional<std::string> NvmProblemFor(ConstBlock image, PibGeneration generation);

// What can be told of the two files before any device is asked: their sizes, the firmware's
// NVM chain (when there is firmware) and the parameter block's own checksums as given.
std::optional<std::string> UpgradeFileProblem(ConstBlock pib, ConstBlock firmware, bool pibOnly);

// Why a new block and firmware cannot go to a device of `deviceId`, or nullopt when they can:
// empty or too large inputs, a block of the other generation's layout, a block whose
// structure no checksum fix can mend or whose checksums fail as given, firmware that is not
// an NVM image for the device. The firmware may be empty only with `pibOnly`.
std::optional<std::string> UpgradeInputProblem(ConstBlock pib, ConstBlock firmware,
                                               std::uint32_t deviceId, bool pibOnly);

int UpGradeLocalDev(Session& s, const std::uint8_t* pib, int pibLength,
                    const std::uint8_t* firmware, int firmwareLength, int pibOnly);

}  // namespace fvx::qca
