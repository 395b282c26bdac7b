// The parameter-block messages: VS_RD_MOD, VS_WR_MOD and VS_MOD_NVM of the older generation,
// VS_MODULE_OPERATION (read, start, write, commit) of the newer one. Builders write requests
// into a cleared transmit buffer; parsers check a confirm and hand back the fields compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qca/vs_frames.h"

namespace fvx::qca {

inline constexpr std::uint16_t VS_WR_MOD = 0xA020;
inline constexpr std::uint16_t VS_RD_MOD = 0xA024;
inline constexpr std::uint16_t VS_MOD_NVM = 0xA028;
inline constexpr std::uint16_t VS_MODULE_OPERATION = 0xA0B0;

inline constexpr std::uint8_t kModuleFirmware = 1;
inline constexpr std::uint8_t kModulePib = 2;
inline constexpr std::uint8_t kCommitPibOnly = 2;  // VS_MOD_NVM selectors
inline constexpr std::uint8_t kCommitPibAndFirmware = 0x13;

inline constexpr std::uint16_t kModuleIdPib = 0x7002;
inline constexpr std::uint16_t kModuleIdFirmware = 0x7001;
inline constexpr std::uint32_t kCommitCodePibOnly = 0;
inline constexpr std::uint32_t kCommitCodeWithFirmware = 0x80000001;

enum class ModuleOp : std::uint16_t {
    Read = 0x0000,
    Start = 0x0010,
    Write = 0x0011,
    Commit = 0x0012
};

inline constexpr std::size_t kOlderChunk = 1024;
inline constexpr std::size_t kNewerChunk = 1400;

#pragma pack(push, 1)
struct VsRdModReq {
    VsHeader header;
    std::uint8_t module;
    std::uint8_t reserved;
    std::uint8_t length[2];
    std::uint8_t offset[4];
};
struct VsRdModCnf {
    VsHeader header;
    std::uint8_t status;
    std::uint8_t reserved[5];
    std::uint8_t length[2];
    std::uint8_t offset[4];
    std::uint8_t checksum[4];  // WordChecksum of the chunk's data
    // data follows
};
struct VsWrModReq {
    VsHeader header;
    std::uint8_t module;
    std::uint8_t reserved;
    std::uint8_t length[2];
    std::uint8_t offset[4];
    std::uint8_t checksum[4];  // WordChecksum of the chunk
    // data follows
};
struct VsWrModCnf {
    VsHeader header;
    std::uint8_t status;
    std::uint8_t reserved[2];
    std::uint8_t length[2];
    std::uint8_t offset[4];
};
struct VsModNvmReq {
    VsHeader header;
    std::uint8_t selector;
    std::uint8_t reserved;
};

// VS_MODULE_OPERATION request: one operation, its data from payload byte 13.
struct VsModOpReq {
    VsHeader header;
    std::uint8_t reserved[4];
    std::uint8_t operations;  // 1
    std::uint8_t code[2];
    std::uint8_t dataLength[2];
    std::uint8_t reserved2[4];
    // operation data follows
};
struct ModOpReadData {
    std::uint8_t moduleId[2];
    std::uint8_t subId[2];
    std::uint8_t length[2];
    std::uint8_t offset[4];
};
struct ModOpModuleEntry {
    std::uint8_t moduleId[2];
    std::uint8_t subId[2];
    std::uint8_t length[4];
    std::uint8_t checksum[4];
};
struct ModOpStartData {
    std::uint8_t transaction[4];
    std::uint8_t moduleCount;
    ModOpModuleEntry modules[2];
};
struct ModOpWriteData {
    std::uint8_t transaction[4];
    std::uint8_t moduleIndex;
    std::uint8_t moduleId[2];
    std::uint8_t subId[2];
    std::uint8_t length[2];
    std::uint8_t offset[4];
    // data follows
};
struct ModOpCommitData {
    std::uint8_t transaction[4];
    std::uint8_t commitCode[4];
    std::uint8_t reserved[20];
};
#pragma pack(pop)

static_assert(offsetof(VsRdModReq, length) == 22 && offsetof(VsRdModReq, offset) == 24);
static_assert(offsetof(VsRdModCnf, length) == 26 && offsetof(VsRdModCnf, offset) == 28 &&
              sizeof(VsRdModCnf) == 36);
static_assert(offsetof(VsWrModReq, offset) == 24 && offsetof(VsWrModReq, checksum) == 28 &&
              sizeof(VsWrModReq) == 32);
static_assert(offsetof(VsWrModCnf, length) == 23 && offsetof(VsWrModCnf, offset) == 25);
static_assert(offsetof(VsModNvmReq, selector) == 20);
static_assert(offsetof(VsModOpReq, operations) == 24 && offsetof(VsModOpReq, code) == 25 &&
              offsetof(VsModOpReq, dataLength) == 27 && sizeof(VsModOpReq) == 33);
static_assert(sizeof(ModOpReadData) == 10);
static_assert(offsetof(ModOpStartData, moduleCount) == 4 && offsetof(ModOpStartData, modules) == 5);
static_assert(sizeof(ModOpModuleEntry) == 12);
static_assert(sizeof(ModOpWriteData) == 15);
static_assert(sizeof(ModOpCommitData) == 28);

// The VS_MODULE_OPERATION confirm's fields, as frame offsets (payload + 20).
struct ModOpCnf {
    static constexpr std::size_t kStatus = 20;  // 16 bits
    static constexpr std::size_t kCode = 29;
    static constexpr std::size_t kTransaction = 37;
    static constexpr std::size_t kStartModuleCount = 41;
    static constexpr std::size_t kStartStatuses = 42;  // 16 bits every 4 bytes
    static constexpr std::size_t kReadLength = 41;
    static constexpr std::size_t kReadOffset = 43;
    static constexpr std::size_t kReadData = 47;
    static constexpr std::size_t kWriteLength = 46;
    static constexpr std::size_t kWriteOffset = 48;
    static constexpr std::size_t kCommitModuleCount = 45;
    static constexpr std::size_t kCommitStatuses = 46;
};

// The operation data lengths the requests declare.
inline constexpr std::uint16_t kReadDataLength = 18;
inline constexpr std::uint16_t kStartDataLength = 133;
inline constexpr std::uint16_t kWriteDataOverhead = 23;
inline constexpr std::uint16_t kCommitDataLength = 20;
// The start request is zero up to payload byte 135.
inline constexpr std::size_t kStartPayloadEnd = 136;

// A chunk a read confirm carries: where it belongs and its bytes (inside the frame).
struct ReadChunk {
    std::uint32_t offset = 0;
    std::span<const std::uint8_t> data;
    // Whether the bytes match the checksum the confirm carries for them; a confirm without
    // one (VS_MODULE_OPERATION) leaves the block's own checksums to tell.
    bool intact = true;
};

std::size_t BuildRdModRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              std::uint16_t length, std::uint32_t offset);
// A VS_RD_MOD confirm with status 0 and the offset asked for, stating between 1 and
// `asked` bytes that the frame really carries; `intact` says whether they match the chunk
// checksum the confirm carries.
std::optional<ReadChunk> ParseRdModConfirm(Frame frame, std::uint32_t offset, std::size_t asked);

std::size_t BuildWrModRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              std::uint8_t module, std::span<const std::uint8_t> chunk,
                              std::uint32_t offset);
bool CheckWrModConfirm(Frame frame, std::size_t length, std::uint32_t offset);

std::size_t BuildModNvmRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                               std::uint8_t selector);
bool CheckModNvmConfirm(Frame frame);

std::size_t BuildModOpReadRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                  std::uint16_t length, std::uint32_t offset);
std::optional<ReadChunk> ParseModOpReadConfirm(Frame frame, std::uint32_t offset,
                                               std::size_t asked);

struct ModuleDeclaration {
    std::uint16_t moduleId = kModuleIdPib;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
};
std::size_t BuildModOpStartRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   std::uint32_t transaction,
                                   std::span<const ModuleDeclaration> modules);
bool CheckModOpStartConfirm(Frame frame, std::uint32_t transaction, std::size_t modules);

std::size_t BuildModOpWriteRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   std::uint32_t transaction, std::uint8_t moduleIndex,
                                   std::uint16_t moduleId, std::span<const std::uint8_t> chunk,
                                   std::uint32_t offset);
bool CheckModOpWriteConfirm(Frame frame, std::uint32_t transaction, std::size_t length,
                            std::uint32_t offset);

std::size_t BuildModOpCommitRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                    std::uint32_t transaction, std::uint32_t commitCode);
bool CheckModOpCommitConfirm(Frame frame, std::uint32_t transaction, std::size_t modules);

}  // namespace fvx::qca
