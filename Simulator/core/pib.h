// The parameter block a Qualcomm-family device keeps, in its two generations: the older flat
// block with one block checksum, and the newer chain of NVM headers whose last image is the
// parameter block. The simulator builds, checks and edits blocks only through this file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/keys.h"

namespace plcsim::pib {

enum class Generation { Older, Newer };

// Device-IDs 0x20, 0x21 and 0x30 keep the newer chain; every other ID the older block.
Generation generationOf(std::uint8_t deviceId);
// The layout ID of a block: the device-ID, except that a device-ID 0x20 device whose
// firmware names the QCA7450 keeps the older block and speaks the older block messages, as
// that chip does (0x22 stands for it).
inline constexpr std::uint8_t kQca7450LayoutId = 0x22;
std::uint8_t layoutIdOf(std::uint8_t deviceId, std::string_view firmware);
// Length of the block a device of this layout ID holds: 10632, 9072, or 20888 for 0x30.
std::size_t blockSizeFor(std::uint8_t deviceId);

// The older block of these chips' firmware: its header says "PIB 4-1" (format bytes 4 and 1)
// and 10632 bytes. It ends before the standby word's place, as a real adapter's does.
inline constexpr std::size_t kOlderBlockSize = 10632;
// Other older chips keep longer blocks (a scenario's pibLength); none keeps less than this.
inline constexpr std::size_t kMinOlderBlockSize = 2048;
inline constexpr std::size_t kNewerBlockSize = 9072;
inline constexpr std::size_t kNewerLargeBlockSize = 20888;  // device-ID 0x30

// The older block starts with its length and a checksum over (length / 4) words.
struct OlderBlock {
    static constexpr std::size_t kLength = 4;    // 16-bit
    static constexpr std::size_t kChecksum = 8;  // 32-bit
};

// One NVM header of the newer chain; its image follows it directly.
struct NvmHeader {
    static constexpr std::size_t kMajor = 0;
    static constexpr std::size_t kMinor = 2;
    static constexpr std::size_t kImageLength = 16;
    static constexpr std::size_t kImageChecksum = 20;
    static constexpr std::size_t kNext = 28;
    static constexpr std::size_t kPrevious = 32;
    static constexpr std::size_t kImageType = 36;
    static constexpr std::size_t kHeaderChecksum = 92;
    static constexpr std::size_t kSize = 96;
};
inline constexpr std::uint32_t kNoHeader = 0xFFFFFFFF;
inline constexpr std::uint32_t kParameterImageType = 15;
inline constexpr std::uint32_t kFirstChainWord = 0x00010001;
// Where the devices' own chains put their parts.
inline constexpr std::size_t kFirstImageLength = 768;
inline constexpr std::size_t kSecondHeader = 864;
inline constexpr std::size_t kParameterImage = 960;

// Identity fields, from the start of the older block or of the newer parameter image.
struct Identity {
    static constexpr std::size_t kMac = 12;
    static constexpr std::size_t kDak = 18;
    static constexpr std::size_t kMfgHfid = 36;
    static constexpr std::size_t kNmk = 100;
    static constexpr std::size_t kUserHfid = 116;
    static constexpr std::size_t kAvlnHfid = 180;
    static constexpr std::size_t kPreferredNid = 248;  // 7 bytes, follows the NMK
    static constexpr std::size_t kHfidSize = 64;
};

// Quality-of-service fields and the standby word, by generation (block offsets).
struct Fields {
    std::size_t identityBase;
    std::size_t basePriority;  // four bytes
    std::size_t vlanEnable;
    std::size_t tosEnable;
    std::size_t capMatrix;  // four bytes, 16 two-bit CAPs
    std::size_t standby;    // 16-bit
};
const Fields& fieldsOf(Generation generation);

// Bitwise NOT of (start XOR every whole little-endian word); a tail under 4 bytes is skipped.
std::uint32_t wordChecksum(std::span<const std::uint8_t> bytes, std::uint32_t start = 0);

struct QosSettings {
    std::array<std::uint8_t, 4> basePriority{1, 1, 3, 2};
    bool vlanEnable = false;
    bool tosEnable = false;
    std::array<std::uint8_t, 8> vlanCap{1, 0, 0, 1, 2, 2, 3, 3};
    std::array<std::uint8_t, 8> tosCap{1, 0, 0, 1, 2, 2, 3, 3};
};

// What a block is built from.
struct Seed {
    std::uint8_t deviceId = 0x20;
    Mac mac{};
    Key dak{};
    Key nmk{};
    std::string mfgHfid, userHfid, avlnHfid;  // at most 64 bytes each
    QosSettings qos;
    std::uint16_t standby = 0;
    std::size_t olderLength = 0;  // an older block of this length (0: kOlderBlockSize)
};

// A complete block of the generation the seed's device-ID calls for, every checksum valid.
Bytes build(const Seed& seed);

// Why a block cannot be a device's block of this ID, or nothing when it can: its length, the
// older block checksum, or the newer chain (versions, links, header and image checksums,
// the parameter image last and ending with the block).
// `expectedSize` is the length of the block the device holds now (0: its layout's own).
std::optional<std::string> problemOf(std::span<const std::uint8_t> block, std::uint8_t deviceId,
                                     std::size_t expectedSize = 0);

// The older chips' NVM chain (INT6000 to AR7400): 44-byte headers of version 0x60000000.
struct OlderNvmHeader {
    static constexpr std::size_t kVersion = 0;
    static constexpr std::size_t kImageLength = 12;
    static constexpr std::size_t kImageChecksum = 16;
    static constexpr std::size_t kNext = 36;  // 0 ends the chain
    static constexpr std::size_t kHeaderChecksum = 40;
    static constexpr std::size_t kSize = 44;
};
inline constexpr std::uint32_t kOlderNvmVersion = 0x60000000;

// Why a firmware image is not an NVM chain whose header and image checksums hold, or nothing:
// version 1.1 headers linked in order, or the older chain; the last image ends the file.
std::optional<std::string> nvmProblemOf(std::span<const std::uint8_t> image);

// A firmware file for a simulated device: `image` behind one NVM header (runtime firmware),
// every checksum valid.
inline constexpr std::uint32_t kRuntimeFirmwareImageType = 4;
Bytes buildNvm(std::span<const std::uint8_t> image);
// The same behind one header of the older chain, as the older chips keep their firmware.
Bytes buildOlderNvm(std::span<const std::uint8_t> image);

// Recomputes every checksum of a block whose structure holds (problemOf aside from sums).
void fixChecksums(Bytes& block, Generation generation);

// Field access; the block must be a whole block of the generation.
Mac macOf(std::span<const std::uint8_t> block, Generation generation);
Key dakOf(std::span<const std::uint8_t> block, Generation generation);
Key nmkOf(std::span<const std::uint8_t> block, Generation generation);
std::string userHfidOf(std::span<const std::uint8_t> block, Generation generation);
std::string mfgHfidOf(std::span<const std::uint8_t> block, Generation generation);
std::uint16_t standbyOf(std::span<const std::uint8_t> block, Generation generation);
QosSettings qosOf(std::span<const std::uint8_t> block, Generation generation);
// Writes the NMK with the preferred NID derived from it, and recomputes the checksums.
void setNmk(Bytes& block, Generation generation, const Key& nmk);

}  // namespace plcsim::pib
