// What the exchange layer says happened to each device, on the virtual clock, and what the
// per-thread record of a call keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "brcm/add_device.h"
#include "brcm/settings.h"
#include "brcm_net.h"
#include "export_guard.h"
#include "fixture.h"
#include "keys/keys.h"
#include "link/exchange.h"
#include "network/family.h"
#include "qca/local_device.h"
#include "qca/remote.h"
#include "qca/reset.h"
#include "qca/vs_frames.h"

namespace fvx::test {
namespace {

// Their last bytes, 0x21 and 0x22, match the MACs the tests give Station, so kStation and kOther
// name those simulated stations.
const Mac kStation{0x00, 0xB0, 0x52, 0x00, 0x00, 0x21};
const Mac kOther{0x00, 0xB0, 0x52, 0x00, 0x00, 0x22};

// The first call, with no room, returns the number of entries (as the OutcomeRecord test shows) to
// size the vector, and the second call fills it.
std::vector<DeviceOutcome> Recorded() {
    std::vector<DeviceOutcome> out(CopyOutcomes(nullptr, 0));
    CopyOutcomes(out.data(), static_cast<int>(out.size()));
    return out;
}

// Returns the first entry with that MAC or nullptr; callers dereference the result directly, so
// the device must have been recorded.
const DeviceOutcome* EntryFor(const std::vector<DeviceOutcome>& entries, const Mac& mac) {
    for (const auto& e : entries)
        if (std::equal(mac.begin(), mac.end(), e.mac))
            return &e;
    return nullptr;
}

nlohmann::json Station(const std::string& mac, const nlohmann::json& fault) {
    auto station = QcaStation(mac, 0x20, "MAC-QCA7420-1.5.0.0026-CS");
    // An empty fault adds no "fault" key, giving a station that answers normally.
    if (!fault.empty())
        station["fault"] = fault;
    return station;
}

// One factory reset of a station through the local device: the exchange whose confirm carries
// a status and decides a reported result, so it listens on for a late confirm.
struct ResetCase {
    // The label passed to each assertion, so a failure names its case.
    const char* what;
    nlohmann::json fault;
    OutcomeKind kind;
    // The status byte the station entry should carry: the refusal's code, otherwise 0.
    std::uint8_t status;
};

TEST(Exchange, EachWayAStationCanAnswerIsItsOwnOutcome) {
    // Each case records two entries, the local device's confirm from GetLocalDevInfo and then the
    // station's reset; 700 ms counts as Late, but 1500 ms is past the grace and stays Silent.
    for (const auto& c : {
             ResetCase{"confirms", {}, OutcomeKind::Confirmed, 0},
             ResetCase{"refuses", {{"resetStatus", 7}}, OutcomeKind::Refused, 7},
             ResetCase{"silent", {{"silent", true}}, OutcomeKind::Silent, 0},
             ResetCase{"700 ms late", {{"delayMs", 700}}, OutcomeKind::Late, 0},
             ResetCase{"later than the grace", {{"delayMs", 1500}}, OutcomeKind::Silent, 0},
         }) {
        SimNetwork sim({QcaLocalDevice(), Station("00:B0:52:00:00:21", c.fault)});
        Session& s = sim.host.session;
        BeginCall();
        UseHandle use(s);
        DeviceInfo local{};
        ASSERT_EQ(qca::GetLocalDevInfo(s, &local), 1) << c.what;
        const bool confirmed = qca::FactoryReset(s, kStation, false);
        // FactoryReset is true only for a confirm that arrived within the wait.
        EXPECT_EQ(confirmed, c.kind == OutcomeKind::Confirmed) << c.what;

        const auto entries = Recorded();
        ASSERT_EQ(entries.size(), 2u) << c.what;
        EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_CONFIRMED) << c.what;
        EXPECT_EQ(entries[0].local, 1) << c.what;
        EXPECT_TRUE(std::equal(local.mac, local.mac + 6, entries[0].mac)) << c.what;
        EXPECT_TRUE(std::equal(kStation.begin(), kStation.end(), entries[1].mac)) << c.what;
        EXPECT_EQ(entries[1].kind, static_cast<std::uint8_t>(c.kind)) << c.what;
        EXPECT_EQ(entries[1].status, c.status) << c.what;
        EXPECT_EQ(entries[1].mmtype, qca::VS_FAC_DEFAULT) << c.what;
        EXPECT_EQ(entries[1].local, 0) << c.what;
    }
}

// Traced: the first confirm misses its 100 ms wait, so kStation is first Silent; it arrives during
// kOther's wait, and that exchange turns kStation's entry into Late while kOther, answering at 80
// ms, is Confirmed.
TEST(Exchange, AConfirmThatMissedItsWaitIsSeenLateByTheNextOne) {
    // The first station answers its version request 150 ms after it, past its 100 ms wait and
    // inside the second station's, which answers 80 ms after its own.
    SimNetwork sim({QcaLocalDevice(), Station("00:B0:52:00:00:21", {{"delayMs", 150}}),
                    Station("00:B0:52:00:00:22", {{"delayMs", 80}})});
    Session& s = sim.host.session;
    BeginCall();
    UseHandle use(s);
    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(s, &local), 1);
    DeviceList list{};
    EXPECT_FALSE(qca::QueryRemoteVersion(s, kStation, list, 0, false));
    EXPECT_EQ(EntryFor(Recorded(), kStation)->kind, FERROVEX_OUTCOME_SILENT);
    EXPECT_TRUE(qca::QueryRemoteVersion(s, kOther, list, 1, false));

    const auto entries = Recorded();
    EXPECT_EQ(EntryFor(entries, kStation)->kind, FERROVEX_OUTCOME_LATE);
    EXPECT_EQ(EntryFor(entries, kOther)->kind, FERROVEX_OUTCOME_CONFIRMED);
    // A new call starts a new record and watches for nothing of the last one.
    BeginCall();
    // BeginCall empties the record, so nothing from the previous exchanges is kept.
    EXPECT_TRUE(Recorded().empty());
}

TEST(Exchange, NoAdapterNoDeviceAndTwoLocalDevicesAreSaidAsSuch) {
    {
        // A wire with no responder: the exchange gives AdapterLost, naming the device addressed.
        Host host({Wire(0)});
        BeginCall();
        TxBuffer tx;
        const std::size_t n = qca::BuildSwVerRequest(kStation, host.session.host, tx, false);
        RxBuffer rx;
        std::size_t length = 0;
        const Outcome lost = qca::VsExchange(host.session, nullptr, tx, n, 1, rx, length);
        EXPECT_EQ(lost.kind, OutcomeKind::AdapterLost);
        EXPECT_EQ(lost.device, kStation);

        BeginCall();
        DeviceInfo local{};
        // GetLocalDevInfo gives 0 and records one NoDevice entry, marked local and addressed to
        // kLocalManagementAddress.
        EXPECT_EQ(qca::GetLocalDevInfo(host.session, &local), 0);
        const auto entries = Recorded();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_NO_DEVICE);
        EXPECT_EQ(entries[0].local, 1);
        EXPECT_TRUE(std::equal(qca::kLocalManagementAddress.begin(),
                               qca::kLocalManagementAddress.end(), entries[0].mac));
    }
    // Two devices on one wire both answer as the local device.
    auto first = QcaLocalDevice();
    // A second local device with a different MAC; the merged responder answers every request from
    // both.
    auto second = QcaLocalDevice();
    second["mac"] = "00:B0:52:00:00:11";
    const Responder a = Devices({first});
    const Responder b = Devices({second});
    Host host({Wire(0, [a, b](std::span<const std::uint8_t> frame) {
        auto out = a(frame);
        for (auto& e : b(frame))
            out.push_back(std::move(e));
        return out;
    })});
    BeginCall();
    // GetPLCType gives 0 and the first entry says two devices answered as the local device.
    EXPECT_EQ(network::GetPLCType(host.session), 0);
    const auto entries = Recorded();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_TWO_ANSWERED);
}

TEST(Exchange, ABusyAdapterAndBadInputAreRecordedWithoutAFrameSent) {
    // The lock refuses a file in a directory every user may write: a private one holds it.
    char dir[] = "/tmp/ferrovex-outcome-XXXXXX";
    // mkdtemp makes a private directory for the lock file.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/turns.lock";
    Host host({Wire(0, Devices({QcaLocalDevice()}))});
    // ours waits up to 300 ms on the host's clock; other holds the lock first, so ours finds the
    // adapter busy.
    ProcessLock ours(path, 300, host.clock);
    VirtualClock otherClock;
    ProcessLock other(path, 0, otherClock);
    host.session.turns = &ours;
    ASSERT_TRUE(other.acquire());

    // A stale record: GuardedClearingOn must clear it even though the call never ran.
    DeviceInfo stale{};
    stale.deviceId = 0x20;
    stale.fwVersion[0] = 'X';
    EXPECT_EQ(GuardedClearingOn(host.session, 0, &stale,
                                [&](Session& s) { return qca::GetLocalDevInfo(s, &stale); }),
              0);
    // A copy: the packed field cannot be bound to a reference.
    EXPECT_EQ(std::uint32_t{stale.deviceId}, 0u) << "the caller's record kept a stale result";
    EXPECT_EQ(stale.fwVersion[0], 0);
    auto entries = Recorded();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_BUSY);
    // Busy is recorded without any frame reaching the link.
    EXPECT_TRUE(host.link.sent.empty());
    other.release();

    BrcmParam tooLarge{};
    tooLarge.count = 255;
    // A count and size of 255 each are refused as bad input before anything is sent.
    tooLarge.size = 255;
    EXPECT_EQ(GuardedOn(host.session, Turn::kTake, 0,
                        [&](Session& s) { return brcm::BrcmSetParam(s, &tooLarge); }),
              0);
    entries = Recorded();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_BAD_INPUT);
    EXPECT_TRUE(host.link.sent.empty());
    // Removes the lock file and then the now-empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

TEST(OutcomeRecord, KeepsTheFirstFailureOrTheLastConfirmPerDeviceInFirstAddressedOrder) {
    BeginCall();
    const auto record = [](const Mac& mac, OutcomeKind kind, std::uint16_t mmtype) {
        RecordOutcome(
            Outcome{.kind = kind, .device = mac, .status = 0, .mmtype = mmtype, .local = false});
    };
    // Traced: kStation goes Confirmed, Confirmed, Refused at 0xA050, Confirmed, and keeps the
    // Refused entry; kOther goes Silent, Confirmed, then Late at 0xA050, which replaces the
    // earlier entry.
    record(kStation, OutcomeKind::Confirmed, 0xA000);
    record(kOther, OutcomeKind::Silent, 0xA050);
    record(kStation, OutcomeKind::Confirmed, 0xA07C);
    record(kOther, OutcomeKind::Confirmed, 0xA000);
    record(kStation, OutcomeKind::Refused, 0xA050);
    record(kStation, OutcomeKind::Confirmed, 0xA000);
    record(kOther, OutcomeKind::Late, 0xA050);  // the confirm of the silent exchange came
    const auto entries = Recorded();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].mac[5], kStation[5]);
    EXPECT_EQ(entries[0].kind, FERROVEX_OUTCOME_REFUSED);
    EXPECT_EQ(entries[0].mmtype, 0xA050);
    EXPECT_EQ(entries[1].kind, FERROVEX_OUTCOME_LATE);
    EXPECT_EQ(entries[1].mmtype, 0xA050);

    DeviceOutcome one[1]{};
    // With one slot, the count is still 2, and only kStation's entry, the first addressed, is
    // copied.
    EXPECT_EQ(CopyOutcomes(one, 1), 2) << "the count of all entries, however many fit";
    EXPECT_EQ(one[0].mac[5], kStation[5]);
}

TEST(BracketFamily, IsForgottenOnceTheLocalDeviceStopsAnswering) {
    bool unplugged = false;
    SimNetwork sim(std::vector<nlohmann::json>{QcaLocalDevice()},
                   [&](std::vector<plcsim::Emission>& out) {
                       if (unplugged)
                           out.clear();
                   });
    Session& s = sim.host.session;
    // Inside the bracket the detected family is kept between calls.
    ASSERT_EQ(HandleLock(s), 1);
    EXPECT_EQ(network::GetPLCType(s), network::kQualcomm);
    // A station that does not answer says nothing about the local device.
    DeviceList list{};
    EXPECT_FALSE(qca::QueryRemoteVersion(s, kStation, list, 0, false));
    const auto start = sim.host.clock.tickMs();
    EXPECT_EQ(network::GetPLCType(s), network::kQualcomm);
    // Zero elapsed time shows the second GetPLCType answered from the kept family, even after a
    // station went unanswered.
    EXPECT_EQ(sim.host.elapsedSince(start), 0u) << "the family was probed again";
    unplugged = true;
    DeviceInfo local{};
    // A failed local-device exchange makes the bracket drop the family, so the next probe finds
    // none.
    EXPECT_EQ(qca::GetLocalDevInfo(s, &local), 0);
    EXPECT_EQ(network::GetPLCType(s), network::kNoFamily);
    EXPECT_EQ(HandleRelease(s), 1);
}

TEST(WaitLocalDevBack, PollsUntilTheRestartedDeviceAnswers) {
    SimNetwork sim(std::vector<nlohmann::json>{QcaLocalDevice()});
    Session& s = sim.host.session;
    {
        UseHandle use(s);
        DeviceInfo local{};
        ASSERT_EQ(qca::GetLocalDevInfo(s, &local), 1);
        // Resets the local device inside its own bracket so the simulation starts its reboot
        // timer.
        ASSERT_TRUE(qca::FactoryReset(s, MacAt(local.mac), false));
    }
    const int rebootMs = sim.device(0)["rebootRemainingMs"];
    // More than 300 ms of reboot, so the wait must poll several times.
    ASSERT_GT(rebootMs, 300);
    BeginCall();
    const auto start = sim.host.clock.tickMs();
    // Gives 1 no earlier than the reboot end and no later than one poll interval plus the settle
    // time after it.
    EXPECT_EQ(network::WaitLocalDevBack(s, rebootMs + 1000), 1);
    const auto waited = sim.host.elapsedSince(start);
    EXPECT_GE(waited, static_cast<std::uint32_t>(rebootMs));
    EXPECT_LE(waited, rebootMs + network::kComeBackPollMs + network::kSettleFloorMs)
        << "one poll every 50 ms, and its settle moment";
    EXPECT_EQ(Recorded().back().kind, FERROVEX_OUTCOME_CONFIRMED);

    Host nothing({Wire(0)});
    BeginCall();
    const auto before = nothing.clock.tickMs();
    // With no device, it waits the full 1000 ms and gives 0, recording NoDevice.
    EXPECT_EQ(network::WaitLocalDevBack(nothing.session, 1000), 0);
    EXPECT_EQ(nothing.elapsedSince(before), 1000u);
    EXPECT_EQ(Recorded().back().kind, FERROVEX_OUTCOME_NO_DEVICE);
    nothing.link.failListing = true;
    // When the adapter listing itself fails, the result is -1.
    EXPECT_EQ(network::WaitLocalDevBack(nothing.session, 1000), -1);
}

// Broadcom family.
const std::string kBrcmLocal = "00:1F:84:00:00:01";
const std::string kBrcmFirst = "00:1F:84:00:00:02";
const std::string kBrcmSecond = "00:1F:84:00:00:03";

TEST(BrcmReset, AConfirmCarryingARefusalIsARefusal) {
    // resetStatus 1 makes the local device put a refusal in its confirm.
    auto local = InNetwork(WithFault(BrcmDevice(kBrcmLocal, true), {{"resetStatus", 1}}), "Lab");
    BrcmNet net(local);
    const auto keyBefore = net.state(kBrcmLocal)["nmk"];
    BeginCall();
    EXPECT_EQ(brcm::BrcmLocalReset(net.host.session), 0);
    // The key is unchanged and the device stays awake, yet the entry is Refused with status 1 and
    // marked local.
    EXPECT_EQ(net.state(kBrcmLocal)["nmk"], keyBefore);
    EXPECT_TRUE(net.state(kBrcmLocal)["awake"]) << "the device reset after all";
    const auto entries = Recorded();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, FERROVEX_OUTCOME_REFUSED);
    EXPECT_EQ(entries.back().status, 1);
    EXPECT_EQ(entries.back().mmtype, brcm::kFactoryReset);
    EXPECT_EQ(entries.back().local, 1);
}

// The station holding the password comes before a silent one; the match must succeed without the
// silent station costing the bracket its held adapter.
TEST(BrcmMatchAddDevDak, ASilentStationListedLastDoesNotCostTheHeldAdapter) {
    const std::string password = "ABCD-EFGH-IJKL-MNOP";
    auto owner = InNetwork(BrcmDevice(kBrcmFirst, false), "Lab");
    owner["password"] = password;
    BrcmNet net(InNetwork(BrcmDevice(kBrcmLocal, true), "Lab"), owner,
                InNetwork(WithFault(BrcmDevice(kBrcmSecond, false), {{"silent", true}}), "Lab"));
    Session& s = net.host.session;
    ASSERT_EQ(HandleLock(s), 1);
    unsigned char mac[6]{};
    EXPECT_EQ(brcm::BrcmMatchAddDevDak(s, password.c_str(), mac), 1);
    EXPECT_EQ(MacKey(mac), kBrcmFirst);
    EXPECT_NE(s.held, nullptr) << "the bracket lost its adapter";
    EXPECT_EQ(HandleRelease(s), 1);
}

}  // namespace
}  // namespace fvx::test
