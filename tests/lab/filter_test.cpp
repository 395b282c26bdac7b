// The kernel filter of an adapter the library opens, on a real interface: frames put on the
// wire from its far end (a wire of the lab with no simulator on it) either reach the library
// or are dropped before it sees them. A second capture on the same adapter without the filter
// proves that every frame was really on the wire.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "lab_host.h"

namespace fvx::lab {
namespace {

constexpr std::size_t kMarkerOffset = 24;  // past every byte the filter looks at

struct FilterCase {
    const char* what;
    std::uint16_t ethertype;
    std::uint8_t byte16;
    std::uint8_t byte17;
    bool reachesLibrary;
};

const FilterCase kCases[] = {
    {"vendor-specific message (A0 00)", 0x88E1, 0xA0, 0x00, true},
    {"standard HomePlug AV message (60 00)", 0x88E1, 0x60, 0x00, false},
    {"vendor range with a foreign OUI (A0 01)", 0x88E1, 0xA0, 0x01, false},
    {"Broadcom-family frame", 0x8912, 0x60, 0x00, true},
    {"ethertype 0x887B", 0x887B, 0x00, 0x00, true},
    {"IPv4", 0x0800, 0xA0, 0x00, false},
};

std::vector<std::uint8_t> MakeFrame(const FilterCase& c, std::uint8_t marker) {
    std::vector<std::uint8_t> frame(kMinFrame, 0);
    const Mac to = HostMac(0);
    const Mac from = FarEndMac(0);
    std::copy(to.begin(), to.end(), frame.begin());
    std::copy(from.begin(), from.end(), frame.begin() + 6);
    frame[12] = static_cast<std::uint8_t>(c.ethertype >> 8);
    frame[13] = static_cast<std::uint8_t>(c.ethertype & 0xFF);
    frame[16] = c.byte16;
    frame[17] = c.byte17;
    frame[kMarkerOffset] = marker;
    return frame;
}

// The marker of a frame the injector sent, or -1 for anything else on the wire.
int MarkerOf(const std::uint8_t* frame, std::size_t length) {
    const Mac from = FarEndMac(0);
    if (length <= kMarkerOffset || !std::equal(from.begin(), from.end(), frame + 6))
        return -1;
    return frame[kMarkerOffset];
}

// A capture on plc0 that sees every frame: no filter at all.
class UnfilteredCapture {
public:
    UnfilteredCapture() {
        char error[PCAP_ERRBUF_SIZE];
        handle_ = pcap_create("plc0", error);
        if (handle_ == nullptr)
            return;
        pcap_set_immediate_mode(handle_, 1);
        pcap_set_timeout(handle_, 1);
        if (pcap_activate(handle_) < 0 || pcap_setnonblock(handle_, 1, error) != 0) {
            pcap_close(handle_);
            handle_ = nullptr;
        }
    }
    ~UnfilteredCapture() {
        if (handle_ != nullptr)
            pcap_close(handle_);
    }
    UnfilteredCapture(const UnfilteredCapture&) = delete;
    UnfilteredCapture& operator=(const UnfilteredCapture&) = delete;

    bool ok() const { return handle_ != nullptr; }

    // Collects injected markers until `expected` of them were seen or a second has passed.
    std::set<int> collect(std::size_t expected) {
        std::set<int> markers;
        const auto start = Stopwatch::now();
        while (markers.size() < expected && MsSince(start) < 1000) {
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            if (pcap_next_ex(handle_, &header, &data) == 1) {
                const int marker = MarkerOf(data, header->caplen);
                if (marker >= 0)
                    markers.insert(marker);
            } else {
                usleep(1000);
            }
        }
        return markers;
    }

private:
    pcap_t* handle_ = nullptr;
};

class SilentWireFilter : public LabHost<2> {};

TEST_F(SilentWireFilter, OnlyManagementFramesReachTheLibrary) {
    const char* labName = std::getenv("FERROVEX_LAB_NAME");
    ASSERT_NE(labName, nullptr) << "FERROVEX_LAB_NAME names the lab to inject in";

    PcapLink pcap;
    auto port = pcap.open("plc0");
    ASSERT_NE(port, nullptr) << "the library could not open plc0";
    UnfilteredCapture everything;
    ASSERT_TRUE(everything.ok());

    std::string command =
        std::string("ip netns exec fvx-") + labName + "-w0 " + FERROVEX_LAB_INJECT + " sim0";
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        command += " " + Hex(MakeFrame(kCases[i], static_cast<std::uint8_t>(i)));
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    ASSERT_EQ(everything.collect(std::size(kCases)).size(), std::size(kCases))
        << "not every injected frame was on the wire";

    // Everything the filter lets through is queued by now; wait for quiet.
    std::set<int> reached;
    std::array<std::uint8_t, kRxBufferSize> buffer{};
    while (const auto n = port->receive(buffer, 200)) {
        const int marker = MarkerOf(buffer.data(), *n);
        if (marker >= 0)
            reached.insert(marker);
    }
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(reached.contains(static_cast<int>(i)), kCases[i].reachesLibrary)
            << kCases[i].what;
    }
}

}  // namespace
}  // namespace fvx::lab
