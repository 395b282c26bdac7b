// A parameter block carries the device's network key (NMK) and device access key (DAK):
// writing another device's block, or a factory block, would move the device out of its
// network or change the password it answers to. The tool finds such a change before it
// writes, and by default keeps the device's own keys in the block.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fvx::cli {

struct KeyChoice {
    bool networkKey = false;  // the block's NMK differs from the device's
    bool dak = false;         // the block's DAK differs from the device's
};

// Which keys of `file` differ from those of `device` (both sound blocks of one generation).
KeyChoice KeysChangedBy(std::span<const std::uint8_t> file, std::span<const std::uint8_t> device);

// Copies the device's own NMK and DAK into `file` where `take` does not take the file's, and
// puts the block's checksums right again. False when the block cannot hold them.
bool KeepDeviceKeys(std::span<std::uint8_t> file, std::span<const std::uint8_t> device,
                    KeyChoice take);

// "its network key" / "its DAK" / "its network key and its DAK"
std::string KeysText(KeyChoice keys);

}  // namespace fvx::cli

#include <vector>

#include "cli/commands.h"
#include "ferrovex.h"

namespace fvx::cli {

// Before `block` (from `file`) is written to the local device: compares its keys with those of
// the block the device holds now. A key the block would change is named on standard error;
// the block keeps the device's own unless `take` takes it, which needs --yes as well. Returns
// kDone, or the reported failure (nothing was sent).
// --take-network-key (and, with `dak`, --take-dak) on a command that writes a block.
void AddTakeKeyFlags(CLI::App* command, KeyChoice& take, bool dak);

int GuardBlockKeys(const CommonOptions& options, const std::string& file, const DeviceInfo& local,
                   KeyChoice take, std::vector<std::uint8_t>& block,
                   const std::vector<std::uint8_t>& current);

// Reads the local device's block into `current`, cut to the block's own length. Returns kDone,
// or the reported failure.
int ReadDeviceBlock(const DeviceInfo& local, std::vector<std::uint8_t>& current);

// The exit status of a parameter-block export's result. A failure is told by what the library
// recorded for the local device: a damaged block (3), a block that does not reach the setting
// (1, `noField`), a commit not seen back (3); otherwise `failure` (3).
int BlockStatusOf(int result, const DeviceInfo& local, const std::string& failure,
                  const std::string& noField = {});

}  // namespace fvx::cli
