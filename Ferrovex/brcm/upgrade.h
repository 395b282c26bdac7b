// Firmware upgrade of a Broadcom-family device from a GGL archive: the file-transfer message,
// the announcement of each file under its transfer type, the preamble, the end marker and the
// restart that makes the device take the new firmware.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "brcm/archive.h"
#include "brcm/brcm_frames.h"

namespace fvx::brcm {

inline constexpr std::size_t kChunkData = 512;

// One file-transfer message's fields as the library holds them, in host order.
#pragma pack(push, 1)
struct BrcmFileChunk {
    std::uint8_t flag;  // 0 in every request
    std::uint16_t length;
    std::uint16_t operation;
    std::uint16_t block;
    std::uint8_t data[kChunkData];
};
#pragma pack(pop)
static_assert(sizeof(BrcmFileChunk) == 519 && offsetof(BrcmFileChunk, operation) == 3 &&
              offsetof(BrcmFileChunk, block) == 5 && offsetof(BrcmFileChunk, data) == 7);

enum Operation : std::uint16_t {
    kStartFile = 2,
    kAcknowledged = 3,  // in confirms: the step succeeded
    kDataBlock = 4,
    kDataConfirm = 5,  // in confirms: data follows
};

// The file-transfer request after the sequence byte, fields high byte first. The block number
// is absent from a start record.
struct FileTransferLayout {
    static constexpr std::size_t kFlag = 0;
    static constexpr std::size_t kLength = 1;
    static constexpr std::size_t kOperation = 3;
    static constexpr std::size_t kBlock = 5;
    static constexpr std::size_t kStartData = 5;
    static constexpr std::size_t kBlockData = 7;
};

// The transfer type a file of the archive is sent as, by its name; nothing for a file that is
// not sent.
std::optional<int> ClassifyEntry(std::string_view name);
// The name a file of this transfer type is announced under; null above 13.
const char* TransferName(int type);

// The request body after the sequence byte; returns its length.
std::size_t BuildFileTransferBody(const BrcmFileChunk& chunk,
                                  std::span<std::uint8_t, 7 + kChunkData> out);

// One upload to one device: the block counter runs per file and the end marker carries its
// last value.
struct Transfer {
    Session& session;
    Mac device;
    std::uint16_t blockCounter = 1;
};

bool FileTransferExchange(Transfer& t, const BrcmFileChunk& chunk);
bool UploadFile(Transfer& t, const std::filesystem::path& path, int type);
int SendPreamble(Transfer& t);
bool SendEndMarker(Transfer& t);
// Sends the preamble and the archive's files; with endMarker, closes the transfer. An end
// marker that is not acknowledged makes the whole upload run once more without one.
bool UpgradeFromArchive(Transfer& t, const UnpackedArchive& archive, bool endMarker);

int BrcmUpgrade(Session& s, const char* path);

}  // namespace fvx::brcm
