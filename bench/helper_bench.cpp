// The capture helper's price: the same work through direct capture and through the helper,
// side by side in one run. Runs as root inside a lab (the helper needs no rights then):
//
//   scripts/lab --build build up hb Simulator/scenarios/default.json
//   scripts/lab exec hb -- build/bench/ferrovex_helper_bench exchange 500
//   scripts/lab down hb
//   (and with bench/scenarios/qca-32.json: ferrovex_helper_bench scan 32 10)
// Each measurement runs rounds of direct and helper calls in turn (9 unless ROUNDS is given).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ferrovex.h"
#include "link/helper_link.h"
#include "link/pcap_link.h"
#include "link/session.h"
#include "network/network_status.h"
#include "qca/local_device.h"

namespace {

using Stopwatch = std::chrono::steady_clock;

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// The median wall time of `n` calls of `call` on a session over `link`, inside one bracket (the
// held adapter found once, as a page refresh finds it); -1 when a call failed.
double Time(fvx::Link& link, int n, const std::function<bool(fvx::Session&)>& call) {
    fvx::SteadyClock clock;
    fvx::Session session(link, clock);
    fvx::HandleLock(session);
    if (!call(session))
        return -1;  // the first call searches the adapters: not timed
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        const auto start = Stopwatch::now();
        if (!call(session))
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count());
    }
    fvx::HandleRelease(session);
    return Median(ms);
}

// The table goes to the standard output as it was at start; the library's own diagnostics
// ("LocalType:1" and the like), printed on every call, go nowhere.
FILE* Table() {
    static FILE* table = [] {
        FILE* t = fdopen(dup(STDOUT_FILENO), "w");
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return stderr;
        return t != nullptr ? t : stderr;
    }();
    return table;
}

struct Spread {
    double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

// Rounds of n calls through each link in turn, direct then helper, so a change of the
// machine's load falls on both alike; each round gives its median. Prints the spread of the
// rounds' medians and of the helper's extra per round.
int Compare(const std::string& what, fvx::Link& direct, fvx::Link& helper, int rounds, int n,
            const std::function<bool(fvx::Session&)>& call, const std::string& goal,
            const std::function<bool(const Spread& direct, const Spread& helper)>& met) {
    std::vector<double> d, h, added;
    for (int r = 0; r < rounds; ++r) {
        d.push_back(Time(direct, n, call));
        h.push_back(Time(helper, n, call));
        if (d.back() < 0 || h.back() < 0) {
            std::fprintf(stderr, "ferrovex_helper_bench: %s failed\n", what.c_str());
            return 1;
        }
        added.push_back(h.back() - d.back());
    }
    const Spread sd = SpreadOf(d), sh = SpreadOf(h), sa = SpreadOf(added);
    std::fprintf(Table(), "%s, %d rounds of %d (min / median / max of the rounds' medians, ms)\n",
                 what.c_str(), rounds, n);
    std::fprintf(Table(), "  direct  %9.3f %9.3f %9.3f\n", sd.min, sd.median, sd.max);
    std::fprintf(Table(), "  helper  %9.3f %9.3f %9.3f\n", sh.min, sh.median, sh.max);
    std::fprintf(Table(), "  added   %+9.3f %+9.3f %+9.3f  (median %+.1f%%)  goal %s  %s\n", sa.min,
                 sa.median, sa.max, 100.0 * sa.median / sd.median, goal.c_str(),
                 met(sd, sh) ? "met" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string helperPath = fvx::CaptureHelperPath();
    if (argc < 3 || helperPath.empty()) {
        std::fprintf(stderr,
                     "usage: ferrovex_helper_bench exchange N [ROUNDS] | scan STATIONS N [ROUNDS]\n"
                     "(the capture helper must lie beside this program or be installed)\n");
        return 2;
    }
    const std::string what = argv[1];
    Table();
    fvx::PcapLink direct;
    fvx::HelperLink helper(helperPath);
    if (what == "exchange") {
        const int n = std::atoi(argv[2]);
        const int rounds = argc >= 4 ? std::atoi(argv[3]) : 9;
        auto query = [](fvx::Session& s) {
            DeviceInfo info{};
            return fvx::qca::GetLocalDevInfo(s, &info) == 1;
        };
        return Compare("one exchange (GetLocalDevInfo)", direct, helper, rounds, n, query,
                       "< 0.020 ms added (median)", [](const Spread& d, const Spread& h) {
                           return h.median - d.median < 0.020;
                       });
    }
    if (what == "scan" && argc >= 4) {
        const int stations = std::atoi(argv[2]);
        const int n = std::atoi(argv[3]);
        const int rounds = argc >= 5 ? std::atoi(argv[4]) : 9;
        auto scan = [stations](fvx::Session& s) {
            NetworkStatus status;
            return fvx::network::AllNetworkStatus(s, &status) == 1 && status.qcaCount == stations;
        };
        return Compare("scan of " + std::to_string(stations) + " stations", direct, helper, rounds,
                       n, scan, "within 10% (median)", [](const Spread& d, const Spread& h) {
                           return h.median <= d.median * 1.10;
                       });
    }
    std::fprintf(stderr, "ferrovex_helper_bench: unknown measurement '%s'\n", what.c_str());
    return 2;
}
