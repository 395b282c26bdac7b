#include "qca/module_transfer.h"

#include <algorithm>
#include <random>
#include <vector>

namespace fvx::qca {
namespace {

// Sends data in chunks: send(chunk, offset) makes one exchange and says whether it was
// acknowledged. The last chunk is the one that reaches the end, so a length that is a
// multiple of the chunk size ends with a whole chunk.
template <typename SendChunk>
bool SendInChunks(ConstBlock data, std::size_t chunkSize, SendChunk send) {
    std::size_t offset = 0;
    do {
        const std::size_t n = std::min(chunkSize, data.size() - offset);
        if (!send(data.subspan(offset, n), static_cast<std::uint32_t>(offset)))
            return false;
        offset += n;
    } while (offset < data.size());
    return true;
}

// A confirm that came in time with an accepting status still has to carry what was asked (the
// offset, the length, the transaction); one that does not counts as refused.
bool Accepted(const Outcome& outcome, bool contentFits) {
    if (!outcome.confirmed())
        return false;
    if (!contentFits)
        RecordRefusal(outcome, outcome.status);
    return contentFits;
}

}  // namespace

bool WriteModule(Session& s, const Mac& target, Block block, std::size_t length,
                 std::uint8_t module, std::uint16_t timeout) {
    if (!s.held || length == 0 || length > block.size())
        return false;
    if (module == kModulePib && !SetOlderBlockChecksum(block.first(length)))
        return false;
    return SendInChunks(block.first(length), kOlderChunk, [&](ConstBlock part, std::uint32_t at) {
        TxBuffer tx;
        const std::size_t n = BuildWrModRequest(target, s.host, tx, module, part, at);
        RxBuffer rx{};
        std::size_t received = 0;
        const Outcome outcome = VsExchange(s, tx, n, timeout, rx, received);
        return Accepted(outcome, CheckWrModConfirm(Frame(rx.data(), received), part.size(), at));
    });
}

bool CommitModule(Session& s, const Mac& target, std::uint8_t selector) {
    TxBuffer tx;
    const std::size_t n = BuildModNvmRequest(target, s.host, tx, selector);
    RxBuffer rx{};
    std::size_t received = 0;
    const Outcome outcome =
        VsExchange(s, tx, n, kModNvmTimeout, rx, received, {.graceMs = kDecidingGraceMs});
    return Accepted(outcome, CheckModNvmConfirm(Frame(rx.data(), received)));
}

bool StartModuleWrite(Session& s, const Mac& target, ConstBlock pib,
                      std::optional<ConstBlock> firmware, std::uint32_t transaction) {
    if (!s.held)
        return false;
    std::vector<ModuleDeclaration> modules{
        {kModuleIdPib, static_cast<std::uint32_t>(pib.size()), WordChecksum(pib)}};
    if (firmware) {
        // An empty firmware module is declared with the checksum of nothing, 0xFFFFFFFF.
        modules.push_back({kModuleIdFirmware, static_cast<std::uint32_t>(firmware->size()),
                           WordChecksum(*firmware)});
    }
    TxBuffer tx;
    const std::size_t n = BuildModOpStartRequest(target, s.host, tx, transaction, modules);
    RxBuffer rx{};
    std::size_t received = 0;
    const VsOptions options{.pauseAfterSendMs = modules.size() == 2 ? kTwoModuleStartPauseMs : 0};
    const Outcome outcome = VsExchange(s, tx, n, kModOpStartTimeout, rx, received, options);
    return Accepted(outcome, CheckModOpStartConfirm(Frame(rx.data(), received), transaction,
                                                    modules.size()));
}

bool WriteModuleData(Session& s, const Mac& target, std::uint8_t moduleIndex, ConstBlock data,
                     std::uint32_t transaction, std::uint16_t timeout) {
    if (!s.held || data.empty())
        return false;
    const std::uint16_t moduleId = moduleIndex == 0 ? kModuleIdPib : kModuleIdFirmware;
    return SendInChunks(data, kNewerChunk, [&](ConstBlock part, std::uint32_t at) {
        TxBuffer tx;
        const std::size_t n = BuildModOpWriteRequest(target, s.host, tx, transaction, moduleIndex,
                                                     moduleId, part, at);
        RxBuffer rx{};
        std::size_t received = 0;
        const Outcome outcome = VsExchange(s, tx, n, timeout, rx, received);
        return Accepted(outcome, CheckModOpWriteConfirm(Frame(rx.data(), received), transaction,
                                                        part.size(), at));
    });
}

bool CommitModuleWrite(Session& s, const Mac& target, std::uint32_t transaction,
                       std::uint32_t commitCode, std::size_t modules) {
    TxBuffer tx;
    const std::size_t n = BuildModOpCommitRequest(target, s.host, tx, transaction, commitCode);
    RxBuffer rx{};
    std::size_t received = 0;
    const Outcome outcome =
        VsExchange(s, tx, n, kModOpCommitTimeout, rx, received, {.graceMs = kDecidingGraceMs});
    return Accepted(outcome, CheckModOpCommitConfirm(Frame(rx.data(), received), transaction,
                                                     modules));
}

std::uint32_t DrawTransactionId() {
    static std::minstd_rand generator;  // unseeded on purpose: ids only tell transactions apart
    return generator() & 0xFFFF;
}

}  // namespace fvx::qca
