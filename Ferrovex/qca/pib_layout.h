// The Qualcomm-family parameter block (PIB) in its two generations: where the identity, the
// network key and the standby word lie, the word checksum, and the NVM header chain of the
// newer generation. Everything here works on a block in memory and never reads or writes
// outside the span it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "keys/keys.h"

namespace fvx::qca {

using Block = std::span<std::uint8_t>;
using ConstBlock = std::span<const std::uint8_t>;

// Callers hold blocks in buffers of this size.
inline constexpr std::size_t kPibBufferSize = 65536;

enum class PibGeneration { Older, Newer };

// 0x20, 0x21 and 0x30 hold the newer NVM-chain block; every other device-ID the older one.
PibGeneration GenerationOf(std::uint32_t deviceId);
// The length of a newer-generation device's block, which its device-ID fixes. An older block
// states its own length in its header (OlderBlockLengthOf): the chips of that generation keep
// blocks of different lengths, and a device answers reads only within its own.
std::size_t NewerPibLength(std::uint32_t deviceId);
// The chunk a read asks for at a time: 1024 (older) or 1400 (newer).
std::size_t PibReadChunk(std::uint32_t deviceId);

inline constexpr std::size_t kNewerPibLength = 9072;     // 0x20, 0x21
inline constexpr std::size_t kNewerPib30Length = 20888;  // 0x30
inline constexpr std::uint32_t kNvmChainMagic = 0x00010001;

// The older block's own header.
struct OlderPib {
    static constexpr std::size_t kLength = 4;    // 16-bit block length in bytes
    static constexpr std::size_t kChecksum = 8;  // 32-bit block checksum
    static constexpr std::size_t kIdentity = 12;
    static constexpr std::size_t kStandby = 10888;
    // The shortest block that holds its header and the identity with its preferred NID.
    static constexpr std::size_t kMinLength = 256;
};

// The newer block as these devices hold it: header 0, its 768-byte image, then header 1 and
// the parameter-block image, whose fields lie 960 bytes further on than the older block's.
struct NewerPib {
    static constexpr std::size_t kPibHeader = 864;
    static constexpr std::size_t kPibImage = 960;
    static constexpr std::size_t kIdentity = kPibImage + OlderPib::kIdentity;
    static constexpr std::size_t kStandby = 8512;
};

// Offsets inside the identity area, from the block's MAC.
struct IdentityField {
    static constexpr std::size_t kMac = 0;
    static constexpr std::size_t kDak = 6;
    static constexpr std::size_t kMfgHfid = 24;
    static constexpr std::size_t kNmk = 88;
    static constexpr std::size_t kUserHfid = 104;
    static constexpr std::size_t kAvlnHfid = 168;
    static constexpr std::size_t kSize = 232;
    static constexpr std::size_t kPreferredNid = 236;  // 7 bytes, follows from the NMK
};
static_assert(OlderPib::kIdentity + IdentityField::kNmk == 100);
static_assert(OlderPib::kIdentity + IdentityField::kUserHfid == 116);
static_assert(NewerPib::kIdentity + IdentityField::kNmk == 1060);
static_assert(NewerPib::kIdentity + IdentityField::kUserHfid == 1076);
static_assert(NewerPib::kIdentity + IdentityField::kAvlnHfid == 1140);
static_assert(OlderPib::kIdentity + IdentityField::kPreferredNid == 248);
static_assert(NewerPib::kIdentity + IdentityField::kPreferredNid == NewerPib::kPibImage + 248);

// NVM header: 96 bytes, 24 little-endian words.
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
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    static constexpr std::uint32_t kPibImageType = 15;
};

std::uint32_t ReadLe32(ConstBlock b, std::size_t at);
void WriteLe32(Block b, std::size_t at, std::uint32_t v);

// NOT of (start XOR every whole little-endian word); a tail of fewer than 4 bytes is left out.
// A checksum field holds the value that makes its region's WordChecksum 0.
std::uint32_t WordChecksum(ConstBlock data, std::uint32_t start = 0);

// The identity a block carries, in this order on the wire of PibIdentity.
struct PibIdentity {
    std::array<std::uint8_t, 6> mac{};
    Key dak{};
    std::array<char, 64> mfgHfid{};
    Key nmk{};
    std::array<char, 64> userHfid{};
    std::array<char, 64> avlnHfid{};
};

// The newer layout when the block's first word is the chain magic, else the older one.
PibGeneration LayoutOf(ConstBlock block);
// Where the identity area starts in a block of that layout.
std::size_t IdentityOffset(PibGeneration generation);
std::size_t NmkOffset(PibGeneration generation);
std::size_t UserHfidOffset(PibGeneration generation);
std::size_t StandbyOffset(PibGeneration generation);

// The identity of a block by its own layout; nullopt when the block is too short to hold it.
std::optional<PibIdentity> ReadPibIdentity(ConstBlock block);
// Writes an identity back; false when the block is too short.
bool WritePibIdentity(Block block, const PibIdentity& identity);

// Writes the network key into a block of its own layout together with the preferred network
// identifier that follows from it, so that the two never disagree; the caller fixes the
// checksums. False when the block is too short.
bool WriteNetworkKey(Block block, const Key& nmk);
// The preferred network identifier a block holds, nullopt when it is too short.
std::optional<Nid> ReadPreferredNid(ConstBlock block);

// The length an older block's header states, nullopt when it is too short to hold the
// identity or runs past `block`.
std::optional<std::size_t> OlderBlockLengthOf(ConstBlock block);

// Older block: sets the block checksum over the words its length field names. False when that
// length is zero or runs past the block.
bool SetOlderBlockChecksum(Block block);
bool OlderBlockChecksumHolds(ConstBlock block);

// The length of the block a device of deviceId holds, read from the block where its
// generation states it there; nullopt when the block does not state a usable one.
std::optional<std::size_t> OwnBlockLength(ConstBlock block, std::uint32_t deviceId);
// Whether a block as a device of deviceId handed it over holds its own checksums (the older
// block checksum, or every header and image checksum of the newer chain). A block that does
// not is damaged: nothing may be built on it.
bool BlockIntact(ConstBlock block, std::uint32_t deviceId);
// Whether a field of `size` bytes at `offset` lies inside a block of `length` bytes.
inline bool FieldInBlock(std::size_t length, std::size_t offset, std::size_t size) {
    return offset <= length && size <= length - offset;
}

// Newer block: recomputes the parameter-block image checksum of header 1 (at 864) over the
// image length that header states, then the header checksum. False when the stated image runs
// past the block.
bool FixPibChecksums(Block block);

// Walks the header chain from offset 0: each header must be version 1.1, hold a valid header
// checksum and name the previous header; the parameter-block image (type 15) gets fresh
// checksums, and every image must match its checksum. Refuses chains that leave the block,
// name one header twice or never end. Returns the length the chain covers (the end of its last
// image), nullopt when it is refused.
std::optional<std::size_t> FixNvmChain(Block block);
// The same walk without fixing anything: the length a valid chain covers, or nullopt.
std::optional<std::size_t> CheckNvmChain(ConstBlock block);

// What a block file holds, for showing it and for refusing it before it is written.
struct PibReport {
    PibGeneration generation = PibGeneration::Older;
    std::size_t length = 0;  // bytes the block's own structure covers
    bool checksumsHold = false;
    std::string problem;  // empty when the block is sound
    std::optional<PibIdentity> identity;
};
PibReport InspectPib(ConstBlock block);

}  // namespace fvx::qca
