/*
 * Uploads a firmware archive to the local Broadcom-family device with file-transfer requests.
 * BrcmUpgrade extracts and checks the archive, discovers the device and builds a Transfer.
 * UpgradeFromArchive then sends the preamble, the archive's other files, the firmware image and an
 * end marker, and BrcmUpgrade finishes with a restart. Each file goes out as a start record
 * carrying its transfer name, followed by numbered blocks of up to 512 bytes, each answered by a
 * confirm. Every request advances the session's sequence byte, and the Transfer's block counter
 * links UploadFile to the end marker.
 */
#include "brcm/upgrade.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "link/bytes.h"

namespace fvx::brcm {
namespace {

// Indexed by the transfer type ClassifyEntry returns: 0 is binimage, 1 paramconfig00, 3 microcode,
// 7 tr069_binimage, 8 tr069_cfgimage and 10 tr069b_cfgimage.
constexpr std::array<const char*, 14> kTransferNames{
    "binimage",      "paramconfig00",   "headerinfo00",
    "microcode",     "ralinkcfg",       "ralinkbin",
    "smallbinimage", "tr069_binimage",  "tr069_cfgimage",
    "tr069_sslcfg",  "tr069b_cfgimage", "tr069_sslcpecert",
    "raw",           "nullbinimage"};
constexpr int kFirmwareImage = 0;

// What the device expects before the files of an archive; sent byte for byte.
constexpr std::array<std::uint8_t, 32> kPreambleA{
    0x01, 0x00, 0x00, 0x00, 0x50, 0xED, 0x0B, 0x00, 0x00, 0x00, 0x08, 0x00, 0xA4, 0xE5, 0x8A, 0xC6,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4A, 0x02, 0x31, 0xEB};
// Sent as its own 100-byte block, without the zero padding kPreambleA gets.
constexpr std::array<std::uint8_t, 100> kPreambleB{
    0x00, 0x00, 0x52, 0x74, 0x6C, 0x44, 0x65, 0x63, 0x6F, 0x64, 0x65, 0x50, 0x6F, 0x69, 0x6E,
    0x74, 0x65, 0x72, 0x00, 0x03, 0xF0, 0xF9, 0x56, 0x03, 0x00, 0x00, 0x00, 0x00, 0x40, 0x9A,
    0x00, 0x00, 0x18, 0x1F, 0x35, 0x00, 0x05, 0x34, 0x93, 0x7C, 0x00, 0x00, 0x52, 0x74, 0x6C,
    0x44, 0x65, 0x63, 0x6F, 0x64, 0x65, 0x50, 0x6F, 0x69, 0x6E, 0x74, 0x65, 0x72, 0x00, 0x7C,
    0xF0, 0x7D, 0x93, 0x7C, 0x88, 0xC0, 0x00, 0x00, 0x80, 0xF9, 0x56, 0x03, 0x27, 0x80, 0x93,
    0x7C, 0x30, 0xFB, 0x56, 0x03, 0x00, 0xE9, 0x92, 0x7C, 0xF0, 0x7D, 0x93, 0x7C, 0xFF, 0xFF,
    0xFF, 0xFF, 0xE9, 0x7D, 0x93, 0x7C, 0x27, 0x80, 0x93, 0x7C};

// The confirm after its sequence byte: flag, then length, operation and block high byte first.
struct FileTransferConfirm {
    // Offsets into the confirm's payload; kSize is the least payload a confirm must carry beyond
    // the header.
    static constexpr std::size_t kFlag = 1;
    static constexpr std::size_t kLength = 2;
    static constexpr std::size_t kOperation = 4;
    static constexpr std::size_t kBlock = 6;
    static constexpr std::size_t kSize = 8;
};

BrcmFileChunk Chunk(std::uint16_t operation, std::uint16_t block, const std::uint8_t* data,
                    std::size_t length) {
    BrcmFileChunk chunk{};
    chunk.operation = operation;
    chunk.block = block;
    // The length is clipped to 512, and data is read only when length is nonzero, so the end
    // marker may pass null. The name "binimage" gives a start record of length 8.
    chunk.length = static_cast<std::uint16_t>(std::min(length, kChunkData));
    if (length > 0)
        std::memcpy(chunk.data, data, chunk.length);
    return chunk;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file yields an empty vector rather than nothing; UploadFile then sends only the
    // start record.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::optional<int> TypeOf(const ArchiveEntry& entry) {
    return entry.kind == EntryKind::kFile ? ClassifyEntry(entry.name) : std::nullopt;
}

bool SendEntry(Transfer& t, const UnpackedArchive& archive, const ArchiveEntry& entry, int type) {
    std::printf("Downloading file '%s'\n", entry.name.c_str());
    return UploadFile(t, archive.pathOf(entry), type);
}

// An archive is sent only when it has at least three entries, something to send, and every
// file to be sent unpacked in full.
bool ReadyToSend(const UnpackedArchive& archive, const char* path) {
    const auto& entries = archive.entries();
    bool anyToSend = false;
    for (const auto& entry : entries) {
        if (!TypeOf(entry))
            continue;
        if (!entry.written) {
            std::printf("Could not unpack '%s' from %s\n", entry.name.c_str(), path);
            return false;
        }
        anyToSend = true;
    }
    // Archives of two entries or fewer are refused even when they hold a sendable file.
    if (entries.size() <= 2 || !anyToSend) {
        std::printf("No firmware to send in %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

std::optional<int> ClassifyEntry(std::string_view name) {
    const auto has = [&](std::string_view part) { return name.find(part) != name.npos; };
    // The first match wins, so order matters: a name holding both "paramconfig" and "fw_upgrade"
    // is type 1. A name with "fw_upgrade" and "tr069slave" is never type 0 and is sent only if an
    // earlier test matches it.
    if (has("paramconfig"))
        return 1;
    if (has("bin_upgrade"))
        return 3;
    if (has("tr069cfg"))
        return 8;
    if (has("tr069bcfg"))
        return 10;
    if (has("sorol_tr069slave_no_diag") || has("sorol_tr069slave_xtra_diag"))
        return 7;
    if (has("fw_upgrade") && !has("tr069slave"))
        return kFirmwareImage;
    return std::nullopt;
}

const char* TransferName(int type) {
    return type >= 0 && static_cast<std::size_t>(type) < kTransferNames.size()
               ? kTransferNames[type]
               : nullptr;
}

std::size_t BuildFileTransferBody(const BrcmFileChunk& chunk,
                                  std::span<std::uint8_t, 7 + kChunkData> out) {
    using L = FileTransferLayout;
    out[L::kFlag] = chunk.flag;
    WriteBe16(out, L::kLength, chunk.length);
    WriteBe16(out, L::kOperation, chunk.operation);
    // A start record has no block number, so its data begins at offset 5; data blocks carry one
    // and begin at 7. A start record for "binimage" is 13 bytes, a full block 519 and an end
    // marker 7.
    std::size_t data = L::kStartData;
    if (chunk.operation != kStartFile) {
        WriteBe16(out, L::kBlock, chunk.block);
        data = L::kBlockData;
    }
    const std::size_t length = std::min<std::size_t>(chunk.length, kChunkData);
    std::copy_n(chunk.data, length, out.begin() + static_cast<std::ptrdiff_t>(data));
    return data + length;
}

bool FileTransferExchange(Transfer& t, const BrcmFileChunk& chunk) {
    Session& s = t.session;
    if (!s.held)
        return false;
    std::array<std::uint8_t, 7 + kChunkData> body;
    const std::size_t n = BuildFileTransferBody(chunk, body);
    RxBuffer rx;
    std::size_t length = 0;
    const Outcome outcome = Exchange(s, t.device, kFileTransfer, std::span(body).first(n), false,
                                    kFileTransferTimeout, rx, length);
    // Every file-transfer request that went out carries the next sequence byte.
    ++s.sequence;
    if (!outcome.confirmed())
        return false;
    // A confirm shorter than the header plus 8 payload bytes cannot hold an operation, and is
    // recorded as a refusal with code 0.
    if (length < sizeof(BrcmHeader) + FileTransferConfirm::kSize) {
        RecordRefusal(outcome, 0);
        return false;
    }
    const Payload p = PayloadOf(Frame(rx.data(), length));
    const std::uint16_t operation = ReadBe16(p, FileTransferConfirm::kOperation);
    // Only kAcknowledged counts as success; any other operation, kDataConfirm included, is
    // recorded as a refusal under its low byte.
    if (operation == kAcknowledged)
        return true;
    RecordRefusal(outcome, static_cast<std::uint8_t>(operation));
    return false;
}

bool UploadFile(Transfer& t, const std::filesystem::path& path, int type) {
    const char* name = TransferName(type);
    const auto data = ReadWholeFile(path);
    if (name == nullptr || !data)
        return false;
    // If the start record fails, ok is false, so no blocks are sent and false is returned.
    bool ok = FileTransferExchange(
        t, Chunk(kStartFile, 0, reinterpret_cast<const std::uint8_t*>(name), std::strlen(name)));
    // Blocks are numbered from 1 for each file. The counter also advances after the last block, so
    // a 1200-byte file goes out as blocks 1, 2 and 3 (512, 512 and 176 bytes) and leaves the
    // counter at 4, the number the end marker carries.
    t.blockCounter = 1;
    for (std::size_t at = 0; at < data->size() && ok; at += kChunkData, ++t.blockCounter) {
        const std::size_t n = std::min(kChunkData, data->size() - at);
        ok = FileTransferExchange(t, Chunk(kDataBlock, t.blockCounter, data->data() + at, n));
    }
    return ok;
}

int SendPreamble(Transfer& t) {
    const char* name = TransferName(kFirmwareImage);
    // The preamble opens under the firmware image's name and sends both of its blocks as block 1;
    // t.blockCounter is not touched. kPreambleA is zero-padded to a full 512-byte block.
    FileTransferExchange(
        t, Chunk(kStartFile, 0, reinterpret_cast<const std::uint8_t*>(name), std::strlen(name)));
    std::array<std::uint8_t, kChunkData> blockA{};
    std::copy(kPreambleA.begin(), kPreambleA.end(), blockA.begin());
    FileTransferExchange(t, Chunk(kDataBlock, 1, blockA.data(), blockA.size()));
    FileTransferExchange(t, Chunk(kDataBlock, 1, kPreambleB.data(), kPreambleB.size()));
    return 1;
}

bool SendEndMarker(Transfer& t) {
    return FileTransferExchange(t, Chunk(kDataBlock, t.blockCounter, nullptr, 0));
}

bool UpgradeFromArchive(Transfer& t, const UnpackedArchive& archive, bool endMarker) {
    const auto& entries = archive.entries();
    if (entries.size() <= 2 || SendPreamble(t) != 1)
        return false;
    bool ok = true;
    // Everything but the firmware image first, then the first firmware image alone.
    for (auto e = entries.begin(); e != entries.end() && ok; ++e) {
        const auto type = TypeOf(*e);
        if (type && *type != kFirmwareImage)
            ok = SendEntry(t, archive, *e, *type);
    }
    for (auto e = entries.begin(); e != entries.end() && ok; ++e) {
        // Only the first entry classified as firmware is sent; later ones are ignored.
        if (TypeOf(*e) == kFirmwareImage) {
            ok = SendEntry(t, archive, *e, kFirmwareImage);
            break;
        }
    }
    // A retry pass runs with endMarker false, so the archive is sent at most twice, each time with
    // its own preamble, and the second pass returns without an end marker.
    if (!endMarker || !ok)
        return ok;
    // A device that did not acknowledge the end is given the whole archive once more.
    return SendEndMarker(t) || UpgradeFromArchive(t, archive, false);
}

// Returns 0 for an unusable archive, before the handle is taken, and -1 when no local device
// answers discovery. It returns 1 only when the upload and the restart that follows are both
// confirmed.
int BrcmUpgrade(Session& s, const char* path) {
    // The archive is read and checked before anything goes out.
    const auto archive = UnpackedArchive::Extract(path);
    if (!archive || !ReadyToSend(*archive, path)) {
        RecordBadInput();
        return 0;
    }
    UseHandle use(s);
    BrcmDevInfo local{};
    if (BrcmDiscovery(s, &local, kLocalMode, nullptr) != 1)
        return -1;
    Transfer t{s, MacAt(local.mac)};
    return UpgradeFromArchive(t, *archive, true) && RestartExchange(s, t.device).confirmed() ? 1 : 0;
}

}  // namespace fvx::brcm
