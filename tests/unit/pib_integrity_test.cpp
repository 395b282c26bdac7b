// A block is read only as far as the device's own block reaches, every VS_RD_MOD chunk must
// match the checksum its confirm carries, and a block that fails its own checksums is never
// edited, repaired or written back: the outcome says it is damaged.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "link/outcome.h"
#include "pib_fixture.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"
#include "qca/qos.h"
#include "qca/remote.h"
#include "qca/standby.h"
#include "qca_device_fixture.h"

namespace fvx::test {
namespace {

constexpr std::uint16_t kRdModCnf = 0xA025;
constexpr std::uint16_t kModOpCnf = 0xA0B1;
constexpr std::size_t kRdModData = 36;
constexpr std::size_t kModOpReadData = 47;

std::vector<DeviceOutcome> Recorded() {
    std::vector<DeviceOutcome> out(CopyOutcomes(nullptr, 0));
    CopyOutcomes(out.data(), static_cast<int>(out.size()));
    return out;
}

nlohmann::json Device(int deviceId) {
    auto d = QcaLocalDevice(deviceId);
    d["password"] = "QCAL-OCAL-DEVI-CEAA";
    return d;
}

// The offsets the host asked VS_RD_MOD for, in order.
std::vector<std::uint32_t> ReadOffsets(const SimNetwork& sim) {
    std::vector<std::uint32_t> offsets;
    for (const auto& f : sim.sentOfType(0xA024))
        offsets.push_back(Le32At(f, 24));
    return offsets;
}

// Flips one data byte of the read confirm for `offset`, `times` times (or always). With
// `resealChunk` the chunk checksum the confirm carries is made to match again, so the chunk
// passes and only the block's own checksum can tell.
std::function<void(std::vector<plcsim::Emission>&)> Damage(std::uint32_t offset, int times,
                                                           bool resealChunk = false) {
    auto left = std::make_shared<int>(times);
    return [=](std::vector<plcsim::Emission>& answers) {
        for (auto& a : answers) {
            auto& f = a.frame;
            const std::uint16_t type = MmTypeOf(f);
            if (*left == 0)
                continue;
            if (type == kRdModCnf && Le32At(f, 28) == offset) {
                f[kRdModData + 100] ^= 0x10;
                if (resealChunk) {
                    const std::size_t n = f[26] | f[27] << 8;
                    PutLe32At(f, 32, 0);
                    std::vector<std::uint8_t> data(f.begin() + kRdModData,
                                                   f.begin() + kRdModData + n);
                    PutLe32At(f, 32, ComplementOfWords(data, 0, n));
                }
                --*left;
            } else if (type == kModOpCnf && f[29] == 0 && f[30] == 0 && Le32At(f, 43) == offset) {
                f[kModOpReadData + 100] ^= 0x10;  // no chunk checksum in this confirm
                --*left;
            }
        }
    };
}

TEST(PibRead, AnOlderBlockIsReadToTheLengthItsHeaderStatesAndNoFurther) {
    for (const int length : {10632, 2048, 15560}) {
        auto device = Device(2);
        if (length != 10632)
            device["pibLength"] = length;
        SimNetwork sim(std::vector<nlohmann::json>{device});
        std::vector<std::uint8_t> buffer(65536, 0xEE);
        ASSERT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), 1) << length;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length), sim.block(0));
        const auto offsets = ReadOffsets(sim);
        ASSERT_EQ(offsets.size(), (static_cast<std::size_t>(length) + 1023) / 1024) << length;
        const auto last = sim.sentOfType(0xA024).back();
        EXPECT_EQ(offsets.back() + (last[22] | last[23] << 8), static_cast<std::uint32_t>(length));
    }
}

TEST(PibRead, AHeaderStatingNoUsableLengthIsADamagedBlock) {
    for (const int stated : {0, 200, 60000}) {
        SimNetwork sim(std::vector<nlohmann::json>{Device(2)}, [stated](auto& answers) {
            for (auto& a : answers) {
                if (MmTypeOf(a.frame) == kRdModCnf && Le32At(a.frame, 28) == 0) {
                    a.frame[kRdModData + 4] = static_cast<std::uint8_t>(stated);
                    a.frame[kRdModData + 5] = static_cast<std::uint8_t>(stated >> 8);
                    std::vector<std::uint8_t> data(a.frame.begin() + kRdModData, a.frame.end());
                    PutLe32At(a.frame, 32, ComplementOfWords(data, 0, 1024));
                }
            }
        });
        ClearOutcomes();
        std::vector<std::uint8_t> buffer(65536, 0);
        EXPECT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), 0) << stated;
        // 60000 is a length the buffer holds, but the device refuses reads past its block.
        EXPECT_LE(ReadOffsets(sim).size(), stated == 60000 ? 12u : 1u) << stated;
        ASSERT_FALSE(Recorded().empty());
        const auto kind = Recorded().back().kind;
        EXPECT_TRUE(kind == FERROVEX_OUTCOME_DAMAGED || (stated == 60000 && kind != 0)) << stated;
    }
}

TEST(PibRead, ADamagedChunkIsAskedForOnceMoreThenTheReadFails) {
    {
        SimNetwork sim(std::vector<nlohmann::json>{Device(2)}, Damage(2048, 1));
        const auto start = sim.host.clock.tickMs();
        std::vector<std::uint8_t> buffer(65536, 0);
        ASSERT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 10632), sim.block(0));
        const std::vector<std::uint32_t> expected{0,    1024, 2048, 2048, 3072, 4096,
                                                  5120, 6144, 7168, 8192, 9216, 10240};
        EXPECT_EQ(ReadOffsets(sim), expected);
        // The chunk is asked for again at once: no read time-out (300 ms) is waited out.
        EXPECT_LT(sim.host.elapsedSince(start), 300u);
    }
    {
        SimNetwork sim(std::vector<nlohmann::json>{Device(2)}, Damage(2048, -1));
        ClearOutcomes();
        std::vector<std::uint8_t> buffer(65536, 0);
        EXPECT_EQ(qca::GetLocalPIB(sim.host.session, buffer.data()), 0);
        EXPECT_EQ(ReadOffsets(sim), (std::vector<std::uint32_t>{0, 1024, 2048, 2048}));
        const auto outcomes = Recorded();
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(outcomes.back().kind, FERROVEX_OUTCOME_DAMAGED);
        EXPECT_EQ(outcomes.back().mmtype, 0xA024);
        EXPECT_EQ(sim.host.session.useHandle, 0);
    }
}

// What the library builds on a block: standby, quality of service, the key of a name, a block
// read for the desktop program. A block whose own checksum fails (its chunks arrived intact)
// is refused by every one of them, nothing is written and the device keeps its block.
TEST(PibRead, NothingIsBuiltOnABlockThatFailsItsOwnChecksum) {
    struct Edit {
        const char* what;
        std::function<int(SimNetwork&)> run;
    };
    const Edit edits[] = {
        {"standby on",
         [](SimNetwork& sim) { return qca::SetLocalStandbyMod(sim.host.session, 1); }},
        {"standby read",
         [](SimNetwork& sim) {
             std::uint16_t word = 0;
             return qca::GetStandbyMode(sim.host.session, &word);
         }},
        {"qos set",
         [](SimNetwork& sim) {
             const QosData q = *qca::QosPreset(3);
             return qca::SetQosData(sim.host.session, &q);
         }},
        {"qos read",
         [](SimNetwork& sim) {
             QosData q{};
             return qca::GetQosData(sim.host.session, &q);
         }},
        {"qos and block",
         [](SimNetwork& sim) {
             QosData q{};
             std::vector<std::uint8_t> block(65536, 0);
             return qca::GetQosDataAndPIB(sim.host.session, &q, block.data(), 65536);
         }},
    };
    struct Generation {
        int deviceId;
        std::uint32_t damagedChunk;
        bool resealChunk;
    };
    for (const Generation g : {Generation{2, 1024, true}, Generation{0x21, 1400, false}}) {
        for (const Edit& e : edits) {
            auto device = Device(g.deviceId);
            device["pibLength"] = 15560;  // the older block then holds a standby word
            if (g.deviceId != 2)
                device.erase("pibLength");
            SimNetwork sim(std::vector<nlohmann::json>{device},
                           Damage(g.damagedChunk, -1, g.resealChunk));
            const auto before = sim.block(0);
            ClearOutcomes();
            testing::internal::CaptureStdout();
            EXPECT_EQ(e.run(sim), 0) << e.what << " " << g.deviceId;
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(WritesSent(sim.host.link), 0) << e.what << " " << g.deviceId;
            EXPECT_EQ(sim.block(0), before) << e.what;
            const auto outcomes = Recorded();
            ASSERT_FALSE(outcomes.empty()) << e.what;
            EXPECT_EQ(outcomes.back().kind, FERROVEX_OUTCOME_DAMAGED) << e.what << g.deviceId;
            EXPECT_EQ(sim.host.session.useHandle, 0);
        }
    }
}

TEST(PibRead, TheKeyOfANameIsNotWrittenIntoADamagedBlock) {
    auto station = QcaStation("00:B0:52:00:00:11", 0x21, "MAC-AR7400-1.1");
    SimNetwork sim(std::vector<nlohmann::json>{Device(0x21), station}, Damage(2800, -1));
    ASSERT_EQ(HandleLock(sim.host.session), 1);
    DeviceList list{};
    ASSERT_EQ(qca::GetRmtDevInfo(sim.host.session, &list), 1);
    ASSERT_EQ(list.count, 1);
    const auto before = sim.block(1);
    EXPECT_EQ(qca::setNwkFormPIB(sim.host.session, "Elsewhere", &list.devices[0]), 0);
    EXPECT_EQ(WritesSent(sim.host.link), 0);
    EXPECT_EQ(sim.block(1), before);
    HandleRelease(sim.host.session);
}

}  // namespace
}  // namespace fvx::test
