// The module-transfer engine of the Qualcomm family: a module written in chunks and committed
// to flash, as the older generation (VS_WR_MOD, VS_MOD_NVM) and the newer one (write
// transactions of VS_MODULE_OPERATION) do it. The parameter-block and firmware code sit above it.
#pragma once

#include <cstdint>
#include <optional>

#include "qca/pib_frames.h"
#include "qca/pib_layout.h"

namespace fvx::qca {

// Time-outs, in units of 100 ms.
inline constexpr std::uint16_t kWrModTimeout = 5;
inline constexpr std::uint16_t kModNvmTimeout = 10;
inline constexpr std::uint16_t kModOpStartTimeout = 15;
inline constexpr std::uint16_t kModOpWriteTimeout = 15;
inline constexpr std::uint16_t kModOpCommitTimeout = 50;
inline constexpr std::uint32_t kTwoModuleStartPauseMs = 20;
inline constexpr std::uint32_t kBeforeCommitPauseMs = 500;

// Older generation: sends `length` bytes of the module in 1024-byte VS_WR_MOD chunks. For the
// parameter block (module 2) the block checksum is set first; a block whose length field does
// not fit `length` is refused.
bool WriteModule(Session& s, const Mac& target, Block block, std::size_t length,
                 std::uint8_t module, std::uint16_t timeout);
bool CommitModule(Session& s, const Mac& target, std::uint8_t selector);

// Newer generation: a write transaction of the parameter block alone, or of the parameter block
// and a firmware image (which may be empty).
bool StartModuleWrite(Session& s, const Mac& target, ConstBlock pib,
                      std::optional<ConstBlock> firmware, std::uint32_t transaction);
// moduleIndex 0 is the parameter block (0x7002), 1 the firmware (0x7001).
bool WriteModuleData(Session& s, const Mac& target, std::uint8_t moduleIndex, ConstBlock data,
                     std::uint32_t transaction, std::uint16_t timeout);
bool CommitModuleWrite(Session& s, const Mac& target, std::uint32_t transaction,
                       std::uint32_t commitCode, std::size_t modules);

// A fresh 16-bit transaction id.
std::uint32_t DrawTransactionId();

}  // namespace fvx::qca
