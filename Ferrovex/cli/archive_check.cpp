/*
 * Walks a tar archive header by header, from byte 0 to its all-zero end block, and stops at the
 * first problem: a wrong header checksum, an unsafe name, an oversized file to send or data that
 * runs past the bytes. Each header is followed by its data rounded up to 512-byte blocks, which is
 * how the walk reaches the next header. The names that brcm::ClassifyEntry accepts go into the
 * returned list. A problem comes back with an empty list.
 */
#include "cli/archive_check.h"

#include <algorithm>
#include <cstring>

#include "brcm/archive.h"
#include "brcm/upgrade.h"
#include "cli/text.h"

namespace fvx::cli {
namespace {

using brcm::kTarBlock;
using brcm::TarHeader;

bool AllZero(std::span<const std::uint8_t> block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

std::string NameOf(const std::uint8_t* header) {
    const auto* first = reinterpret_cast<const char*>(header + TarHeader::kName);
    return std::string(first, strnlen(first, TarHeader::kNameSize));
}

// Links, devices and FIFOs are passed over when unpacked, and so is their data.
bool IsPassedOver(std::uint8_t type) {
    return type == '1' || type == '2' || type == '3' || type == '4' || type == '6';
}

std::uint64_t BlocksFor(std::uint64_t size) {
    return (size + kTarBlock - 1) / kTarBlock;
}

ArchiveCheck Problem(std::string text) {
    return {{}, std::move(text)};
}

}  // namespace

ArchiveCheck CheckArchive(std::span<const std::uint8_t> bytes) {
    ArchiveCheck check;
    std::size_t entries = 0;
    std::size_t at = 0;
    for (;;) {
        if (bytes.size() - at < kTarBlock)
            return Problem("it ends before the tar end block (is it a firmware archive?)");
        const std::uint8_t* header = bytes.data() + at;
        // One all-zero block ends the walk; whatever follows it is not read.
        if (AllZero(bytes.subspan(at, kTarBlock)))
            break;
        if (brcm::HeaderChecksum(header) !=
            brcm::ReadOctal(header + TarHeader::kChecksum, TarHeader::kChecksumSize)) {
            return Problem("the tar header at byte " + std::to_string(at) +
                           " has a wrong checksum (is it a firmware archive?)");
        }
        const std::string name = NameOf(header);
        const std::string shown = "'" + PrintableText(name) + "'";
        const std::uint8_t type = header[TarHeader::kType];
        std::uint64_t size = brcm::ReadOctal(header + TarHeader::kSize, TarHeader::kSizeSize);
        // Links, devices and FIFOs are skipped on unpacking, so their names are not checked.
        if (!IsPassedOver(type) && !brcm::IsSafeEntryName(name))
            return Problem("the entry " + shown + " names a place outside the archive");
        // A directory's size field is ignored, so no data blocks are skipped after its header.
        if (type == '5')
            size = 0;
        // Rounds up to whole blocks: 1000 bytes give (1000 + 511) / 512 = 2 blocks.
        const std::uint64_t blocks = BlocksFor(size);
        const bool toSend = !IsPassedOver(type) && type != '5' && brcm::ClassifyEntry(name);
        if (toSend && blocks > kMaxTransferBlocks) {
            return Problem("the entry " + shown + " is " + std::to_string(size) +
                           " bytes long; a transfer carries at most " +
                           std::to_string(kMaxTransferBlocks) + " blocks of " +
                           std::to_string(brcm::kChunkData) + " bytes (" +
                           std::to_string(kMaxTransferBlocks * brcm::kChunkData) + " bytes)");
        }
        // The blocks left after this header, counted without adding to `at`, so a huge size cannot
        // overflow. With 3 blocks left, at most 2 data blocks fit.
        if (blocks > (bytes.size() - at) / kTarBlock - 1)
            return Problem("the entry " + shown + " is cut short");
        if (toSend)
            check.sent.push_back(PrintableText(name));
        ++entries;
        at += (1 + blocks) * kTarBlock;
    }
    // The library sends an archive only with at least three entries and something to send.
    if (entries <= 2 || check.sent.empty())
        return Problem("it holds no firmware to send");
    return check;
}

}  // namespace fvx::cli
