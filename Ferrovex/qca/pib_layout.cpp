/*
 * Reads, checks and repairs parameter blocks held in memory, working out their layout from the
 * block's first word or from a device-ID. The identity, network-key and NID accessors find their
 * fields by adding IdentityField offsets to the layout's identity start. Every accessor first
 * tests the span with Fits before touching bytes. Older blocks carry one word checksum over the
 * length their header states; newer blocks carry a chain of NVM headers that WalkChain checks and,
 * for the parameter-block image, repairs. InspectPib combines these checks into one report.
 */
#include "qca/pib_layout.h"

#include <algorithm>
#include <set>

#include "link/bytes.h"

namespace fvx::qca {
namespace {

// Subtracting instead of adding keeps the test from wrapping: with a 100-byte block, offset 90 and
// length SIZE_MAX fail rather than overflow to a small sum.
bool Fits(ConstBlock block, std::size_t offset, std::size_t length) {
    return offset <= block.size() && length <= block.size() - offset;
}

// Leaving the checksum word out gives the value that makes the header's full WordChecksum 0: with
// every other word XORing to X, the field holds ~X and ~(X ^ ~X) is 0.
std::uint32_t HeaderChecksumWithout(ConstBlock header) {
    std::uint32_t x = 0;
    for (std::size_t at = 0; at < NvmHeader::kSize; at += 4) {
        if (at != NvmHeader::kHeaderChecksum)
            x ^= ReadLe32(header, at);
    }
    return ~x;
}

// Sets the image checksum of the header at `at` over its stated image, then the header's own.
bool FixImageChecksums(Block block, std::size_t at) {
    const std::uint32_t imageLength = ReadLe32(block, at + NvmHeader::kImageLength);
    const std::size_t image = at + NvmHeader::kSize;
    if (!Fits(block, image, imageLength))
        return false;
    // The image checksum is written first because the header checksum that follows covers this
    // word too. WordChecksum with start 0 yields ~X, which is what the walk's WordChecksum(image,
    // checksum) == 0 test needs.
    WriteLe32(block, at + NvmHeader::kImageChecksum,
              WordChecksum(ConstBlock(block).subspan(image, imageLength)));
    WriteLe32(block, at + NvmHeader::kHeaderChecksum,
              HeaderChecksumWithout(ConstBlock(block).subspan(at, NvmHeader::kSize)));
    return true;
}

// One walk of the chain, fixing the parameter-block image on the way when `fix` is given.
std::optional<std::size_t> WalkChain(ConstBlock block, Block fix) {
    // Headers and images lie back to back, so `at` advances by 96 plus each image length. The next
    // field is never used as an offset; it is an identifier, checked only for repeats and against
    // the following header's previous field. The first header has index 0 and must name kNone as
    // its previous.
    std::uint32_t previous = NvmHeader::kNone;
    std::uint32_t current = 0;
    std::size_t at = 0;
    std::set<std::uint32_t> seen;
    for (;;) {
        if (!Fits(block, at, NvmHeader::kSize))
            return std::nullopt;
        // Each pass moves `at` forward by at least 96 bytes, so Fits eventually ends any chain.
        // This set catches a chain that names the same identifier twice before it runs out of
        // bytes.
        if (!seen.insert(current).second)
            return std::nullopt;  // a chain that loops
        const ConstBlock header = block.subspan(at, NvmHeader::kSize);
        if (ReadLe16(header, NvmHeader::kMajor) != 1 || ReadLe16(header, NvmHeader::kMinor) != 1)
            return std::nullopt;
        if (WordChecksum(header) != 0)
            return std::nullopt;
        if (ReadLe32(header, NvmHeader::kPrevious) != previous)
            return std::nullopt;
        const std::uint32_t imageLength = ReadLe32(header, NvmHeader::kImageLength);
        const std::size_t image = at + NvmHeader::kSize;
        if (!Fits(block, image, imageLength))
            return std::nullopt;
        // When `fix` views the same bytes as `block`, as in FixNvmChain, the image checksum read
        // below already holds the freshly written value. FixImageChecksums cannot fail here
        // because the image fit was just tested.
        if (!fix.empty() && ReadLe32(header, NvmHeader::kImageType) == NvmHeader::kPibImageType)
            FixImageChecksums(fix, at);
        const std::uint32_t imageChecksum = ReadLe32(header, NvmHeader::kImageChecksum);
        if (WordChecksum(block.subspan(image, imageLength), imageChecksum) != 0)
            return std::nullopt;
        const std::uint32_t next = ReadLe32(header, NvmHeader::kNext);
        // For the layout NewerPib describes, header 0 at 0 with a 768-byte image gives 96 + 768 =
        // 864, where header 1 lies with its image from 960.
        at = image + imageLength;
        if (next == NvmHeader::kNone)
            return at;
        previous = current;
        current = next;
    }
}

template <std::size_t N>
void CopyOut(ConstBlock block, std::size_t at, std::array<char, N>& to) {
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}
template <std::size_t N>
void CopyOut(ConstBlock block, std::size_t at, std::array<std::uint8_t, N>& to) {
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}
template <typename T, std::size_t N>
void CopyIn(Block block, std::size_t at, const std::array<T, N>& from) {
    std::transform(from.begin(), from.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                   [](T v) { return static_cast<std::uint8_t>(v); });
}

}  // namespace

PibGeneration GenerationOf(std::uint32_t deviceId) {
    return deviceId == 0x20 || deviceId == 0x21 || deviceId == 0x30 ? PibGeneration::Newer
                                                                    : PibGeneration::Older;
}

std::size_t NewerPibLength(std::uint32_t deviceId) {
    return deviceId == 0x30 ? kNewerPib30Length : kNewerPibLength;
}

std::size_t PibReadChunk(std::uint32_t deviceId) {
    return GenerationOf(deviceId) == PibGeneration::Newer ? 1400 : 1024;
}

std::uint32_t ReadLe32(ConstBlock b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) |
           (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

void WriteLe32(Block b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An empty span, or one shorter than 4 bytes, returns ~start; with start 0 that is 0xFFFFFFFF.
std::uint32_t WordChecksum(ConstBlock data, std::uint32_t start) {
    std::uint32_t x = start;
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4)
        x ^= ReadLe32(data, at);
    return ~x;
}

PibGeneration LayoutOf(ConstBlock block) {
    // A block of fewer than 4 bytes counts as older, so its identity offset is 12.
    return block.size() >= 4 && ReadLe32(block, 0) == kNvmChainMagic ? PibGeneration::Newer
                                                                     : PibGeneration::Older;
}

std::size_t IdentityOffset(PibGeneration generation) {
    return generation == PibGeneration::Newer ? NewerPib::kIdentity : OlderPib::kIdentity;
}
std::size_t NmkOffset(PibGeneration generation) {
    return IdentityOffset(generation) + IdentityField::kNmk;
}
std::size_t UserHfidOffset(PibGeneration generation) {
    return IdentityOffset(generation) + IdentityField::kUserHfid;
}
std::size_t StandbyOffset(PibGeneration generation) {
    return generation == PibGeneration::Newer ? NewerPib::kStandby : OlderPib::kStandby;
}

std::optional<PibIdentity> ReadPibIdentity(ConstBlock block) {
    const std::size_t at = IdentityOffset(LayoutOf(block));
    if (!Fits(block, at, IdentityField::kSize))
        return std::nullopt;
    PibIdentity id;
    CopyOut(block, at + IdentityField::kMac, id.mac);
    CopyOut(block, at + IdentityField::kDak, id.dak);
    CopyOut(block, at + IdentityField::kMfgHfid, id.mfgHfid);
    CopyOut(block, at + IdentityField::kNmk, id.nmk);
    CopyOut(block, at + IdentityField::kUserHfid, id.userHfid);
    CopyOut(block, at + IdentityField::kAvlnHfid, id.avlnHfid);
    return id;
}

bool WritePibIdentity(Block block, const PibIdentity& id) {
    const std::size_t at = IdentityOffset(LayoutOf(block));
    if (!Fits(block, at, IdentityField::kSize))
        return false;
    CopyIn(block, at + IdentityField::kMac, id.mac);
    CopyIn(block, at + IdentityField::kDak, id.dak);
    CopyIn(block, at + IdentityField::kMfgHfid, id.mfgHfid);
    CopyIn(block, at + IdentityField::kNmk, id.nmk);
    CopyIn(block, at + IdentityField::kUserHfid, id.userHfid);
    CopyIn(block, at + IdentityField::kAvlnHfid, id.avlnHfid);
    return true;
}

bool WriteNetworkKey(Block block, const Key& nmk) {
    const std::size_t at = IdentityOffset(LayoutOf(block));
    // The test reaches past the identity area to the end of the 7-byte NID (236 + 7), because the
    // key and the NID are written together.
    if (!Fits(block, at, IdentityField::kPreferredNid + std::tuple_size_v<Nid>))
        return false;
    CopyIn(block, at + IdentityField::kNmk, nmk);
    CopyIn(block, at + IdentityField::kPreferredNid, DeriveNid(nmk));
    return true;
}

std::optional<Nid> ReadPreferredNid(ConstBlock block) {
    const std::size_t at = IdentityOffset(LayoutOf(block)) + IdentityField::kPreferredNid;
    Nid nid;
    if (!Fits(block, at, nid.size()))
        return std::nullopt;
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), nid.size(), nid.begin());
    return nid;
}

std::optional<std::size_t> OlderBlockLengthOf(ConstBlock block) {
    // Apart from the 12-byte size test, the stated length must lie between 256 and the span size.
    // For example, a 300-byte span whose length field holds 288 gives 288; a field of 200 or 400
    // gives nullopt.
    if (block.size() < OlderPib::kChecksum + 4)
        return std::nullopt;
    const std::size_t length = ReadLe16(block, OlderPib::kLength);
    if (length < OlderPib::kMinLength || length > block.size())
        return std::nullopt;
    return length;
}

bool SetOlderBlockChecksum(Block block) {
    const auto length = OlderBlockLengthOf(block);
    if (!length)
        return false;
    // Zeroing the old value first keeps it out of the XOR, so the written value makes the whole
    // region's WordChecksum 0.
    WriteLe32(block, OlderPib::kChecksum, 0);
    // The checksum covers (length / 4) whole words: WordChecksum leaves any tail out.
    WriteLe32(block, OlderPib::kChecksum, WordChecksum(ConstBlock(block).first(*length)));
    return true;
}

bool OlderBlockChecksumHolds(ConstBlock block) {
    const auto length = OlderBlockLengthOf(block);
    return length && WordChecksum(block.first(*length)) == 0;
}

std::optional<std::size_t> OwnBlockLength(ConstBlock block, std::uint32_t deviceId) {
    if (GenerationOf(deviceId) == PibGeneration::Older)
        return OlderBlockLengthOf(block);
    const std::size_t length = NewerPibLength(deviceId);
    // A newer block's length comes from the device-ID alone, so a 9072-byte requirement on a
    // 9000-byte span gives nullopt.
    return length <= block.size() ? std::optional(length) : std::nullopt;
}

bool BlockIntact(ConstBlock block, std::uint32_t deviceId) {
    const auto length = OwnBlockLength(block, deviceId);
    // A block whose first word disagrees with the generation the device-ID implies is refused even
    // if its checksums would hold.
    if (!length || LayoutOf(block) != GenerationOf(deviceId))
        return false;
    if (GenerationOf(deviceId) == PibGeneration::Older)
        return OlderBlockChecksumHolds(block.first(*length));
    return CheckNvmChain(block.first(*length)).has_value();
}

bool FixPibChecksums(Block block) {
    // Only header 1 and its image are repaired; header 0 and the links of the chain are not looked
    // at.
    if (!Fits(block, NewerPib::kPibHeader, NvmHeader::kSize))
        return false;
    return FixImageChecksums(block, NewerPib::kPibHeader);
}

std::optional<std::size_t> FixNvmChain(Block block) {
    return WalkChain(block, block);
}

std::optional<std::size_t> CheckNvmChain(ConstBlock block) {
    return WalkChain(block, {});
}

PibReport InspectPib(ConstBlock block) {
    PibReport report;
    report.generation = LayoutOf(block);
    report.identity = ReadPibIdentity(block);
    // Nothing is fixed here; a newer block is judged only by the chain walk, and its length is the
    // end of the last image.
    if (report.generation == PibGeneration::Newer) {
        const auto length = CheckNvmChain(block);
        report.checksumsHold = length.has_value();
        report.length = length.value_or(0);
        if (!length)
            report.problem = "the NVM header chain or one of its checksums is broken";
    } else {
        const auto length = OlderBlockLengthOf(block);
        report.length = length.value_or(0);
        report.checksumsHold = OlderBlockChecksumHolds(block);
        // Problems are reported in order of priority: structure or checksum first, then a missing
        // identity, then a length mismatch. An unreadable length therefore hides the checksum
        // failure that always follows it.
        if (!length)
            report.problem = "the block length field does not fit the file";
        else if (!report.checksumsHold)
            report.problem = "the block checksum does not hold";
    }
    if (report.problem.empty() && !report.identity)
        report.problem = "the block is too short to hold its identity";
    // Trailing bytes count as a problem: a 9100-byte file whose chain ends at 9072 is reported,
    // although its checksums hold.
    if (report.problem.empty() && report.length != block.size())
        report.problem = "the file is " + std::to_string(block.size()) +
                         " bytes long but its block covers " + std::to_string(report.length);
    return report;
}

}  // namespace fvx::qca
