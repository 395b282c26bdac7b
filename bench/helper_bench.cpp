// The capture helper's price: the same work through direct capture and through the helper,
// side by side in one run. Runs as root inside a lab (the helper needs no rights then):
//
//   scripts/lab --build build up hb Simulator/scenarios/default.json
//   scripts/lab exec hb -- build/bench/ferrovex_helper_bench exchange 500
//   scripts/lab down hb
//   (and with bench/scenarios/qca-32.json: ferrovex_helper_bench scan 32 10)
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

int Row(const char* what, double direct, double helper, const std::string& goal, bool met) {
    if (direct < 0 || helper < 0) {
        std::fprintf(stderr, "ferrovex_helper_bench: %s failed\n", what);
        return 1;
    }
    std::printf("%-40s  direct %9.3f ms  helper %9.3f ms  added %+8.3f ms (%+.1f%%)  goal %s  %s\n",
                what, direct, helper, helper - direct, 100.0 * (helper - direct) / direct,
                goal.c_str(), met ? "met" : "MISSED");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string helperPath = fvx::CaptureHelperPath();
    if (argc < 3 || helperPath.empty()) {
        std::fprintf(stderr,
                     "usage: ferrovex_helper_bench exchange N | scan STATIONS N\n"
                     "(the capture helper must lie beside this program or be installed)\n");
        return 2;
    }
    const std::string what = argv[1];
    fvx::PcapLink direct;
    fvx::HelperLink helper(helperPath);
    if (what == "exchange") {
        const int n = std::atoi(argv[2]);
        auto query = [](fvx::Session& s) {
            DeviceInfo info{};
            return fvx::qca::GetLocalDevInfo(s, &info) == 1;
        };
        // Interleaved halves, so a change of the machine's load falls on both alike.
        const double d1 = Time(direct, n / 2, query), h1 = Time(helper, n / 2, query);
        const double d2 = Time(direct, n / 2, query), h2 = Time(helper, n / 2, query);
        const double d = (d1 + d2) / 2, h = (h1 + h2) / 2;
        return Row("one exchange (GetLocalDevInfo, median)", d, h, "< 0.020 ms added",
                   h - d < 0.020);
    }
    if (what == "scan" && argc >= 4) {
        const int stations = std::atoi(argv[2]);
        const int n = std::atoi(argv[3]);
        auto scan = [stations](fvx::Session& s) {
            NetworkStatus status;
            return fvx::network::AllNetworkStatus(s, &status) == 1 && status.qcaCount == stations;
        };
        const double d1 = Time(direct, n, scan), h1 = Time(helper, n, scan);
        const double d2 = Time(direct, n, scan), h2 = Time(helper, n, scan);
        const double d = (d1 + d2) / 2, h = (h1 + h2) / 2;
        const std::string label = "scan of " + std::to_string(stations) + " stations (median)";
        return Row(label.c_str(), d, h, "within 10%", h <= d * 1.10);
    }
    std::fprintf(stderr, "ferrovex_helper_bench: unknown measurement '%s'\n", what.c_str());
    return 2;
}
