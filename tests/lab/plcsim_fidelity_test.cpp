// plcsim read by clients no one here wrote: Debian's plc-utils (plctool) must read the
// simulated devices' versions, network and parameter block as the scenario and the control
// socket say they are, and set a key the way it does on real adapters. The lab runs
// Simulator/scenarios/default.json on one wire.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "plcsim_control.h"

namespace fvx::lab {
namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void SkipWithoutPlctool() {
    if (RunCommand("command -v plctool").status != 0)
        GTEST_FAIL() << "plctool (Debian plc-utils) is not installed: run scripts/install-deps";
}

TEST(PlcsimFidelity, PlctoolReadsTheNetworkAsTheScenarioDescribesIt) {
    SkipWithoutPlctool();
    const auto run = RunCommand("plctool -i plc0 -m 00:B0:52:00:00:01");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto& out = run.output;
    for (const char* expected :
         {"Found 1 Network(s)", "source address = 00:B0:52:00:00:10",
          "network->NID = B0:F2:E6:95:66:6B:03", "network->ROLE = 0x02 (CCO)",
          "network->CCO_DA = 00:B0:52:00:00:10", "network->STATIONS = 3",
          "station->MAC = 00:B0:52:00:00:11", "station->MAC = 00:1F:84:00:00:20",
          "AvgPHYDR_TX = 300 mbps", "AvgPHYDR_RX = 280 mbps", "AvgPHYDR_TX = 450 mbps",
          "AvgPHYDR_RX = 410 mbps"}) {
        EXPECT_TRUE(Has(out, expected)) << expected << " missing from:\n" << out;
    }
}

// plctool names a chip by the identity word after the version text together with the
// device-ID (a QCA7450 reports device-ID 0x20 too); the texts must come through whole. In a
// broadcast plctool names a device-ID 0x21 chip after the answer before it, so that one is
// asked alone: its identity word is one of the QCA6410/QCA7000 family's.
TEST(PlcsimFidelity, PlctoolReadsEveryVersionByBroadcast) {
    SkipWithoutPlctool();
    const auto run = RunCommand("plctool -i plc0 -r ff:ff:ff:ff:ff:ff");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* expected : {"00:B0:52:00:00:10 QCA7420 MAC-QCA7420-1.5.0.0026-01-20200512-CS",
                                 "00:B0:52:00:00:11 QCA7450 MAC-QCA7450-2.8.0.1153-00-20200428-CS",
                                 " MAC-AR7400-1.1.0.0010-02-20150311-CS"}) {
        EXPECT_TRUE(Has(run.output, expected)) << expected << " missing from:\n" << run.output;
    }
    const auto alone = RunCommand("plctool -i plc0 -r 00:B0:52:00:00:12");
    EXPECT_TRUE(Has(alone.output, "00:B0:52:00:00:12 QCA6410 MAC-AR7400-1.1.0.0010-02-20150311-CS"))
        << alone.output;
}

TEST(PlcsimFidelity, PlctoolReadsTheBlockTheControlSocketReports) {
    SkipWithoutPlctool();
    const std::string file = "/tmp/plcsim-fidelity-" + std::to_string(getpid()) + ".pib";
    const auto read = RunCommand("plctool -i plc0 -p " + file + " 00:B0:52:00:00:10");
    ASSERT_EQ(read.status, 0) << read.output;
    const auto sum = RunCommand("sha256sum " + file + " | cut -c1-64 | tr a-f A-F");
    std::remove(file.c_str());
    const auto device = DeviceState("00:B0:52:00:00:10");
    EXPECT_EQ(device["block"]["length"], 9072);
    EXPECT_EQ(sum.output, device["block"]["sha256"].get<std::string>() + "\n");
}

// The decoder of another project reads the network information confirm field by field.
TEST(PlcsimFidelity, TsharkDecodesTheNetworkInformationConfirm) {
    if (RunCommand("command -v tshark").status != 0)
        GTEST_FAIL() << "tshark is not installed: run scripts/install-deps";
    const std::string file = "/tmp/plcsim-fidelity-" + std::to_string(getpid()) + ".pcap";
    std::atomic<bool> captured = false;
    std::thread capture([&] {
        RunCommand("timeout 20 tshark -q -i plc0 -c 2 -f 'ether proto 0x88e1' -w " + file);
        captured = true;
    });
    // tshark takes a while to start on a loaded machine: ask until a request and its
    // confirm are in the file.
    for (int i = 0; i < 40 && !captured; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!captured)
            RunCommand("plctool -i plc0 -m 00:B0:52:00:00:10");
    }
    capture.join();
    const auto decoded = RunCommand("tshark -r " + file + " -V");
    std::remove(file.c_str());
    const auto& out = decoded.output;
    EXPECT_FALSE(Has(out, "Malformed")) << out;
    for (const char* expected :
         {"Number of AV Logical Networks: 1", "Network ID: b0f2e695666b03",
          "Station Role: Central coordinator", "CCo MAC Address: AtherosC_00:00:10",
          "Number of AV Stations: 3", "(00:b0:52:00:00:11)", "(00:1f:84:00:00:20)",
          "Average PHY Tx data Rate (Mbits/sec): 450",
          "Average PHY Rx data Rate (Mbits/sec): 410"}) {
        EXPECT_TRUE(Has(out, expected)) << expected << " missing from:\n" << out;
    }
}

// A test that connects to the control socket and says nothing must not hold up the devices:
// plctool, waiting 100 ms for each answer, gets every one while the client sits idle.
TEST(PlcsimFidelity, AnIdleControlClientDoesNotHoldUpAnswers) {
    SkipWithoutPlctool();
    const int idle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(idle, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = ControlSocketOf(0);
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(connect(idle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // plcsim has accepted it
    for (int i = 0; i < 3; ++i) {
        const auto run = RunCommand("plctool -i plc0 -t 100 -r 00:B0:52:00:00:10");
        EXPECT_TRUE(Has(run.output, "QCA7420 MAC-QCA7420")) << "answer " << i << ":\n"
                                                            << run.output;
    }
    EXPECT_TRUE(PlcsimState().is_object()) << "other control clients are still served";
    close(idle);
}

TEST(PlcsimKeys, PlctoolSetsTheLocalKeyAndTheStationsDropOut) {
    SkipWithoutPlctool();
    const auto set =
        RunCommand("plctool -i plc0 -M -K 00112233445566778899AABBCCDDEEFF 00:B0:52:00:00:10");
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_EQ(DeviceState("00:B0:52:00:00:10")["nmk"], "00112233445566778899AABBCCDDEEFF");
    EXPECT_FALSE(DeviceState("00:B0:52:00:00:11")["inLocalNetwork"]);
    const auto listed = RunCommand("plctool -i plc0 -m 00:B0:52:00:00:10");
    EXPECT_TRUE(Has(listed.output, "network->STATIONS = 0")) << listed.output;
}

TEST(PlcsimKeys, PlctoolResetsAStationIntoItsRebootWindow) {
    SkipWithoutPlctool();
    // The local device bridges only to the members of its network: it takes the station's key
    // first (the test before moved it to another).
    const std::string stationKey = DeviceState("00:B0:52:00:00:12")["nmk"];
    ASSERT_EQ(RunCommand("plctool -i plc0 -M -K " + stationKey + " 00:B0:52:00:00:10").status, 0);
    ASSERT_TRUE(DeviceState("00:B0:52:00:00:12")["inLocalNetwork"]);
    const auto reset = RunCommand("plctool -i plc0 -R 00:B0:52:00:00:12");
    ASSERT_EQ(reset.status, 0) << reset.output;
    const auto device = DeviceState("00:B0:52:00:00:12");
    EXPECT_FALSE(device["awake"]);
    EXPECT_GT(device["rebootRemainingMs"].get<int>(), 0);
    const auto version = RunCommand("plctool -i plc0 -r 00:B0:52:00:00:12");
    EXPECT_FALSE(Has(version.output, "MAC-AR7400")) << "answered while rebooting";
}

}  // namespace
}  // namespace fvx::lab
