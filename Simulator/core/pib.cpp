/*
 * Builds, checks and edits the parameter blocks of both generations, and the NVM firmware files
 * the simulated devices accept. build zero-fills a block of the right size, lays down the older
 * header or the two-header newer chain, writes the seed's settings through the generation's
 * Fields, and recomputes the checksums last with fixChecksums. walkChain drives both chainProblem
 * and fixChecksums, so checking and repairing a newer block follow the same header path. problemOf
 * and nvmProblemOf only report a reason; neither one changes the bytes.
 */
#include "core/pib.h"

#include <algorithm>
#include <string>

namespace plcsim::pib {
namespace {

// Older offsets: identity at the block start, and standby at 10888, past the 10632-byte default
// block, so writeSettings skips it and standbyOf reads 0 unless a scenario's pibLength is at least
// 10890.
constexpr Fields kOlderFields{0, 524, 544, 545, 548, 10888};
// Newer offsets: identity starts at the parameter image (960), and standby at 8512 falls inside
// the 9072-byte block.
constexpr Fields kNewerFields{kParameterImage, 2752, 2776, 2777, 2780, 8512};

// What the older block's first word holds ("PIB 4-1"): anything but the chain's first word.
constexpr std::uint16_t kOlderFormatWord = 0x0104;
// Image type of the first image of the devices' chains (not a parameter block).
constexpr std::uint32_t kFirstImageType = 2;

// Copies at most 64 bytes and writes no terminator; build uses it only on a zero-filled block,
// where the bytes after a shorter text end it. A 64-byte text fills the field with no zero, and
// readText then stops at the field's end.
void writeText(Bytes& block, std::size_t at, const std::string& text) {
    std::copy_n(text.begin(), std::min(text.size(), Identity::kHfidSize),
                block.begin() + static_cast<std::ptrdiff_t>(at));
}

// Returns the bytes up to the first zero, or all 64 when the field holds none.
std::string readText(std::span<const std::uint8_t> block, std::size_t at) {
    const auto field = block.subspan(at, Identity::kHfidSize);
    const auto end = std::find(field.begin(), field.end(), 0);
    return std::string(field.begin(), end);
}

// Copies N bytes starting at `at` without a bounds check, so the caller must pass a whole block.
template <std::size_t N>
std::array<std::uint8_t, N> readArray(std::span<const std::uint8_t> block, std::size_t at) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

// A block's NMK and its preferred NID (security level 0) always change together: a device
// checks one against the other.
void writeNmk(Bytes& block, std::size_t identityBase, const Key& nmk) {
    writeArray(block, identityBase + Identity::kNmk, nmk);
    writeArray(block, identityBase + Identity::kPreferredNid, deriveNid(nmk));
}

// Identity, quality of service and standby, wherever the generation keeps them.
void writeSettings(Bytes& block, const Fields& fields, const Seed& seed) {
    const auto base = fields.identityBase;
    writeArray(block, base + Identity::kMac, seed.mac);
    writeArray(block, base + Identity::kDak, seed.dak);
    writeText(block, base + Identity::kMfgHfid, seed.mfgHfid);
    writeNmk(block, base, seed.nmk);
    writeText(block, base + Identity::kUserHfid, seed.userHfid);
    writeText(block, base + Identity::kAvlnHfid, seed.avlnHfid);
    writeArray(block, fields.basePriority, seed.qos.basePriority);
    // at() throws std::out_of_range for a block too short to hold these fields; the cap loop below
    // ORs into bytes it expects to be zero.
    block.at(fields.vlanEnable) = seed.qos.vlanEnable ? 1 : 0;
    block.at(fields.tosEnable) = seed.qos.tosEnable ? 1 : 0;
    // Two bits per CAP, four per byte, low bits first: VLAN CAPs fill the first two bytes and ToS
    // CAPs the last two. For example, i = 5 goes to byte capMatrix + 1, bits 2–3.
    for (std::size_t i = 0; i < 16; ++i) {
        const auto cap = i < 8 ? seed.qos.vlanCap[i] : seed.qos.tosCap[i - 8];
        block.at(fields.capMatrix + i / 4) |= static_cast<std::uint8_t>((cap & 3) << (2 * (i % 4)));
    }
    // A block that ends before the standby word has no standby setting.
    if (fields.standby + 2 <= block.size())
        writeLe16(block, fields.standby, seed.standby);
}

// Zeroing the checksum word first makes it XOR as nothing, so the stored value C = ~S of the other
// words gives wordChecksum(block) = ~(S ^ ~S) = 0, which olderProblem checks. Only length / 4
// whole words are covered: 2658 for 10632 bytes.
void setOlderChecksum(Bytes& block) {
    const std::size_t words = readLe16(block, OlderBlock::kLength) / 4;
    writeLe32(block, OlderBlock::kChecksum, 0);
    writeLe32(block, OlderBlock::kChecksum, wordChecksum(std::span(block).first(4 * words)));
}

// Writes version 1.1 and the links but leaves both checksum fields alone; fixChecksums fills them
// once the images are in place.
void writeHeader(Bytes& block, std::size_t at, std::size_t imageLength, std::uint32_t next,
                 std::uint32_t previous, std::uint32_t type) {
    writeLe16(block, at + NvmHeader::kMajor, 1);
    writeLe16(block, at + NvmHeader::kMinor, 1);
    writeLe32(block, at + NvmHeader::kImageLength, static_cast<std::uint32_t>(imageLength));
    writeLe32(block, at + NvmHeader::kNext, next);
    writeLe32(block, at + NvmHeader::kPrevious, previous);
    writeLe32(block, at + NvmHeader::kImageType, type);
}

// Walks an NVM chain, calling `visit(headerOffset, imageLength)` for each header whose
// structure holds; returns why the walk stopped short, or nothing when the last header's
// image ends exactly at the block's end (and, for a parameter block, is the parameter
// image). Offsets only grow, so the walk cannot loop.
template <typename Visit>
std::optional<std::string> walkChain(std::span<const std::uint8_t> block, bool parameterLast,
                                     Visit visit) {
    std::size_t at = 0;
    // The first header must carry kNoHeader as its previous link; each later one must carry the
    // offset of the header before it.
    std::uint32_t previous = kNoHeader;
    while (true) {
        const auto where = "header at " + std::to_string(at);
        if (at + NvmHeader::kSize > block.size())
            return where + " runs past the block";
        if (readLe16(block, at + NvmHeader::kMajor) != 1 ||
            readLe16(block, at + NvmHeader::kMinor) != 1)
            return where + " is not version 1.1";
        if (readLe32(block, at + NvmHeader::kPrevious) != previous)
            return where + " has a wrong previous-header link";
        const std::size_t length = readLe32(block, at + NvmHeader::kImageLength);
        const std::size_t end = at + NvmHeader::kSize + length;
        // Testing length alone first keeps the addition that gives end from wrapping when a
        // corrupt 32-bit length is read.
        if (length > block.size() || end > block.size())
            return where + " has an image running past the block";
        // The visitor sees each header before the chain's end is judged, so fixChecksums has
        // already written sums into every header it reached when the walk stops at a fault.
        if (auto problem = visit(at, length))
            return where + *problem;
        if (readLe32(block, at + NvmHeader::kNext) == kNoHeader) {
            // A chain whose last image stops short of the block, or one with trailing bytes, is
            // refused even when every checksum holds.
            if (end != block.size())
                return "the chain ends before the block does";
            if (parameterLast && readLe32(block, at + NvmHeader::kImageType) != kParameterImageType)
                return "the last image is not a parameter block";
            return std::nullopt;
        }
        previous = static_cast<std::uint32_t>(at);
        at = end;
    }
}

// Every header and image checksum of a chain holds.
std::optional<std::string> chainProblem(std::span<const std::uint8_t> chain, bool parameterLast) {
    return walkChain(chain, parameterLast,
                     [&](std::size_t at, std::size_t length) -> std::optional<std::string> {
                         // The header checksum word lies inside the header, so a correct one makes
                         // the XOR of all 24 words all ones and wordChecksum 0.
                         if (wordChecksum(chain.subspan(at, NvmHeader::kSize)) != 0)
                             return std::string(": header checksum does not hold");
                         const auto sum = readLe32(chain, at + NvmHeader::kImageChecksum);
                         // Seeding with the stored sum gives ~(sum ^ X), which is 0 exactly when
                         // sum equals ~X, the value wordChecksum(image) returns.
                         if (wordChecksum(chain.subspan(at + NvmHeader::kSize, length), sum) != 0)
                             return std::string(": image checksum does not hold");
                         return std::nullopt;
                     });
}

std::optional<std::string> olderProblem(std::span<const std::uint8_t> block) {
    // Read as one little-endian word, a version 1.1 header's major and minor give kFirstChainWord.
    // An older block must not start that way, and kOlderFormatWord never does.
    if (readLe32(block, 0) == kFirstChainWord)
        return "an NVM chain where the older block was expected";
    // The 16-bit length must equal the whole block, so an older block can never exceed 65535
    // bytes.
    if (readLe16(block, OlderBlock::kLength) != block.size())
        return "the length field does not match the block";
    if (wordChecksum(block) != 0)
        return "the block checksum does not hold";
    return std::nullopt;
}

}  // namespace

Generation generationOf(std::uint8_t deviceId) {
    return deviceId == 0x20 || deviceId == 0x21 || deviceId == 0x30 ? Generation::Newer
                                                                    : Generation::Older;
}

// 0x22 yields Older in generationOf and 10632 in blockSizeFor, so a 7450 firmware string turns a
// newer device ID into an older block.
std::uint8_t layoutIdOf(std::uint8_t deviceId, std::string_view firmware) {
    return deviceId == 0x20 && firmware.find("7450") != std::string_view::npos ? kQca7450LayoutId
                                                                               : deviceId;
}

std::size_t blockSizeFor(std::uint8_t deviceId) {
    if (generationOf(deviceId) == Generation::Older)
        return kOlderBlockSize;
    return deviceId == 0x30 ? kNewerLargeBlockSize : kNewerBlockSize;
}

const Fields& fieldsOf(Generation generation) {
    return generation == Generation::Older ? kOlderFields : kNewerFields;
}

std::uint32_t wordChecksum(std::span<const std::uint8_t> bytes, std::uint32_t start) {
    std::uint32_t sum = start;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
        sum ^= readLe32(bytes, at);
    return ~sum;
}

Bytes build(const Seed& seed) {
    const auto generation = generationOf(seed.deviceId);
    // olderLength applies only to the older generation; newer blocks always take their layout's
    // fixed size.
    const auto size = generation == Generation::Older && seed.olderLength != 0
                          ? seed.olderLength
                          : blockSizeFor(seed.deviceId);
    Bytes block(size, 0);
    if (generation == Generation::Older) {
        writeLe16(block, 0, kOlderFormatWord);
        writeLe16(block, OlderBlock::kLength, static_cast<std::uint16_t>(size));
        writeSettings(block, kOlderFields, seed);
    } else {
        // Chain layout: header at 0, first image at 96–863, second header at 864 and the parameter
        // image from 960 to the end. That is 8112 image bytes for a 9072-byte block.
        writeHeader(block, 0, kFirstImageLength, kSecondHeader, kNoHeader, kFirstImageType);
        // The byte pattern wraps modulo 256, since i * 7 + 3 exceeds a byte from i = 37 on.
        for (std::size_t i = 0; i < kFirstImageLength; ++i)  // a recognisable first image
            block[NvmHeader::kSize + i] = static_cast<std::uint8_t>(i * 7 + 3);
        const auto imageLength = size - kParameterImage;
        writeHeader(block, kSecondHeader, imageLength, kNoHeader, 0, kParameterImageType);
        // The parameter image carries its own length at the same offset as an older block does,
        // counted from the image start.
        writeLe16(block, kParameterImage + OlderBlock::kLength,
                  static_cast<std::uint16_t>(imageLength));
        writeSettings(block, kNewerFields, seed);
    }
    fixChecksums(block, generation);
    return block;
}

std::optional<std::string> problemOf(std::span<const std::uint8_t> block, std::uint8_t deviceId,
                                     std::size_t expectedSize) {
    // A nonzero expectedSize takes the place of the layout size, for an older device whose block
    // length comes from the scenario.
    const std::size_t expected = expectedSize != 0 ? expectedSize : blockSizeFor(deviceId);
    if (block.size() != expected) {
        return "a block of " + std::to_string(block.size()) + " bytes where " +
               std::to_string(expected) + " are expected";
    }
    if (generationOf(deviceId) == Generation::Older)
        return olderProblem(block);
    return chainProblem(block, true);
}

// The image checksum is written before the header checksum because the header sum covers that
// field. kHeaderChecksum is still zero when the header sum is taken, so the whole header XORs to
// all ones.
Bytes buildNvm(std::span<const std::uint8_t> image) {
    Bytes nvm(NvmHeader::kSize + image.size(), 0);
    std::copy(image.begin(), image.end(), nvm.begin() + NvmHeader::kSize);
    writeHeader(nvm, 0, image.size(), kNoHeader, kNoHeader, kRuntimeFirmwareImageType);
    writeLe32(nvm, NvmHeader::kImageChecksum, wordChecksum(image));
    writeLe32(nvm, NvmHeader::kHeaderChecksum,
              wordChecksum(std::span(nvm).first(NvmHeader::kSize)));
    return nvm;
}

// The next link stays 0 from the zero fill, which ends the older chain after this one module.
Bytes buildOlderNvm(std::span<const std::uint8_t> image) {
    Bytes nvm(OlderNvmHeader::kSize + image.size(), 0);
    std::copy(image.begin(), image.end(), nvm.begin() + OlderNvmHeader::kSize);
    writeLe32(nvm, OlderNvmHeader::kVersion, kOlderNvmVersion);
    writeLe32(nvm, OlderNvmHeader::kImageLength, static_cast<std::uint32_t>(image.size()));
    writeLe32(nvm, OlderNvmHeader::kImageChecksum, wordChecksum(image));
    writeLe32(nvm, OlderNvmHeader::kHeaderChecksum,
              wordChecksum(std::span(nvm).first(OlderNvmHeader::kSize)));
    return nvm;
}

namespace {

// The older chain: 44-byte headers whose words XOR to all ones (so their checksum is 0), each
// followed by its image; a next-header link of 0 ends the chain, which must end the file.
std::optional<std::string> olderChainProblem(std::span<const std::uint8_t> image) {
    std::size_t at = 0;
    for (int module = 0;; ++module) {
        const auto where = " (module " + std::to_string(module) + ")";
        if (at + OlderNvmHeader::kSize > image.size())
            return "a header runs past the end" + where;
        const auto header = image.subspan(at, OlderNvmHeader::kSize);
        if (readLe32(header, OlderNvmHeader::kVersion) != kOlderNvmVersion)
            return "a header of another version" + where;
        if (wordChecksum(header) != 0)
            return "a bad header checksum" + where;
        const std::size_t length = readLe32(header, OlderNvmHeader::kImageLength);
        const auto start = at + OlderNvmHeader::kSize;
        // Start is at most the size after the header check, so comparing against size - start
        // cannot wrap, where start + length could.
        if (length > image.size() - start)
            return "an image runs past the end" + where;
        // This compares the stored checksum with wordChecksum(image) directly, unlike the seeded
        // form the newer chain uses; both accept the same bytes.
        if (wordChecksum(image.subspan(start, length)) !=
            readLe32(header, OlderNvmHeader::kImageChecksum))
            return "a bad image checksum" + where;
        const std::size_t next = readLe32(header, OlderNvmHeader::kNext);
        if (next == 0)
            return start + length == image.size()
                       ? std::nullopt
                       : std::optional<std::string>("bytes after the last image");
        // The next header must begin right where this image ends, so the offset grows with every
        // module and the loop ends.
        if (next != start + length)
            return "a next-header link that does not follow the image" + where;
        at = next;
    }
}

}  // namespace

std::optional<std::string> nvmProblemOf(std::span<const std::uint8_t> image) {
    if (image.empty())
        return "an empty image";
    // The size check comes before the word is read. An image whose first word is not the older
    // version is judged as a newer chain, without demanding a parameter image last.
    if (image.size() >= 4 && readLe32(image, OlderNvmHeader::kVersion) == kOlderNvmVersion)
        return olderChainProblem(image);
    return chainProblem(image, false);
}

// Every newer block is walked as a parameter block, and the walk stops at the first structural
// fault, leaving later headers unsummed. Within each header, the image sum goes in before the
// header sum, which covers it.
void fixChecksums(Bytes& block, Generation generation) {
    if (generation == Generation::Older) {
        setOlderChecksum(block);
        return;
    }
    walkChain(block, true, [&](std::size_t at, std::size_t length) -> std::optional<std::string> {
        const auto image = std::span(block).subspan(at + NvmHeader::kSize, length);
        writeLe32(block, at + NvmHeader::kImageChecksum, wordChecksum(image));
        writeLe32(block, at + NvmHeader::kHeaderChecksum, 0);
        writeLe32(block, at + NvmHeader::kHeaderChecksum,
                  wordChecksum(std::span(block).subspan(at, NvmHeader::kSize)));
        return std::nullopt;
    });
}

// Like the accessors below, this reads at the generation's identity base without checking the
// block's length or checksums.
Mac macOf(std::span<const std::uint8_t> block, Generation generation) {
    return readArray<6>(block, fieldsOf(generation).identityBase + Identity::kMac);
}

Key dakOf(std::span<const std::uint8_t> block, Generation generation) {
    return readArray<16>(block, fieldsOf(generation).identityBase + Identity::kDak);
}

Key nmkOf(std::span<const std::uint8_t> block, Generation generation) {
    return readArray<16>(block, fieldsOf(generation).identityBase + Identity::kNmk);
}

std::string userHfidOf(std::span<const std::uint8_t> block, Generation generation) {
    return readText(block, fieldsOf(generation).identityBase + Identity::kUserHfid);
}

std::string mfgHfidOf(std::span<const std::uint8_t> block, Generation generation) {
    return readText(block, fieldsOf(generation).identityBase + Identity::kMfgHfid);
}

std::uint16_t standbyOf(std::span<const std::uint8_t> block, Generation generation) {
    const auto at = fieldsOf(generation).standby;
    // Returns 0 when the block ends before the standby word, as the default 10632-byte older block
    // does.
    return at + 2 <= block.size() ? readLe16(block, at) : 0;  // a block without the word
}

// Unpacks the CAP matrix exactly as writeSettings packed it; operator[] here is unchecked.
QosSettings qosOf(std::span<const std::uint8_t> block, Generation generation) {
    const auto& fields = fieldsOf(generation);
    QosSettings qos;
    qos.basePriority = readArray<4>(block, fields.basePriority);
    qos.vlanEnable = block[fields.vlanEnable] != 0;
    qos.tosEnable = block[fields.tosEnable] != 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto cap =
            static_cast<std::uint8_t>((block[fields.capMatrix + i / 4] >> (2 * (i % 4))) & 3);
        (i < 8 ? qos.vlanCap[i] : qos.tosCap[i - 8]) = cap;
    }
    return qos;
}

// The NMK and the NID derived from it are written together and then every checksum is recomputed,
// so the block stays one that problemOf accepts when its structure held before.
void setNmk(Bytes& block, Generation generation, const Key& nmk) {
    writeNmk(block, fieldsOf(generation).identityBase, nmk);
    fixChecksums(block, generation);
}

}  // namespace plcsim::pib
