// Management traffic that is not ours: other hosts' confirms, confirms from a device nobody
// asked and frames with a broken header reach the host too. They are dropped and the wait goes
// on, so every call gives exactly what it gives on a quiet wire.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "brcm_net.h"
#include "link/bytes.h"
#include "network/family.h"
#include "network/network_status.h"
#include "qca/local_device.h"
#include "qca/pib.h"
#include "qca/remote.h"
#include "qca/reset.h"
#include "qca/vs_frames.h"

namespace fvx::test {
namespace {

const Mac kOtherHost{0x02, 0x00, 0x00, 0x00, 0x77, 0x01};
const Mac kOtherDevice{0x00, 0xB0, 0x52, 0x00, 0x77, 0x77};
const Mac kLocalManagement{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
const Mac kEveryone{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr std::uint16_t kBrcmEthertype = 0x8912;

void SetMac(std::vector<std::uint8_t>& frame, std::size_t at, const Mac& mac) {
    std::copy(mac.begin(), mac.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
}

bool IsBroadcom(const std::vector<std::uint8_t>& frame) {
    return ReadBe16(frame, 12) == kBrcmEthertype;
}

// A copy of a device's answer whose content differs, so a result built from it shows.
// The Broadcom discovery role (byte 23) is kept: a role the wait wants must not hide the fault.
std::vector<std::uint8_t> Scrambled(const std::vector<std::uint8_t>& answer) {
    auto copy = answer;
    for (std::size_t i = IsBroadcom(answer) ? 24 : 20; i < copy.size(); ++i)
        copy[i] ^= 0x5A;
    return copy;
}

// A header its family refuses, still passed by the kernel filter.
void BreakHeader(std::vector<std::uint8_t>& frame) {
    if (IsBroadcom(frame))
        frame[14] = 1;  // MMV 2 expected
    else if (frame[14] == 0)
        frame[19] ^= 0xFF;  // third byte of the vendor OUI
    else
        frame[14] = 2;  // an MMV the vendor messages do not know
}

enum class Stray { ToAnotherHost, BrokenHeader, FromAnotherDevice };

// Ahead of every answer of the devices, at the same moment, come scrambled copies of it: one
// addressed to another host, one with a broken header and, when the request named a device's
// own address, one from another device.
Responder WithStrays(Responder devices, std::vector<Stray> kinds) {
    return [devices, kinds](std::span<const std::uint8_t> request) {
        const Mac asked = MacAt(request.data());
        const bool anyDevice = asked == kEveryone || asked == kLocalManagement;
        std::vector<plcsim::Emission> out;
        for (auto& answer : devices(request)) {
            for (const Stray kind : kinds) {
                auto stray = Scrambled(answer.frame);
                if (kind == Stray::ToAnotherHost)
                    SetMac(stray, 0, kOtherHost);
                if (kind == Stray::BrokenHeader)
                    BreakHeader(stray);
                if (kind == Stray::FromAnotherDevice) {
                    if (anyDevice)
                        continue;
                    SetMac(stray, 6, kOtherDevice);
                }
                out.push_back({answer.delayMs, std::move(stray)});
            }
            out.push_back(std::move(answer));
        }
        return out;
    };
}

template <typename Record>
std::vector<std::uint8_t> Bytes(int result, const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(int) + sizeof record);
    std::memcpy(bytes.data(), &result, sizeof(int));
    std::memcpy(bytes.data() + sizeof(int), &record, sizeof record);
    return bytes;
}

// One call of the library: its result and the record it filled.
using Call = std::function<std::vector<std::uint8_t>(Session&)>;

std::vector<nlohmann::json> QualcommNetwork() {
    return nlohmann::json::parse(DefaultScenario())["devices"].get<std::vector<nlohmann::json>>();
}

std::vector<nlohmann::json> BroadcomNetwork() {
    return {InNetwork(BrcmDevice("00:1F:84:00:01:00", true), "Lab"),
            InNetwork(BrcmDevice("00:1F:84:00:01:01", false, 591), "Lab"),
            InNetwork(BrcmDevice("00:1F:84:00:01:02", false), "Lab"),
            InNetwork(QcaStation("00:B0:52:00:01:03", 0x21, "MAC-AR7400-1.1"), "Lab")};
}

std::vector<std::uint8_t> RunOn(const Call& call, const std::vector<nlohmann::json>& devices,
                                std::vector<Stray> strays) {
    auto responder = ScenarioResponder(nlohmann::json{{"devices", devices}}.dump());
    Host host({Wire(0, strays.empty() ? responder : WithStrays(responder, strays))});
    testing::internal::CaptureStdout();  // the scans' diagnostics
    auto result = call(host.session);
    testing::internal::GetCapturedStdout();
    return result;
}

TEST(StrayFrames, EveryCallGivesWhatItGivesOnAQuietWire) {
    struct Case {
        const char* what;
        std::vector<nlohmann::json> devices;
        Call call;
    };
    const Case cases[] = {
        {"GetLocalDevInfo", QualcommNetwork(),
         [](Session& s) {
             DeviceInfo d;
             const int r = qca::GetLocalDevInfo(s, &d);
             return Bytes(r, d);
         }},
        {"GetPLCType, Qualcomm family", QualcommNetwork(),
         [](Session& s) { return Bytes(network::GetPLCType(s), 0); }},
        {"GetPLCType, Broadcom family", BroadcomNetwork(),
         [](Session& s) { return Bytes(network::GetPLCType(s), 0); }},
        {"GetRmtDevInfo", QualcommNetwork(),
         [](Session& s) {
             DeviceList list;
             const int r = qca::GetRmtDevInfo(s, &list);
             return Bytes(r, list);
         }},
        {"AllNetworkStatus, Qualcomm-family local device", QualcommNetwork(),
         [](Session& s) {
             NetworkStatus n;
             const int r = network::AllNetworkStatus(s, &n);
             return Bytes(r, n);
         }},
        {"AllNetworkStatus, Broadcom-family local device", BroadcomNetwork(),
         [](Session& s) {
             NetworkStatus n;
             const int r = network::AllNetworkStatus(s, &n);
             return Bytes(r, n);
         }},
        {"BrcmNetworkStatus", BroadcomNetwork(),
         [](Session& s) {
             BrcmStationList list;
             const unsigned char query = 1;
             const int r = brcm::BrcmNetworkStatus(s, &list, &query);
             return Bytes(r, list);
         }},
        {"ResetLocalDev", QualcommNetwork(),
         [](Session& s) { return Bytes(qca::ResetLocalDev(s), 0); }},
        {"GetLocalPIB", QualcommNetwork(),
         [](Session& s) {
             std::vector<std::uint8_t> block(qca::kPibBufferSize, 0);
             const int r = qca::GetLocalPIB(s, block.data());
             block.insert(block.begin(), static_cast<std::uint8_t>(r));
             return block;
         }},
    };
    const Stray kinds[] = {Stray::ToAnotherHost, Stray::BrokenHeader, Stray::FromAnotherDevice};
    for (const Case& c : cases) {
        const auto quiet = RunOn(c.call, c.devices, {});
        for (const Stray kind : kinds)
            EXPECT_EQ(RunOn(c.call, c.devices, {kind}), quiet)
                << c.what << ", stray kind " << static_cast<int>(kind);
    }
}

// A foreign discovery confirm of a local role used to make a Qualcomm-family local device
// count as a Broadcom-family one.
TEST(StrayFrames, AForeignDiscoveryConfirmDoesNotMakeTheFamilyBroadcom) {
    auto devices = Devices({QcaLocalDevice()});
    std::vector<std::uint8_t> foreign(60, 0);
    WriteBe16(foreign, 12, kBrcmEthertype);
    foreign[14] = 2;
    WriteLe16(foreign, 15, brcm::kDiscovery | 1);
    std::copy(brcm::kOui.begin(), brcm::kOui.end(), foreign.begin() + 19);
    foreign[23] = 1;  // the role of a local device
    SetMac(foreign, 6, {0x00, 0x1F, 0x84, 0x00, 0x77, 0x77});
    SetMac(foreign, 0, kOtherHost);
    auto brokenToUs = foreign;
    SetMac(brokenToUs, 0, HostMac(0));
    brokenToUs[17] = 1;  // a fragment byte

    Host host({Wire(0, [&](std::span<const std::uint8_t> request) {
        auto out = devices(request);
        out.insert(out.begin(), {{1, foreign}, {2, brokenToUs}});
        return out;
    })});
    EXPECT_EQ(network::GetPLCType(host.session), network::kQualcomm);
}

}  // namespace
}  // namespace fvx::test
