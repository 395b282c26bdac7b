// ferrovex_bench: timings of the library over the lab's veth wires, as table rows.
//
//   ferrovex_bench exchange [N]                 lab: one wire with a Qualcomm-family local device
//   ferrovex_bench idle-wait [N]                lab: plc0 is a wire with nothing on it
//   ferrovex_bench search [N]                   lab: - - <Qualcomm local device>
//   ferrovex_bench network LABEL QCA BRCM [N]   lab: one wire with a network of QCA Qualcomm-
//                                               and BRCM Broadcom-family stations
//   ferrovex_bench family CODE [N]              lab: one wire whose local device is of family CODE
//   ferrovex_bench pib [N]                      lab: one wire, a Qualcomm local device of any
//                                               generation
//   ferrovex_bench membership [N]               lab: bench/scenarios/qca-8-join.json
//   ferrovex_bench qos [N]                      lab: one wire, a Qualcomm local device of any
//                                               generation
//   ferrovex_bench upgrade [N]                  lab: the same; the device is upgraded N times
//
// Each prints one or two rows "what|measured|goal|verdict" for bench/run-lab-bench, which
// brings the labs up and prints the table. It runs inside a lab's host namespace.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "brcm/add_device.h"
#include "brcm/archive.h"
#include "brcm/brcm_frames.h"
#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "brcm/station.h"
#include "brcm/upgrade.h"
#include "core/pib.h"
#include "ferrovex.h"
#include "keys/keys.h"
#include "link/frame_io.h"
#include "link/pcap_link.h"
#include "link/session.h"
#include "network/family.h"
#include "network/local_network.h"
#include "network/network_status.h"
#include "qca/add_device.h"
#include "qca/firmware.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"
#include "qca/qos.h"
#include "qca/remote.h"
#include "qca/reset.h"

namespace {

using Stopwatch = std::chrono::steady_clock;

double MsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

struct Samples {
    std::vector<double> ms;

    double percentile(double p) const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const auto rank =
            static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
        return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
    }
    double median() const { return percentile(50); }
};

// Runs call n times; a call that reports failure ends the benchmark.
Samples Measure(int n, const std::function<bool()>& call, const char* what) {
    Samples samples;
    for (int i = 0; i < n; ++i) {
        const auto start = Stopwatch::now();
        if (!call()) {
            std::fprintf(stderr, "ferrovex_bench: %s failed on run %d\n", what, i + 1);
            std::exit(1);
        }
        samples.ms.push_back(MsSince(start));
    }
    return samples;
}

// The library prints its diagnostics on standard output; the rows get a stream of their own
// and the diagnostics go to standard error.
FILE* rows = stdout;

void SeparateRowsFromDiagnostics() {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0)
        return;
    dup2(STDERR_FILENO, STDOUT_FILENO);
    rows = fdopen(saved, "w");
    if (rows == nullptr)
        rows = stderr;
}

void Row(const std::string& what, const std::string& measured, const std::string& goal,
         const char* verdict) {
    std::fprintf(rows, "%s|%s|%s|%s\n", what.c_str(), measured.c_str(), goal.c_str(), verdict);
}

const char* Met(bool met) {
    return met ? "met" : "MISSED";
}

std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms < 10 ? "%.3f ms" : "%.1f ms", ms);
    return text;
}

// "min / median / p99" of a set of samples.
std::string Spread(const Samples& s) {
    return Ms(s.percentile(0)) + " / " + Ms(s.median()) + " / " + Ms(s.percentile(99));
}

// Figures that bench/run-lab-bench compares across labs: "name value" lines appended to
// $FERROVEX_BENCH_FIGURES when it is set.
void Figure(const std::string& name, double value) {
    const char* path = std::getenv("FERROVEX_BENCH_FIGURES");
    if (path == nullptr)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %.3f\n", name.c_str(), value);
        std::fclose(f);
    }
}

// Takes whatever a port has queued, so the next wait sees only the answer to its own request.
void Drain(fvx::Port& port) {
    std::array<std::uint8_t, 1518> frame{};
    while (port.receive(frame, 0)) {
    }
}

// The floor of one exchange: a version request written by hand, sent on a port of its own and
// answered by the far end, with nothing of the library between the two time stamps.
class RawExchange {
public:
    RawExchange(fvx::Link& link, const fvx::Mac& destination) : port_(link.open("plc0")) {
        const auto source = link.adapterMac("plc0");
        if (!port_ || !source) {
            std::fprintf(stderr, "ferrovex_bench: cannot open plc0\n");
            std::exit(1);
        }
        std::copy(destination.begin(), destination.end(), request_.begin());
        std::copy(source->begin(), source->end(), request_.begin() + 6);
        const std::array<std::uint8_t, 8> header{0x88, 0xE1, 0x00, 0x00, 0xA0, 0x00, 0xB0, 0x52};
        std::copy(header.begin(), header.end(), request_.begin() + 12);
    }

    double once() {
        Drain(*port_);
        std::array<std::uint8_t, 1518> reply{};
        const auto start = Stopwatch::now();
        port_->send(request_);
        for (;;) {
            const auto got = port_->receive(reply, 100);
            if (!got) {
                std::fprintf(stderr, "ferrovex_bench: no answer to the raw version request\n");
                std::exit(1);
            }
            if (*got >= 17 && reply[15] == 0x01 && reply[16] == 0xA0)
                return MsSince(start);
        }
    }

    Samples times(int n) {
        Samples samples;
        for (int i = 0; i < n; ++i)
            samples.ms.push_back(once());
        return samples;
    }

private:
    std::unique_ptr<fvx::Port> port_;
    std::array<std::uint8_t, 60> request_{};
};

const fvx::Mac kLocalDeviceAddress{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};

// The same work done by a plc-utils tool, timed as a whole process (its start included), when
// the tool is installed; empty otherwise.
Samples ToolRuns(const std::string& command, int n) {
    Samples samples;
    if (std::system("command -v plctool >/dev/null 2>&1") != 0)
        return samples;
    for (int i = 0; i < n; ++i) {
        const auto start = Stopwatch::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
            std::fprintf(stderr, "ferrovex_bench: '%s' failed\n", command.c_str());
            return {};
        }
        samples.ms.push_back(MsSince(start));
    }
    return samples;
}

void ToolRow(const std::string& what, const Samples& s) {
    if (s.ms.empty())
        Row("  beside: " + what, "-", "-", "plc-utils not installed");
    else
        Row("  beside: " + what + ", min / median / p99 of " + std::to_string(s.ms.size()),
            Spread(s), "- (a whole process each)", "-");
}

struct Host {
    fvx::PcapLink link;
    fvx::SteadyClock clock;
    fvx::Session session{link, clock};
};

// (a) One exchange with the held adapter: GetLocalDevInfo inside a bracket, beside the raw
// round trip of the same request (the two taken in turn, so both see the same load) and
// plctool reading the same version.
int Exchange(int n) {
    Host host;
    RawExchange raw(host.link, kLocalDeviceAddress);
    fvx::HandleLock(host.session);
    DeviceInfo info;
    auto query = [&] { return fvx::qca::GetLocalDevInfo(host.session, &info) == 1; };
    Measure(1, query, "the first search");
    Samples floor, s;
    for (int i = 0; i < n; ++i) {
        floor.ms.push_back(raw.once());
        Drain(*host.session.held);  // the raw exchange's frames reach this port too
        const auto start = Stopwatch::now();
        if (!query()) {
            std::fprintf(stderr, "ferrovex_bench: GetLocalDevInfo failed on run %d\n", i + 1);
            return 1;
        }
        s.ms.push_back(MsSince(start));
    }
    fvx::HandleRelease(host.session);
    const std::string runs = ", min / median / p99 of " + std::to_string(n);
    Row("  floor: raw veth round trip of a version request" + runs, Spread(floor), "-", "-");
    Row("GetLocalDevInfo in a bracket" + runs, Spread(s), "median <= 1.5 x floor median",
        Met(s.median() <= 1.5 * floor.median()));
    ToolRow("plctool -r (version of the local device)",
            ToolRuns("plctool -i plc0 -r 00:B0:52:00:00:01", 20));
    return 0;
}

double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Context for the search rows: what opening an adapter (the packet ring is set up) and
// closing it again (the kernel waits for a grace period) cost by themselves.
int OpenClose(Host& host, int n) {
    const Samples s = Measure(
        n, [&] { return host.link.open("plc0") != nullptr; }, "open plc0");
    Row("  context: open + close of one adapter, median of " + std::to_string(n), Ms(s.median()),
        "none (paid per adapter searched)", "-");
    return 0;
}

// (b) Processor time of a 300 ms wait on an adapter that receives nothing.
int IdleWait(int n) {
    Host host;
    auto port = host.link.open("plc0");
    if (!port) {
        std::fprintf(stderr, "ferrovex_bench: cannot open plc0\n");
        return 1;
    }
    std::vector<double> cpu;
    for (int i = 0; i < n; ++i) {
        fvx::RxBuffer buffer{};
        std::size_t length = 0;
        const double before = CpuMs();
        const bool got = fvx::WaitReply(host.session, port.get(), buffer, length, 0xA000, 3);
        cpu.push_back(CpuMs() - before);
        if (got) {
            std::fprintf(stderr, "ferrovex_bench: a frame arrived on the silent wire\n");
            return 1;
        }
    }
    const double worst = *std::max_element(cpu.begin(), cpu.end());
    Row("CPU time of a silent 300 ms WaitReply, worst of " + std::to_string(n), Ms(worst), "< 3 ms",
        Met(worst < 3.0));
    port.reset();
    return OpenClose(host, n);
}

// (c) A search over three adapters of which the third answers.
int Search(int n) {
    Host host;
    DeviceInfo info;
    const Samples s = Measure(
        n, [&] { return fvx::qca::GetLocalDevInfo(host.session, &info) == 1; }, "the search");
    Row("search of 3 adapters, third answers, median of " + std::to_string(n), Ms(s.median()),
        "600 ms + one exchange", Met(s.median() < 610.0));
    return 0;
}

// A link that time-stamps every frame it sends, with its destination: the time from one send
// to the next (or to the end of the call) is what that exchange cost.
struct SentFrame {
    Stopwatch::time_point at;
    fvx::Mac to;
};
struct TimedPort final : fvx::Port {
    TimedPort(std::unique_ptr<fvx::Port> p, std::vector<SentFrame>& l)
        : port(std::move(p)), log(l) {}
    bool send(std::span<const std::uint8_t> frame) override {
        log.push_back({Stopwatch::now(), fvx::MacAt(frame.data())});
        return port->send(frame);
    }
    std::optional<std::size_t> receive(std::span<std::uint8_t> b, std::uint32_t ms) override {
        return port->receive(b, ms);
    }
    std::unique_ptr<fvx::Port> port;
    std::vector<SentFrame>& log;
};
struct TimedLink final : fvx::Link {
    std::optional<std::vector<std::string>> listAdapters() override { return pcap.listAdapters(); }
    std::unique_ptr<fvx::Port> open(const std::string& name) override {
        auto port = pcap.open(name);
        return port ? std::make_unique<TimedPort>(std::move(port), log) : nullptr;
    }
    std::optional<fvx::Mac> adapterMac(const std::string& name) override {
        return pcap.adapterMac(name);
    }
    fvx::PcapLink pcap;
    std::vector<SentFrame> log;
};

// (d) AllNetworkStatus of a whole network inside a bracket (the family and the held adapter
// found once, as a page refresh finds them). Each station's cost is timed directly: the
// exchanges addressed to it, added up, beside the raw round trip of one request to it.
int Network(const std::string& label, int qca, int brcm, int n) {
    TimedLink link;
    fvx::SteadyClock clock;
    fvx::Session session(link, clock);
    fvx::HandleLock(session);
    NetworkStatus status;
    auto call = [&] {
        return fvx::network::AllNetworkStatus(session, &status) == 1 && status.qcaCount == qca &&
               status.brcmCount == brcm;
    };
    Measure(1, call, "the first AllNetworkStatus");
    Samples whole, perStation;
    for (int i = 0; i < n; ++i) {
        link.log.clear();
        const auto start = Stopwatch::now();
        if (!call()) {
            std::fprintf(stderr, "ferrovex_bench: AllNetworkStatus (or its count) failed\n");
            return 1;
        }
        const auto end = Stopwatch::now();
        whole.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        std::vector<fvx::Mac> stations;
        for (int k = 0; k < status.qcaCount; ++k)
            stations.push_back(fvx::MacAt(status.qcaStations[k].mac));
        for (int k = 0; k < status.brcmCount; ++k)
            stations.push_back(fvx::MacAt(status.brcmStations[k].mac));
        for (const fvx::Mac& station : stations) {
            double ms = 0;
            for (std::size_t f = 0; f < link.log.size(); ++f) {
                if (link.log[f].to != station)
                    continue;
                const auto next = f + 1 < link.log.size() ? link.log[f + 1].at : end;
                ms += std::chrono::duration<double, std::milli>(next - link.log[f].at).count();
            }
            perStation.ms.push_back(ms);
        }
    }
    fvx::HandleRelease(session);
    const fvx::Mac firstStation = fvx::MacAt(status.qcaStations[0].mac);
    const Samples floor = RawExchange(link.pcap, firstStation).times(50);
    const std::string runs = ", min / median / p99 of " + std::to_string(n);
    Row("AllNetworkStatus in a bracket, " + label + runs, Spread(whole), "-", "-");
    Row("  per station, timed directly" + runs + " x " + std::to_string(qca + brcm),
        Spread(perStation), "< 5 ms", Met(perStation.median() < 5.0));
    Row("  floor: raw round trip of a version request to a station, of 50", Spread(floor), "-",
        "-");
    Figure("network-" + std::to_string(qca) + "-" + std::to_string(brcm), whole.median());
    ToolRow("plctool -m (network information, no versions)",
            ToolRuns("plctool -i plc0 -m 00:B0:52:00:00:01", 20));
    return 0;
}

// (e) The family probe on one wire.
int Family(int expected, int n) {
    Host host;
    const Samples s = Measure(
        n, [&] { return fvx::network::GetPLCType(host.session) == expected; }, "GetPLCType");
    if (expected == 1) {
        Row("GetPLCType, Qualcomm family (1), median of " + std::to_string(n), Ms(s.median()),
            "300 ms window", Met(s.median() >= 295.0 && s.median() < 310.0));
    } else {
        Row("GetPLCType, Broadcom family (2), median of " + std::to_string(n), Ms(s.median()),
            "well under 300 ms", Met(s.median() < 100.0));
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ferrovex_bench exchange|idle-wait|search [N]\n"
                 "       ferrovex_bench network LABEL QCA BRCM [N]\n"
                 "       ferrovex_bench family CODE [N]\n"
                 "       ferrovex_bench pib|membership|qos [N]\n"
                 "       ferrovex_bench upgrade [N]\n"
                 "       ferrovex_bench brcm [N]\n");
    return 2;
}

// A link whose ports count the frames sent, and a clock that adds up (and may skip) the
// library's fixed pauses: the floor of a call is its pauses plus one round trip per frame.
// Each frame sent, with its time and message type, so a run can be split by exchange.
struct Sent {
    Stopwatch::time_point at;
    std::uint16_t mmtype;
    std::size_t length;
    bool broadcast;
    std::vector<std::uint8_t> bytes;  // the frame itself, where the link keeps frames
};
struct CountingPort final : fvx::Port {
    CountingPort(std::unique_ptr<fvx::Port> p, int& n, std::vector<Sent>& l, const bool& keep)
        : port(std::move(p)), sends(n), log(l), keepFrames(keep) {}
    bool send(std::span<const std::uint8_t> frame) override {
        ++sends;
        if (frame.size() >= 17) {
            log.push_back({Stopwatch::now(), static_cast<std::uint16_t>(frame[15] | frame[16] << 8),
                           frame.size(), frame[0] == 0xFF, {}});
            if (keepFrames)
                log.back().bytes.assign(frame.begin(), frame.end());
        }
        return port->send(frame);
    }
    std::optional<std::size_t> receive(std::span<std::uint8_t> b, std::uint32_t ms) override {
        return port->receive(b, ms);
    }
    std::unique_ptr<fvx::Port> port;
    int& sends;
    std::vector<Sent>& log;
    const bool& keepFrames;
};
struct CountingLink final : fvx::Link {
    std::optional<std::vector<std::string>> listAdapters() override { return pcap.listAdapters(); }
    std::unique_ptr<fvx::Port> open(const std::string& name) override {
        auto port = pcap.open(name);
        return port ? std::make_unique<CountingPort>(std::move(port), sends, log, keepFrames)
                    : nullptr;
    }
    std::optional<fvx::Mac> adapterMac(const std::string& name) override {
        return pcap.adapterMac(name);
    }
    fvx::PcapLink pcap;
    int sends = 0;
    std::vector<Sent> log;
    bool keepFrames = false;  // whether the log holds each frame's bytes, for a replay
};

// The floor of a call measured rather than computed: the frames the call sent, sent again by
// a raw sender on a port of its own, each only after the confirm of the one before (a frame of
// the request's type + 1 from `device`, which a broadcast's answer must come from too). The
// time it takes is the wire's and the device's own work per frame, with nothing of the library
// in between. Empty when a confirm does not come within a second.
std::optional<double> ReplayMs(fvx::Link& link, const std::vector<Sent>& log,
                               const fvx::Mac& device) {
    const auto port = link.open("plc0");
    if (!port)
        return std::nullopt;
    std::array<std::uint8_t, 1518> reply{};
    const auto isConfirm = [&](std::size_t length, std::uint16_t request) {
        return length >= 17 && (reply[15] | reply[16] << 8) == (request | 1) &&
               std::equal(device.begin(), device.end(), reply.begin() + 6);
    };
    const auto start = Stopwatch::now();
    for (const Sent& sent : log) {
        if (!port->send(sent.bytes))
            return std::nullopt;
        const auto deadline = Stopwatch::now() + std::chrono::seconds(1);
        for (;;) {
            const auto got = port->receive(reply, 100);
            if (got && isConfirm(*got, sent.mmtype))
                break;
            if (Stopwatch::now() > deadline)
                return std::nullopt;
        }
    }
    return MsSince(start);
}

// Where one run's time went: per message type, the number of exchanges and the time from
// each send to the next (the last one to `end`).
std::string Breakdown(const std::vector<Sent>& log, Stopwatch::time_point end) {
    std::map<std::uint16_t, std::pair<int, double>> byType;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto next = i + 1 < log.size() ? log[i + 1].at : end;
        auto& [count, ms] = byType[log[i].mmtype];
        ++count;
        ms += std::chrono::duration<double, std::milli>(next - log[i].at).count();
    }
    std::string text;
    for (const auto& [type, entry] : byType) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%04X x%d %.2f ms", text.empty() ? "" : ", ", type,
                      entry.first, entry.second);
        text += part;
    }
    return text;
}
struct PauseClock final : fvx::Clock {
    std::uint32_t tickMs() override { return steady.tickMs(); }
    void sleepMs(std::uint32_t ms) override {
        paused += ms;
        if (!skipPauses)
            steady.sleepMs(ms);
    }
    fvx::SteadyClock steady;
    bool skipPauses = false;
    double paused = 0;
};
struct CountingHost {
    CountingLink link;
    PauseClock clock;
    fvx::Session session{link, clock};
};

// The median round trip of one exchange with the local device, in a bracket.
double RoundTripMs(CountingHost& host, int n) {
    DeviceInfo info;
    auto query = [&] { return fvx::qca::GetLocalDevInfo(host.session, &info) == 1; };
    Measure(1, query, "the first search");
    return Measure(n, query, "GetLocalDevInfo").median();
}

// Times `call` n times in a bracket and reports it beside its floor: the pauses it took and
// one round trip per frame it sent.
// windowMs is a fixed wait the call makes that is not a pause (the family probe's window);
// `between` runs untimed before each run.
void MeasureAgainstFloor(CountingHost& host, double roundTrip, int n, const std::string& what,
                         double allowanceMs, const std::function<bool()>& call, double windowMs = 0,
                         const std::function<void()>& between = {}) {
    Samples elapsed, floors;
    for (int i = 0; i < n; ++i) {
        if (between)
            between();
        const int sendsBefore = host.link.sends;
        const double pausedBefore = host.clock.paused;
        const auto start = Stopwatch::now();
        if (!call()) {
            std::fprintf(stderr, "ferrovex_bench: %s failed on run %d\n", what.c_str(), i + 1);
            std::exit(1);
        }
        elapsed.ms.push_back(MsSince(start));
        const double pauses = host.clock.skipPauses ? 0 : host.clock.paused - pausedBefore;
        floors.ms.push_back(windowMs + pauses + roundTrip * (host.link.sends - sendsBefore));
    }
    const double over = elapsed.median() - floors.median();
    Row(what + ", median of " + std::to_string(n), Ms(elapsed.median()),
        "floor " + Ms(floors.median()) + " + " + Ms(allowanceMs), Met(over <= allowanceMs));
}

// The parameter block of the lab's local device: read, and written without the fixed pauses.
int Pib(int n) {
    CountingHost host;
    fvx::HandleLock(host.session);
    const double roundTrip = RoundTripMs(host, 50);
    DeviceInfo local{};
    fvx::qca::GetLocalDevInfo(host.session, &local);
    char label[64];
    std::snprintf(label, sizeof label, "device-ID 0x%X", local.deviceId);
    Row(std::string("  context: one veth round trip (") + label + ")", Ms(roundTrip), "-", "-");
    std::vector<std::uint8_t> block(65536, 0);
    MeasureAgainstFloor(host, roundTrip, n, std::string("GetLocalPIB, ") + label, 2.0,
                        [&] { return fvx::qca::GetLocalPIB(host.session, block.data()) == 1; });
    const auto length =
        static_cast<int>(fvx::qca::OwnBlockLength(block, local.deviceId).value_or(0));
    host.clock.skipPauses = true;
    MeasureAgainstFloor(
        host, roundTrip, n, std::string("WriteLocalPIB without pauses, ") + label, 2.0,
        [&] { return fvx::qca::WriteLocalPIB(host.session, block.data(), length, 1) == 1; });
    fvx::HandleRelease(host.session);
    return 0;
}

// Network membership over a network of 8 stations and one device outside it whose password
// is OUTS-IDER-DEVI-CEAA.
int Membership(int n) {
    CountingHost host;
    fvx::HandleLock(host.session);
    const double roundTrip = RoundTripMs(host, 50);
    // Resets first, while all 8 stations share the local key and are listed. The family probe
    // that starts ResetExceptLocal waits out its 300 ms window; the stations reboot for 50 ms.
    DeviceList list{};
    fvx::qca::GetRmtDevInfo(host.session, &list);
    for (int i = 0; i < list.count; ++i)
        list.devices[i].selected = 1;
    MeasureAgainstFloor(
        host, roundTrip, n, "ResetExceptLocal, " + std::to_string(list.count) + " stations", 10.0,
        [&] { return fvx::network::ResetExceptLocal(host.session, &list) == 1; }, 300.0,
        [&] { host.clock.steady.sleepMs(200); });
    MeasureAgainstFloor(host, roundTrip, n, "SetLocalDevNetworkName", 10.0, [&] {
        return fvx::qca::SetLocalDevNetworkName(host.session, "BenchNet") == 1;
    });
    MeasureAgainstFloor(host, roundTrip, n, "AddRmtDev + MatchAddDevDak, 8 stations", 10.0, [&] {
        DeviceInfo found{};
        return fvx::qca::AddRmtDev(host.session, "", "OUTS-IDER-DEVI-CEAA") == 1 &&
               fvx::qca::MatchAddDevDak(host.session, "OUTS-IDER-DEVI-CEAA", &found) == 1;
    });
    fvx::HandleRelease(host.session);
    return 0;
}

// Quality of service saved to the lab's local device, without the library's fixed pauses.
int Qos(int n) {
    CountingHost host;
    fvx::HandleLock(host.session);
    const double roundTrip = RoundTripMs(host, 50);
    DeviceInfo local{};
    fvx::qca::GetLocalDevInfo(host.session, &local);
    char label[64];
    std::snprintf(label, sizeof label, "device-ID 0x%X", local.deviceId);
    host.clock.skipPauses = true;
    int preset = 0;
    MeasureAgainstFloor(host, roundTrip, n, std::string("SetQosData without pauses, ") + label, 2.0,
                        [&] {
                            const QosData qos = *fvx::qca::QosPreset(1 + preset++ % 4);
                            return fvx::qca::SetQosData(host.session, &qos) == 1;
                        });
    fvx::HandleRelease(host.session);
    return 0;
}

// A 1 MiB firmware upgrade of the lab's local device (its own block as the PIB file), without
// the fixed pauses, n times with the device's reboot window waited out between runs. Its floor
// is measured: the run's frames sent again by a raw sender once the device is back, each after
// the confirm of the one before, so the device's own work per chunk is in the floor as in the
// run; the goal is that floor plus 20 %. The floor computed from round trips is shown beside it.
int Upgrade(int n) {
    CountingHost host;
    fvx::HandleLock(host.session);
    const double roundTrip = RoundTripMs(host, 50);
    DeviceInfo local{};
    fvx::qca::GetLocalDevInfo(host.session, &local);
    std::vector<std::uint8_t> block(65536, 0);
    if (fvx::qca::GetLocalPIB(host.session, block.data()) != 1) {
        std::fprintf(stderr, "ferrovex_bench: the block could not be read\n");
        return 1;
    }
    block.resize(fvx::qca::OwnBlockLength(block, local.deviceId).value_or(0));
    // The largest firmware file: an NVM chain whose image carries the version text.
    std::vector<std::uint8_t> image(fvx::qca::kMaxFirmwareLength - plcsim::pib::NvmHeader::kSize,
                                    0xA5);
    const std::string version = "plcsim-version=BENCH-1";
    std::copy(version.begin(), version.end(), image.begin());
    image[version.size()] = 0;
    auto firmware = plcsim::pib::buildNvm(image);
    host.clock.skipPauses = true;
    constexpr auto kRebootWindow = std::chrono::milliseconds(1500);
    Samples elapsed, floors, computed;
    std::string breakdown;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(kRebootWindow);
        host.link.log.clear();
        host.link.keepFrames = true;
        const auto start = Stopwatch::now();
        if (fvx::qca::UpGradeLocalDev(host.session, block.data(), static_cast<int>(block.size()),
                                      firmware.data(), static_cast<int>(firmware.size()), 0) != 1) {
            std::fprintf(stderr, "ferrovex_bench: the upgrade failed on run %d\n", i + 1);
            return 1;
        }
        elapsed.ms.push_back(MsSince(start));
        host.link.keepFrames = false;
        breakdown = Breakdown(host.link.log, Stopwatch::now());
        computed.ms.push_back(roundTrip * static_cast<double>(host.link.log.size()));
        std::this_thread::sleep_for(kRebootWindow);
        const auto replayed = ReplayMs(host.link.pcap, host.link.log, fvx::MacAt(local.mac));
        if (!replayed) {
            std::fprintf(stderr, "ferrovex_bench: replaying the upgrade failed on run %d\n", i + 1);
            return 1;
        }
        Drain(*host.session.held);  // the replay's confirms reach the library's port too
        floors.ms.push_back(*replayed);
    }
    fvx::HandleRelease(host.session);
    char label[96];
    std::snprintf(label, sizeof label,
                  "UpGradeLocalDev 1 MiB without pauses, device-ID 0x%X, median of %d",
                  local.deviceId, n);
    const double floor = floors.median();
    Row(label, Ms(elapsed.median()), "raw-sender floor " + Ms(floor) + " + 20 %",
        Met(elapsed.median() <= 1.2 * floor));
    Row("  context: its computed floor (" + std::to_string(host.link.log.size()) +
            " frames at the round trip " + Ms(roundTrip) + ")",
        Ms(computed.median()), "-", "-");
    Row("  where the last run's time went (MMTYPE xcount time)", breakdown, "-", "-");
    return 0;
}

// The round trips a Broadcom-family call's floor is made of. A broadcast discovery is answered
// by the local device and by every Broadcom-family station of its network; the far end is busy
// sending those answers before it can take the next request, so its floor is the time until
// the last answer is in.
struct Trips {
    double shortTrip;
    double blockTrip;
    double burst;
    double of(const Sent& sent) const {
        if (sent.broadcast)
            return burst;
        return sent.length > 300 ? blockTrip : shortTrip;
    }
};

// The median time from a broadcast discovery to the last of its answers.
double BurstTrip(fvx::Session& s, int n) {
    BrcmStationList list{};
    const unsigned char query = 0;
    if (fvx::brcm::BrcmNetworkStatus(s, &list, &query) != 1 || !s.held) {
        std::fprintf(stderr, "ferrovex_bench: the station list could not be read\n");
        std::exit(1);
    }
    const int answers = 1 + list.count;
    Samples samples;
    std::array<std::uint8_t, 1518> frame{};
    for (int i = 0; i < n; ++i) {
        Drain(*s.held);
        const auto start = Stopwatch::now();
        fvx::brcm::SendDiscovery(s.held.get(), fvx::brcm::kBroadcast, s.host,
                                 fvx::brcm::kLocalMode);
        for (int got = 0; got < answers;) {
            const auto length = s.held->receive(frame, 100);
            if (!length) {
                std::fprintf(stderr, "ferrovex_bench: a discovery answer is missing\n");
                std::exit(1);
            }
            if (*length >= 17 && frame[15] == 0x71 && frame[16] == 0xA0)
                ++got;
        }
        samples.ms.push_back(MsSince(start));
    }
    return samples.median();
}

// The lab's Broadcom-family local device with 7 stations and a device outside its network:
// a 1 MiB archive upgrade, BrcmSetQos, and adding the outside device and finding it among the
// stations; each beside its floor + 20 %. The floor counts every frame the call sent, each at
// the round trip measured here for a frame of its size (a short request, or one carrying a
// 512-byte block), plus the local work the call cannot skip: for the upgrade, unpacking the
// archive, timed alone.
int Brcm(int n) {
    CountingHost host;
    fvx::HandleLock(host.session);
    BrcmDevInfo local{};
    if (fvx::brcm::BrcmDiscovery(host.session, &local, 1, nullptr) != 1)
        return 1;
    const fvx::Mac device = fvx::MacAt(local.mac);
    // Round trips of a short request and of one carrying 512 bytes more (the size of a
    // file-transfer block), measured right before each run so that both see the same load.
    BrcmStaInfo info{};
    const std::array<std::uint8_t, 512> block{};
    const auto roundTrips = [&] {
        const auto station = [&] {
            return fvx::brcm::StationInfoExchange(host.session, device, info);
        };
        const auto withBlock = [&] {
            fvx::RxBuffer rx;
            std::size_t length = 0;
            return fvx::brcm::Exchange(host.session, device, fvx::brcm::kStationInfo, block, false,
                                       20, rx, length)
                .confirmed();
        };
        return Trips{Measure(20, station, "station information").median(),
                     Measure(20, withBlock, "station information with a block").median(),
                     BurstTrip(host.session, 20)};
    };
    // With `replay` the floor is measured: the run's frames are sent again by a raw sender once
    // the device is back, and the floor is what that took (plus localMs); the computed floor
    // is shown beside it.
    const auto floorPlus20 = [&](const std::string& what, const std::function<bool()>& call,
                                 int waitMs, double localMs, bool replay = false) {
        Samples elapsed, floors, computed, shortTrips, blockTrips, burstTrips;
        std::string breakdown;
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));  // reboot window
            const Trips trips = roundTrips();
            shortTrips.ms.push_back(trips.shortTrip);
            blockTrips.ms.push_back(trips.blockTrip);
            burstTrips.ms.push_back(trips.burst);
            host.link.log.clear();
            host.link.keepFrames = replay;
            const auto start = Stopwatch::now();
            if (!call()) {
                std::fprintf(stderr, "ferrovex_bench: %s failed on run %d\n", what.c_str(), i + 1);
                return false;
            }
            elapsed.ms.push_back(MsSince(start));
            host.link.keepFrames = false;
            breakdown = Breakdown(host.link.log, Stopwatch::now());
            double floor = localMs;
            for (const Sent& sent : host.link.log)
                floor += trips.of(sent);
            computed.ms.push_back(floor);
            if (replay) {
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));  // reboot window
                const auto replayed = ReplayMs(host.link.pcap, host.link.log, device);
                if (!replayed) {
                    std::fprintf(stderr, "ferrovex_bench: replaying %s failed on run %d\n",
                                 what.c_str(), i + 1);
                    return false;
                }
                Drain(*host.session.held);  // the replay's confirms reach the library's port too
                floor = localMs + *replayed;
            }
            floors.ms.push_back(floor);
        }
        const double floor = floors.median();
        const std::string kind = replay ? "raw-sender floor " : "floor ";
        Row(what + ", median of " + std::to_string(n), Ms(elapsed.median()),
            kind + Ms(floor) + " + 20 %", Met(elapsed.median() <= 1.2 * floor));
        if (replay)
            Row("  context: its computed floor (round trips measured above)", Ms(computed.median()),
                "-", "-");
        Row("  its floor's round trips, short / with a 512-byte block / broadcast discovery",
            Ms(shortTrips.median()) + " / " + Ms(blockTrips.median()) + " / " +
                Ms(burstTrips.median()),
            "-", "-");
        Row("  where the last run's time went (MMTYPE xcount time)", breakdown, "-", "-");
        return true;
    };
    const std::string archive = "/tmp/ferrovex-bench-" + std::to_string(getpid()) + ".ggl";
    const std::string maker =
        (std::filesystem::path(FERROVEX_SIM_TOOLS) / "make-ggl")
            .string();
    if (std::system((maker + " " + archive + " --version 9.9.9").c_str()) != 0)
        return 1;
    const Samples unpack = Measure(
        5, [&] { return fvx::brcm::UnpackedArchive::Extract(archive.c_str()) != nullptr; },
        "unpacking the archive");
    Row("  context: unpacking the archive alone, min / median / p99 of 5", Spread(unpack), "-",
        "-");
    bool ok = floorPlus20(
        "BrcmUpgrade 1 MiB archive",
        [&] { return fvx::brcm::BrcmUpgrade(host.session, archive.c_str()) == 1; }, 400,
        unpack.median(), true);
    std::remove(archive.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the last upgrade's reboot
    int preset = 0;
    ok = ok && floorPlus20(
                   "BrcmSetQos",
                   [&] {
                       const auto cap = static_cast<std::uint8_t>(preset++ % 4);
                       const BrcmQos qos{1, {cap, cap, cap, cap, cap, cap, cap, cap}, 0, {}};
                       return fvx::brcm::BrcmSetQos(host.session, &qos) == 1;
                   },
                   0, 0);
    // Adding derives the password's DAK once for the request and once more to find the
    // device, and the lab's device model holds the join indication back 1 ms so that it never
    // overtakes the confirm: both belong to the floor.
    const Samples derive = Measure(
        20,
        [] {
            const auto dak = fvx::DeriveDak("OUTS-IDER-DEVI-CEAA");
            return std::any_of(dak.begin(), dak.end(), [](auto byte) { return byte != 0; });
        },
        "deriving a DAK");
    Row("  context: deriving a DAK from a password, min / median / p99 of 20", Spread(derive), "-",
        "-");
    constexpr double kJoinIndicationMs = 1.0;
    const auto addAndFind = [&] {
        unsigned char mac[6];
        return fvx::network::BrcmAddRmtDev(host.session, "", "OUTS-IDER-DEVI-CEAA") == 1 &&
               fvx::brcm::BrcmMatchAddDevDak(host.session, "OUTS-IDER-DEVI-CEAA", mac) == 1;
    };
    ok = ok && floorPlus20("BrcmAddRmtDev + BrcmMatchAddDevDak, 8 stations", addAndFind, 0,
                           2 * derive.median() + kJoinIndicationMs);
    fvx::HandleRelease(host.session);
    return ok ? 0 : 1;
}

int Count(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string what = argv[1];
    SeparateRowsFromDiagnostics();
    int status = 2;
    if (what == "exchange") {
        status = Exchange(Count(argc, argv, 2, 200));
    } else if (what == "idle-wait") {
        status = IdleWait(Count(argc, argv, 2, 5));
    } else if (what == "search") {
        status = Search(Count(argc, argv, 2, 5));
    } else if (what == "network" && argc >= 5) {
        status = Network(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), Count(argc, argv, 5, 3));
    } else if (what == "pib") {
        status = Pib(Count(argc, argv, 2, 5));
    } else if (what == "qos") {
        status = Qos(Count(argc, argv, 2, 5));
    } else if (what == "upgrade") {
        status = Upgrade(Count(argc, argv, 2, 3));
    } else if (what == "brcm") {
        status = Brcm(Count(argc, argv, 2, 3));
    } else if (what == "membership") {
        status = Membership(Count(argc, argv, 2, 3));
    } else if (what == "family" && argc >= 3) {
        status = Family(std::atoi(argv[2]), Count(argc, argv, 3, 5));
    } else {
        status = Usage();
    }
    std::fflush(rows);
    return status;
}
