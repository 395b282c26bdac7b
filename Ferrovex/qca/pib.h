// Reading and writing a Qualcomm-family device's parameter block over the management channel,
// and the block edits that go with it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "ferrovex.h"
#include "qca/module_transfer.h"
#include "qca/pib_frames.h"
#include "qca/pib_layout.h"

namespace fvx::qca {

// Time-outs, in units of 100 ms.
inline constexpr std::uint16_t kPibReadTimeout = 3;
// After a commit the device is asked for its version until it answers, each question waiting
// this long; a device that restarts to take its block (factory adapters do after VS_MOD_NVM, and
// every device after a commit with firmware) is given kRestartWaitMs to come back, the time a
// slow adapter takes to boot with room to spare.
inline constexpr std::uint16_t kComeBackProbeTimeout = 1;
inline constexpr std::uint32_t kRestartWaitMs = 30000;

// Reads the whole block of the target's generation into buffer on the held adapter. True only
// when every byte of it arrived; nothing is sent without a held adapter.
bool ReadPib(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer);

// After a commit: waits until the target answers again (it may be restarting) and reads its
// block back; true only when it holds the bytes as written (as far as its generation's block
// reaches). A device that does not come back within kRestartWaitMs is recorded as silent.
bool BlockTaken(Session& s, const Mac& target, std::uint32_t deviceId, ConstBlock written);

// Writes a parameter block alone to the target and commits it: a one-module transaction on
// the newer generation (without the pause and the state lines of WriteLocalPIB), VS_WR_MOD and
// VS_MOD_NVM selector 2 on the older one. True once the block read back is the one written.
bool WritePibOnly(Session& s, const Mac& target, std::uint32_t deviceId, Block block,
                  std::size_t length);

// Prepares a block read from a device of deviceId for writing back after `edit` changed it:
// a newer block gets its parameter-block checksums fixed and is written as far as its header
// chain reaches (so a 0x30 block keeps its whole second image); an older block is written at
// its generation's length (the block checksum is set by the write). nullopt when the block's
// own structure is broken.
std::optional<std::size_t> EditPib(Block block, std::uint32_t deviceId,
                                   const std::function<void(Block)>& edit);

// Gives a new block the identity of the device it is meant for (that device's own MAC and DAK,
// read from its current block: a DAK made up here would not be the one on the adapter's
// label) and fixes its checksums. Prints "----GetDeviceInfo error!\n" or
// "----GenerateNewPIB error!\n" on failure.
bool GenerateNewPIB(Block block, const Mac& mac, const Key& dak);

int GetLocalPIB(Session& s, std::uint8_t* buffer);
int GetLocalPIBFromMac(Session& s, std::uint8_t* buffer, const std::uint8_t* target,
                       std::uint32_t deviceId);
int WriteLocalPIB(Session& s, std::uint8_t* block, int length, int pibOnly);

}  // namespace fvx::qca
