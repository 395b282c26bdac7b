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

// Reads the target's whole block into buffer on the held adapter: a newer block of the length
// its device-ID fixes, an older one of the length its header states (nothing past it is
// asked for). True only when every byte arrived and the block holds its own checksums; a
// VS_RD_MOD chunk that does not match its checksum is asked for once more. A damaged block is
// recorded as such. Nothing is sent without a held adapter.
bool ReadPib(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer);

// After a commit: waits until the target answers again (it may be restarting) and reads its
// block back. A device that does not come back within kRestartWaitMs is not seen.
enum class BlockSeen { kAsWritten, kOther, kNotSeen };
BlockSeen BlockTaken(Session& s, const Mac& target, std::uint32_t deviceId, ConstBlock written);

// What a confirmed commit (`commit`: the message that committed) counts as: true once the
// block read back is the one written. When the device was not seen back in time, what it
// holds is open: that is recorded as its outcome ("committed, not seen back") and the write
// does not count as done, nor as refused.
bool CommittedBlockHolds(Session& s, const Mac& target, std::uint32_t deviceId, ConstBlock written,
                         std::uint16_t commit);

// Whether the target can be read back once it has committed. A station that took a network
// key other than the local device's has left the network the host reaches it through.
enum class ReadBack { kVerify, kNotPossible };

// Writes a parameter block alone to the target and commits it: a one-module transaction on
// the newer generation (without the pause and the state lines of WriteLocalPIB), VS_WR_MOD and
// VS_MOD_NVM selector 2 on the older one. With kVerify true once the block read back is the
// one written (CommittedBlockHolds); with kNotPossible true once the commit is confirmed, and
// recorded as committed but not seen back.
bool WritePibOnly(Session& s, const Mac& target, std::uint32_t deviceId, Block block,
                  std::size_t length, ReadBack readBack = ReadBack::kVerify);

// Prepares a block read from a device of deviceId for writing back after `edit` changed it:
// a newer block gets its parameter-block checksums fixed and is written as far as its header
// chain reaches (so a 0x30 block keeps its whole second image); an older block is written at
// the length its header states (the block checksum is set by the write). nullopt when the
// block is damaged (its own checksums fail) or its structure is broken. The caller makes
// sure that what `edit` writes lies inside the block's own length.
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
