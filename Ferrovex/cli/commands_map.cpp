// map, watch, history: the rate between every pair of adapters, now and over time.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/history.h"
#include "cli/local_device.h"
#include "cli/output.h"
#include "cli/text.h"
#include "ferrovex.h"

namespace fvx::cli {
namespace {

using nlohmann::json;

struct MapOptions {
    bool dot = false;
    double intervalS = 60;
    unsigned count = 0;  // watch: samples to take, when --count is given
    unsigned retentionDays = 30;
    std::string from;  // history: the two adapters of one link
    std::string to;
    std::string since = "24h";
};

const char* FamilyOfDevice(const LinkMapDevice& d) {
    return d.family == FERROVEX_FAMILY_QCA    ? FamilyKey(kQualcomm)
           : d.family == FERROVEX_FAMILY_BRCM ? FamilyKey(kBroadcom)
                                              : "unknown";
}

std::size_t CountOf(const LinkMap& map) {
    return std::min<std::size_t>(map.count, FERROVEX_MAP_MAX_DEVICES);
}

json RateJson(std::uint16_t rate) {
    return rate == FERROVEX_RATE_UNKNOWN ? json(nullptr) : json(rate);
}

std::string RateText(std::uint16_t rate) {
    return rate == FERROVEX_RATE_UNKNOWN ? "-" : std::to_string(rate);
}

json MapJson(const LinkMap& map) {
    json devices = json::array();
    json links = json::array();
    const std::size_t n = CountOf(map);
    for (std::size_t i = 0; i < n; ++i) {
        const LinkMapDevice& d = map.devices[i];
        devices.push_back({{"mac", MacText(d.mac)},
                           {"family", FamilyOfDevice(d)},
                           {"local", d.local != 0},
                           {"answered", d.answered != 0}});
        for (std::size_t j = 0; j < n; ++j) {
            if (i != j) {
                links.push_back({{"from", MacText(d.mac)},
                                 {"to", MacText(map.devices[j].mac)},
                                 {"rate", RateJson(map.rates[i][j])}});
            }
        }
    }
    return {{"devices", devices}, {"links", links}};
}

void PrintMap(const LinkMap& map) {
    FILE* out = Results();
    const std::size_t n = CountOf(map);
    std::fprintf(out, "Rates in Mbit/s from the row's device to the column's; - not known\n");
    std::fprintf(out, "%3s  %-17s %-7s %-8s", "#", "ADDRESS", "FAMILY", "VIEW");
    for (std::size_t j = 0; j < n; ++j)
        std::fprintf(out, " %5zu", j + 1);
    std::fprintf(out, "\n");
    for (std::size_t i = 0; i < n; ++i) {
        const LinkMapDevice& d = map.devices[i];
        const char* view = d.local ? "local" : d.answered ? "answered" : "silent";
        std::fprintf(out, "%3zu  %-17s %-7s %-8s", i + 1, MacText(d.mac).c_str(), FamilyOfDevice(d),
                     view);
        for (std::size_t j = 0; j < n; ++j)
            std::fprintf(out, " %5s", i == j ? "" : RateText(map.rates[i][j]).c_str());
        std::fprintf(out, "\n");
    }
}

// An undirected graph: one node per adapter, one edge per pair carrying both directions, each
// rate named by the direction it goes ("A→B 450", with the addresses' last three bytes), so
// that no reader has to guess which end an edge starts from.
void PrintDot(const LinkMap& map) {
    FILE* out = Results();
    const std::size_t n = CountOf(map);
    std::fprintf(out, "graph powerline {\n  node [shape=box];\n");
    for (std::size_t i = 0; i < n; ++i) {
        const LinkMapDevice& d = map.devices[i];
        const std::string mac = MacText(d.mac);
        std::fprintf(out, "  \"%s\" [label=\"%s\\n%s%s\"];\n", mac.c_str(), mac.c_str(),
                     FamilyOfDevice(d), d.local ? " (local)" : "");
    }
    const auto tail = [&](std::size_t i) { return MacText(map.devices[i].mac).substr(9); };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            std::fprintf(out, "  \"%s\" -- \"%s\" [label=\"%s\u2192%s %s\\n%s\u2192%s %s\"];\n",
                         MacText(map.devices[i].mac).c_str(), MacText(map.devices[j].mac).c_str(),
                         tail(i).c_str(), tail(j).c_str(), RateText(map.rates[i][j]).c_str(),
                         tail(j).c_str(), tail(i).c_str(), RateText(map.rates[j][i]).c_str());
        }
    }
    std::fprintf(out, "}\n");
}

// Why a map could not be read.
enum class NoMap { kBusy, kNoLocalDevice, kNotListed };

// Reads the map in a bracket of its own, so that between two maps of `watch` other programs
// have the adapter. The family comes from the local device's first answer, as for scan: the
// map then reuses it instead of waiting out the probe's window, and a failed map needs no
// second probe. A failure goes to onFailure(NoMap) while the bracket is still open, as the
// devices that answered together are known only until it ends; its result is returned.
template <class OnFailure>
int ReadMap(LinkMap& map, OnFailure onFailure) {
    LibraryBracket bracket;
    if (!bracket.open())
        return onFailure(NoMap::kBusy);
    if (FindLocalFamily() == kNoFamily)
        return onFailure(NoMap::kNoLocalDevice);
    const int result = GetLinkMap(&map);
    if (result == 1)
        return kDone;
    return onFailure(result == -1 ? NoMap::kNoLocalDevice : NoMap::kNotListed);
}

constexpr const char* kNotListedText = "the local device did not list its network";

int Map(const CommonOptions& options, const MapOptions& m) {
    LinkMap map;
    const int status = ReadMap(map, [](NoMap why) {
        switch (why) {
            case NoMap::kBusy:
                return LibraryBracket::Busy();
            case NoMap::kNoLocalDevice:
                return NoLocalDevice();
            case NoMap::kNotListed:
                break;
        }
        return Fail(kRefused, kNotListedText);
    });
    if (status != kDone)
        return status;
    if (options.json)
        PrintJson(MapJson(map));
    else if (m.dot)
        PrintDot(map);
    else
        PrintMap(map);
    return kDone;
}

std::size_t UnknownRates(const LinkMap& map) {
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < CountOf(map); ++i) {
        for (std::size_t j = 0; j < CountOf(map); ++j)
            unknown += i != j && map.rates[i][j] == FERROVEX_RATE_UNKNOWN ? 1 : 0;
    }
    return unknown;
}

// What a sample of watch says instead of its map.
std::string WatchFailureText(NoMap why) {
    switch (why) {
        case NoMap::kBusy:
            return LibraryBracket::RefusalText();
        case NoMap::kNoLocalDevice:
            if (const std::string two = TwoLocalDevicesText(); !two.empty())
                return two;
            return "no local device answered";
        case NoMap::kNotListed:
            break;
    }
    return kNotListedText;
}

// The exit status of a sample that took no map.
int StatusOf(NoMap why) {
    switch (why) {
        case NoMap::kBusy:
            return kFailed;
        case NoMap::kNoLocalDevice:
            return TwoLocalDevicesText().empty() ? kNoLocalDevice : kFailed;
        case NoMap::kNotListed:
            break;
    }
    return kRefused;
}

// A sample on standard output: a line of text, or under --json one document per line, so that
// a reader of a watch that never ends gets each sample as it comes.
void PrintSample(const CommonOptions& options, std::int64_t at, const json& sample,
                 const std::string& text) {
    if (options.json) {
        json line = {{"time", TimeText(at)}};
        line.update(sample);
        std::fprintf(Results(), "%s\n", line.dump().c_str());
    } else if (!text.empty()) {
        std::fprintf(Results(), "%s  %s\n", TimeText(at).c_str(), text.c_str());
    }
    std::fflush(Results());
}

// Exits 0 only when every sample stored its map; else with the status of the latest sample
// that did not.
int Watch(const CommonOptions& options, const MapOptions& m, bool countGiven) {
    if (m.intervalS < 1)
        return Fail(kFailed, "--interval must be at least 1 second");
    if (countGiven && m.count == 0)
        return Fail(kFailed,
                    "--count must be at least 1; without --count watch runs until interrupted");
    int status = kDone;
    try {
        History history(History::DefaultPath());
        const std::int64_t retentionMs = std::int64_t{m.retentionDays} * 24 * 3600 * 1000;
        for (unsigned taken = 0; !countGiven || taken < m.count; ++taken) {
            if (taken > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(m.intervalS));
            // A sample is stamped with the moment its map began.
            const std::int64_t now = NowMs();
            LinkMap map;
            // A busy adapter or a missing device ends this sample, never the watch.
            const int sampled = ReadMap(map, [&](NoMap why) {
                const std::string said = WatchFailureText(why);
                Say(TimeText(now) + ": no map: " + said);
                PrintSample(options, now, {{"error", said}, {"exitStatus", StatusOf(why)}}, "");
                return StatusOf(why);
            });
            if (sampled != kDone) {
                status = sampled;
                continue;
            }
            history.add(now, map);
            history.prune(now - retentionMs);
            PrintSample(options, now,
                        {{"devices", CountOf(map)}, {"unknownRates", UnknownRates(map)}},
                        std::to_string(CountOf(map)) + " devices, " +
                            std::to_string(UnknownRates(map)) + " rates not known");
        }
    } catch (const std::runtime_error& error) {
        return Fail(kFailed, error.what());
    }
    return status;
}

// "90s", "30m", "24h", "7d" ago, or a UTC time "2026-12-13T09:30:00Z".
std::optional<std::int64_t> SinceMs(const std::string& text) {
    std::tm t{};
    char z = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday,
                    &t.tm_hour, &t.tm_min, &t.tm_sec, &z) == 7 &&
        z == 'Z') {
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        return std::int64_t{timegm(&t)} * 1000;
    }
    std::size_t used = 0;
    long long amount = 0;
    try {
        amount = std::stoll(text, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (amount < 0 || used + 1 != text.size())
        return std::nullopt;
    const std::int64_t unit = text.back() == 's'   ? 1000
                              : text.back() == 'm' ? 60'000
                              : text.back() == 'h' ? 3'600'000
                              : text.back() == 'd' ? 86'400'000
                                                   : 0;
    if (unit == 0 || amount > 3650LL * 86'400'000 / unit)
        return std::nullopt;
    return NowMs() - amount * unit;
}

int HistoryCommand(const CommonOptions& options, const MapOptions& m) {
    const auto since = SinceMs(m.since);
    if (!since)
        return Fail(kFailed,
                    "--since takes an age such as 30m, 24h or 7d, or a UTC time such "
                    "as 2026-12-13T09:30:00Z");
    if (!m.from.empty() && m.to.empty())
        return Fail(kFailed, "history takes no address, or the two addresses of one link");
    std::optional<std::pair<std::string, std::string>> pair;
    if (!m.to.empty())
        pair = std::pair(m.from, m.to);
    try {
        const auto path = History::DefaultPath();
        if (access(path.c_str(), F_OK) != 0)
            return Fail(kFailed, "no history yet at \"" + path + "\"; 'ferrovex watch' keeps one");
        const auto samples = History(path).read(*since, pair);
        if (options.json) {
            json out = json::array();
            for (const auto& s : samples) {
                out.push_back({{"time", TimeText(s.timeMs)},
                               {"timeMs", s.timeMs},
                               {"from", s.from},
                               {"to", s.to},
                               {"rate", s.rate ? json(*s.rate) : json(nullptr)}});
            }
            PrintJson({{"samples", out}});
            return kDone;
        }
        std::fprintf(Results(), "%-20s  %-17s  %-17s  %s\n", "TIME", "FROM", "TO", "RATE");
        for (const auto& s : samples) {
            std::fprintf(Results(), "%-20s  %-17s  %-17s  %s\n", TimeText(s.timeMs).c_str(),
                         s.from.c_str(), s.to.c_str(),
                         s.rate ? std::to_string(*s.rate).c_str() : "-");
        }
    } catch (const std::runtime_error& error) {
        return Fail(kFailed, error.what());
    }
    return kDone;
}

}  // namespace

void AddMapCommands(Commands& commands) {
    CommonOptions& options = commands.options();
    static MapOptions m;
    CLI::App* map = commands.add("map", "the rate between every pair of adapters, both ways",
                                 [&options] { return Map(options, m); });
    commands.withJson(map);
    map->add_flag("--dot", m.dot, "print a Graphviz graph");
    static CLI::Option* count = nullptr;
    CLI::App* watch =
        commands.add("watch", "sample the map again and again into the history database",
                     [&options] { return Watch(options, m, count->count() > 0); });
    watch->add_option("--interval", m.intervalS, "seconds between samples (default 60)");
    count = watch->add_option("--count", m.count,
                              "stop after this many samples, at least 1 (default: never)");
    commands.withJson(watch);
    watch->footer(
        "Exit status: 0 when every sample stored its map, else that of the latest sample that "
        "did not. With --json each sample is one JSON document on a line of its own.");
    watch->add_option("--retention-days", m.retentionDays,
                      "forget samples older than this (default 30)");
    CLI::App* history = commands.add("history", "the stored samples of every link, or of one",
                                     [&options] { return HistoryCommand(options, m); });
    commands.withJson(history);
    history->add_option("FROM", m.from, "one adapter of the link whose samples to show");
    history->add_option("TO", m.to, "the other adapter of that link");
    history->add_option("--since", m.since, "an age (30m, 24h, 7d) or a UTC time (default 24h)");
}

}  // namespace fvx::cli
