// Block writes against devices that restart to take a committed block and devices that keep
// running: the write counts once the device, back or still up, reads back what was written.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "link/outcome.h"
#include "pib_fixture.h"
#include "qca/local_device.h"
#include "qca/pib.h"
#include "qca/qos.h"
#include "qca/remote.h"
#include "qca/standby.h"

namespace fvx::test {
namespace {

constexpr std::uint32_t kRebootMs = 3000;  // the simulator's default reboot time
constexpr std::uint16_t kSwVer = 0xA000;

// An older chip whose block reaches the standby word.
nlohmann::json OlderLocal(bool restarts, nlohmann::json extra = nlohmann::json::object()) {
    auto d = QcaLocalDevice(2, "MAC-INT6300-3.3.0.0001-CS");
    d["nvmCommitRestarts"] = restarts;
    d["pibLength"] = 15560;
    d.update(extra);
    return d;
}

// The questions of the wait: version requests to the device's own address (the library's
// query of the local device goes to the local-management address).
std::size_t QuestionsTo(const SimNetwork& sim, const std::string& mac) {
    std::size_t n = 0;
    for (const auto& f : sim.sentOfType(kSwVer))
        n += MacKey(f.data()) == mac ? 1 : 0;
    return n;
}

std::vector<DeviceOutcome> Recorded() {
    std::vector<DeviceOutcome> out(CopyOutcomes(nullptr, 0));
    CopyOutcomes(out.data(), static_cast<int>(out.size()));
    return out;
}

// Each write of the library that ends in a commit, on a local device of the given scenario.
struct Write {
    const char* what;
    std::function<int(SimNetwork&)> run;
    std::function<bool(SimNetwork&)> taken;  // the device holds the new value
    bool alwaysRestarts;                     // VS_MOD_NVM selector 0x13 restarts every device
};
const Write kWrites[] = {
    {"standby on", [](SimNetwork& sim) { return qca::SetLocalStandbyMod(sim.host.session, 1); },
     [](SimNetwork& sim) { return sim.device(0)["standby"] == 0x0800; }, false},
    {"quality of service",
     [](SimNetwork& sim) {
         QosData q = *qca::QosPreset(2);
         return qca::SetQosData(sim.host.session, &q);
     },
     [](SimNetwork& sim) { return sim.device(0)["qos"]["vlanEnable"] == true; }, false},
    {"whole block with firmware selector",
     [](SimNetwork& sim) {
         std::vector<std::uint8_t> block(65536, 0);
         if (qca::GetLocalPIB(sim.host.session, block.data()) != 1)
             return -2;
         std::memcpy(&block[116], "renamed", 8);
         return qca::WriteLocalPIB(sim.host.session, block.data(), 15560, 0);
     },
     [](SimNetwork& sim) { return sim.device(0)["userHfid"] == "renamed"; }, true},
};

TEST(BlockCommit, CountsOnceTheDeviceReadsBackTheBlockWhetherItRestartsOrNot) {
    for (const Write& w : kWrites) {
        for (const bool restarts : {false, true}) {
            SCOPED_TRACE(std::string(w.what) + (restarts ? ", restarting" : ", running on"));
            SimNetwork sim(std::vector<nlohmann::json>{OlderLocal(restarts)});
            const auto start = sim.host.clock.tickMs();
            ASSERT_EQ(w.run(sim), 1);
            EXPECT_TRUE(w.taken(sim));
            EXPECT_TRUE(sim.device(0)["awake"].get<bool>()) << "read back after it woke";
            EXPECT_EQ(sim.host.session.useHandle, 0);
            const auto elapsed = sim.host.elapsedSince(start);
            const auto questions = QuestionsTo(sim, "00:B0:52:00:00:10");
            if (restarts || w.alwaysRestarts) {
                // Found back within one question of the reboot's end.
                EXPECT_GE(elapsed, kRebootMs);
                EXPECT_LT(elapsed, kRebootMs + 1000);
                EXPECT_GE(questions, kRebootMs / 100);
            } else {
                EXPECT_LT(elapsed, 1000u);
                EXPECT_EQ(questions, 1u) << "one question, answered at once";
            }
        }
    }
}

// A newer-generation commit with firmware ("force") restarts the device as well.
TEST(BlockCommit, ANewerCommitWithFirmwareIsReadBackOnceTheDeviceIsBack) {
    SimNetwork sim(std::vector<nlohmann::json>{QcaLocalDevice(0x21)});
    std::vector<std::uint8_t> block(65536, 0);
    ASSERT_EQ(qca::GetLocalPIB(sim.host.session, block.data()), 1);
    std::memcpy(&block[1076], "renamed", 8);
    SealImage(block, 864);
    testing::internal::CaptureStdout();
    const auto start = sim.host.clock.tickMs();
    ASSERT_EQ(qca::WriteLocalPIB(sim.host.session, block.data(), 9072, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_GE(sim.host.elapsedSince(start), kRebootMs);
    EXPECT_EQ(sim.device(0)["userHfid"], "renamed");
    EXPECT_TRUE(sim.device(0)["awake"].get<bool>());
}

// A device that boots slower than the wait confirmed its commit: what it holds is open, and
// the outcome says so ("committed, not seen back") instead of calling it silent.
TEST(BlockCommit, ADeviceThatDoesNotComeBackInTimeIsCommittedNotSeenBack) {
    SimNetwork sim(std::vector<nlohmann::json>{OlderLocal(true, {{"rebootMs", 600000}})});
    ClearOutcomes();
    const auto start = sim.host.clock.tickMs();
    EXPECT_EQ(qca::SetLocalStandbyMod(sim.host.session, 1), 0);
    const auto elapsed = sim.host.elapsedSince(start);
    EXPECT_GE(elapsed, qca::kRestartWaitMs);
    EXPECT_LT(elapsed, qca::kRestartWaitMs + 1000);
    EXPECT_EQ(sim.device(0)["standby"], 0x0800) << "committed all the same";
    const auto outcomes = Recorded();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, FERROVEX_OUTCOME_UNVERIFIED);
    EXPECT_EQ(outcomes[0].mmtype, 0xA028);  // the VS_MOD_NVM that committed
    EXPECT_EQ(outcomes[0].local, 1);
    EXPECT_EQ(sim.host.session.useHandle, 0);
}

// The device confirms the commit but its block then holds another standby word than written
// (a sound block all the same: its checksums hold).
TEST(BlockCommit, AReadBackThatDiffersFailsTheWrite) {
    auto rewritten = std::make_shared<bool>(false);
    SimNetwork sim(std::vector<nlohmann::json>{OlderLocal(false)}, [rewritten](auto& answers) {
        const auto reseal = [](std::vector<std::uint8_t>& f) {
            const std::vector<std::uint8_t> data(f.begin() + 36, f.end());
            PutLe32At(f, 32, ComplementOfWords(data, 0, data.size()));
        };
        for (auto& a : answers) {
            if (MmTypeOf(a.frame) == 0xA021)
                *rewritten = true;  // from the write on, the device reads back another word
            if (!*rewritten || MmTypeOf(a.frame) != 0xA025)
                continue;
            // Byte 10888 (at 36 + 648 of the chunk at 10240) and the block checksum at 8
            // change together, so the block still holds its checksum.
            if (Le32At(a.frame, 28) == 10240) {
                a.frame[36 + 648] ^= 0x52;
                reseal(a.frame);
            } else if (Le32At(a.frame, 28) == 0) {
                a.frame[36 + 8] ^= 0x52;
                reseal(a.frame);
            }
        }
    });
    ClearOutcomes();
    EXPECT_EQ(qca::SetLocalStandbyMod(sim.host.session, 1), 0);
    EXPECT_EQ(sim.device(0)["standby"], 0x0800);
    for (const auto& o : Recorded())
        EXPECT_NE(o.kind, FERROVEX_OUTCOME_UNVERIFIED) << "it was seen, holding another block";
}

// A station written through its own address, keeping its network key, is waited for at that
// address.
TEST(BlockCommit, AStationThatRestartsIsWaitedForAtItsOwnAddress) {
    auto station = QcaStation("00:B0:52:00:00:11", 2, "MAC-INT6300-3.3.0.0001-CS");
    SimNetwork sim(std::vector<nlohmann::json>{QcaLocalDevice(0x21), station});
    ASSERT_EQ(HandleLock(sim.host.session), 1);
    DeviceList list{};
    ASSERT_EQ(qca::GetRmtDevInfo(sim.host.session, &list), 1);
    ASSERT_EQ(list.count, 1);
    const auto start = sim.host.clock.tickMs();
    ASSERT_EQ(qca::setNwkFormPIB(sim.host.session, "HomePlugAV", &list.devices[0]), 1);
    EXPECT_GE(sim.host.elapsedSince(start), kRebootMs);
    EXPECT_TRUE(sim.device(1)["awake"].get<bool>());
    EXPECT_GE(QuestionsTo(sim, "00:B0:52:00:00:11"), kRebootMs / 100);
    EXPECT_EQ(QuestionsTo(sim, "00:B0:52:00:00:10"), 0u);
    HandleRelease(sim.host.session);
}

}  // namespace
}  // namespace fvx::test
