/*
 * Checks and writes a firmware upgrade for the local Qualcomm-family device. UpGradeLocalDev first
 * vets the files alone with UpgradeFileProblem. It then queries the device and vets the files
 * again against its device-ID and generation with UpgradeInputProblem. Next it reads the current
 * parameter block to compare model tokens and take its MAC and DAK, and stamps them into a copy of
 * the new block. The copy goes to WriteNewerGeneration or WriteOlderGeneration by generation.
 * Refused input calls RecordBadInput and returns 0; only a failed device query returns -1.
 */
#include "qca/firmware.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "qca/local_device.h"
#include "qca/pib.h"

namespace fvx::qca {
namespace {

// ModelToken compares this prefix byte by byte against the start of the 64-byte user HFID field.
constexpr std::string_view kTokenMarker = "cvver_";
constexpr std::size_t kUserHfidLength = 64;
// In the newer blocks these devices hold, header 0's image is 768 bytes long, so the
// parameter-block image and the identity lie where NewerPib says.
constexpr std::uint32_t kNewerFirstImageLength = NewerPib::kPibHeader - NvmHeader::kSize;

// An exchange that decides what the upgrade reports: a late confirm is listened for.
bool ExchangeStatus(Session& s, const TxBuffer& tx, std::size_t length, std::uint16_t type,
                    std::uint16_t timeout, std::uint32_t pauseAfterSendMs = 0) {
    // Succeeds only when VsExchange reports a confirmed outcome and the reply is the request's
    // confirm type with status 0. The confirm type is the request type with its low bit set, e.g.
    // 0xA01C gives 0xA01D.
    RxBuffer rx{};
    std::size_t received = 0;
    const VsOptions options{.graceMs = kDecidingGraceMs, .pauseAfterSendMs = pauseAfterSendMs};
    return VsExchange(s, tx, length, timeout, rx, received, options).confirmed() &&
           CheckUpgradeStatusConfirm(Frame(rx.data(), received), type | 1);
}

// The checks run in this order, so an empty block is named before an oversized one. Empty firmware
// matters only without pibOnly, but firmware above kMaxFirmwareLength is refused even with
// pibOnly.
std::optional<std::string> SizeProblem(std::size_t pib, std::size_t firmware, bool pibOnly) {
    if (pib == 0)
        return "the parameter block is empty";
    if (pib > kMaxPibFileLength)
        return "the parameter block is larger than " + std::to_string(kMaxPibFileLength) + " bytes";
    if (firmware == 0 && !pibOnly)
        return "the firmware is empty";
    if (firmware > kMaxFirmwareLength)
        return "the firmware is larger than " + std::to_string(kMaxFirmwareLength) + " bytes";
    return std::nullopt;
}

// The header an older chip's firmware file may carry instead of the 96-byte header of version
// 1.1: eleven little-endian words, the first the header version, the image right behind it,
// the next header named by its offset in the file (0 for the last), the last word the checksum
// that makes the header's WordChecksum 0. (Debian's chknvm takes files laid out so.)
struct NvmHeaderV1 {
    // Byte offsets within the 44-byte (11-word) header: version word at 0, image length at 12,
    // image checksum at 16, next-header offset at 36.
    static constexpr std::size_t kVersion = 0;
    static constexpr std::size_t kImageLength = 12;
    static constexpr std::size_t kImageChecksum = 16;
    static constexpr std::size_t kNext = 36;
    static constexpr std::size_t kSize = 44;
    static constexpr std::uint32_t kVersionWord = 0x60000000;
    static constexpr std::uint32_t kLast = 0;
};

enum class NvmFormat { kNone, kV1, kV11 };

// Only the first little-endian word decides. A file under 4 bytes, or one starting with neither
// word, is kNone.
NvmFormat FormatOf(ConstBlock image) {
    if (image.size() >= 4 && ReadLe32(image, 0) == kNvmChainMagic)
        return NvmFormat::kV11;
    if (image.size() >= 4 && ReadLe32(image, 0) == NvmHeaderV1::kVersionWord)
        return NvmFormat::kV1;
    return NvmFormat::kNone;
}

// Checks at first and then compares length with the room left, so at + length is never computed
// and cannot overflow. E.g. size 100, at 60, length 44 fails because 44 > 40.
bool Fits(ConstBlock image, std::size_t at, std::size_t length) {
    return at <= image.size() && length <= image.size() - at;
}

// A chain of version-1 headers: every header and image checksum holds, each next header lies
// at or after the end of its image, and the last image ends the file.
std::optional<std::string> V1ChainProblem(ConstBlock image) {
    // Each next offset must lie at or past the end of the current image, which begins 44 bytes
    // after the header. Offsets therefore strictly increase, and the Fits checks keep the walk
    // inside the file, so the loop ends.
    std::size_t at = 0;
    for (;;) {
        const std::string where = "the NVM header at " + std::to_string(at);
        if (!Fits(image, at, NvmHeaderV1::kSize))
            return where + " runs past the end of the file";
        const ConstBlock header = image.subspan(at, NvmHeaderV1::kSize);
        if (ReadLe32(header, NvmHeaderV1::kVersion) != NvmHeaderV1::kVersionWord)
            return where + " is not an NVM header";
        if (WordChecksum(header) != 0)
            return where + " fails its checksum";
        const std::size_t length = ReadLe32(header, NvmHeaderV1::kImageLength);
        const std::size_t start = at + NvmHeaderV1::kSize;
        if (!Fits(image, start, length))
            return where + " names an image that runs past the end of the file";
        const std::uint32_t sum = ReadLe32(header, NvmHeaderV1::kImageChecksum);
        if (WordChecksum(image.subspan(start, length), sum) != 0)
            return "the image behind " + where + " fails its checksum";
        const std::size_t next = ReadLe32(header, NvmHeaderV1::kNext);
        // E.g. a single header whose image is 100 bytes is valid only in a file of exactly 144
        // bytes.
        if (next == NvmHeaderV1::kLast) {
            if (start + length != image.size())
                return "the file goes on after its last image";
            return std::nullopt;
        }
        if (next < start + length)
            return where + " names a next header inside its own image";
        at = next;
    }
}

// A chain of version-1.1 headers as the parameter block's own (CheckNvmChain), ending with
// the file and holding no parameter-block image: a block is not firmware.
std::optional<std::string> V11ChainProblem(ConstBlock image) {
    // CheckNvmChain gives the number of bytes the chain covers, or nothing when it is broken. The
    // chain must cover the whole file.
    const auto covered = CheckNvmChain(image);
    if (!covered)
        return "its NVM header chain is broken: a header or an image fails its checksum, or "
               "runs past the end of the file";
    if (*covered != image.size())
        return "the file goes on after its last image";
    // Re-walks the chain that was just proved in bounds, stepping header size plus image length,
    // to refuse any image typed as a parameter block.
    for (std::size_t at = 0; at < image.size();) {
        if (ReadLe32(image, at + NvmHeader::kImageType) == NvmHeader::kPibImageType)
            return "it holds a parameter block, not firmware";
        at += NvmHeader::kSize + ReadLe32(image, at + NvmHeader::kImageLength);
    }
    return std::nullopt;
}

// Whether a block's structure holds once its checksums are recomputed, as they are before
// the block is written.
std::optional<std::string> StructureProblem(ConstBlock pib, PibGeneration generation) {
    // Works on a copy, so the recomputed checksums never reach the caller's block.
    std::vector<std::uint8_t> copy(pib.begin(), pib.end());
    if (!ReadPibIdentity(copy))
        return "the parameter block is too short to hold its identity";
    if (generation == PibGeneration::Older) {
        if (!SetOlderBlockChecksum(copy))
            return "the parameter block's length field does not fit the file";
        return std::nullopt;
    }
    // A newer block must have header 0's image exactly kNewerFirstImageLength long and a
    // parameter-block image at NewerPib::kPibHeader. Otherwise the identity lies elsewhere.
    if (ReadLe32(copy, NvmHeader::kImageLength) != kNewerFirstImageLength ||
        ReadLe32(copy, NewerPib::kPibHeader + NvmHeader::kImageType) != NvmHeader::kPibImageType)
        return "the parameter block's image is not where this device keeps it";
    // FixNvmChain recomputes the copy's chain checksums and returns the bytes covered. The chain
    // must end exactly at the file's end.
    const auto covered = FixNvmChain(copy);
    if (!covered)
        return "the parameter block's NVM header chain is broken";
    if (*covered != copy.size())
        return "the parameter block file is " + std::to_string(copy.size()) +
               " bytes long but its header chain covers " + std::to_string(*covered);
    return std::nullopt;
}

// One transaction ID ties together the start, data and commit steps. The block is sent with 0 and
// the firmware with 1, the firmware only without pibOnly. The declared firmware at the start and
// the commit's last argument (2 or 1) both follow pibOnly, with 100 ms pauses between steps.
bool WriteNewerGeneration(Session& s, const Mac& target, ConstBlock pib, ConstBlock firmware,
                          bool pibOnly) {
    const std::uint32_t transaction = DrawTransactionId();
    const auto declared = pibOnly ? std::nullopt : std::optional<ConstBlock>(firmware);
    if (!StartModuleWrite(s, target, pib, declared, transaction))
        return false;
    s.clock.sleepMs(kUpgradeStepPauseMs);
    if (!WriteModuleData(s, target, 0, pib, transaction, kModOpWriteTimeout))
        return false;
    if (!pibOnly) {
        s.clock.sleepMs(kUpgradeStepPauseMs);
        if (!WriteModuleData(s, target, 1, firmware, transaction, kNewerFirmwareChunkTimeout))
            return false;
    }
    // The device needs this long with the whole image before it takes the commit.
    s.clock.sleepMs(kNewerCommitPauseMs);
    return CommitModuleWrite(s, target, transaction,
                             pibOnly ? kCommitCodePibOnly : kCommitCodeWithFirmware,
                             declared ? 2 : 1);
}

// A failed transfer leaves half a module staged on the device; a restart drops it.
bool WriteOlderGeneration(Session& s, const Mac& target, Block pib, ConstBlock firmware,
                          bool pibOnly, const Key& dak) {
    // The firmware is written first and the block last, each with its own time-out (1.5 s per
    // firmware chunk).
    if (!pibOnly) {
        std::vector<std::uint8_t> image(firmware.begin(), firmware.end());
        if (!WriteModule(s, target, image, image.size(), kModuleFirmware,
                         kOlderFirmwareChunkTimeout)) {
            RestartDevice(s, target);
            return false;
        }
        s.clock.sleepMs(kUpgradeStepPauseMs);
    }
    if (!WriteModule(s, target, pib, pib.size(), kModulePib, kWrModTimeout)) {
        RestartDevice(s, target);
        return false;
    }
    s.clock.sleepMs(kUpgradeStepPauseMs);
    // Only a failed module write triggers the restart; a failed commit returns false without one.
    return KeyedCommit(s, target, dak);
}

}  // namespace

// The request has no payload, so PadFrame is given 20 - 20 = 0.
std::size_t BuildRsDevRequest(const Mac& destination, const Mac& source, TxBuffer& buffer) {
    BuildVsHeader(destination, source, buffer, VS_RS_DEV);
    return PadFrame(sizeof(VsRsDevReq) - sizeof(VsHeader), buffer);
}

// The selector 3 goes at byte 20 and the 16-byte DAK at byte 22. PadFrame is given 38 - 20 = 18
// payload bytes.
std::size_t BuildKeyedCommitRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                    const Key& dak) {
    BuildVsHeader(destination, source, buffer, VS_KEYED_COMMIT);
    buffer[offsetof(VsKeyedCommitReq, selector)] = kKeyedCommitSelector;
    std::copy(dak.begin(), dak.end(), buffer.begin() + offsetof(VsKeyedCommitReq, dak));
    return PadFrame(sizeof(VsKeyedCommitReq) - sizeof(VsHeader), buffer);
}

// The length is tested before byte 20 is read, so a confirm of 20 bytes or fewer fails without
// being read past its end.
bool CheckUpgradeStatusConfirm(Frame frame, std::uint16_t confirmType) {
    return IsConfirm(frame, confirmType) && frame.size() > offsetof(VsStatusCnf, status) &&
           frame[offsetof(VsStatusCnf, status)] == 0;
}

// Uses a 100 ms time-out and a 20 ms pause after sending. ForgetFamilyOnRestart receives the
// exchange's result, and what it returns is the result.
bool RestartDevice(Session& s, const Mac& target) {
    TxBuffer tx;
    const std::size_t n = BuildRsDevRequest(target, s.host, tx);
    return ForgetFamilyOnRestart(
        s, ExchangeStatus(s, tx, n, VS_RS_DEV, kRestartTimeout, kRestartPauseMs));
}

bool KeyedCommit(Session& s, const Mac& target, const Key& dak) {
    TxBuffer tx;
    const std::size_t n = BuildKeyedCommitRequest(target, s.host, tx, dak);
    return ExchangeStatus(s, tx, n, VS_KEYED_COMMIT, kKeyedCommitTimeout);
}

// Returns nullopt when the field runs past the block or the token lacks its closing '_'. Returns
// an empty string when the marker is absent, and otherwise the text up to the first '_'. E.g. a
// field starting "cvver_AB_" gives "AB", while "cvver__" gives an empty token, the same as no
// marker.
std::optional<std::string> ModelToken(ConstBlock block, PibGeneration generation) {
    const std::size_t at = UserHfidOffset(generation);
    if (at + kUserHfidLength > block.size())
        return std::nullopt;
    const auto hfid = block.subspan(at, kUserHfidLength);
    if (!std::equal(kTokenMarker.begin(), kTokenMarker.end(), hfid.begin()))
        return std::string();
    const auto start = hfid.begin() + static_cast<std::ptrdiff_t>(kTokenMarker.size());
    const auto end = std::find(start, hfid.end(), '_');
    if (end == hfid.end())
        return std::nullopt;
    return std::string(start, end);
}

std::optional<std::string> ModelProblem(ConstBlock current, ConstBlock next,
                                        PibGeneration generation) {
    const auto have = ModelToken(current, generation);
    const auto take = ModelToken(next, generation);
    if (!have)
        return "the local device's block names a model without ending its name";
    if (!take)
        return "the parameter block names a model without ending its name";
    // A device block naming no model takes any block. One naming a model takes only a block with
    // the same token, so an untokened block is refused for it.
    if (have->empty() || *have == *take)
        return std::nullopt;
    if (take->empty())
        return "the parameter block names no model, but the local device is a " + *have;
    return "the parameter block is for a " + *take + ", but the local device is a " + *have;
}

// The first word alone picks the chain check, and every reason gets the same prefix.
std::optional<std::string> NvmFileProblem(ConstBlock image) {
    std::optional<std::string> problem;
    switch (FormatOf(image)) {
        case NvmFormat::kV11:
            problem = V11ChainProblem(image);
            break;
        case NvmFormat::kV1:
            problem = V1ChainProblem(image);
            break;
        default:
            problem = "it does not start with an NVM header";
    }
    if (problem)
        return "the firmware is not an NVM image: " + *problem;
    return std::nullopt;
}

// The file check runs first, so a broken chain reports its own reason. Older devices take either
// header format.
std::optional<std::string> NvmProblemFor(ConstBlock image, PibGeneration generation) {
    if (auto problem = NvmFileProblem(image))
        return problem;
    if (generation == PibGeneration::Newer && FormatOf(image) != NvmFormat::kV11)
        return "the firmware has the NVM headers of an older chip; this device takes NVM "
               "headers of version 1.1";
    return std::nullopt;
}

// Firmware is checked whenever any is given, even with pibOnly.
std::optional<std::string> UpgradeFileProblem(ConstBlock pib, ConstBlock firmware, bool pibOnly) {
    if (auto problem = SizeProblem(pib.size(), firmware.size(), pibOnly))
        return problem;
    if (!pibOnly || !firmware.empty()) {
        if (auto problem = NvmFileProblem(firmware))
            return problem;
    }
    // A block file is written as it is, with the device's own identity: its checksums must
    // hold as given, or what it holds was damaged on the way.
    const PibReport report = InspectPib(pib);
    if (!report.problem.empty())
        return "the parameter block is damaged: " + report.problem;
    return std::nullopt;
}

// The order decides which reason is reported: sizes, layout against the generation, the 20000-byte
// limit (e.g. 20001 bytes is refused for 0x20), structure after checksum repair, firmware for the
// generation, and last the as-given checks.
std::optional<std::string> UpgradeInputProblem(ConstBlock pib, ConstBlock firmware,
                                               std::uint32_t deviceId, bool pibOnly) {
    if (auto problem = SizeProblem(pib.size(), firmware.size(), pibOnly))
        return problem;
    const PibGeneration generation = GenerationOf(deviceId);
    if (LayoutOf(pib) != generation) {
        return generation == PibGeneration::Newer
                   ? "the parameter block has the older generation's layout; this device "
                     "takes the newer one"
                   : "the parameter block has the newer generation's layout; this device "
                     "takes the older one";
    }
    if (deviceId != 0x30 && pib.size() > kMaxPibLengthBefore30)
        return "the parameter block is longer than " + std::to_string(kMaxPibLengthBefore30) +
               " bytes, which only a device of ID 0x30 takes";
    if (auto problem = StructureProblem(pib, generation))
        return problem;
    if (!pibOnly || !firmware.empty()) {
        if (auto problem = NvmProblemFor(firmware, generation))
            return problem;
    }
    return UpgradeFileProblem(pib, firmware, pibOnly);
}

int UpGradeLocalDev(Session& s, const std::uint8_t* pib, int pibLength,
                    const std::uint8_t* firmware, int firmwareLength, int pibOnly) {
    // Negative lengths, a zero block length, and a null firmware pointer with a positive length
    // are all refused before the casts to size_t. A null firmware with length 0 becomes an empty
    // span.
    if (pib == nullptr || pibLength <= 0 || firmwareLength < 0 ||
        (firmware == nullptr && firmwareLength > 0)) {
        RecordBadInput();
        return 0;
    }
    const ConstBlock newBlock(pib, static_cast<std::size_t>(pibLength));
    const ConstBlock image(firmware, static_cast<std::size_t>(firmwareLength));
    // Files that are not what they should be are refused before even the device query.
    if (UpgradeFileProblem(newBlock, image, pibOnly != 0)) {
        RecordBadInput();
        return 0;
    }

    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    const PibGeneration generation = GenerationOf(local.deviceId);
    if (UpgradeInputProblem(newBlock, image, local.deviceId, pibOnly != 0)) {
        RecordBadInput();
        return 0;
    }

    // The current block must match the generation the device-ID gives, and its identity must
    // parse, because the MAC and DAK stamped into the new block come from it.
    std::vector<std::uint8_t> current(kPibBufferSize, 0);
    if (GetLocalPIBFromMac(s, current.data(), local.mac, local.deviceId) != 1)
        return 0;
    const auto own = ReadPibIdentity(current);
    if (LayoutOf(current) != generation || !own)
        return 0;
    if (ModelProblem(current, newBlock, generation)) {
        RecordBadInput();
        return 0;
    }

    // The block written is a copy: the caller's buffer stays as it was.
    std::vector<std::uint8_t> block(newBlock.begin(), newBlock.end());
    // The device's own MAC and DAK are written into the copy before it is sent.
    if (!GenerateNewPIB(block, own->mac, own->dak))
        return 0;
    const Mac target = MacAt(local.mac);
    const bool done = generation == PibGeneration::Newer
                          ? WriteNewerGeneration(s, target, block, image, pibOnly != 0)
                          : WriteOlderGeneration(s, target, block, image, pibOnly != 0, own->dak);
    return done ? 1 : 0;
}

}  // namespace fvx::qca
