#include "qca/pib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "keys/keys.h"
#include "qca/local_device.h"
#include "qca/module_transfer.h"

namespace fvx::qca {
namespace {

// What one chunk request came to.
struct ChunkRead {
    enum Result { kRead, kFailed, kDamaged } result = kFailed;
    std::size_t length = 0;  // bytes copied into place
};

// Asks for `asked` bytes at `offset` and copies what the confirm carries into place, unless
// its bytes do not match the checksum the confirm carries for them.
ChunkRead ReadOneChunk(Session& s, const Mac& target, PibGeneration generation,
                       std::uint32_t offset, std::size_t asked, Block buffer, bool record) {
    TxBuffer tx;
    const bool newer = generation == PibGeneration::Newer;
    const auto n16 = static_cast<std::uint16_t>(asked);
    const std::size_t n = newer ? BuildModOpReadRequest(target, s.host, tx, n16, offset)
                                : BuildRdModRequest(target, s.host, tx, n16, offset);
    RxBuffer rx{};
    std::size_t received = 0;
    const Outcome outcome = VsExchange(s, tx, n, kPibReadTimeout, rx, received, {.record = record});
    if (!outcome.confirmed())
        return {};
    const Frame frame(rx.data(), received);
    const auto chunk = newer ? ParseModOpReadConfirm(frame, offset, asked)
                             : ParseRdModConfirm(frame, offset, asked);
    if (!chunk) {
        if (record)
            RecordRefusal(outcome, outcome.status);
        return {};
    }
    if (!chunk->intact)
        return {ChunkRead::kDamaged, 0};
    std::copy(chunk->data.begin(), chunk->data.end(), buffer.begin() + offset);
    return {ChunkRead::kRead, chunk->data.size()};
}

void RecordDamaged(const Mac& target, PibGeneration generation) {
    RecordOutcome(
        Outcome{.kind = OutcomeKind::Damaged,
                .device = target,
                .mmtype = generation == PibGeneration::Newer ? VS_MODULE_OPERATION : VS_RD_MOD,
                .local = IsLocalDevice(target)});
}

// A chunk that arrives damaged is asked for once more: one bad frame is not yet a bad block.
std::optional<std::size_t> ReadChunkChecked(Session& s, const Mac& target, PibGeneration generation,
                                            std::uint32_t offset, std::size_t asked, Block buffer,
                                            bool record) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ChunkRead read = ReadOneChunk(s, target, generation, offset, asked, buffer, record);
        if (read.result == ChunkRead::kRead)
            return read.length;
        if (read.result == ChunkRead::kFailed)
            return std::nullopt;
    }
    if (record)
        RecordDamaged(target, generation);
    return std::nullopt;
}

// ReadPib, recording each exchange as the device's outcome or not.
bool ReadBlock(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer, bool record);

// One version question to the target's own address, not recorded: while a device restarts its
// silence is expected. A question that ends at once (a failed send) takes its full time all
// the same, so the wait never spins.
bool AnswersVersion(Session& s, const Mac& target, std::uint32_t deviceId, std::uint32_t deadline) {
    TxBuffer tx;
    const std::size_t n = BuildSwVerRequest(target, s.host, tx, UsesLongForm(deviceId));
    RxBuffer rx{};
    std::size_t received = 0;
    const std::uint32_t started = s.clock.tickMs();
    const bool answered =
        VsExchange(s, tx, n, kComeBackProbeTimeout, rx, received, {.record = false}).answered();
    const std::uint32_t spent = s.clock.tickMs() - started;
    const std::uint32_t period = kComeBackProbeTimeout * 100u;
    if (!answered && spent < period)
        s.clock.sleepMs(std::min(period - spent, RemainingMs(s.clock, deadline)));
    return answered;
}

// Reads the target's block once it answers again. A device may answer and only then go down
// to restart, so a read that fails sends the wait back to asking. While it restarts its
// silence is expected, so nothing of the wait is recorded.
bool ReadPibOnceBack(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer) {
    const std::uint32_t deadline = s.clock.tickMs() + kRestartWaitMs;
    do {
        if (AnswersVersion(s, target, deviceId, deadline) &&
            ReadBlock(s, target, deviceId, buffer, false))
            return true;
    } while (RemainingMs(s.clock, deadline) > 0);
    return false;
}

std::uint16_t CommitMessageOf(std::uint32_t deviceId) {
    return GenerationOf(deviceId) == PibGeneration::Older ? VS_MOD_NVM : VS_MODULE_OPERATION;
}

void RecordUnverified(const Mac& target, std::uint16_t commit) {
    RecordOutcome(Outcome{.kind = OutcomeKind::Unverified,
                          .device = target,
                          .mmtype = commit,
                          .local = IsLocalDevice(target)});
}

bool ReadBlock(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer, bool record) {
    if (!s.held)
        return false;
    const PibGeneration generation = GenerationOf(deviceId);
    const bool newer = generation == PibGeneration::Newer;
    const std::size_t chunk = PibReadChunk(deviceId);
    // An older block's length is known once its header has arrived with the first chunk, and
    // nothing past it is asked for: a device answers reads only within its own block.
    std::size_t total = newer ? NewerPibLength(deviceId) : chunk;
    bool lengthKnown = newer;
    if (buffer.size() < total)
        return false;
    std::size_t offset = 0;
    while (offset < total) {
        const std::size_t asked = std::min(chunk, total - offset);
        // A confirm states at most what was asked, so the copy stays inside the block.
        const auto got = ReadChunkChecked(s, target, generation, static_cast<std::uint32_t>(offset),
                                          asked, buffer, record);
        if (!got)
            return false;
        offset += *got;
        if (!lengthKnown && offset >= OlderPib::kChecksum) {
            const auto length = OlderBlockLengthOf(buffer);
            if (!length) {
                if (record)
                    RecordDamaged(target, generation);
                return false;
            }
            total = *length;
            lengthKnown = true;
        }
    }
    if (!BlockIntact(buffer, deviceId)) {
        if (record)
            RecordDamaged(target, generation);
        return false;
    }
    return true;
}

}  // namespace

BlockSeen BlockTaken(Session& s, const Mac& target, std::uint32_t deviceId, ConstBlock written) {
    std::vector<std::uint8_t> now(kPibBufferSize, 0);
    if (!ReadPibOnceBack(s, target, deviceId, now))
        return BlockSeen::kNotSeen;
    return std::equal(written.begin(), written.end(), now.begin()) ? BlockSeen::kAsWritten
                                                                   : BlockSeen::kOther;
}

bool ReadPib(Session& s, const Mac& target, std::uint32_t deviceId, Block buffer) {
    return ReadBlock(s, target, deviceId, buffer, true);
}

bool CommittedBlockHolds(Session& s, const Mac& target, std::uint32_t deviceId, ConstBlock written,
                         std::uint16_t commit) {
    switch (BlockTaken(s, target, deviceId, written)) {
        case BlockSeen::kAsWritten:
            return true;
        case BlockSeen::kNotSeen:
            RecordUnverified(target, commit);
            return false;
        default:
            return false;
    }
}

bool WritePibOnly(Session& s, const Mac& target, std::uint32_t deviceId, Block block,
                  std::size_t length, ReadBack readBack) {
    if (length == 0 || length > block.size())
        return false;
    const ConstBlock pib = block.first(length);
    bool committed = false;
    if (GenerationOf(deviceId) == PibGeneration::Older) {
        committed = WriteModule(s, target, block, length, kModulePib, kWrModTimeout) &&
                    CommitModule(s, target, kCommitPibOnly);
    } else {
        const std::uint32_t transaction = DrawTransactionId();
        committed = StartModuleWrite(s, target, pib, std::nullopt, transaction) &&
                    WriteModuleData(s, target, 0, pib, transaction, kModOpWriteTimeout) &&
                    CommitModuleWrite(s, target, transaction, kCommitCodePibOnly, 1);
    }
    if (!committed)
        return false;
    const std::uint16_t commit = CommitMessageOf(deviceId);
    if (readBack == ReadBack::kNotPossible) {
        RecordUnverified(target, commit);
        return true;
    }
    return CommittedBlockHolds(s, target, deviceId, pib, commit);
}

std::optional<std::size_t> EditPib(Block block, std::uint32_t deviceId,
                                   const std::function<void(Block)>& edit) {
    // Fresh checksums over a block that failed its own would make the damage look sound.
    const auto length = OwnBlockLength(block, deviceId);
    if (!length || !BlockIntact(block, deviceId))
        return std::nullopt;
    if (GenerationOf(deviceId) == PibGeneration::Older) {
        edit(block.first(*length));
        return length;
    }
    if (!FixPibChecksums(block))
        return std::nullopt;
    edit(block);
    if (!FixPibChecksums(block))
        return std::nullopt;
    return CheckNvmChain(block);
}

bool GenerateNewPIB(Block block, const Mac& mac, const Key& dak) {
    auto identity = ReadPibIdentity(block);
    if (!identity) {
        std::printf("----GetDeviceInfo error!\n");
        return false;
    }
    identity->mac = mac;
    identity->dak = dak;
    // The block's preferred network identifier is made to follow its key as well.
    bool fixed = WritePibIdentity(block, *identity) && WriteNetworkKey(block, identity->nmk);
    if (fixed) {
        fixed = LayoutOf(block) == PibGeneration::Newer ? FixNvmChain(block).has_value()
                                                        : SetOlderBlockChecksum(block);
    }
    if (!fixed)
        std::printf("----GenerateNewPIB error!\n");
    return fixed;
}

int GetLocalPIB(Session& s, std::uint8_t* buffer) {
    if (buffer == nullptr)
        return 0;
    buffer[0] = 0;
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    return ReadPib(s, MacAt(local.mac), local.deviceId, Block(buffer, kPibBufferSize)) ? 1 : 0;
}

int GetLocalPIBFromMac(Session& s, std::uint8_t* buffer, const std::uint8_t* target,
                       std::uint32_t deviceId) {
    if (buffer == nullptr || target == nullptr)
        return 0;
    std::memset(buffer, 0, kPibBufferSize);
    UseHandle use(s);
    return ReadPib(s, MacAt(target), deviceId, Block(buffer, kPibBufferSize)) ? 1 : 0;
}

int WriteLocalPIB(Session& s, std::uint8_t* block, int length, int pibOnly) {
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    if (block == nullptr || length <= 0)
        return 0;
    const Block pib(block, static_cast<std::size_t>(length));
    const Mac target = MacAt(local.mac);
    // A confirmed commit is not yet a block taken: the device may restart to take it, so it
    // counts once the block read back is the one written.
    if (GenerationOf(local.deviceId) == PibGeneration::Older) {
        if (!WriteModule(s, target, pib, pib.size(), kModulePib, kWrModTimeout))
            return 0;
        const bool committed =
            CommitModule(s, target, pibOnly ? kCommitPibOnly : kCommitPibAndFirmware);
        return committed && CommittedBlockHolds(s, target, local.deviceId, pib, VS_MOD_NVM) ? 1 : 0;
    }
    const std::uint32_t transaction = DrawTransactionId();
    const auto firmware = pibOnly ? std::nullopt : std::optional<ConstBlock>(ConstBlock{});
    if (!StartModuleWrite(s, target, pib, firmware, transaction))
        return 0;
    if (!WriteModuleData(s, target, 0, pib, transaction, kModOpWriteTimeout))
        return 0;
    s.clock.sleepMs(kBeforeCommitPauseMs);
    std::printf("Before state:%d\n", 1);
    const bool committed =
        CommitModuleWrite(s, target, transaction,
                          pibOnly ? kCommitCodePibOnly : kCommitCodeWithFirmware, firmware ? 2 : 1);
    std::printf("After state:%d\n", committed ? 1 : 0);
    return committed && CommittedBlockHolds(s, target, local.deviceId, pib, VS_MODULE_OPERATION)
               ? 1
               : 0;
}

}  // namespace fvx::qca
