// The tool's family query: the first local answer decides, a short settle moment catches a
// second device answering as the local device, and the rest of the bracket reuses the answer.
#include <gtest/gtest.h>

#include "fixture.h"
#include "link/exchange.h"
#include "link/outcome.h"
#include "network/family.h"
#include "qca/local_device.h"

namespace fvx::test {
namespace {

const Mac kTwin{0x00, 0xB0, 0x52, 0x00, 0x00, 0x99};

std::vector<DeviceOutcome> Recorded() {
    std::vector<DeviceOutcome> out(CopyOutcomes(nullptr, 0));
    CopyOutcomes(out.data(), static_cast<int>(out.size()));
    return out;
}

// A second device on the segment answering every version request to the local-management
// address as the local device does, twinDelayMs later.
std::function<void(std::vector<plcsim::Emission>&)> SecondLocalDevice(std::uint32_t twinDelayMs) {
    return [twinDelayMs](std::vector<plcsim::Emission>& out) {
        std::vector<plcsim::Emission> twins;
        for (const auto& e : out) {
            if (MmTypeOf(e.frame) != 0xA001)
                continue;
            plcsim::Emission twin{e.delayMs + twinDelayMs, e.frame};
            std::copy(kTwin.begin(), kTwin.end(), twin.frame.begin() + 6);
            twins.push_back(twin);
        }
        out.insert(out.end(), twins.begin(), twins.end());
    };
}

TEST(GetPLCTypeFirstAnswer, TakesTheFirstAnswerAndSettlesBriefly) {
    struct Case {
        const char* what;
        Responder wire;
        unsigned char family;
        std::uint32_t elapsed;  // the answer's own delay plus the settle moment
    };
    const Case cases[] = {
        {"qualcomm", Devices({QcaLocalDevice()}), 1, 5},
        {"broadcom", Devices({BrcmDevice("00:1F:84:00:00:01", true)}), 2, 5},
        // A slow device gets twice its answer's time to be joined by a second one.
        {"broadcom, 40 ms late",
         Devices({WithFault(BrcmDevice("00:1F:84:00:00:01", true), {{"delayMs", 40}})}), 2,
         40 + 80},
        {"qualcomm with broadcom stations",
         Devices({QcaLocalDevice(), BrcmDevice("00:1F:84:00:00:02", false)}), 1, 5},
        {"one device answering twice",
         Devices({WithFault(QcaLocalDevice(), {{"duplicate", true}})}), 1, 5},
        // A second device that answers after the settle moment is not seen.
        {"second device after the moment",
         Edited(Devices({QcaLocalDevice()}), SecondLocalDevice(6)), 1, 5},
    };
    for (const Case& c : cases) {
        Host host({Wire(0, c.wire)});
        BeginCall();
        const auto start = host.clock.tickMs();
        EXPECT_EQ(network::GetPLCTypeFirstAnswer(host.session), c.family) << c.what;
        EXPECT_EQ(host.elapsedSince(start), c.elapsed) << c.what;
        EXPECT_EQ(host.link.openPorts, 0) << c.what;
        for (const auto& o : Recorded())
            EXPECT_NE(o.kind, FERROVEX_OUTCOME_TWO_ANSWERED) << c.what;
    }
}

TEST(GetPLCTypeFirstAnswer, TwoDevicesAnsweringAsTheLocalDeviceAreNamed) {
    struct Case {
        const char* what;
        Responder wire;
    };
    const Case cases[] = {
        {"at once", Edited(Devices({QcaLocalDevice()}), SecondLocalDevice(0))},
        {"within the moment", Edited(Devices({QcaLocalDevice()}), SecondLocalDevice(4))},
        {"within twice a slow first answer",
         Edited(Devices({WithFault(QcaLocalDevice(), {{"delayMs", 40}})}), SecondLocalDevice(70))},
    };
    for (const Case& c : cases) {
        Host host({Wire(0, c.wire)});
        BeginCall();
        EXPECT_EQ(network::GetPLCTypeFirstAnswer(host.session), network::kNoFamily) << c.what;
        std::vector<Mac> named;
        for (const auto& o : Recorded()) {
            if (o.kind == FERROVEX_OUTCOME_TWO_ANSWERED)
                named.push_back(MacAt(o.mac));
        }
        EXPECT_EQ(named, (std::vector<Mac>{kLocalMac, kTwin})) << c.what;
    }
}

TEST(GetPLCTypeFirstAnswer, SearchesAtTheSilentAdaptersFloorAndKeepsTheAnswerForTheBracket) {
    Host host({Wire(0), Wire(1), Wire(2, Devices({QcaLocalDevice()}))});
    ASSERT_EQ(HandleLock(host.session), 1);
    auto start = host.clock.tickMs();
    EXPECT_EQ(network::GetPLCTypeFirstAnswer(host.session), 1);
    EXPECT_EQ(host.elapsedSince(start), 600u + network::kSettleFloorMs)
        << "two silent windows, then the answer and its settle moment";
    EXPECT_EQ(host.session.host, HostMac(2));
    // Later queries of the bracket start on the adapter found, without a window.
    start = host.clock.tickMs();
    EXPECT_EQ(network::GetPLCType(host.session), 1);
    DeviceInfo d{};
    EXPECT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    EXPECT_EQ(host.elapsedSince(start), 0u);
    EXPECT_EQ(host.link.opens, 3);
    ASSERT_EQ(HandleRelease(host.session), 1);
    EXPECT_EQ(host.link.openPorts, 0);
}

}  // namespace
}  // namespace fvx::test
