// link_map_bench: the link map and its history, as table rows "what|measured|goal|verdict".
//
//   link_map_bench map LABEL [N]   inside a lab with one wire (bench/run-link-map-bench)
//   link_map_bench history [N]     anywhere: a scratch database with 30 days of samples
//
// The map is timed inside a bracket whose adapter and family are already known, as the
// desktop program's refresh runs it. Its floor is the same network's exchanges done bare, one
// after another: the local device's network information, and per station the family probe
// and one network-information (or network-status) exchange.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "cli/history.h"
#include "ferrovex.h"
#include "link/frame_io.h"
#include "link/pcap_link.h"
#include "link/session.h"
#include "network/family.h"
#include "network/link_map.h"
#include "qca/local_device.h"
#include "qca/remote.h"

namespace {

using Stopwatch = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock since `start`, as a fraction, so runs well under one
// millisecond still show.
double MsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

// Returns the upper middle for an even count (4 sorted values give the third) and 0 for none, so N
// of 0 prints 0.00 ms rather than reading past an empty vector.
double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[ms.size() / 2];
}

// One table row, for example "GetLinkMap, ...|12.34 ms|<= floor + 20% (14.40 ms)|met".
void Row(const std::string& what, double ms, const std::string& goal, bool met) {
    std::printf("%s|%.2f ms|%s|%s\n", what.c_str(), ms, goal.c_str(), met ? "met" : "MISSED");
}

// The bare exchanges the map cannot do without, on the held adapter.
bool Floor(fvx::Session& s, const DeviceInfo& local, const LinkMap& shape) {
    // The local device's own network-information exchange; the variant chosen from the local
    // device's id is reused for every Qualcomm station below.
    DeviceList list{};
    if (!fvx::qca::QueryNetworkInfo(s, list, local, fvx::qca::NwInfoVariantFor(local.deviceId)))
        return false;
    fvx::brcm::Nid nid{};
    // Starts at 1, skipping entry 0, which the 32-stations check in Map (count >= 33) counts as
    // the local device.
    for (std::size_t i = 1; i < shape.count; ++i) {
        const fvx::Mac mac = fvx::MacAt(shape.devices[i].mac);
        // Each station costs a family probe first; a family that is neither of the two handled
        // ends the floor with failure, and Map then returns 1.
        const int family = fvx::network::RemoteFamilyProbe(s, mac);
        if (family == fvx::network::kQualcomm) {
            DeviceInfo station{};
            std::copy(mac.begin(), mac.end(), station.mac);
            DeviceList view{};
            if (!fvx::qca::QueryNetworkInfo(s, view, station,
                                            fvx::qca::NwInfoVariantFor(local.deviceId)))
                return false;
        } else if (family == fvx::network::kBroadcom) {
            fvx::brcm::NwStat table;
            if (!fvx::brcm::NetworkStatusExchange(s, mac, 1, nid, table))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The local device, its info and a first map are fetched once, untimed, inside the held bracket.
// Each round times the bare floor, then GetLinkMap, in turn. `map` is overwritten every round, so
// the next floor follows the latest map's shape.
int Map(const std::string& label, int n) {
    fvx::PcapLink link;
    fvx::SteadyClock clock;
    fvx::Session session{link, clock};
    fvx::HandleLock(session);
    DeviceInfo local{};
    LinkMap map{};
    if (fvx::network::GetPLCType(session) != fvx::network::kQualcomm ||
        fvx::qca::GetLocalDevInfo(session, &local) != 1 ||
        fvx::network::GetLinkMap(session, &map) != 1) {
        std::fprintf(stderr, "link_map_bench: no Qualcomm-family local device listed a map\n");
        return 1;
    }
    std::vector<double> floor, op;
    for (int i = 0; i < n; ++i) {
        auto start = Stopwatch::now();
        if (!Floor(session, local, map))
            return 1;
        floor.push_back(MsSince(start));
        start = Stopwatch::now();
        if (fvx::network::GetLinkMap(session, &map) != 1)
            return 1;
        op.push_back(MsSince(start));
    }
    // Medians of the N rounds; the goal allows 20% above the floor, e.g. a 50.00 ms floor gives a
    // 60.00 ms limit.
    const double f = Median(floor), m = Median(op);
    const std::string what = "GetLinkMap, " + label + ", " + std::to_string(map.count) +
                             " devices, median of " + std::to_string(n);
    std::printf("  floor: the same exchanges bare|%.2f ms|-|-\n", f);
    char goal[64];
    std::snprintf(goal, sizeof goal, "<= floor + 20%% (%.2f ms)", f * 1.2);
    Row(what, m, goal, m <= f * 1.2);
    // 33 entries means 32 stations plus the local device; only then is the one-second goal
    // reported.
    if (map.count >= 33)
        Row("  32 stations", m, "< 1000 ms", m < 1000);
    return 0;
}

// A map of 32 stations and the local device with every rate known.
LinkMap FullMap() {
    // Every rate is 100 + i + j (rates[3][7] is 110), and the last MAC byte is the index, so
    // entries 3 and 7 are the pair HistoryBench reads back.
    LinkMap map{};
    map.count = FERROVEX_MAP_MAX_DEVICES;
    for (std::uint8_t i = 0; i < map.count; ++i) {
        const std::uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x00, 0x01, i};
        std::copy(mac, mac + 6, map.devices[i].mac);
        for (std::size_t j = 0; j < map.count; ++j)
            map.rates[i][j] = static_cast<std::uint16_t>(100 + i + j);
    }
    return map;
}

// Fills the database with `days` of one sample a minute through the history's own add.
void Fill(const std::string& path, const LinkMap& map, std::int64_t startMs, int days) {
    fvx::cli::History history(path);
    // 30 days give 43,200 samples; the widening to int64 matters because 43,199 × 60,000 exceeds
    // the int range.
    for (int minute = 0; minute < days * 24 * 60; ++minute)
        history.add(startMs + std::int64_t{minute} * 60'000, map);
}

int HistoryBench(int n) {
    // The process id keeps concurrent runs from sharing one scratch database.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("link-map-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "history.sqlite").string();
    const LinkMap map = FullMap();
    constexpr int kDays = 30;
    const std::int64_t now = fvx::cli::NowMs();
    // The fill ends one minute before `now`, so the first timed insert at `now` lands right after
    // the newest filled sample.
    const std::int64_t start = now - std::int64_t{kDays} * 86'400'000;
    const auto fillStart = Stopwatch::now();
    Fill(path, map, start, kDays);
    const double fillS = MsSince(fillStart) / 1000;
    fvx::cli::History history(path);
    std::vector<double> insert, read;
    std::size_t samples = 0;
    for (int i = 0; i < n; ++i) {
        auto t = Stopwatch::now();
        history.add(now + i * 60'000, map);
        insert.push_back(MsSince(t));
        t = Stopwatch::now();
        // Reads the 24 hours ending at the sample just inserted, for the link between entries 3
        // and 7; only the last round's sample count is printed.
        samples = history
                      .read(now + i * 60'000 - 86'400'000,
                            std::pair(std::string("00:B0:52:00:01:03"),
                                      std::string("00:B0:52:00:01:07")))
                      .size();
        read.push_back(MsSince(t));
    }
    // The file size is shown in MiB (divided by 1 << 20), next to the fill's duration in seconds.
    const auto size = std::filesystem::file_size(path);
    std::printf("  database: 30 days of 33 devices, one sample a minute|%.0f MiB, filled in "
                "%.0f s|-|-\n",
                static_cast<double>(size) / (1 << 20), fillS);
    Row("history: insert one sample of 33 devices, median of " + std::to_string(n),
        Median(insert), "< 10 ms", Median(insert) < 10);
    Row("history: read 24 h of one link (" + std::to_string(samples) + " samples)", Median(read),
        "< 10 ms", Median(read) < 10);
    // The whole scratch directory goes, since this run made it.
    std::filesystem::remove_all(dir);
    return 0;
}

}  // namespace

// Both measurements default to 20 rounds. "map" also needs a LABEL, and a bad or missing command
// exits with 2.
int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "map" && argc > 2)
        return Map(argv[2], argc > 3 ? std::atoi(argv[3]) : 20);
    if (what == "history")
        return HistoryBench(argc > 2 ? std::atoi(argv[2]) : 20);
    std::fprintf(stderr, "usage: link_map_bench map LABEL [N] | history [N]\n");
    return 2;
}
