// Quality of service: the CAP matrix, the presets, reading the record from the local device's
// block and writing it back, and the blocks a save refuses to write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "keys/keys.h"
#include "link/process_lock.h"
#include "pib_fixture.h"
#include "qca/local_device.h"
#include "qca/pib_layout.h"
#include "qca/qos.h"
#include "qca/standby.h"
#include "qca_device_fixture.h"

namespace fvx::test {
namespace {

// Builds a record holding only the two CAP lists, with every other field zero.
QosData Record(std::array<std::uint8_t, 8> vlan, std::array<std::uint8_t, 8> tos) {
    QosData q{};
    std::copy(vlan.begin(), vlan.end(), q.vlanCap);
    std::copy(tos.begin(), tos.end(), q.tosCap);
    return q;
}

TEST(CapMatrix, PacksTwoBitsPerValueLowestValueInTheLowestBits) {
    struct Case {
        int preset;
        qca::CapMatrix bytes;
    };
    // The presets' CAP lists (0 everywhere, then p, 0, 0, 1, 2, 2, 3, 3 for p = 1, 2, 3).
    for (const Case c : {Case{1, {0x00, 0x00, 0x00, 0x00}}, Case{2, {0x41, 0xFA, 0x41, 0xFA}},
                         Case{3, {0x42, 0xFA, 0x42, 0xFA}}, Case{4, {0x43, 0xFA, 0x43, 0xFA}}}) {
        // Dereferenced without a check, because presets 1 to 4 exist. Presets 0 and 5 are refused
        // in the next test.
        const QosData preset = *qca::QosPreset(c.preset);
        EXPECT_EQ(qca::PackCapMatrix(preset), c.bytes) << "preset " << c.preset;
        EXPECT_EQ(qca::MatchQosPreset(preset), c.preset);
    }
    // 3, 2, 1, 0 packs to 3 + 8 + 16 = 0x1B, and 0, 1, 2, 3 packs to 4 + 32 + 192 = 0xE4. An all-3
    // list gives 0xFF.
    EXPECT_EQ(qca::PackCapMatrix(Record({3, 2, 1, 0, 0, 1, 2, 3}, {0, 0, 0, 0, 3, 3, 3, 3})),
              (qca::CapMatrix{0x1B, 0xE4, 0x00, 0xFF}));

    QosData unpacked{};
    // Unpacking reverses the packing, so 0xE4 yields 0, 1, 2, 3 and 0x1B yields 3, 2, 1, 0.
    qca::UnpackCapMatrix({0xE4, 0xE4, 0x1B, 0x00}, unpacked);
    EXPECT_EQ(std::vector<int>(unpacked.vlanCap, unpacked.vlanCap + 8),
              (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(unpacked.tosCap, unpacked.tosCap + 8),
              (std::vector<int>{3, 2, 1, 0, 0, 0, 0, 0}));
}

TEST(CapMatrix, AnUnsetValueKeepsWhatTheBlockHeldInsteadOfBecomingThree) {
    QosData q = *qca::QosPreset(1);  // every CAP 0
    q.vlanCap[1] = 0xFF;             // a list without a selection
    q.tosCap[7] = 4;
    // 0x08 puts 2 in the bits of VLAN value 1, and 0x80 puts 2 in the top bits of the last ToS
    // byte. These are exactly the two positions left unset above.
    const qca::CapMatrix current{0x08, 0x00, 0x00, 0x80};  // value 1 = 2, value 15 = 2
    // Every set value is 0 and already matches current, so the result equals current. Without
    // current, the unset positions become 0, not their low two bits.
    EXPECT_EQ(qca::PackCapMatrix(q, current), current);
    EXPECT_EQ(qca::PackCapMatrix(q), (qca::CapMatrix{0, 0, 0, 0}));

    // A record with an out-of-range value matches no preset, which is reported as 0.
    EXPECT_EQ(qca::MatchQosPreset(q), 0);
    EXPECT_FALSE(qca::QosPreset(0));
    EXPECT_FALSE(qca::QosPreset(5));
}

// The block the device should hold after a save of `qos`: its old block with the quality-of-
// service bytes set at the generation's offsets and its checksums recomputed here.
std::vector<std::uint8_t> ExpectedBlock(std::vector<std::uint8_t> block, bool newer,
                                        const QosData& qos) {
    // The older generation keeps the record near the start of its block, and the newer one much
    // further in. In both, the enable switches follow the four base priorities and the 4-byte
    // matrix follows the switches.
    const std::size_t base = newer ? 2752 : 524;
    const std::size_t switches = newer ? 2776 : 544;
    const std::size_t matrix = newer ? 2780 : 548;
    std::copy(qos.basePriority, qos.basePriority + 4, block.begin() + base);
    block[switches] = qos.vlanEnable;
    block[switches + 1] = qos.tosEnable;
    const auto packed = qca::PackCapMatrix(qos);
    std::copy(packed.begin(), packed.end(), block.begin() + matrix);
    // Checksums are recomputed by the fixture, so a wrong seal in the library would show up as a
    // mismatch.
    Reseal(block, newer);
    return block;
}

struct Generation {
    int deviceId;
    bool newer;
    std::size_t length;
};
// Id 4 is the older layout. 0x20 and 0x30 are both newer but have different block lengths, so they
// cover two newer sizes.
const Generation kGenerations[] = {{4, false, 10632}, {0x20, true, 9072}, {0x30, true, 20888}};

nlohmann::json WithQos(int deviceId) {
    auto local = QcaLocalDevice(deviceId);
    // The device starts with this record. Its lists pack to 0x1B, 0xE4, 0x55, 0xAA, since 1, 1, 1,
    // 1 gives 0x55 and 2, 2, 2, 2 gives 0xAA.
    local["qos"] = {{"basePriority", {2, 1, 0, 3}},
                    {"vlanEnable", true},
                    {"tosEnable", false},
                    {"vlanCap", {3, 2, 1, 0, 0, 1, 2, 3}},
                    {"tosCap", {1, 1, 1, 1, 2, 2, 2, 2}}};
    return local;
}

TEST(GetQosData, ReadsTheRecordFromTheLocalDevicesBlockOfEitherGeneration) {
    for (const auto& g : kGenerations) {
        LocalQca lab(WithQos(g.deviceId));
        QosData q;
        // Filling with 0xAA exposes any field the read leaves unwritten.
        std::memset(&q, 0xAA, sizeof q);
        ASSERT_EQ(qca::GetQosData(lab.host.session, &q), 1) << g.deviceId;
        EXPECT_EQ(std::vector<int>(q.basePriority, q.basePriority + 4),
                  (std::vector<int>{2, 1, 0, 3}));
        EXPECT_EQ(q.vlanEnable, 1);
        EXPECT_EQ(q.tosEnable, 0);
        EXPECT_EQ(qca::PackCapMatrix(q), (qca::CapMatrix{0x1B, 0xE4, 0x55, 0xAA}));
        // The call takes the adapter itself and must leave no handle in use and no port open.
        EXPECT_EQ(lab.host.session.useHandle, 0);
        EXPECT_EQ(lab.host.link.openPorts, 0);

        // The buffer starts as 0xEE, so the check below proves that bytes past the device's block
        // were zeroed, not just left alone.
        std::vector<std::uint8_t> block(65536, 0xEE);
        QosData q2{};
        ASSERT_EQ(qca::GetQosDataAndPIB(lab.host.session, &q2, block.data(), 65536), 1);
        // The combined read must give the same record as the plain read.
        EXPECT_EQ(std::memcmp(&q, &q2, sizeof q), 0);
        const auto held = lab.block();
        EXPECT_TRUE(std::equal(held.begin(), held.end(), block.begin())) << g.deviceId;
        EXPECT_TRUE(
            std::all_of(block.begin() + held.size(), block.end(), [](auto b) { return b == 0; }));
    }
}

TEST(SetQos, BothSavesChangeOnlyTheQosBytesAndChecksumsOfTheDevicesWholeBlock) {
    const QosData game = *qca::QosPreset(2);
    for (const auto& g : kGenerations) {
        {
            LocalQca lab(WithQos(g.deviceId));
            // The expectation is built from the block before the save. The save may change nothing
            // but the QoS bytes and the checksums.
            const auto expected = ExpectedBlock(lab.block(), g.newer, game);
            ASSERT_EQ(qca::SetQosData(lab.host.session, &game), 1) << g.deviceId;
            EXPECT_EQ(lab.block().size(), g.length);
            EXPECT_EQ(lab.block(), expected) << g.deviceId;
            EXPECT_EQ(lab.host.session.useHandle, 0);
        }
        {
            LocalQca lab(WithQos(g.deviceId));
            const auto expected = ExpectedBlock(lab.block(), g.newer, game);
            std::vector<std::uint8_t> kept(65536, 0);
            QosData shown{};
            ASSERT_EQ(qca::GetQosDataAndPIB(lab.host.session, &shown, kept.data(), 65536), 1);
            // The save from a kept block must produce the same device block as the direct save.
            ASSERT_EQ(qca::SetQosDataFromPIB(lab.host.session, &game, kept.data()), 1);
            EXPECT_EQ(lab.block(), expected) << g.deviceId;
            QosData after{};
            ASSERT_EQ(qca::GetQosData(lab.host.session, &after), 1);
            EXPECT_EQ(qca::MatchQosPreset(after), 2);
        }
    }
}

// The page keeps the block it was shown; the network name may change meanwhile (another
// program, or ferrovex name set). Saving the page puts only the QoS fields into the block the
// device holds now, so the new network key stays.
TEST(SetQosDataFromPIB, KeepsANetworkKeySetAfterTheBlockWasKept) {
    const QosData game = *qca::QosPreset(2);
    for (const auto& g : kGenerations) {
        LocalQca lab(WithQos(g.deviceId));
        std::vector<std::uint8_t> kept(65536, 0);
        QosData shown{};
        ASSERT_EQ(qca::GetQosDataAndPIB(lab.host.session, &shown, kept.data(), 65536), 1);

        // The lock brackets the device-info read and the rename so that both use one held adapter.
        ASSERT_EQ(HandleLock(lab.host.session), 1);
        DeviceInfo local{};
        ASSERT_EQ(qca::GetLocalDevInfo(lab.host.session, &local), 1);
        ASSERT_EQ(qca::setNwkFormPIB(lab.host.session, "Renamed meanwhile", &local), 1);
        HandleRelease(lab.host.session);
        const auto renamed = lab.block();
        const Key key = FirstKeyBytes(DeriveNmk("Renamed meanwhile"));
        ASSERT_EQ(lab.device().nmk, key) << g.deviceId;

        // Whatever the save prints to stdout is captured and discarded.
        testing::internal::CaptureStdout();
        ASSERT_EQ(qca::SetQosDataFromPIB(lab.host.session, &game, kept.data()), 1) << g.deviceId;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(lab.device().nmk, key) << g.deviceId << ": the kept block's key came back";
        // The expectation starts from the renamed block, not the kept one, so any field other than
        // QoS that came from the kept buffer would show up here.
        EXPECT_EQ(lab.block(), ExpectedBlock(renamed, g.newer, game)) << g.deviceId;
        // The caller's buffer now holds the block as written, for the next save.
        const auto written = lab.block();
        EXPECT_TRUE(std::equal(written.begin(), written.end(), kept.begin()));
    }
}

// Refused for want of its turn (another program holds the adapter), the export leaves neither
// a stale setting nor a stale block in the caller's records.
TEST(QosExports, GetQosDataAndPIBClearsBothRecordsWhenItIsRefused) {
    // The lock file lives in a fresh temporary directory that is removed at the end.
    char dir[] = "/tmp/ferrovex-qos-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/turns.lock";
    LocalQca lab(WithQos(0x20));
    // Our lock uses the host's virtual clock and the argument 300. The other holder uses 0 and its
    // own clock, so they act as two separate programs.
    ProcessLock ours(path, 300, lab.host.clock);
    VirtualClock otherClock;
    ProcessLock other(path, 0, otherClock);
    // With turns set, the guarded export must win this lock before it touches the adapter.
    lab.host.session.turns = &ours;
    ASSERT_TRUE(other.acquire());
    QosData stale = *qca::QosPreset(3);
    std::vector<std::uint8_t> block(65536, 0x5A);
    // The refusal returns 0, and the record and block that started as preset 3 and 0x5A must both
    // end up all zero.
    EXPECT_EQ(qca::GuardedGetQosDataAndPIB(lab.host.session, &stale, block.data(), 65536), 0);
    EXPECT_EQ(qca::MatchQosPreset(stale), 0);
    EXPECT_TRUE(std::all_of(reinterpret_cast<const std::uint8_t*>(&stale),
                            reinterpret_cast<const std::uint8_t*>(&stale + 1),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
    // Being refused before its turn, the call sent no frame at all.
    EXPECT_TRUE(lab.host.link.sent.empty());
    other.release();
    // With its turn it reads as the plain call does.
    EXPECT_EQ(qca::GuardedGetQosDataAndPIB(lab.host.session, &stale, block.data(), 65536), 1);
    EXPECT_EQ(stale.vlanEnable, 1);
    // The session is detached from the lock before the lock goes out of scope, then the file and
    // directory are removed.
    lab.host.session.turns = nullptr;
    unlink(path.c_str());
    rmdir(dir);
}

TEST(SetQos, AnUnsetFieldKeepsTheDevicesValue) {
    LocalQca lab(WithQos(0x20));
    QosData q = *qca::QosPreset(1);
    // 0xFF marks a field as unset. The device was seeded with VLAN value 0 at 3, the ToS switch
    // off and base priorities 2, 1, 0, 3.
    q.vlanCap[0] = 0xFF;  // the device holds 3 there
    q.tosEnable = 0xFF;   // and 0 here
    q.basePriority[3] = 0xFF;
    ASSERT_EQ(qca::SetQosData(lab.host.session, &q), 1);
    QosData after{};
    ASSERT_EQ(qca::GetQosData(lab.host.session, &after), 1);
    // The unset field kept the device's 3, while the next value took the preset's 0.
    EXPECT_EQ(after.vlanCap[0], 3);
    EXPECT_EQ(after.vlanCap[1], 0);
    EXPECT_EQ(after.tosEnable, 0);
    // The first three priorities came from preset 1, and the last, left unset, kept the device's
    // 3.
    EXPECT_EQ(std::vector<int>(after.basePriority, after.basePriority + 4),
              (std::vector<int>{1, 1, 3, 3}));
}

TEST(SetQosDataFromPIB, RefusesABlockThatIsNotAWholeBlockOfTheLocalDevice) {
    LocalQca lab(WithQos(0x20));
    std::vector<std::uint8_t> good(65536, 0);
    QosData q{};
    ASSERT_EQ(qca::GetQosDataAndPIB(lab.host.session, &q, good.data(), 65536), 1);
    const auto before = lab.block();

    auto otherDevice = good;
    // Flipping one bit of the stored MAC and resealing keeps the checksums valid, so only a
    // comparison with the local device's address can refuse this block.
    otherDevice[972 + 5] ^= 0x01;  // another MAC, checksums made to hold
    SealImage(otherDevice, 864);
    auto halfRead = good;
    // Zeroing everything from 1400 on, without resealing, imitates a read that stopped after one
    // chunk.
    std::fill(halfRead.begin() + 1400, halfRead.end(), 0);  // the read stopped after a chunk
    auto olderLayout = OlderBlock();
    olderLayout.resize(65536);
    auto brokenChain = good;
    // Byte 32 is flipped and left unsealed.
    brokenChain[32] ^= 0x01;  // header 0 no longer the first

    const std::pair<const char*, std::vector<std::uint8_t>*> refused[] = {
        {"another device's block", &otherDevice},
        {"half a block", &halfRead},
        {"the other generation's layout", &olderLayout},
        {"a broken header chain", &brokenChain}};
    for (const auto& [what, block] : refused) {
        // The write count is taken before each attempt, so each refusal is checked on its own.
        const int writes = WritesSent(lab.host.link);
        EXPECT_EQ(qca::SetQosDataFromPIB(lab.host.session, &q, block->data()), 0) << what;
        EXPECT_EQ(WritesSent(lab.host.link), writes) << "nothing may be written";
        EXPECT_EQ(lab.host.session.useHandle, 0);
    }
    // After all four refusals, the device still holds its original block.
    EXPECT_EQ(lab.block(), before);

    // An older device is refused a newer block the same way.
    LocalQca older(WithQos(4));
    // The newer block read from the 0x20 device is offered to a device with id 4.
    EXPECT_EQ(qca::SetQosDataFromPIB(older.host.session, &q, good.data()), 0);
    EXPECT_EQ(WritesSent(older.host.link), 0);
}

TEST(SetQosDataFromPara, WritesOnlyWhenTheRecordNamesTheLocalDevice) {
    LocalQca lab(WithQos(0x20), {QcaStation("00:B0:52:00:00:20", 0x20, "MAC-QCA7420-1.5")});
    const auto before = lab.block();
    DeviceInfo remote{};
    const std::uint8_t remoteMac[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x20};
    std::memcpy(remote.mac, remoteMac, 6);
    remote.deviceId = 0x20;
    const QosData voice = *qca::QosPreset(4);
    // The record names the remote station, which is not the local device, so the call returns 0
    // and sends no write.
    EXPECT_EQ(qca::SetQosDataFromPara(lab.host.session, &voice, remote), 0);
    EXPECT_EQ(WritesSent(lab.host.link), 0);
    EXPECT_EQ(lab.block(), before);

    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(lab.host.session, &local), 1);
    // With the local device's own info, the save goes through and changes only the QoS bytes of
    // the newer block.
    EXPECT_EQ(qca::SetQosDataFromPara(lab.host.session, &voice, local), 1);
    EXPECT_EQ(lab.block(), ExpectedBlock(before, true, voice));
    EXPECT_EQ(lab.host.session.useHandle, 0);
}

TEST(QosExports, ReportNoLocalDeviceAndKeepTheCallersBufferBounds) {
    // The wire has no responder, so no local device is found.
    Host nobody({Wire(0)});
    QosData q = *qca::QosPreset(1);
    std::vector<std::uint8_t> block(65536, 0x55);
    EXPECT_EQ(qca::GetQosData(nobody.session, &q), -1);
    // Unlike the other exports, which return -1 here, the combined read reports no device as 0.
    EXPECT_EQ(qca::GetQosDataAndPIB(nobody.session, &q, block.data(), 65536), 0);
    EXPECT_EQ(qca::SetQosData(nobody.session, &q), -1);
    EXPECT_EQ(qca::SetQosDataFromPIB(nobody.session, &q, block.data()), -1);
    EXPECT_EQ(qca::SetQosDataFromPara(nobody.session, &q, DeviceInfo{}), -1);
    EXPECT_EQ(nobody.session.useHandle, 0);

    // A buffer shorter than the device's block is refused and never written past its length.
    LocalQca lab(WithQos(0x20));
    // The 0x20 block is 9072 bytes. Offering 9000 is refused, and the 0x77 guard bytes past 9000
    // must stay intact.
    std::vector<std::uint8_t> small(9072 + 16, 0x77);
    EXPECT_EQ(qca::GetQosDataAndPIB(lab.host.session, &q, small.data(), 9000), 0);
    EXPECT_TRUE(std::all_of(small.begin() + 9000, small.end(), [](auto b) { return b == 0x77; }));
    // Exactly the block's length is enough, and nothing is written at index 9072.
    EXPECT_EQ(qca::GetQosDataAndPIB(lab.host.session, &q, small.data(), 9072), 1);
    EXPECT_EQ(small[9072], 0x77);
}

}  // namespace
}  // namespace fvx::test
