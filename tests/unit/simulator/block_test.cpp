// The parameter block a simulated device holds: built valid for its generation, read and
// written by that generation's messages, and replaced only by a commit whose checksums hold.
#include <gtest/gtest.h>

#include "core/keys.h"
#include "device_frames.h"

namespace plcsim::test {
namespace {

const Mac kLocal = mac("00:B0:52:00:00:10");
const Mac kStation = mac("00:B0:52:00:00:11");

struct Generation {
    const char* name;
    int deviceId;
    const char* firmware;
    bool newer;
    std::size_t size;
    std::size_t identity;  // block offset of the identity fields' base
    std::size_t standby;
    std::size_t capMatrix;
};
const Generation kGenerations[] = {
    {"older", 2, "MAC-INT6300-3.3.0.0001-CS", false, 15560, 0, 10888, 548},
    {"0x20", 0x20, "MAC-QCA7420-1.5.0.0026-01-20200512-CS", true, 9072, 960, 8512, 2780},
    // A QCA7450 reports device-ID 0x20 but keeps the older block and its messages.
    {"QCA7450", 0x20, "MAC-QCA7450-2.8.0.1153-00-20200428-CS", false, 15560, 0, 10888, 548},
    {"0x21", 0x21, "MAC-AR7400-1.1.0.0010-02-20150311-CS", true, 9072, 960, 8512, 2780},
    {"0x30", 0x30, "MAC-QCA7500-2.10.0.0032-02-20200819-CS", true, 20888, 960, 8512, 2780},
};

nlohmann::json networkOfGeneration(const Generation& generation) {
    auto doc = nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true,
         "password": "AAAA-BBBB-CCCC-DDDD", "network": "lab network",
         "userHfid": "cvver_P1200_lab", "standby": 2048,
         "qos": {"vlanEnable": true, "vlanCap": [3, 2, 1, 0, 0, 1, 2, 3]}},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "network": "lab network"}]})");
    doc["devices"][0]["deviceId"] = generation.deviceId;
    doc["devices"][0]["firmware"] = generation.firmware;
    // An older chip whose block reaches the standby word (the default block ends before it).
    if (!generation.newer)
        doc["devices"][0]["pibLength"] = generation.size;
    return doc;
}

bool newerChainHolds(const Frame& block) {
    const std::size_t headers[] = {0, 864};
    for (const auto at : headers) {
        const std::size_t length = le32(block, at + 16);
        if (le16(block, at) != 1 || le16(block, at + 2) != 1 || checksumOf(block, at, 96) != 0 ||
            checksumOf(block, at + 96, length, le32(block, at + 20)) != 0)
            return false;
    }
    return le32(block, 16) == 768 && le32(block, 28) != 0xFFFFFFFF &&
           le32(block, 32) == 0xFFFFFFFF && le32(block, 864 + 32) == 0 &&
           le32(block, 864 + 28) == 0xFFFFFFFF && le32(block, 864 + 36) == 15 &&
           960 + le32(block, 864 + 16) == block.size();
}

TEST(SimBlock, EachGenerationIsBuiltValidFromTheScenario) {
    for (const auto& generation : kGenerations) {
        SCOPED_TRACE(generation.name);
        auto network = networkOf(networkOfGeneration(generation));
        const auto block = readBlock(network, kLocal, generation.newer, generation.size);
        ASSERT_EQ(block.size(), generation.size);
        if (generation.newer) {
            EXPECT_EQ(le32(block, 0), 0x00010001u);
            EXPECT_TRUE(newerChainHolds(block));
        } else {
            EXPECT_NE(le32(block, 0), 0x00010001u);
            EXPECT_EQ(le16(block, 4), 15560);
            EXPECT_EQ(checksumOf(block, 0, 15560), 0u);
        }
        const auto base = generation.identity;
        EXPECT_EQ(bytes(block, base + 12, 6), Frame(kLocal.begin(), kLocal.end()));
        EXPECT_EQ(bytes(block, base + 18, 16), keyBytes(deriveDak("AAAA-BBBB-CCCC-DDDD")));
        EXPECT_EQ(bytes(block, base + 100, 16), keyBytes(deriveNmk("lab network")));
        const auto nid = deriveNid(deriveNmk("lab network"));
        EXPECT_EQ(bytes(block, base + 248, 7), Frame(nid.begin(), nid.end())) << "preferred NID";
        const auto hfid = bytes(block, base + 116, 15);
        EXPECT_EQ(std::string(hfid.begin(), hfid.end()), "cvver_P1200_lab");
        EXPECT_EQ(le16(block, generation.standby), 0x0800);
        // VLAN CAPs 3 2 1 0 | 0 1 2 3, TOS CAPs at their default 1 0 0 1 | 2 2 3 3.
        EXPECT_EQ(bytes(block, generation.capMatrix, 4), (Frame{0x1B, 0xE4, 0x41, 0xFA}));

        const auto state = deviceState(network, "00:B0:52:00:00:10");
        EXPECT_EQ(state["block"]["length"], generation.size);
        EXPECT_EQ(state["standby"], 0x0800);
        EXPECT_EQ(state["userHfid"], "cvver_P1200_lab");
        EXPECT_EQ(state["qos"]["vlanCap"], nlohmann::json({3, 2, 1, 0, 0, 1, 2, 3}));
        EXPECT_EQ(state["qos"]["vlanEnable"], true);
    }
}

TEST(SimBlock, ReadsAreAnsweredWithinTheBlockAndOnlyByTheDevicesOwnGeneration) {
    auto older = networkOf(networkOfGeneration(kGenerations[0]));
    const auto whole = readBlock(older, kLocal, false, 15560);
    // Clients ask for a whole chunk at the end too: the device reads its memory that far.
    const auto last = confirmTo(older, rdModRequest(kLocalManagement, 15000, 1024));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 36u + 1024);
    EXPECT_EQ((*last)[20], 0);
    EXPECT_EQ(le16(*last, 26), 1024);
    EXPECT_EQ(bytes(*last, 36, 560), bytes(whole, 15000, 560));
    EXPECT_EQ(checksumOf(*last, 36, 1024, le32(*last, 32)), 0u);
    EXPECT_NE((*confirmTo(older, rdModRequest(kLocal, 15560, 16)))[20], 0);
    // Without a length of its own, an older device keeps a block of 10632 bytes ("PIB 4-1").
    auto doc = networkOfGeneration(kGenerations[0]);
    doc["devices"][0].erase("pibLength");
    doc["devices"][0].erase("standby");
    auto plain = networkOf(doc);
    const auto header = confirmTo(plain, rdModRequest(kLocal, 0, 16));
    ASSERT_TRUE(header);
    EXPECT_EQ(bytes(*header, 36, 2), (Frame{4, 1}));
    EXPECT_EQ(le16(*header, 36 + 4), 10632);
    EXPECT_EQ(readBlock(plain, kLocal, false, 10632).size(), 10632u);
    EXPECT_NE((*confirmTo(plain, rdModRequest(kLocal, 10632, 16)))[20], 0);
    EXPECT_FALSE(confirmTo(older, moduleRead(kLocal, 0, 1400)));

    auto newer = networkOf(networkOfGeneration(kGenerations[1]));
    EXPECT_FALSE(confirmTo(newer, rdModRequest(kLocal, 0, 1024)));
    auto wrongModule = moduleRead(kLocal, 0, 1400);
    wrongModule[33] = 0x03;  // neither the block (0x7002) nor the firmware (0x7001)
    EXPECT_NE(le16(*confirmTo(newer, wrongModule), 20), 0);
}

// A changed standby word, written and committed: applied when the checksums hold, refused
// (and the old block kept) when they do not. A newer commit without "force" keeps the device
// running; VS_MOD_NVM of the block alone restarts it, and it holds the block when it is back.
TEST(SimBlock, ACommitAppliesTheBlockOnlyWhenEveryChecksumHolds) {
    for (const auto& generation : kGenerations) {
        SCOPED_TRACE(generation.name);
        Clocked lab1(networkOfGeneration(generation));
        auto& network = lab1.network;
        auto block = readBlock(network, kLocal, generation.newer, generation.size);
        const auto before = deviceState(network, "00:B0:52:00:00:10")["block"]["sha256"];
        block[generation.standby + 1] = 0x00;  // standby off
        auto commit = [&](const Frame& written) -> std::optional<int> {
            if (generation.newer)
                return writeNewerTransaction(network, kLocal, written, std::nullopt, 0);
            const auto staged = writeOlderModule(network, kLocal, 2, written);
            if (!staged || *staged != 0)
                return std::nullopt;
            return (*confirmTo(network, withPayload(kLocal, 0xA028, {2})))[20];
        };
        auto broken = block;  // checksums left as they were
        const auto refused = commit(broken);
        ASSERT_TRUE(refused);
        EXPECT_NE(*refused, 0);
        EXPECT_EQ(deviceState(network, "00:B0:52:00:00:10")["block"]["sha256"], before);
        EXPECT_TRUE(deviceState(network, "00:B0:52:00:00:10")["awake"]) << "refused: no reset";

        generation.newer ? fixNewerChecksums(block) : fixOlderChecksum(block);
        EXPECT_EQ(commit(block), 0);
        const auto after = deviceState(network, "00:B0:52:00:00:10");
        EXPECT_EQ(after["standby"], 0);
        EXPECT_EQ(after["awake"], generation.newer);
        lab1.clock->advance(after["rebootRemainingMs"].get<std::uint64_t>());
        EXPECT_EQ(readBlock(network, kLocal, generation.newer, generation.size), block);
    }
}

// The commit code is a set of flags: "force" (bit 0) restarts the device unless "do not
// reset" (bit 1) holds it back; the factory-block flag (bit 31) does not stop the install.
TEST(SimBlock, TheCommitCodeIsASetOfFlags) {
    const struct {
        std::uint32_t code;
        bool restarts;
    } cases[] = {{0, false},
                 {0x80000001, true},
                 {0x80000003, false},
                 {0x00000001, true},
                 {0x80000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto network = networkOf(networkOfGeneration(kGenerations[1]));
        auto block = readBlock(network, kLocal, true, 9072);
        block[8512 + 1] = 0x00;
        fixNewerChecksums(block);
        EXPECT_EQ(writeNewerTransaction(network, kLocal, block, std::nullopt, c.code), 0);
        const auto state = deviceState(network, "00:B0:52:00:00:10");
        EXPECT_EQ(state["standby"], 0) << "installed";
        EXPECT_EQ(state["awake"], !c.restarts);
    }
}

// An older-generation VS_MOD_NVM of the block alone keeps the device running unless the
// scenario asks for the restart factory adapters make; the block is installed either way.
TEST(SimBlock, ABlockCommitRestartsOnlyADeviceThatRestartsAfterItsNvmCommit) {
    for (const bool restarts : {false, true}) {
        SCOPED_TRACE(restarts);
        auto doc = networkOfGeneration(kGenerations[0]);
        doc["devices"][0]["nvmCommitRestarts"] = restarts;
        auto network = networkOf(doc);
        auto block = readBlock(network, kLocal, false, 15560);
        block[10888 + 1] = 0x00;
        fixOlderChecksum(block);
        ASSERT_EQ(writeOlderModule(network, kLocal, 2, block), 0);
        EXPECT_EQ((*confirmTo(network, withPayload(kLocal, 0xA028, {2})))[20], 0);
        const auto state = deviceState(network, "00:B0:52:00:00:10");
        EXPECT_EQ(state["standby"], 0) << "installed";
        EXPECT_EQ(state["awake"], !restarts);
    }
}

// Wherever a device writes a new NMK into its block, the preferred NID follows it, so the
// block stays one that checkers accept.
TEST(SimBlock, ANewKeyCarriesItsPreferredNidIntoTheBlock) {
    for (const auto& generation : kGenerations) {
        SCOPED_TRACE(generation.name);
        auto network = networkOf(networkOfGeneration(generation));
        const auto nmk = deriveNmk("another network");
        ASSERT_EQ((*confirmTo(network, setKeyRequest(kLocal, nmk, 0x0F, Mac{})))[20], 0);
        const auto block = readBlock(network, kLocal, generation.newer, generation.size);
        const auto nid = deriveNid(nmk);
        EXPECT_EQ(bytes(block, generation.identity + 100, 16), keyBytes(nmk));
        EXPECT_EQ(bytes(block, generation.identity + 248, 7), Frame(nid.begin(), nid.end()));
        const auto layout =
            pib::layoutIdOf(static_cast<std::uint8_t>(generation.deviceId), generation.firmware);
        EXPECT_FALSE(pib::problemOf(block, layout, block.size())) << "checksums redone";
    }
}

TEST(SimBlock, StagingRefusesBadChunksAndMismatchedTransactions) {
    auto older = networkOf(networkOfGeneration(kGenerations[0]));
    auto badSum = wrModRequest(kLocal, 2, 0, Frame(64, 0x11));
    badSum[28] ^= 0x01;
    EXPECT_NE((*confirmTo(older, badSum))[20], 0) << "chunk checksum";
    EXPECT_NE((*confirmTo(older, wrModRequest(kLocal, 2, 2048, Frame(64, 0))))[20], 0)
        << "a gap ahead of the chunk";
    EXPECT_NE((*confirmTo(older, withPayload(kLocal, 0xA028, {2})))[20], 0)
        << "nothing staged to apply";

    auto newer = networkOf(networkOfGeneration(kGenerations[1]));
    const auto block = readBlock(newer, kLocal, true, 9072);
    ASSERT_EQ(
        le16(*confirmTo(newer, moduleStart(kLocal, 7, {{0x7002, 9072, checksumOf(block)}})), 20),
        0);
    const Frame chunk(block.begin(), block.begin() + 1400);
    EXPECT_NE(le16(*confirmTo(newer, moduleWrite(kLocal, 8, 0, 0x7002, 0, chunk)), 20), 0)
        << "another transaction id";
    EXPECT_NE(le16(*confirmTo(newer, moduleWrite(kLocal, 7, 0, 0x7001, 0, chunk)), 20), 0)
        << "a module id not declared at that index";
    const auto written = confirmTo(newer, moduleWrite(kLocal, 7, 0, 0x7002, 0, chunk));
    EXPECT_EQ(le16(*written, 20), 0);
    EXPECT_EQ(le32(*written, 37), 7u);
    EXPECT_EQ(le16(*written, 46), 1400);
    EXPECT_EQ(le32(*written, 48), 0u);
    const auto early = *confirmTo(newer, moduleCommit(kLocal, 7, 0));
    EXPECT_NE(le16(early, 20), 0) << "committed before the module was whole";
    EXPECT_EQ(early[45], 1);
    EXPECT_NE(le16(early, 46), 0);
}

TEST(SimBlockFaults, ChunkSilenceCommitStatusAndOffsetEcho) {
    auto doc = networkOfGeneration(kGenerations[1]);
    doc["devices"][0]["fault"] = {{"silentAfterChunks", 2}};
    auto silent = networkOf(doc);
    EXPECT_TRUE(confirmTo(silent, moduleRead(kLocal, 0, 1400)));
    EXPECT_TRUE(confirmTo(silent, moduleRead(kLocal, 1400, 1400)));
    EXPECT_FALSE(confirmTo(silent, moduleRead(kLocal, 2800, 1400)));
    EXPECT_TRUE(confirmTo(silent, qcaRequest(kLocal, 0xA000))) << "other messages still work";

    doc["devices"][0]["fault"] = {{"commitStatus", 9}};
    auto refusing = networkOf(doc);
    auto block = readBlock(refusing, kLocal, true, 9072);
    const auto before = deviceState(refusing, "00:B0:52:00:00:10")["block"]["sha256"];
    block[8512 + 1] = 0;
    fixNewerChecksums(block);
    EXPECT_EQ(writeNewerTransaction(refusing, kLocal, block, std::nullopt, 0), 9);
    EXPECT_EQ(deviceState(refusing, "00:B0:52:00:00:10")["block"]["sha256"], before);

    doc["devices"][0]["fault"] = {{"badOffsetEcho", true}};
    auto echoing = networkOf(doc);
    EXPECT_EQ(le32(*confirmTo(echoing, moduleRead(kLocal, 1400, 1400)), 43), 1401u);
}

}  // namespace
}  // namespace plcsim::test
