// Requests that change or read a simulated device's state, written byte by byte from the
// wire layouts (payload from frame byte 20), and the host-side loops that move a whole block.
#pragma once

#include <memory>
#include <optional>

#include "core/clock.h"
#include "sim_frames.h"

namespace plcsim::test {

// Stores the low 16 bits of value little-endian, low byte first; for example 0x0578 at 2 puts 0x78
// at byte 2 and 0x05 at byte 3, and anything above bit 15 is dropped.
inline void put16(Frame& frame, std::size_t at, std::uint32_t value) {
    frame.at(at) = static_cast<std::uint8_t>(value);
    frame.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Two little-endian halves, low half first, so 0x11223344 is laid down as 44 33 22 11.
inline void put32(Frame& frame, std::size_t at, std::uint32_t value) {
    put16(frame, at, value);
    put16(frame, at + 2, value >> 16);
}

// Reverse of put32: the word at at is the low half and the word at at + 2 is the high half.
inline std::uint32_t le32(const Frame& frame, std::size_t at) {
    return le16(frame, at) | static_cast<std::uint32_t>(le16(frame, at + 2)) << 16;
}

// NOT of the XOR of every whole little-endian word, as the adapters check their data.
inline std::uint32_t checksumOf(const Frame& bytes, std::size_t from = 0,
                                std::size_t count = SIZE_MAX, std::uint32_t start = 0) {
    // The count is clamped to the bytes left after from, so from must not be past the end. The
    // loop takes only whole words, so 1 to 3 trailing bytes never count: over 6 bytes only the
    // first word is XORed. An empty range gives ~start, which is 0xFFFFFFFF for the default start.
    count = std::min(count, bytes.size() - from);
    std::uint32_t sum = start;
    for (std::size_t at = from; at + 4 <= from + count; at += 4)
        sum ^= le32(bytes, at);
    return ~sum;
}

inline Frame withPayload(const Mac& to, std::uint16_t mmtype, const Frame& payload,
                         std::size_t length = 64) {
    // The frame is at least length bytes long and always long enough to hold the payload at byte
    // 20. A 40-byte payload still gets a 64-byte frame, while a 60-byte one gets 80.
    auto frame = qcaRequest(to, mmtype, 0, std::max(length, 20 + payload.size()));
    std::copy(payload.begin(), payload.end(), frame.begin() + 20);
    return frame;
}

inline Frame keyBytes(const std::array<std::uint8_t, 16>& key) {
    return Frame(key.begin(), key.end());
}

// VS_SET_KEY: EKS 1, NMK, PEKS, RDA, DAK.
inline Frame setKeyRequest(const Mac& to, const std::array<std::uint8_t, 16>& nmk,
                           std::uint8_t peks, const Mac& rda,
                           const std::array<std::uint8_t, 16>& dak = {}) {
    // A single element holding 1, the EKS, not a one-byte zeroed buffer; NMK, PEKS, RDA and DAK
    // follow it in that order.
    Frame payload{1};
    payload.insert(payload.end(), nmk.begin(), nmk.end());
    payload.push_back(peks);
    payload.insert(payload.end(), rda.begin(), rda.end());
    payload.insert(payload.end(), dak.begin(), dak.end());
    return withPayload(to, 0xA050, payload);
}

inline Frame rdModRequest(const Mac& to, std::uint32_t offset, std::uint16_t length) {
    // Payload byte 0 is the module (2, the block) and bytes 1 and 8 and up stay zero. The length
    // goes at payload 2 and the offset at payload 4, which are frame bytes 22 and 24.
    Frame payload(8, 0);
    payload[0] = 2;
    put16(payload, 2, length);
    put32(payload, 4, offset);
    return withPayload(to, 0xA024, payload);
}

inline Frame wrModRequest(const Mac& to, std::uint8_t module, std::uint32_t offset,
                          const Frame& chunk) {
    // The 12-byte header is module, chunk length at 2, offset at 4 and the chunk's checksum at 8,
    // so the chunk itself begins at frame byte 32. The length keeps only 16 bits.
    Frame payload(12, 0);
    payload[0] = module;
    put16(payload, 2, static_cast<std::uint32_t>(chunk.size()));
    put32(payload, 4, offset);
    put32(payload, 8, checksumOf(chunk));
    payload.insert(payload.end(), chunk.begin(), chunk.end());
    return withPayload(to, 0xA020, payload);
}

// VS_MODULE_OPERATION, long form: one operation, its code and its data from payload 13.
inline Frame moduleOperation(const Mac& to, std::uint16_t code, const Frame& data) {
    // In the 13-byte header only byte 4 (the operation count, 1), the code at 5 and a size at 7
    // are set; the size counts the data plus 8. The frame is padded to at least 1448 bytes, and
    // the data begins at frame byte 33.
    Frame payload(13, 0);
    payload[4] = 1;
    put16(payload, 5, code);
    put16(payload, 7, static_cast<std::uint32_t>(data.size() + 8));
    payload.insert(payload.end(), data.begin(), data.end());
    return withPayload(to, 0xA0B0, payload, 1448);
}

inline Frame moduleRead(const Mac& to, std::uint32_t offset, std::uint16_t length) {
    // Module id 0x7002 is the same id writeNewerTransaction declares for the block. The length
    // goes at data 4 and the offset at data 6, and bytes 2 to 3 stay zero.
    Frame data(10, 0);
    put16(data, 0, 0x7002);
    put16(data, 4, length);
    put32(data, 6, offset);
    return moduleOperation(to, 0x0000, data);
}

// One entry of a start request: the module id, its total length and checksumOf over its whole
// content.
struct DeclaredModule {
    std::uint16_t id;
    std::uint32_t length;
    std::uint32_t checksum;
};

inline Frame moduleStart(const Mac& to, std::uint32_t transaction,
                         const std::vector<DeclaredModule>& modules) {
    // A 5-byte head (transaction, module count) is followed by 12 bytes per module: id at +0,
    // length at +4, checksum at +8, with +2 to +3 left zero. Two modules give 29 bytes, and the
    // count keeps only 8 bits.
    Frame data(5 + 12 * modules.size(), 0);
    put32(data, 0, transaction);
    data[4] = static_cast<std::uint8_t>(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) {
        put16(data, 5 + 12 * i, modules[i].id);
        put32(data, 5 + 12 * i + 4, modules[i].length);
        put32(data, 5 + 12 * i + 8, modules[i].checksum);
    }
    return moduleOperation(to, 0x0010, data);
}

inline Frame moduleWrite(const Mac& to, std::uint32_t transaction, std::uint8_t index,
                         std::uint16_t id, std::uint32_t offset, const Frame& chunk) {
    // The transaction is at 0, the module index at 4, the id at 5, the chunk length at 9 and the
    // offset at 11, with bytes 7 to 8 zero. The chunk follows from data byte 15.
    Frame data(15, 0);
    put32(data, 0, transaction);
    data[4] = index;
    put16(data, 5, id);
    put16(data, 9, static_cast<std::uint32_t>(chunk.size()));
    put32(data, 11, offset);
    data.insert(data.end(), chunk.begin(), chunk.end());
    return moduleOperation(to, 0x0011, data);
}

inline Frame moduleCommit(const Mac& to, std::uint32_t transaction, std::uint32_t code) {
    // Only the transaction and the commit code are set, and the remaining 20 bytes stay zero.
    Frame data(28, 0);
    put32(data, 0, transaction);
    put32(data, 4, code);
    return moduleOperation(to, 0x0012, data);
}

// The one confirm a request gets, or nothing.
inline std::optional<Frame> confirmTo(Network& network, const Frame& request) {
    // No emissions means no confirm. More than one is a non-fatal test failure, but the first is
    // still returned so the caller can go on.
    auto emissions = network.handle(request);
    if (emissions.empty())
        return std::nullopt;
    EXPECT_EQ(emissions.size(), 1u);
    return emissions[0].frame;
}

// Reads a device's whole block the way a host does, by the messages of its generation.
inline Frame readBlock(Network& network, const Mac& device, bool newer, std::size_t total) {
    Frame block;
    // Each request asks for bytes starting at the current block size, so data is appended in
    // order. A missing, refused or misplaced confirm ends the loop early and leaves a short block,
    // which the caller must detect by its size.
    while (block.size() < total) {
        const auto offset = static_cast<std::uint32_t>(block.size());
        if (newer) {
            // The newer form always asks for 1400 bytes, even near the end, so the block can end
            // up longer than total.
            const auto confirm = confirmTo(network, moduleRead(device, offset, 1400));
            // The status is the 16-bit word at 20, the echoed offset is at 43, the count at 41,
            // and the data starts at 47.
            if (!confirm || le16(*confirm, 20) != 0 || le32(*confirm, 43) != offset)
                break;
            const auto count = le16(*confirm, 41);
            block.insert(block.end(), confirm->begin() + 47, confirm->begin() + 47 + count);
        } else {
            // The older form asks only for what remains, capped at 1024: a total of 3000 is read
            // as 1024, 1024 and 952 bytes.
            const auto ask = static_cast<std::uint16_t>(std::min<std::size_t>(1024, total - offset));
            const auto confirm = confirmTo(network, rdModRequest(device, offset, ask));
            // Here the status is one byte at 20, the offset is at 28, the count at 26 and the data
            // starts at 36.
            if (!confirm || (*confirm)[20] != 0 || le32(*confirm, 28) != offset)
                break;
            const auto count = le16(*confirm, 26);
            block.insert(block.end(), confirm->begin() + 36, confirm->begin() + 36 + count);
        }
    }
    return block;
}

// Older generation: the module in 1024-byte chunks; the status of the first refused chunk
// (or 0), or nothing when a chunk went unanswered.
inline std::optional<std::uint8_t> writeOlderModule(Network& network, const Mac& device,
                                                    std::uint8_t module, const Frame& data) {
    // Chunks start at 0, 1024, 2048 and so on, so 2500 bytes go as 1024, 1024 and 452. Empty data
    // sends nothing and returns 0. After the first refusal no later chunk is sent.
    for (std::size_t offset = 0; offset < data.size(); offset += 1024) {
        const Frame chunk(data.begin() + static_cast<long>(offset),
                          data.begin() + static_cast<long>(std::min(offset + 1024, data.size())));
        const auto confirm = confirmTo(
            network, wrModRequest(device, module, static_cast<std::uint32_t>(offset), chunk));
        if (!confirm)
            return std::nullopt;
        if ((*confirm)[20] != 0)
            return (*confirm)[20];
    }
    return 0;
}

// Newer generation: one transaction of the block and optionally the firmware, each module in
// 1400-byte chunks, then the commit; the commit's 16-bit status, or nothing when a step went
// unanswered or was refused before the commit.
inline std::optional<std::uint16_t> writeNewerTransaction(Network& network, const Mac& device,
                                                          const Frame& block,
                                                          const std::optional<Frame>& firmware,
                                                          std::uint32_t code) {
    // One fixed transaction id ties the start, every write and the commit together.
    constexpr std::uint32_t kTransaction = 0x4D2;
    std::vector<DeclaredModule> modules{
        {0x7002, static_cast<std::uint32_t>(block.size()), checksumOf(block)}};
    if (firmware) {
        modules.push_back(
            {0x7001, static_cast<std::uint32_t>(firmware->size()), checksumOf(*firmware)});
    }
    const auto started = confirmTo(network, moduleStart(device, kTransaction, modules));
    // A missing or refused start returns no value, so no write is attempted.
    if (!started || le16(*started, 20) != 0)
        return std::nullopt;
    for (std::size_t index = 0; index < modules.size(); ++index) {
        const auto& data = index == 0 ? block : *firmware;
        for (std::size_t offset = 0; offset < data.size(); offset += 1400) {
            const Frame chunk(
                data.begin() + static_cast<long>(offset),
                data.begin() + static_cast<long>(std::min(offset + 1400, data.size())));
            const auto confirm = confirmTo(
                network, moduleWrite(device, kTransaction, static_cast<std::uint8_t>(index),
                                     modules[index].id, static_cast<std::uint32_t>(offset), chunk));
            if (!confirm || le16(*confirm, 20) != 0)
                return std::nullopt;
        }
    }
    const auto committed = confirmTo(network, moduleCommit(device, kTransaction, code));
    if (!committed)
        return std::nullopt;
    // The commit's status is returned even when it is non-zero, which keeps a refusal at the
    // commit apart from a failure earlier on.
    return le16(*committed, 20);
}

// Older block: the checksum at 8 over (length at 4) / 4 words.
inline void fixOlderChecksum(Frame& block) {
    // The field is zeroed first so its old value cannot enter the XOR. The 16-bit length at 4 is
    // rounded down to whole words, so a length of 1026 covers 1024 bytes. Since the field lies
    // inside that range, the same checksumOf over the fixed block then returns 0.
    put32(block, 8, 0);
    put32(block, 8, checksumOf(block, 0, le16(block, 4) / 4 * 4));
}

// Newer block as the devices hold it: header 1 at 864 with its image from 960.
inline void fixNewerChecksums(Frame& block) {
    // The image checksum is written first because it sits inside the 96-byte header (864 to 959).
    // The header checksum at 956 must cover it, and is computed with its own field zeroed.
    put32(block, 864 + 20, checksumOf(block, 960));
    put32(block, 864 + 92, 0);
    put32(block, 864 + 92, checksumOf(block, 864, 96));
}

struct Clocked {
    // The clock is declared before network, so it is constructed first and the network can share
    // it while the test moves time by hand.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Network network;
    explicit Clocked(const nlohmann::json& doc) : network(parseScenario(doc), clock) {}
};

// Compares each device's "mac" as a string, so mac must be written the way the state reports it.
// When no device matches, the test gets a non-fatal failure and an empty json value.
inline nlohmann::json deviceState(Network& network, const std::string& mac) {
    const auto state = network.state();
    for (const auto& device : state["devices"]) {
        if (device["mac"] == mac)
            return device;
    }
    ADD_FAILURE() << "no device " << mac;
    return {};
}

}  // namespace plcsim::test
