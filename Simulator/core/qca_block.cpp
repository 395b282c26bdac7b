// Parameter-block and firmware messages: reading the block, staging modules in chunks,
// committing them (the older generation's VS_WR_MOD / VS_MOD_NVM / keyed commit, the newer
// generation's VS_MODULE_OPERATION transaction), and VS_RS_DEV. A commit takes effect only
// when every checksum holds; otherwise the device keeps what it had.
#include "core/firmware.h"
#include "core/qca_frame.h"
#include "core/qca_rd_mod.h"

namespace plcsim::qca::detail {
namespace {

// Older generation: VS_WR_MOD, VS_MOD_NVM and the keyed commit (VS_RD_MOD: qca_rd_mod.h).
struct WrModReq {
    // The module byte selects firmware (1) or the parameter block (2). The 16-bit length may be at
    // most 1024, and the checksum at 28 covers only the data that starts at 32.
    static constexpr std::size_t kModule = 20;
    static constexpr std::size_t kLength = 22;
    static constexpr std::size_t kOffset = 24;
    static constexpr std::size_t kChecksum = 28;
    static constexpr std::size_t kData = 32;
};
struct WrModCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kModule = 21;
    static constexpr std::size_t kLength = 23;
    static constexpr std::size_t kOffset = 25;
};
struct ModNvmReq {
    // VS_MOD_NVM carries only this selector byte, which decides what the commit installs.
    static constexpr std::size_t kSelector = 20;
};
struct KeyedCommitReq {
    static constexpr std::size_t kSelector = 20;
    // The DAK that follows must equal the device's own for the keyed commit to go ahead.
    static constexpr std::size_t kDak = 22;
};
struct StatusCnf {
    static constexpr std::size_t kStatus = 20;
};
// These pin the data offsets to the MMV 0 payload start at 20: read-confirm data begins 16 bytes
// into the payload, and write-request data begins 12 bytes in.
static_assert(RdModCnf::kData - Mmv0Header::kPayload == 16);
static_assert(WrModReq::kData - Mmv0Header::kPayload == 12);

// Newer generation: VS_MODULE_OPERATION. Operation data sits four bytes further on in a
// confirm than in its request.
struct ModuleOpReq {
    // The operation count must be 1 and the operation code is a 16-bit word at 25. Each
    // operation's own fields start at 33.
    static constexpr std::size_t kOperationCount = 24;
    static constexpr std::size_t kCode = 25;
    static constexpr std::size_t kData = 33;
    // read
    static constexpr std::size_t kReadModule = 33;
    static constexpr std::size_t kReadLength = 37;
    static constexpr std::size_t kReadOffset = 39;
    // start
    static constexpr std::size_t kTransaction = 33;
    static constexpr std::size_t kModuleCount = 37;
    static constexpr std::size_t kModules = 38;
    static constexpr std::size_t kModuleSize = 12;  // id, sub-id, length, checksum
    static constexpr std::size_t kModuleLength = 4;
    static constexpr std::size_t kModuleChecksum = 8;
    // write
    static constexpr std::size_t kWriteIndex = 37;
    static constexpr std::size_t kWriteModule = 38;
    static constexpr std::size_t kWriteLength = 42;
    static constexpr std::size_t kWriteOffset = 44;
    static constexpr std::size_t kWriteData = 48;
    // commit
    static constexpr std::size_t kCommitCode = 37;
};
struct ModuleOpCnf {
    static constexpr std::size_t kStatus = 20;  // 16-bit
    static constexpr std::size_t kOperationCount = 28;
    static constexpr std::size_t kCode = 29;
    static constexpr std::size_t kData = 37;
    // read
    static constexpr std::size_t kReadModule = 37;
    static constexpr std::size_t kReadLength = 41;
    static constexpr std::size_t kReadOffset = 43;
    static constexpr std::size_t kReadData = 47;
    // start and commit: transaction id, module count, a 16-bit status and the id per module
    static constexpr std::size_t kTransaction = 37;
    static constexpr std::size_t kStartModuleCount = 41;
    static constexpr std::size_t kStartModules = 42;
    static constexpr std::size_t kCommitCode = 41;
    static constexpr std::size_t kCommitModuleCount = 45;
    static constexpr std::size_t kCommitModules = 46;
    // write
    static constexpr std::size_t kWriteIndex = 41;
    static constexpr std::size_t kWriteModule = 42;
    static constexpr std::size_t kWriteLength = 46;
    static constexpr std::size_t kWriteOffset = 48;
};
static_assert(ModuleOpCnf::kData == ModuleOpReq::kData + 4);
static_assert(ModuleOpCnf::kWriteOffset == ModuleOpReq::kWriteOffset + 4);
static_assert(ModuleOpCnf::kCommitModuleCount - Mmv0Header::kPayload == 25);
static_assert(ModuleOpReq::kWriteData + 1400 == 1448);

constexpr std::uint8_t kModuleFirmware = 1;
constexpr std::uint8_t kModuleBlock = 2;
// kNvmBlockOnly commits only the staged block, and kNvmBlockAndFirmware commits block and firmware
// and always restarts. Any other selector is refused.
constexpr std::uint8_t kNvmBlockOnly = 2;
constexpr std::uint8_t kNvmBlockAndFirmware = 0x13;
constexpr std::uint8_t kKeyedCommitSelector = 3;
// The block must be declared first in a transaction and the firmware second.
constexpr std::uint16_t kBlockModuleId = 0x7002;
constexpr std::uint16_t kFirmwareModuleId = 0x7001;
constexpr std::uint16_t kOpRead = 0x0000;
constexpr std::uint16_t kOpStart = 0x0010;
constexpr std::uint16_t kOpWrite = 0x0011;
constexpr std::uint16_t kOpCommit = 0x0012;
// The commit code is a set of flags. "Force" asks the device to apply what it installs by
// restarting, unless "do not reset" holds it back; the factory-block flag names where the
// block is kept in flash, which the model does not tell apart. Other bits are ignored.
constexpr std::uint32_t kCommitForce = 0x00000001;
constexpr std::uint32_t kCommitNoReset = 0x00000002;

// Largest chunk per read or write message in each generation. Longer reads are cut to it, and
// longer writes are refused.
constexpr std::size_t kOlderChunk = 1024;
constexpr std::size_t kNewerChunk = 1400;
// Size caps per module: 64 KiB for a block and 4 MiB for firmware.
constexpr std::size_t kMaxBlockModule = 65536;
constexpr std::size_t kMaxFirmwareModule = 4u << 20;

// Examples: code 1 restarts, code 3 (force plus do-not-reset) does not, and code 0 installs
// without restarting.
bool restartsAfter(std::uint32_t commitCode) {
    return (commitCode & kCommitForce) != 0 && (commitCode & kCommitNoReset) == 0;
}

std::size_t maxModuleSize(bool firmware) {
    return firmware ? kMaxFirmwareModule : kMaxBlockModule;
}

// The silentAfterChunks fault: a device that has answered its share of chunk requests
// answers no more until it restarts.
bool answersChunk(DeviceState& device) {
    // Without a limit every chunk is answered. With a limit of 3, the first three read or write
    // chunk requests are answered and counted. From the fourth on, the callers return nothing, so
    // the client hears silence rather than a refusal. Start and commit operations are not counted.
    const auto& limit = device.config->fault.silentAfterChunks;
    if (limit && device.chunksAnswered >= *limit)
        return false;
    ++device.chunksAnswered;
    return true;
}

std::uint32_t offsetEcho(const DeviceState& device, std::uint32_t offset) {
    // With the badOffsetEcho fault the confirm echoes offset + 1, so 1024 comes back as 1025 and a
    // client that compares the echo sees a mismatch.
    return device.config->fault.badOffsetEcho ? offset + 1 : offset;
}

Bytes statusConfirm(const Request& request, const DeviceState& device, std::uint8_t status) {
    // A minimum-length MMV 0 confirm carrying the request's own confirm MMTYPE and a single status
    // byte at 20.
    auto frame = startMmv0Confirm(kMinFrameLength, request, device, confirmOf(request.mmtype));
    frame[StatusCnf::kStatus] = status;
    return frame;
}

// Copies a chunk into a module being staged; a chunk at offset 0 starts the module afresh.
// False for a gap or a module that would outgrow what the device can hold.
bool stage(Bytes& module, std::uint32_t offset, std::span<const std::uint8_t> chunk,
           std::size_t maxSize) {
    // Sending the chunk at offset 0 again restarts the module, so a client can begin a transfer
    // over with no other reset. The clearing happens before the checks, so even a refused chunk at
    // offset 0 empties the module.
    if (offset == 0)
        module.clear();
    // Chunks may rewrite what is staged but may not skip ahead. With 2048 bytes staged, a chunk at
    // 1024 is accepted and one at 3000 is refused. The chunk's end must also stay within maxSize.
    if (offset > module.size() || offset + chunk.size() > maxSize)
        return false;
    // The module never shrinks: rewriting an earlier region keeps the staged bytes that follow it.
    module.resize(std::max<std::size_t>(module.size(), offset + chunk.size()));
    std::copy(chunk.begin(), chunk.end(), module.begin() + offset);
    return true;
}

// What a commit would install, checked whole before anything changes.
struct Update {
    std::optional<Bytes> block;
    std::optional<Bytes> firmware;
    std::string version;
};

// A device takes a block of the length of the one it holds.
bool checkBlock(const DeviceState& device, const Bytes& block) {
    // A block passes only when pib::problemOf reports nothing for it. The call is given the layout
    // ID and the size of the current block.
    return !pib::problemOf(block, device.config->layoutId, device.block.size());
}

// A device refuses an image that is not a whole NVM chain, as it refuses a corrupt one.
bool checkFirmware(const Bytes& image, Update& update) {
    // Fills update only when a version can be read from the image and pib::nvmProblemOf finds
    // nothing; on failure update is left untouched.
    const auto version = firmwareVersionOf(image);
    if (!version || pib::nvmProblemOf(image))
        return false;
    update.firmware = image;
    update.version = *version;
    return true;
}

void install(Model& model, DeviceState& device, Update update, bool restart) {
    // The block goes in through adoptBlock, and firmware and version are replaced together. Both
    // staging areas are then emptied, whether or not a restart follows.
    if (update.block)
        device.adoptBlock(std::move(*update.block));
    if (update.firmware) {
        device.firmware = std::move(*update.firmware);
        device.version = update.version;
    }
    device.stagedBlock = {};
    device.stagedFirmware = {};
    // The reboot comes last so the restarted device already holds the new block and firmware.
    if (restart)
        model.reboot(device);
}

// ---- older generation ----

// A device answers reads only within its own block: a read at or past its end is refused,
// and a client learns the block's length from its header. Clients (plc-utils among them) ask
// for a whole chunk at the end too: the device reads its memory that far.
Bytes readModConfirm(const Request& request, DeviceState& device) {
    const auto& frame = request.frame;
    const auto offset = readLe32(frame, RdModReq::kOffset);
    const auto& block = device.block;
    // Only the block module (2) with an offset inside the block is valid. Anything else gets
    // status kRefused and no data.
    const bool valid = frame[RdModReq::kModule] == kModuleBlock && offset < block.size();
    // The count honours the requested length up to 1024 even past the block's end. With a
    // 1000-byte block, offset 512 and 1024 bytes requested, 1024 bytes are returned, and 488 of
    // them come from the block.
    const std::size_t count =
        valid ? std::min(std::size_t{readLe16(frame, RdModReq::kLength)}, kOlderChunk) : 0;
    auto confirm =
        startMmv0Confirm(RdModCnf::kData + count, request, device, confirmOf(kVsRdModReq));
    confirm[RdModCnf::kStatus] = valid ? 0 : kRefused;
    confirm[RdModCnf::kModule] = frame[RdModReq::kModule];
    writeLe16(confirm, RdModCnf::kLength, static_cast<std::uint16_t>(count));
    writeLe32(confirm, RdModCnf::kOffset, offsetEcho(device, offset));
    // Past the block the memory reads as zeros.
    const auto held = std::span(block).subspan(
        valid ? offset : 0, valid ? std::min<std::size_t>(count, block.size() - offset) : 0);
    std::copy(held.begin(), held.end(), confirm.begin() + RdModCnf::kData);
    // The checksum covers all count bytes, padding included, so it matches what the client
    // receives.
    writeLe32(confirm, RdModCnf::kChecksum,
              pib::wordChecksum(std::span(confirm).subspan(RdModCnf::kData, count)));
    return confirm;
}

std::uint8_t stageWrMod(const Request& request, DeviceState& device) {
    const auto& frame = request.frame;
    // A chunk is refused for an unknown module, a length over 1024, data that runs past the
    // frame's end, or a checksum that does not match the data.
    const auto module = frame[WrModReq::kModule];
    const std::size_t length = readLe16(frame, WrModReq::kLength);
    if ((module != kModuleFirmware && module != kModuleBlock) || length > kOlderChunk ||
        WrModReq::kData + length > frame.size())
        return kRefused;
    const auto chunk = frame.subspan(WrModReq::kData, length);
    if (pib::wordChecksum(chunk) != readLe32(frame, WrModReq::kChecksum))
        return kRefused;
    auto& staged = module == kModuleFirmware ? device.stagedFirmware : device.stagedBlock;
    // The module is marked present once a chunk passes these checks, even if stage then refuses
    // it. A later commit still validates whatever was staged.
    staged.present = true;
    const bool firmware = module == kModuleFirmware;
    return stage(staged.data, readLe32(frame, WrModReq::kOffset), chunk, maxModuleSize(firmware))
               ? 0
               : kRefused;
}

Bytes writeModConfirm(const Request& request, DeviceState& device) {
    const auto status = stageWrMod(request, device);
    const auto& frame = request.frame;
    auto confirm = startMmv0Confirm(kMinFrameLength, request, device, confirmOf(kVsWrModReq));
    confirm[WrModCnf::kStatus] = status;
    confirm[WrModCnf::kModule] = frame[WrModReq::kModule];
    writeLe16(confirm, WrModCnf::kLength, readLe16(frame, WrModReq::kLength));
    writeLe32(confirm, WrModCnf::kOffset, offsetEcho(device, readLe32(frame, WrModReq::kOffset)));
    return confirm;
}

// Gathers the staged modules a commit installs; nothing when one of them does not hold.
std::optional<Update> stagedUpdate(const DeviceState& device, bool blockRequired,
                                   bool withFirmware) {
    Update update;
    // A staged block must pass checkBlock or the whole update is refused. With blockRequired set,
    // a missing block is refused too.
    if (device.stagedBlock.present) {
        if (!checkBlock(device, device.stagedBlock.data))
            return std::nullopt;
        update.block = device.stagedBlock.data;
    } else if (blockRequired) {
        return std::nullopt;
    }
    // Staged firmware counts only when withFirmware is set. For example, VS_MOD_NVM with
    // kNvmBlockOnly installs just the block even when firmware was staged.
    if (withFirmware && device.stagedFirmware.present &&
        !checkFirmware(device.stagedFirmware.data, update))
        return std::nullopt;
    // An update must install something, so a commit with nothing staged is refused.
    if (!update.block && !update.firmware)
        return std::nullopt;
    return update;
}

std::uint8_t commitOlder(Model& model, DeviceState& device, std::optional<Update> update,
                         bool restart) {
    // A configured commitStatus fault wins over a valid update and is returned as the status.
    const auto refusal = device.config->fault.commitStatus;
    if (refusal != 0 || !update) {
        // Every failed commit discards both staged modules, so the client must stage again from
        // offset 0 before retrying.
        device.stagedBlock = {};
        device.stagedFirmware = {};
        return refusal != 0 ? refusal : kRefused;
    }
    install(model, device, std::move(*update), restart);
    return 0;
}

Bytes modNvmConfirm(Model& model, DeviceState& device, const Request& request) {
    const auto selector = request.frame[ModNvmReq::kSelector];
    auto confirm = statusConfirm(request, device, 0);
    std::uint8_t status = kRefused;
    if (selector == kNvmBlockOnly || selector == kNvmBlockAndFirmware) {
        const bool both = selector == kNvmBlockAndFirmware;
        // Block-and-firmware commits always restart. A block-only commit restarts only when the
        // device's config sets nvmCommitRestarts.
        const bool restart = both || device.config->nvmCommitRestarts;
        status = commitOlder(model, device, stagedUpdate(device, true, both), restart);
    }
    confirm[StatusCnf::kStatus] = status;
    return confirm;
}

// The upgrade's commit: it names the device by its DAK and installs firmware and block.
Bytes keyedCommitConfirm(Model& model, DeviceState& device, const Request& request) {
    const auto& frame = request.frame;
    Key dak{};
    std::copy_n(frame.begin() + KeyedCommitReq::kDak, dak.size(), dak.begin());
    auto confirm = statusConfirm(request, device, 0);
    std::uint8_t status = kRefused;
    // A wrong selector or DAK refuses the commit and leaves the staging untouched. On success
    // whatever is staged is installed and the device restarts; no block needs to be staged.
    if (frame[KeyedCommitReq::kSelector] == kKeyedCommitSelector && dak == device.dak)
        status = commitOlder(model, device, stagedUpdate(device, false, true), true);
    confirm[StatusCnf::kStatus] = status;
    return confirm;
}

std::optional<Bytes> answerOlder(Model& model, DeviceState& device, const Request& request) {
    switch (request.mmtype) {
        case kVsRdModReq:
            // Chunk reads and writes are subject to the silentAfterChunks fault, while commits are
            // always answered.
            return answersChunk(device) ? std::optional(readModConfirm(request, device))
                                        : std::nullopt;
        case kVsWrModReq:
            return answersChunk(device) ? std::optional(writeModConfirm(request, device))
                                        : std::nullopt;
        case kVsModNvmReq:
            return modNvmConfirm(model, device, request);
        case kVsKeyedCommitReq:
            return keyedCommitConfirm(model, device, request);
        // Other types return nothing, so answerAddressed can pass the message on to the info
        // handler.
        default:
            return std::nullopt;
    }
}

// ---- newer generation ----

Bytes startModuleConfirm(const Request& request, const DeviceState& device, std::uint16_t code,
                         std::size_t length) {
    auto confirm = startMmv0Confirm(length, request, device, confirmOf(kVsModuleOperationReq));
    // Every confirm reports one operation and echoes its code. Callers write the status and the
    // operation's own fields.
    confirm[ModuleOpCnf::kOperationCount] = 1;
    writeLe16(confirm, ModuleOpCnf::kCode, code);
    return confirm;
}

Bytes moduleReadConfirm(const Request& request, DeviceState& device) {
    const auto& frame = request.frame;
    const auto offset = readLe32(frame, ModuleOpReq::kReadOffset);
    const auto& block = device.block;
    // Unlike the older read, the count is also bounded by what is left of the block, so nothing is
    // padded. A 1000-byte block read at offset 900 with 1400 bytes requested returns 100 bytes.
    const bool valid =
        readLe16(frame, ModuleOpReq::kReadModule) == kBlockModuleId && offset < block.size();
    const std::size_t count =
        valid ? std::min({std::size_t{readLe16(frame, ModuleOpReq::kReadLength)}, kNewerChunk,
                          block.size() - offset})
              : 0;
    auto confirm = startModuleConfirm(request, device, kOpRead, ModuleOpCnf::kReadData + count);
    writeLe16(confirm, ModuleOpCnf::kStatus, valid ? 0 : kRefused);
    writeLe16(confirm, ModuleOpCnf::kReadModule, kBlockModuleId);
    writeLe16(confirm, ModuleOpCnf::kReadLength, static_cast<std::uint16_t>(count));
    writeLe32(confirm, ModuleOpCnf::kReadOffset, offsetEcho(device, offset));
    const auto chunk = std::span(block).subspan(valid ? offset : 0, count);
    std::copy(chunk.begin(), chunk.end(), confirm.begin() + ModuleOpCnf::kReadData);
    return confirm;
}

// A transaction declares the parameter block, optionally followed by the firmware.
std::optional<Transaction> readTransaction(std::span<const std::uint8_t> frame) {
    Transaction transaction;
    transaction.id = readLe32(frame, ModuleOpReq::kTransaction);
    const std::size_t count = frame[ModuleOpReq::kModuleCount];
    // A transaction declares one or two modules, and the declarations must fit inside the frame.
    if (count < 1 || count > 2 ||
        ModuleOpReq::kModules + ModuleOpReq::kModuleSize * count > frame.size())
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = ModuleOpReq::kModules + ModuleOpReq::kModuleSize * i;
        Transaction::Module module;
        module.id = readLe16(frame, at);
        module.length = readLe32(frame, at + ModuleOpReq::kModuleLength);
        module.checksum = readLe32(frame, at + ModuleOpReq::kModuleChecksum);
        // The first module must be the block and the second the firmware, each within its size
        // cap. The declared length later caps staging and must be met exactly at commit.
        const auto expectedId = i == 0 ? kBlockModuleId : kFirmwareModuleId;
        if (module.id != expectedId || module.length > maxModuleSize(i == 1))
            return std::nullopt;
        transaction.modules.push_back(module);
    }
    return transaction;
}

void writeModuleStatuses(Bytes& confirm, std::size_t at, const Transaction& transaction,
                         std::uint16_t status) {
    for (std::size_t i = 0; i < transaction.modules.size(); ++i) {
        // Each module takes four bytes: its 16-bit status, then its 16-bit ID.
        writeLe16(confirm, at + 4 * i, status);
        writeLe16(confirm, at + 4 * i + 2, transaction.modules[i].id);
    }
}

Bytes moduleStartConfirm(const Request& request, DeviceState& device) {
    auto transaction = readTransaction(request.frame);
    auto confirm = startModuleConfirm(request, device, kOpStart, kMinFrameLength);
    writeLe32(confirm, ModuleOpCnf::kTransaction,
              readLe32(request.frame, ModuleOpReq::kTransaction));
    // A refused start leaves any earlier transaction in place.
    if (!transaction) {
        writeLe16(confirm, ModuleOpCnf::kStatus, kRefused);
        return confirm;
    }
    confirm[ModuleOpCnf::kStartModuleCount] =
        static_cast<std::uint8_t>(transaction->modules.size());
    writeModuleStatuses(confirm, ModuleOpCnf::kStartModules, *transaction, 0);
    // A successful start replaces any earlier transaction, together with whatever it had staged.
    device.transaction = std::move(transaction);
    return confirm;
}

std::uint16_t stageModuleChunk(const Request& request, DeviceState& device) {
    const auto& frame = request.frame;
    const std::size_t index = frame[ModuleOpReq::kWriteIndex];
    const std::size_t length = readLe16(frame, ModuleOpReq::kWriteLength);
    auto& transaction = device.transaction;
    // A chunk is refused when no transaction with its ID was started, when its index is outside
    // the declared modules, when its length is over 1400, or when its data runs past the frame's
    // end.
    if (!transaction || transaction->id != readLe32(frame, ModuleOpReq::kTransaction) ||
        index >= transaction->modules.size() || length > kNewerChunk ||
        ModuleOpReq::kWriteData + length > frame.size())
        return kRefused;
    auto& module = transaction->modules[index];
    if (readLe16(frame, ModuleOpReq::kWriteModule) != module.id)
        return kRefused;
    const auto chunk = frame.subspan(ModuleOpReq::kWriteData, length);
    // The declared length is the cap here, so no module can grow beyond what the start announced.
    return stage(module.data, readLe32(frame, ModuleOpReq::kWriteOffset), chunk, module.length)
               ? 0
               : kRefused;
}

Bytes moduleWriteConfirm(const Request& request, DeviceState& device) {
    const auto status = stageModuleChunk(request, device);
    const auto& frame = request.frame;
    auto confirm = startModuleConfirm(request, device, kOpWrite, kMinFrameLength);
    writeLe16(confirm, ModuleOpCnf::kStatus, status);
    writeLe32(confirm, ModuleOpCnf::kTransaction, readLe32(frame, ModuleOpReq::kTransaction));
    confirm[ModuleOpCnf::kWriteIndex] = frame[ModuleOpReq::kWriteIndex];
    writeLe16(confirm, ModuleOpCnf::kWriteModule, readLe16(frame, ModuleOpReq::kWriteModule));
    writeLe16(confirm, ModuleOpCnf::kWriteLength, readLe16(frame, ModuleOpReq::kWriteLength));
    writeLe32(confirm, ModuleOpCnf::kWriteOffset,
              offsetEcho(device, readLe32(frame, ModuleOpReq::kWriteOffset)));
    return confirm;
}

// Every declared module must have arrived whole, match its declared checksum and hold.
std::optional<Update> transactionUpdate(const DeviceState& device, const Transaction& transaction) {
    Update update;
    for (const auto& module : transaction.modules) {
        // Each module must be exactly its declared length and match its declared word checksum. A
        // 4096-byte firmware sent as 1400, 1400 and 1296 bytes fits; after only two chunks, 2800
        // bytes do not match and the commit is refused.
        if (module.data.size() != module.length ||
            pib::wordChecksum(module.data) != module.checksum)
            return std::nullopt;
        if (module.id == kBlockModuleId) {
            if (!checkBlock(device, module.data))
                return std::nullopt;
            update.block = module.data;
        } else if (module.length > 0 && !checkFirmware(module.data, update)) {
            return std::nullopt;
        }
    }
    return update;
}

Bytes moduleCommitConfirm(Model& model, DeviceState& device, const Request& request) {
    const auto& frame = request.frame;
    const auto id = readLe32(frame, ModuleOpReq::kTransaction);
    const auto code = readLe32(frame, ModuleOpReq::kCommitCode);
    auto confirm = startModuleConfirm(request, device, kOpCommit, kMinFrameLength);
    writeLe32(confirm, ModuleOpCnf::kTransaction, id);
    writeLe32(confirm, ModuleOpCnf::kCommitCode, code);
    // The transaction is taken out before any check and then reset, because a moved-from optional
    // stays engaged. Every commit therefore ends the transaction, whether it succeeds or not, and
    // a refused one must be started again.
    auto transaction = std::move(device.transaction);
    device.transaction.reset();
    std::uint16_t status = kRefused;
    // A commit that names another transaction ID is refused and reports no modules.
    if (transaction && transaction->id == id) {
        confirm[ModuleOpCnf::kCommitModuleCount] =
            static_cast<std::uint8_t>(transaction->modules.size());
        auto update = transactionUpdate(device, *transaction);
        const auto refusal = device.config->fault.commitStatus;
        // A configured commitStatus fault takes precedence over a valid update. With neither a
        // fault nor a valid update, the status stays kRefused.
        if (refusal != 0) {
            status = refusal;
        } else if (update) {
            status = 0;
            install(model, device, std::move(*update), restartsAfter(code));
        }
        writeModuleStatuses(confirm, ModuleOpCnf::kCommitModules, *transaction, status);
    }
    writeLe16(confirm, ModuleOpCnf::kStatus, status);
    return confirm;
}

std::optional<Bytes> answerNewer(Model& model, DeviceState& device, const Request& request) {
    const auto& frame = request.frame;
    // The frame must reach the write data offset so every fixed field an operation reads lies
    // inside it, and it must carry exactly one operation.
    if (request.mmtype != kVsModuleOperationReq || frame.size() < ModuleOpReq::kWriteData ||
        frame[ModuleOpReq::kOperationCount] != 1)
        return std::nullopt;
    switch (readLe16(frame, ModuleOpReq::kCode)) {
        case kOpRead:
            return answersChunk(device) ? std::optional(moduleReadConfirm(request, device))
                                        : std::nullopt;
        case kOpStart:
            return moduleStartConfirm(request, device);
        case kOpWrite:
            return answersChunk(device) ? std::optional(moduleWriteConfirm(request, device))
                                        : std::nullopt;
        case kOpCommit:
            return moduleCommitConfirm(model, device, request);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Bytes> answerBlockMessage(Model& model, DeviceState& device, const Request& request) {
    if (request.mmtype == kVsRsDevReq) {
        // A nonzero restartStatus fault is returned in the confirm, and the device does not
        // restart.
        const auto refusal = device.config->fault.restartStatus;
        auto confirm = statusConfirm(request, device, refusal);
        if (refusal == 0)
            model.reboot(device);
        return confirm;
    }
    // Each generation speaks only its own block messages.
    return device.generation() == pib::Generation::Older ? answerOlder(model, device, request)
                                                         : answerNewer(model, device, request);
}

}  // namespace plcsim::qca::detail
