/*
 * Builds and checks the management frames of both module-transfer generations: VS_RD_MOD,
 * VS_WR_MOD and VS_MOD_NVM for the older one, and the Read, Start, Write and Commit operations of
 * VS_MODULE_OPERATION for the newer one. Each builder writes the VS header, then little-endian
 * fields at the offsets of the request structs. It returns the length to send: padded from the
 * payload for older frames, the fixed kLongFormLength for module operations. Each checker accepts
 * only a confirm of the request's type with 1 set in the low bit, and it checks the frame is long
 * enough before reading fields. It then compares the echoed offset, length, transaction and module
 * count with what was sent. The read parsers return the chunk as a view into the received frame.
 */
#include "qca/pib_frames.h"

#include <algorithm>

#include "link/bytes.h"
#include "qca/pib_layout.h"

namespace fvx::qca {
namespace {

void PutLe16(TxBuffer& b, std::size_t at, std::uint16_t v) {
    WriteLe16(b, at, v);
}
void PutLe32(TxBuffer& b, std::size_t at, std::uint32_t v) {
    WriteLe32(b, at, v);
}

std::uint32_t Le32(Frame f, std::size_t at) {
    return ReadLe32(f, at);
}

// No bounds check: the caller keeps `at` plus the chunk inside the TxBuffer.
void PutData(TxBuffer& b, std::size_t at, std::span<const std::uint8_t> data) {
    std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// The module-operation header: one operation of the given code and data length.
void StartModOp(const Mac& destination, const Mac& source, TxBuffer& b, ModuleOp code,
                std::uint16_t dataLength) {
    BuildVsHeader(destination, source, b, VS_MODULE_OPERATION);
    // Every request built here carries exactly one operation.
    b[offsetof(VsModOpReq, operations)] = 1;
    PutLe16(b, offsetof(VsModOpReq, code), static_cast<std::uint16_t>(code));
    PutLe16(b, offsetof(VsModOpReq, dataLength), dataLength);
}

// The size check comes before the code is read; `minimum` is the offset up to which the caller
// goes on to read fields.
bool IsModOpConfirm(Frame f, ModuleOp code, std::size_t minimum) {
    return IsConfirm(f, VS_MODULE_OPERATION | 1) && f.size() >= minimum &&
           ReadLe16(f, ModOpCnf::kCode) == static_cast<std::uint16_t>(code);
}

// Each module's 16-bit status, every 4 bytes from `at`, must be zero.
bool ModuleStatusesZero(Frame f, std::size_t at, std::size_t modules) {
    // For example, two modules from `at` need 8 bytes. Only the first two bytes of each 4-byte
    // entry are read as its status.
    if (f.size() < at + 4 * modules)
        return false;
    for (std::size_t i = 0; i < modules; ++i) {
        if (ReadLe16(f, at + 4 * i) != 0)
            return false;
    }
    return true;
}

// The chunk a read confirm states, bounded by what was asked and what the frame carries.
std::optional<ReadChunk> StatedChunk(Frame f, std::size_t dataAt, std::size_t stated,
                                     std::uint32_t offset, std::size_t asked) {
    // dataAt is checked against the size first, so `f.size() - dataAt` cannot wrap. For example, a
    // 100-byte frame with data at 40 refuses a stated 64, since only 60 bytes remain. A stated
    // length of zero is refused as well.
    if (stated == 0 || stated > asked || dataAt > f.size() || stated > f.size() - dataAt)
        return std::nullopt;
    return ReadChunk{offset, f.subspan(dataAt, stated)};
}

}  // namespace

std::size_t BuildRdModRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              std::uint16_t length, std::uint32_t offset) {
    BuildVsHeader(destination, source, buffer, VS_RD_MOD);
    // VS_RD_MOD is only ever asked for the parameter-block module.
    buffer[offsetof(VsRdModReq, module)] = kModulePib;
    PutLe16(buffer, offsetof(VsRdModReq, length), length);
    PutLe32(buffer, offsetof(VsRdModReq, offset), offset);
    // PadFrame is given the payload length after the header and pads the frame from it.
    return PadFrame(sizeof(VsRdModReq) - sizeof(VsHeader), buffer);
}

std::optional<ReadChunk> ParseRdModConfirm(Frame frame, std::uint32_t offset, std::size_t asked) {
    if (!IsConfirm(frame, VS_RD_MOD | 1) || frame.size() < sizeof(VsRdModCnf))
        return std::nullopt;
    if (frame[offsetof(VsRdModCnf, status)] != 0)
        return std::nullopt;
    // A confirm for another offset is refused, even with status zero, so a late answer to an
    // earlier chunk is not copied in its place.
    if (Le32(frame, offsetof(VsRdModCnf, offset)) != offset)
        return std::nullopt;
    auto chunk = StatedChunk(frame, sizeof(VsRdModCnf),
                             ReadLe16(frame, offsetof(VsRdModCnf, length)), offset, asked);
    // A checksum mismatch does not refuse the chunk; it comes back with intact false so the reader
    // can ask for it again.
    if (chunk)
        chunk->intact = WordChecksum(chunk->data) == Le32(frame, offsetof(VsRdModCnf, checksum));
    return chunk;
}

std::size_t BuildWrModRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              std::uint8_t module, std::span<const std::uint8_t> chunk,
                              std::uint32_t offset) {
    BuildVsHeader(destination, source, buffer, VS_WR_MOD);
    buffer[offsetof(VsWrModReq, module)] = module;
    // The length field is 16 bits; the older writer sends chunks of kOlderChunk bytes.
    PutLe16(buffer, offsetof(VsWrModReq, length), static_cast<std::uint16_t>(chunk.size()));
    PutLe32(buffer, offsetof(VsWrModReq, offset), offset);
    // The checksum covers the chunk's bytes only, not the header fields.
    PutLe32(buffer, offsetof(VsWrModReq, checksum), WordChecksum(chunk));
    PutData(buffer, sizeof(VsWrModReq), chunk);
    return PadFrame(sizeof(VsWrModReq) - sizeof(VsHeader) + chunk.size(), buffer);
}

bool CheckWrModConfirm(Frame frame, std::size_t length, std::uint32_t offset) {
    return IsConfirm(frame, VS_WR_MOD | 1) && frame.size() >= sizeof(VsWrModCnf) &&
           frame[offsetof(VsWrModCnf, status)] == 0 &&
           ReadLe16(frame, offsetof(VsWrModCnf, length)) == length &&
           Le32(frame, offsetof(VsWrModCnf, offset)) == offset;
}

std::size_t BuildModNvmRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                               std::uint8_t selector) {
    BuildVsHeader(destination, source, buffer, VS_MOD_NVM);
    buffer[offsetof(VsModNvmReq, selector)] = selector;
    return PadFrame(sizeof(VsModNvmReq) - sizeof(VsHeader), buffer);
}

bool CheckModNvmConfirm(Frame frame) {
    // `>` rather than `>=` makes sure the status byte right after the header exists.
    return IsConfirm(frame, VS_MOD_NVM | 1) && frame.size() > sizeof(VsHeader) &&
           frame[sizeof(VsHeader)] == 0;
}

std::size_t BuildModOpReadRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                  std::uint16_t length, std::uint32_t offset) {
    // The read is always of the parameter-block module, with the fixed kReadDataLength.
    StartModOp(destination, source, buffer, ModuleOp::Read, kReadDataLength);
    constexpr std::size_t at = sizeof(VsModOpReq);
    PutLe16(buffer, at + offsetof(ModOpReadData, moduleId), kModuleIdPib);
    PutLe16(buffer, at + offsetof(ModOpReadData, length), length);
    PutLe32(buffer, at + offsetof(ModOpReadData, offset), offset);
    // The newer frames are always sent at kLongFormLength, whatever they hold.
    return kLongFormLength;
}

std::optional<ReadChunk> ParseModOpReadConfirm(Frame frame, std::uint32_t offset,
                                               std::size_t asked) {
    // The frame must reach the start of the data before the status, offset and length are read.
    if (!IsModOpConfirm(frame, ModuleOp::Read, ModOpCnf::kReadData))
        return std::nullopt;
    if (ReadLe16(frame, ModOpCnf::kStatus) != 0)
        return std::nullopt;
    if (Le32(frame, ModOpCnf::kReadOffset) != offset)
        return std::nullopt;
    return StatedChunk(frame, ModOpCnf::kReadData, ReadLe16(frame, ModOpCnf::kReadLength), offset,
                       asked);
}

std::size_t BuildModOpStartRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   std::uint32_t transaction,
                                   std::span<const ModuleDeclaration> modules) {
    StartModOp(destination, source, buffer, ModuleOp::Start, kStartDataLength);
    constexpr std::size_t at = sizeof(VsModOpReq);
    PutLe32(buffer, at + offsetof(ModOpStartData, transaction), transaction);
    // At most two modules are declared. The confirm check compares against the caller's count, so
    // a longer list would not match.
    const std::size_t count = std::min<std::size_t>(modules.size(), 2);
    buffer[at + offsetof(ModOpStartData, moduleCount)] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry =
            at + offsetof(ModOpStartData, modules) + i * sizeof(ModOpModuleEntry);
        PutLe16(buffer, entry + offsetof(ModOpModuleEntry, moduleId), modules[i].moduleId);
        PutLe32(buffer, entry + offsetof(ModOpModuleEntry, length), modules[i].length);
        PutLe32(buffer, entry + offsetof(ModOpModuleEntry, checksum), modules[i].checksum);
    }
    return kLongFormLength;
}

bool CheckModOpStartConfirm(Frame frame, std::uint32_t transaction, std::size_t modules) {
    // The overall status, the transaction, the module count and each module's status must all
    // agree.
    return IsModOpConfirm(frame, ModuleOp::Start, ModOpCnf::kStartStatuses) &&
           ReadLe16(frame, ModOpCnf::kStatus) == 0 &&
           Le32(frame, ModOpCnf::kTransaction) == transaction &&
           frame[ModOpCnf::kStartModuleCount] == modules &&
           ModuleStatusesZero(frame, ModOpCnf::kStartStatuses, modules);
}

std::size_t BuildModOpWriteRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   std::uint32_t transaction, std::uint8_t moduleIndex,
                                   std::uint16_t moduleId, std::span<const std::uint8_t> chunk,
                                   std::uint32_t offset) {
    // The data length counts the chunk plus kWriteDataOverhead bytes of fixed fields, as a 16-bit
    // value.
    const auto dataLength = static_cast<std::uint16_t>(chunk.size() + kWriteDataOverhead);
    StartModOp(destination, source, buffer, ModuleOp::Write, dataLength);
    constexpr std::size_t at = sizeof(VsModOpReq);
    PutLe32(buffer, at + offsetof(ModOpWriteData, transaction), transaction);
    buffer[at + offsetof(ModOpWriteData, moduleIndex)] = moduleIndex;
    PutLe16(buffer, at + offsetof(ModOpWriteData, moduleId), moduleId);
    PutLe16(buffer, at + offsetof(ModOpWriteData, length),
            static_cast<std::uint16_t>(chunk.size()));
    PutLe32(buffer, at + offsetof(ModOpWriteData, offset), offset);
    PutData(buffer, at + sizeof(ModOpWriteData), chunk);
    return kLongFormLength;
}

bool CheckModOpWriteConfirm(Frame frame, std::uint32_t transaction, std::size_t length,
                            std::uint32_t offset) {
    // A write confirm is accepted on its echoed transaction, length and offset; no status field is
    // read here.
    return IsModOpConfirm(frame, ModuleOp::Write, ModOpCnf::kWriteOffset + 4) &&
           Le32(frame, ModOpCnf::kTransaction) == transaction &&
           ReadLe16(frame, ModOpCnf::kWriteLength) == length &&
           Le32(frame, ModOpCnf::kWriteOffset) == offset;
}

std::size_t BuildModOpCommitRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                    std::uint32_t transaction, std::uint32_t commitCode) {
    StartModOp(destination, source, buffer, ModuleOp::Commit, kCommitDataLength);
    constexpr std::size_t at = sizeof(VsModOpReq);
    PutLe32(buffer, at + offsetof(ModOpCommitData, transaction), transaction);
    PutLe32(buffer, at + offsetof(ModOpCommitData, commitCode), commitCode);
    return kLongFormLength;
}

bool CheckModOpCommitConfirm(Frame frame, std::uint32_t transaction, std::size_t modules) {
    // Acceptance rests on the transaction, the module count and the per-module statuses; no
    // overall status is read.
    return IsModOpConfirm(frame, ModuleOp::Commit, ModOpCnf::kCommitStatuses) &&
           Le32(frame, ModOpCnf::kTransaction) == transaction &&
           frame[ModOpCnf::kCommitModuleCount] == modules &&
           ModuleStatusesZero(frame, ModOpCnf::kCommitStatuses, modules);
}

}  // namespace fvx::qca
