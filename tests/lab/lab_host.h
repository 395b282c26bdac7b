// The host namespace of a lab, as the library sees it: the real libpcap link and the steady
// clock, wrapped so a test can see when each adapter was opened and how many are still open.
// These tests only make sense inside `scripts/lab exec NAME -- ...`; each fixture first checks
// that the adapters are exactly the lab's wires, since every timing below counts them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "link/pcap_link.h"
#include "link/session.h"

namespace fvx::lab {

// The lab script gives the host end of wire N the address 02:00:00:00:0N:01 and the far end
// 02:00:00:00:0N:02.
inline Mac HostMac(int wire) {
    return {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(wire), 0x01};
}
inline Mac FarEndMac(int wire) {
    return {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(wire), 0x02};
}
inline Mac ToMac(const std::uint8_t* bytes) {
    Mac mac;
    std::copy_n(bytes, mac.size(), mac.begin());
    return mac;
}

// A frame as the hex text ferrovex_lab_inject takes.
inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (const auto b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// One search window of the local query and the family probe.
inline constexpr double kWindowMs = 300;
// Timer rounding can end a window up to a millisecond early.
inline constexpr double kEarlyMs = 5;
// How late a call may end. Opening and closing an adapter costs 10-35 ms of kernel time each
// (the packet ring is set up and torn down), and a loaded 2-core machine adds its own delay;
// the allowance stays below one window, so a window too many is still caught.
inline constexpr double kLateMs = 250;

using Stopwatch = std::chrono::steady_clock;

inline double MsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

template <typename Call>
double TimeMs(Call&& call) {
    const auto start = Stopwatch::now();
    std::forward<Call>(call)();
    return MsSince(start);
}

// A call that waits out `windows` whole windows and then one quick exchange at most.
inline void ExpectWindows(double elapsedMs, int windows) {
    // Shown in every run, so a slow machine's margins can be read from the log.
    std::printf("[   TIME   ] %.1f ms for %d window(s)\n", elapsedMs, windows);
    EXPECT_GE(elapsedMs, windows * kWindowMs - kEarlyMs) << "fewer than " << windows << " windows";
    EXPECT_LE(elapsedMs, windows * kWindowMs + kLateMs) << "more than " << windows << " windows";
}

// The library's PcapLink, recording each open and counting the ports still open.
class RecordingLink final : public Link {
public:
    struct Open {
        std::string adapter;
        double atMs;  // since the recording started
    };

    std::optional<std::vector<std::string>> listAdapters() override { return pcap_.listAdapters(); }
    std::unique_ptr<Port> open(const std::string& name) override;
    std::optional<Mac> adapterMac(const std::string& name) override {
        return pcap_.adapterMac(name);
    }

    void restart() {
        opens.clear();
        start_ = Stopwatch::now();
    }
    std::vector<std::string> openedAdapters() const;

    std::vector<Open> opens;
    int openPorts = 0;

private:
    PcapLink pcap_;
    Stopwatch::time_point start_ = Stopwatch::now();
};

class CountedPort final : public Port {
public:
    CountedPort(std::unique_ptr<Port> port, int& open) : port_(std::move(port)), open_(open) {
        ++open_;
    }
    ~CountedPort() override { --open_; }
    CountedPort(const CountedPort&) = delete;
    CountedPort& operator=(const CountedPort&) = delete;

    bool send(std::span<const std::uint8_t> frame) override { return port_->send(frame); }
    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override {
        return port_->receive(buffer, waitMs);
    }

private:
    std::unique_ptr<Port> port_;
    int& open_;
};

inline std::unique_ptr<Port> RecordingLink::open(const std::string& name) {
    opens.push_back({name, MsSince(start_)});
    auto port = pcap_.open(name);
    if (!port)
        return nullptr;
    return std::make_unique<CountedPort>(std::move(port), openPorts);
}

inline std::vector<std::string> RecordingLink::openedAdapters() const {
    std::vector<std::string> names;
    for (const auto& o : opens)
        names.push_back(o.adapter);
    return names;
}

inline std::vector<std::string> WireNames(int wires) {
    std::vector<std::string> names;
    for (int i = 0; i < wires; ++i)
        names.push_back("plc" + std::to_string(i));
    return names;
}

// A fresh session (nothing held, counters at zero) on the lab's host adapters.
template <int Wires>
class LabHost : public ::testing::Test {
protected:
    void SetUp() override {
        const auto adapters = link.listAdapters();
        ASSERT_TRUE(adapters.has_value()) << "libpcap cannot list the adapters";
        ASSERT_EQ(*adapters, WireNames(Wires))
            << "not inside the expected lab: run through 'scripts/lab exec NAME -- ...'";
        link.restart();
    }

    RecordingLink link;
    SteadyClock clock;
    Session session{link, clock};
};

}  // namespace fvx::lab
