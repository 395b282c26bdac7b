// Reading and writing the parameter block of a simulated device, standby, the product query
// and the network key written into a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixture.h"
#include "keys/keys.h"
#include "link/outcome.h"
#include "pib_fixture.h"
#include "qca/local_device.h"
#include "qca/pib.h"
#include "qca/remote.h"
#include "qca/standby.h"
#include "qca_device_fixture.h"

namespace fvx::test {
namespace {

// Message type of the read requests expected from device id 2: each asks for at most 1024 bytes
// and carries its length at bytes 22 and 23, little-endian.
constexpr std::uint16_t kRdMod = 0xA024;
// Message type the newer generations use to read in 1400-byte chunks, with the length at bytes 37
// and 38. With an operation code at byte 25 it also starts and commits writes.
constexpr std::uint16_t kModOp = 0xA0B0;

// One chip generation: the block the simulated device holds and the read traffic a full read of it
// must produce. Two rows share device id 2 and differ only in the length written into the device's
// description.
struct Generation {
    int deviceId;
    std::size_t length;
    std::uint16_t readType;
    std::size_t requests;  // chunks of 1024 or 1400 bytes
    // Size of the first read request frame, checked for each generation.
    std::size_t frameLength;
};
// The older chips keep blocks of different lengths, each stated in the block's header.
const Generation kGenerations[] = {
    {2, 10632, kRdMod, 11, 64},
    {2, 15560, kRdMod, 16, 64},
    {0x21, 9072, kModOp, 7, 1448},
    {0x30, 20888, kModOp, 15, 1448},
};

// Builds a local device description with a fixed password. Keys in extra overwrite the defaults,
// because update replaces existing keys.
nlohmann::json Local(int deviceId, nlohmann::json extra = nlohmann::json::object()) {
    auto d = QcaLocalDevice(deviceId);
    d["password"] = "QCAL-OCAL-DEVI-CEAA";
    d.update(extra);
    return d;
}

// Only device id 2 gets pibLength, since its two rows would otherwise describe the same device;
// the other ids each have one row.
nlohmann::json Local(const Generation& g) {
    auto d = Local(g.deviceId);
    if (g.deviceId == 2)
        d["pibLength"] = g.length;
    return d;
}

// Two-pass copy: a null buffer of size 0 returns how many outcomes are recorded, the vector is
// sized to that, then the second call fills it.
std::vector<DeviceOutcome> Recorded() {
    std::vector<DeviceOutcome> out(CopyOutcomes(nullptr, 0));
    CopyOutcomes(out.data(), static_cast<int>(out.size()));
    return out;
}

// Larger than any block here (the longest is 20888 bytes) and filled with 0xEE. A zero byte then
// shows the code under test wrote it, which the check on buffer[0] in the held-adapter test relies
// on.
std::vector<std::uint8_t> Buffer() {
    return std::vector<std::uint8_t>(65536, 0xEE);
}

// Each generation gets a fresh simulated network, so the request counts and ports seen are those
// of one read only.
TEST(GetLocalPIB, ReadsTheWholeBlockOfEachGeneration) {
    for (const Generation& g : kGenerations) {
        SimNetwork sim(std::vector<nlohmann::json>{Local(g)});
        auto buffer = Buffer();
        ASSERT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), 1) << g.deviceId;
        // Only the first length bytes are compared; the rest of the buffer is not checked.
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + g.length),
                  sim.block(0))
            << g.deviceId;
        // The request count follows from the chunk size: 10632 bytes in 1024-byte chunks needs 11,
        // and 9072 bytes in 1400-byte chunks needs 7.
        const auto reads = sim.sentOfType(g.readType);
        EXPECT_EQ(reads.size(), g.requests) << g.deviceId;
        EXPECT_EQ(reads.front().size(), g.frameLength) << g.deviceId;
        // The last request asks for the block's tail, nothing past it.
        const std::size_t tail = g.length - (g.requests - 1) * (g.readType == kRdMod ? 1024 : 1400);
        const std::size_t lengthAt = g.readType == kRdMod ? 22 : 37;
        // For 10632 bytes the last request asks for 10632 - 10 × 1024 = 432 bytes; for 20888 it
        // asks for 20888 - 14 × 1400 = 1288.
        EXPECT_EQ(
            static_cast<std::size_t>(reads.back()[lengthAt] | reads.back()[lengthAt + 1] << 8),
            tail)
            << g.length;
        // Outside a HandleLock bracket the read must leave no handle use counted and no port open.
        EXPECT_EQ(sim.host.session.useHandle, 0);
        EXPECT_EQ(sim.host.link.openPorts, 0);
    }
}

TEST(GetLocalPIB, AReadCountsOnlyWhenTheWholeBlockArrived) {
    struct Case {
        const char* what;
        nlohmann::json fault;
        int result;
    };
    // Silence after chunk 6 on device 0x21 leaves only its seventh and last chunk unanswered, so
    // even a nearly complete block reads as a failure (0).
    const Case cases[] = {
        {"silent after the first chunk", {{"silentAfterChunks", 1}}, 0},
        {"silent before the last chunk", {{"silentAfterChunks", 6}}, 0},
        {"offset echo one byte off", {{"badOffsetEcho", true}}, 0},
    };
    for (const Case& c : cases) {
        SimNetwork sim(std::vector<nlohmann::json>{WithFault(Local(0x21), c.fault)});
        auto buffer = Buffer();
        EXPECT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), c.result) << c.what;
    }
    // A nonzero status in the first read confirm.
    SimNetwork refusing(std::vector<nlohmann::json>{Local(0x21)}, [](auto& answers) {
        // Every answer of type 0xA0B1 gets status byte 20 set to 1, so each read confirm reports a
        // failure.
        for (auto& a : answers) {
            if (MmTypeOf(a.frame) == 0xA0B1)
                a.frame[20] = 1;
        }
    });
    auto refused = Buffer();
    EXPECT_EQ(qca::GetLocalPIB(refusing.host.session, refused.data()), 0);
    // A refused first confirm ends the read: no second chunk is asked for.
    EXPECT_EQ(refusing.sentOfType(kModOp).size(), 1u);
    // No device at all gives -1, apart from the 0 of a device that fails mid-read.
    SimNetwork none(std::vector<nlohmann::json>{});
    auto buffer = Buffer();
    EXPECT_EQ(qca::GetLocalPIB(none.host.session, buffer.data()), -1);
}

TEST(GetLocalPIBFromMac, ReadsOnlyOnTheHeldAdapter) {
    SimNetwork sim(std::vector<nlohmann::json>{
        Local(0x21), QcaStation("00:B0:52:00:00:11", 0x30, "MAC-QCA7500-2.1")});
    auto buffer = Buffer();
    const std::uint8_t station[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x11};
    // Without a HandleLock bracket the read from a MAC returns 0 and sends nothing, yet the
    // buffer's first byte is still zeroed.
    EXPECT_EQ(qca::GetLocalPIBFromMac(sim.host.session, buffer.data(), station, 0x30), 0);
    EXPECT_TRUE(sim.host.link.sent.empty());
    EXPECT_EQ(buffer[0], 0);  // cleared all the same

    // Inside the bracket the local device is looked up first. The remote read then returns the
    // station's whole 20888-byte block for device id 0x30.
    ASSERT_EQ(HandleLock(sim.host.session), 1);
    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(sim.host.session, &local), 1);
    ASSERT_EQ(qca::GetLocalPIBFromMac(sim.host.session, buffer.data(), station, 0x30), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 20888), sim.block(1));
    // The bracket's own hold remains after the call until HandleRelease.
    EXPECT_EQ(sim.host.session.useHandle, 1);
    HandleRelease(sim.host.session);
}

// Reads the local block, lets `edit` change it and writes it back with the given flag.
int EditAndWrite(SimNetwork& sim, int length, int pibOnly,
                 const std::function<void(std::vector<std::uint8_t>&)>& edit) {
    // -2 marks a failed read, so callers can tell it apart from WriteLocalPIB's own 0 and 1.
    auto buffer = Buffer();
    if (qca::GetLocalPIB(sim.host.session, buffer.data()) != 1)
        return -2;
    edit(buffer);
    return qca::WriteLocalPIB(sim.host.session, buffer.data(), length, pibOnly);
}

TEST(WriteLocalPIB, WritesAndCommitsEachGeneration) {
    for (const Generation& g : kGenerations) {
        SimNetwork sim(std::vector<nlohmann::json>{Local(g)});
        // Offset of the user-set name in the block: 116 on device id 2, 1076 on the newer ones.
        const std::size_t hfid = g.deviceId == 2 ? 116 : 1076;
        testing::internal::CaptureStdout();
        const auto start = sim.host.clock.tickMs();
        const int r = EditAndWrite(sim, static_cast<int>(g.length), 1, [&](auto& b) {
            // Eight bytes: "renamed" with its terminating zero.
            std::memcpy(&b[hfid], "renamed", 8);
            // Newer images are resealed at 864 after the edit. The refused-commit cases show that
            // a flipped byte left unsealed makes the commit fail.
            if (g.deviceId != 2)
                SealImage(b, 864);
        });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 1) << g.deviceId;
        EXPECT_EQ(sim.device(0)["userHfid"], "renamed") << g.deviceId;
        EXPECT_EQ(sim.device(0)["block"]["length"], g.length) << g.deviceId;
        if (g.deviceId == 2) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(sim.sentOfType(0xA028).front()[20], 2);  // VS_MOD_NVM selector
        } else {
            // Newer generations print the state before and after the commit and spend at least 500
            // ms of the host's clock on it; the older one prints nothing.
            EXPECT_EQ(out, "Before state:1\nAfter state:1\n");
            EXPECT_GE(sim.host.elapsedSince(start), 500u);
        }
    }
}

TEST(WriteLocalPIB, WithFirmwareDeclaresAnEmptySecondModuleAndCommitsWithItsCode) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(0x21)});
    testing::internal::CaptureStdout();
    // pibOnly 0 and no edit; stdout is captured only to keep the state lines out of the test log.
    EditAndWrite(sim, 9072, 0, [](auto&) {});
    testing::internal::GetCapturedStdout();
    const auto ops = sim.sentOfType(kModOp);
    std::vector<std::uint8_t> start, commit;
    // If several frames carry the same code, the last one is kept.
    for (const auto& f : ops) {
        if (f[25] == 0x10)
            start = f;
        if (f[25] == 0x12)
            commit = f;
    }
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(commit.empty());
    // The start frame declares two modules. The second, 0x7001 at bytes 50 and 51, has length 0
    // and an all-ones value at bytes 58 to 61.
    EXPECT_EQ(start[37], 2);
    EXPECT_EQ(start[50] | start[51] << 8, 0x7001);
    EXPECT_EQ(Le32At(start, 54), 0u);
    EXPECT_EQ(Le32At(start, 58), 0xFFFFFFFFu);
    // The commit carries 0x80000001 at bytes 37 to 40 and repeats the start's 32-bit value at byte
    // 33.
    EXPECT_EQ(Le32At(commit, 37), 0x80000001u);
    EXPECT_EQ(Le32At(commit, 33), Le32At(start, 33));  // one transaction id throughout
}

TEST(WriteLocalPIB, ARefusedCommitLeavesTheDevicesBlockAsItWas) {
    struct Case {
        const char* what;
        int deviceId;
        nlohmann::json fault;
        std::function<void(std::vector<std::uint8_t>&)> edit;
    };
    // Each case must make the write return 0 while the device keeps its earlier block byte for
    // byte. Flipping one bit without resealing breaks the image checksum; the other cases fault
    // the commit or the transfer.
    const Case cases[] = {
        {"newer image checksum broken", 0x21, nlohmann::json::object(),
         [](auto& b) { b[5000] ^= 1; }},
        {"0x30 image checksum broken", 0x30, nlohmann::json::object(),
         [](auto& b) { b[20000] ^= 1; }},
        {"commit status", 0x21, {{"commitStatus", 5}}, [](auto&) {}},
        {"older commit status", 2, {{"commitStatus", 5}}, [](auto&) {}},
        {"older silent mid-write", 2, {{"silentAfterChunks", 20}}, [](auto&) {}},
    };
    for (const Case& c : cases) {
        SimNetwork sim(std::vector<nlohmann::json>{WithFault(Local(c.deviceId), c.fault)});
        // The write length is the device's own block size, so each generation writes back exactly
        // what it read.
        const auto before = sim.block(0);
        const auto length = static_cast<int>(before.size());
        testing::internal::CaptureStdout();
        EXPECT_EQ(EditAndWrite(sim, length, 1, c.edit), 0) << c.what;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sim.block(0), before) << c.what;
    }
}

TEST(ChunkedWrites, ALengthThatIsAMultipleOfTheChunkEndsWithAWholeChunk) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(0x21)});
    ASSERT_EQ(HandleLock(sim.host.session), 1);
    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(sim.host.session, &local), 1);
    // The target is the local adapter's own MAC, found by GetLocalDevInfo inside the bracket.
    const Mac target = MacAt(local.mac);
    // 2800 bytes is exactly two 1400-byte chunks. The second must carry a full 1400 at bytes 42
    // and 43 and offset 1400 at bytes 44 to 47, with no empty third chunk.
    std::vector<std::uint8_t> data(2800, 0x5A);
    ASSERT_TRUE(qca::StartModuleWrite(sim.host.session, target, data, std::nullopt, 77));
    ASSERT_TRUE(qca::WriteModuleData(sim.host.session, target, 0, data, 77, 15));
    const auto ops = sim.sentOfType(kModOp);
    ASSERT_EQ(ops.size(), 3u);  // start and two chunks of 1400
    EXPECT_EQ(ops[2][42] | ops[2][43] << 8, 1400);
    EXPECT_EQ(Le32At(ops[2], 44), 1400u);
    HandleRelease(sim.host.session);

    SimNetwork older(std::vector<nlohmann::json>{Local(2)});
    ASSERT_EQ(HandleLock(older.host.session), 1);
    ASSERT_EQ(qca::GetLocalDevInfo(older.host.session, &local), 1);
    // 2048 bytes is exactly two 1024-byte chunks on the older write path, so two 0xA020 frames go
    // out and the second carries 1024 at bytes 22 and 23.
    auto block = OlderBlock(2048);
    ASSERT_TRUE(qca::WriteModule(older.host.session, target, block, block.size(), 2, 5));
    const auto writes = older.sentOfType(0xA020);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1][22] | writes[1][23] << 8, 1024);
    HandleRelease(older.host.session);
}

TEST(Standby, SwitchesOnOffAndReadsBackOnEachGeneration) {
    // Each generation except the 10632-byte one is switched on, read back, switched off and read
    // back again; the block length must not change with the word.
    for (const Generation& g : kGenerations) {
        if (g.length == 10632)
            continue;  // a block that ends before the standby word: below
        SimNetwork sim(std::vector<nlohmann::json>{Local(g)});
        testing::internal::CaptureStdout();
        ASSERT_EQ(qca::SetLocalStandbyMod(sim.host.session, 1), 1) << g.deviceId;
        // Mode 1 sets the standby word to 0x0800.
        EXPECT_EQ(sim.device(0)["standby"], 0x0800) << g.deviceId;
        EXPECT_EQ(sim.device(0)["block"]["length"], g.length) << g.deviceId;
        std::uint16_t word = 0;
        ASSERT_EQ(qca::GetStandbyMode(sim.host.session, &word), 1);
        EXPECT_EQ(word, 0x0800);
        ASSERT_EQ(qca::SetLocalStandbyMod(sim.host.session, 2), 1) << g.deviceId;  // only 1 is on
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(sim.device(0)["standby"], 0) << g.deviceId;
        ASSERT_EQ(qca::GetStandbyMode(sim.host.session, &word), 1);
        EXPECT_EQ(word, 0);
    }
}

TEST(Standby, OnAnOlderBlockChangesOnlyTheWordAndTheChecksum) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(2, {{"pibLength", 15560}})});
    const auto before = sim.block(0);
    ASSERT_EQ(qca::SetLocalStandbyMod(sim.host.session, 1), 1);
    const auto after = sim.block(0);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Bytes 8 to 11 may change along with the word; every other byte outside the word must
        // stay as it was.
        if (i >= 8 && i < 12)
            continue;
        // The word at 10888 is little-endian, so 0x0800 gives 0x00 then 0x08. It ends at byte
        // 10890, past the end of a 10632-byte block, which is why that block has no standby
        // setting.
        if (i == 10888) {
            EXPECT_EQ(after[i], 0x00);
        } else if (i == 10889) {
            EXPECT_EQ(after[i], 0x08);
        } else {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
}

// A chip whose block ends before the standby word has no standby setting: nothing is read or
// written past the block's end, and the outcome says why.
TEST(Standby, ABlockThatEndsBeforeTheWordHasNoStandbySetting) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(2)});
    ASSERT_EQ(sim.block(0).size(), 10632u);
    const auto before = sim.block(0);
    // Cleared first so that the last recorded outcome is the one this call leaves.
    ClearOutcomes();
    EXPECT_EQ(qca::SetLocalStandbyMod(sim.host.session, 1), 0);
    EXPECT_EQ(WritesSent(sim.host.link), 0);
    EXPECT_EQ(sim.block(0), before);
    ASSERT_FALSE(Recorded().empty());
    EXPECT_EQ(Recorded().back().kind, FERROVEX_OUTCOME_NO_FIELD);
    ClearOutcomes();
    // 7 is a marker: a refused read must leave the caller's word untouched.
    std::uint16_t word = 7;
    EXPECT_EQ(qca::GetStandbyMode(sim.host.session, &word), 0);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(Recorded().back().kind, FERROVEX_OUTCOME_NO_FIELD);
    EXPECT_EQ(sim.host.session.useHandle, 0);
}

TEST(Standby, WithoutALocalDeviceOrABlock) {
    // No device gives -1 from both calls. A device that stops answering after the first chunk
    // gives 0 and leaves the word as it was.
    SimNetwork none(std::vector<nlohmann::json>{});
    std::uint16_t word = 7;
    EXPECT_EQ(qca::GetStandbyMode(none.host.session, &word), -1);
    EXPECT_EQ(qca::SetLocalStandbyMod(none.host.session, 1), -1);
    SimNetwork silent(
        std::vector<nlohmann::json>{WithFault(Local(0x21), {{"silentAfterChunks", 1}})});
    EXPECT_EQ(qca::GetStandbyMode(silent.host.session, &word), 0);
    EXPECT_EQ(word, 7);
    EXPECT_EQ(qca::SetLocalStandbyMod(silent.host.session, 1), 0);
    // Failed calls release the handle too.
    EXPECT_EQ(silent.host.session.useHandle, 0);
}

TEST(GetLocalProduct, ReturnsTheDeviceIdAndKeepsTheAdapterHeld) {
    SimNetwork sim(std::vector<nlohmann::json>{Local(0x20)});
    EXPECT_EQ(qca::GetLocalProduct(sim.host.session), 0x20);
    // The product query leaves the adapter held while counting no handle use.
    EXPECT_TRUE(sim.host.session.held);
    EXPECT_EQ(sim.host.session.useHandle, 0);
    SimNetwork none(std::vector<nlohmann::json>{});
    EXPECT_EQ(qca::GetLocalProduct(none.host.session), -1);
    // A failing listing returns 0, apart from the -1 of a listing that finds no device.
    none.host.link.failListing = true;
    EXPECT_EQ(qca::GetLocalProduct(none.host.session), 0);
}

TEST(SetNwkFormPIB, MovesAStationIntoTheNetworkOfTheName) {
    auto station = QcaStation("00:B0:52:00:00:11", 0x30, "MAC-QCA7500-2.1");
    station["network"] = "HomePlugAV";
    SimNetwork sim(std::vector<nlohmann::json>{Local(0x21, {{"network", "HomePlugAV"}}), station});
    DeviceInfo target{};
    const std::uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x11};
    std::memcpy(target.mac, mac, 6);
    target.deviceId = 0x30;
    // Without a bracket nothing is sent and the call returns 0.
    EXPECT_EQ(qca::setNwkFormPIB(sim.host.session, "Elsewhere", &target), 0);  // nothing held
    EXPECT_TRUE(sim.host.link.sent.empty());

    ASSERT_EQ(HandleLock(sim.host.session), 1);
    DeviceList list{};
    ASSERT_EQ(qca::GetRmtDevInfo(sim.host.session, &list), 1);
    ASSERT_EQ(list.count, 1);
    // Outcomes are cleared and the count of 0xA000 frames is taken right before the call, so only
    // its own effects are checked.
    ClearOutcomes();
    const auto questionsBefore = sim.sentOfType(0xA000).size();
    ASSERT_EQ(qca::setNwkFormPIB(sim.host.session, "Elsewhere", &target), 1);
    // With another key the station leaves the network the host reaches it through: its commit
    // is all that can be seen, and the outcome says it was not seen back. Nothing waits for it.
    const auto outcomes = Recorded();
    // Finds the outcome recorded for the moved station by its MAC.
    const auto moved = std::find_if(outcomes.begin(), outcomes.end(), [](const auto& o) {
        return MacKey(o.mac) == "00:B0:52:00:00:11";
    });
    ASSERT_NE(moved, outcomes.end());
    EXPECT_EQ(moved->kind, FERROVEX_OUTCOME_UNVERIFIED);
    EXPECT_EQ(moved->mmtype, 0xA0B0);
    EXPECT_EQ(sim.sentOfType(0xA000).size(), questionsBefore + 1) << "one question: who is local";
    // The expected key is the first key bytes of what DeriveNmk gives for the new name. The
    // model's key for the station and the NID in its written block must both match it.
    const Key expected = FirstKeyBytes(DeriveNmk("Elsewhere"));
    EXPECT_EQ(sim.device(1)["block"]["length"], 20888);
    EXPECT_EQ(sim.net->model().devices[1].nmk, expected);
    // The block written carries the identifier of the new key, and its chain still holds.
    EXPECT_EQ(qca::ReadPreferredNid(sim.block(1)), DeriveNid(expected));
    EXPECT_TRUE(qca::CheckNvmChain(sim.block(1)).has_value());
    // After the move the host no longer sees the station, so the remote listing is empty.
    ASSERT_EQ(qca::GetRmtDevInfo(sim.host.session, &list), 1);
    EXPECT_EQ(list.count, 0);
    // The bracket's hold is still counted until HandleRelease.
    EXPECT_EQ(sim.host.session.useHandle, 1);
    HandleRelease(sim.host.session);
}

}  // namespace
}  // namespace fvx::test
