#include "qca/firmware.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "qca/local_device.h"
#include "qca/pib.h"

namespace fvx::qca {
namespace {

constexpr std::string_view kTokenMarker = "cvver_";
constexpr std::size_t kUserHfidLength = 64;
// In the newer blocks these devices hold, header 0's image is 768 bytes long, so the
// parameter-block image and the identity lie where NewerPib says.
constexpr std::uint32_t kNewerFirstImageLength = NewerPib::kPibHeader - NvmHeader::kSize;

// An exchange that decides what the upgrade reports: a late confirm is listened for.
bool ExchangeStatus(Session& s, const TxBuffer& tx, std::size_t length, std::uint16_t type,
                    std::uint16_t timeout, std::uint32_t pauseAfterSendMs = 0) {
    RxBuffer rx{};
    std::size_t received = 0;
    const VsOptions options{.graceMs = kDecidingGraceMs, .pauseAfterSendMs = pauseAfterSendMs};
    return VsExchange(s, tx, length, timeout, rx, received, options).confirmed() &&
           CheckUpgradeStatusConfirm(Frame(rx.data(), received), type | 1);
}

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

// Whether a block's structure holds once its checksums are recomputed, as they are before
// the block is written.
std::optional<std::string> StructureProblem(ConstBlock pib, PibGeneration generation) {
    std::vector<std::uint8_t> copy(pib.begin(), pib.end());
    if (!ReadPibIdentity(copy))
        return "the parameter block is too short to hold its identity";
    if (generation == PibGeneration::Older) {
        if (!SetOlderBlockChecksum(copy))
            return "the parameter block's length field does not fit the file";
        return std::nullopt;
    }
    if (ReadLe32(copy, NvmHeader::kImageLength) != kNewerFirstImageLength ||
        ReadLe32(copy, NewerPib::kPibHeader + NvmHeader::kImageType) != NvmHeader::kPibImageType)
        return "the parameter block's image is not where this device keeps it";
    const auto covered = FixNvmChain(copy);
    if (!covered)
        return "the parameter block's NVM header chain is broken";
    if (*covered != copy.size())
        return "the parameter block file is " + std::to_string(copy.size()) +
               " bytes long but its header chain covers " + std::to_string(*covered);
    return std::nullopt;
}

// A device block that names a model accepts only a new block naming the same model.
bool TokensAgree(ConstBlock current, ConstBlock next, PibGeneration generation) {
    const auto have = ModelToken(current, generation);
    const auto take = ModelToken(next, generation);
    return have && take && (have->empty() || *have == *take);
}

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
    return KeyedCommit(s, target, dak);
}

}  // namespace

std::size_t BuildRsDevRequest(const Mac& destination, const Mac& source, TxBuffer& buffer) {
    BuildVsHeader(destination, source, buffer, VS_RS_DEV);
    return PadFrame(sizeof(VsRsDevReq) - sizeof(VsHeader), buffer);
}

std::size_t BuildKeyedCommitRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                    const Key& dak) {
    BuildVsHeader(destination, source, buffer, VS_KEYED_COMMIT);
    buffer[offsetof(VsKeyedCommitReq, selector)] = kKeyedCommitSelector;
    std::copy(dak.begin(), dak.end(), buffer.begin() + offsetof(VsKeyedCommitReq, dak));
    return PadFrame(sizeof(VsKeyedCommitReq) - sizeof(VsHeader), buffer);
}

bool CheckUpgradeStatusConfirm(Frame frame, std::uint16_t confirmType) {
    return IsConfirm(frame, confirmType) && frame.size() > offsetof(VsStatusCnf, status) &&
           frame[offsetof(VsStatusCnf, status)] == 0;
}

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
    return StructureProblem(pib, generation);
}

int UpGradeLocalDev(Session& s, const std::uint8_t* pib, int pibLength,
                    const std::uint8_t* firmware, int firmwareLength, int pibOnly) {
    if (pib == nullptr || pibLength <= 0 || firmwareLength < 0 ||
        (firmware == nullptr && firmwareLength > 0)) {
        RecordBadInput();
        return 0;
    }
    const ConstBlock newBlock(pib, static_cast<std::size_t>(pibLength));
    const ConstBlock image(firmware, static_cast<std::size_t>(firmwareLength));
    // Sizes are refused before even the device query goes out.
    if (SizeProblem(newBlock.size(), image.size(), pibOnly != 0)) {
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

    std::vector<std::uint8_t> current(kPibBufferSize, 0);
    if (GetLocalPIBFromMac(s, current.data(), local.mac, local.deviceId) != 1)
        return 0;
    const auto own = ReadPibIdentity(current);
    if (LayoutOf(current) != generation || !own)
        return 0;
    if (!TokensAgree(current, newBlock, generation)) {
        RecordBadInput();
        return 0;
    }

    // The block written is a copy: the caller's buffer stays as it was.
    std::vector<std::uint8_t> block(newBlock.begin(), newBlock.end());
    if (!GenerateNewPIB(block, own->mac, own->dak))
        return 0;
    const Mac target = MacAt(local.mac);
    const bool done = generation == PibGeneration::Newer
                          ? WriteNewerGeneration(s, target, block, image, pibOnly != 0)
                          : WriteOlderGeneration(s, target, block, image, pibOnly != 0, own->dak);
    return done ? 1 : 0;
}

}  // namespace fvx::qca
