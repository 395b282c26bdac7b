// What the tool checks in a firmware archive before the library sees it: that it is a tar
// archive read to its end block, that every name stays below the directory it is unpacked
// into, and that every file to be sent fits the transfer's 16-bit block numbers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fvx::cli {

// A transfer numbers its 512-byte data blocks from 1 in 16 bits.
inline constexpr std::uint64_t kMaxTransferBlocks = 65535;

struct ArchiveCheck {
    std::vector<std::string> sent;  // the names of the files that will be sent, printable
    std::string problem;            // empty when the archive can be sent
};

ArchiveCheck CheckArchive(std::span<const std::uint8_t> bytes);

}  // namespace fvx::cli
