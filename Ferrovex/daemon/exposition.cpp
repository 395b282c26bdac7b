/*
 * Renders the Watch's kept state as Prometheus text exposition. RenderMetrics appends to a single
 * string, first the poll counters and latest-poll gauges, then, once localUp has a value, the
 * device, station, link and pair families. Every family goes through a Family object whose
 * constructor writes HELP and TYPE at once. So all samples of one family must be added before the
 * next Family is built on the same string. A family that would have no samples is never
 * constructed, since building it would already emit its header.
 */
#include "daemon/exposition.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace fvx::daemon {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// One metric family: its HELP and TYPE lines, then its samples, never interleaved with
// another family's.
class Family {
public:
    // Building a Family is itself output. A temporary such as Family(...).sample(...) writes a
    // complete one-sample family. out is held by reference and must outlive the object.
    Family(std::string& out, const char* name, const char* type, const char* help)
        : out_(out), name_(name) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }

    // Label names are written as given; only the values go through EscapeLabelValue. Example line:
    // ferrovex_polls_total{result="listed"} 3.
    void sample(const Labels& labels, double value) {
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                if (i > 0)
                    out_ += ',';
                out_ += labels[i].first;
                out_ += "=\"";
                out_ += EscapeLabelValue(labels[i].second);
                out_ += '"';
            }
            out_ += '}';
        }
        char number[32];
        // %.17g gives enough digits to round-trip a double, and whole numbers print without a
        // point: 54.5 Mbit/s times 1e6 prints as 54500000.
        std::snprintf(number, sizeof number, " %.17g\n", value);
        out_ += number;
    }
    // An empty label list leaves the braces out entirely.
    void sample(double value) { sample({}, value); }

private:
    std::string& out_;
    const char* name_;
};

void RenderPoll(std::string& out, const Watch& watch) {
    Family polls(out, "ferrovex_polls_total", "counter",
                 "Polls of the powerline network by result.");
    // All three results are written on every render, zero counts included, so each series exists
    // from the first scrape.
    for (const PollResult result :
         {PollResult::kListed, PollResult::kNoLocalDevice, PollResult::kFailed}) {
        polls.sample({{"result", PollResultLabel(result)}},
                     static_cast<double>(watch.polls(result)));
    }
    const auto& latest = watch.latest();
    // Until a poll has finished, only the counters appear.
    if (!latest)
        return;
    Family(out, "ferrovex_poll_success", "gauge",
           "1 when the latest poll ran to its end (also when it found no local adapter), 0 when "
           "the poll itself failed.")
        .sample(latest->result == PollResult::kFailed ? 0 : 1);
    Family(out, "ferrovex_poll_duration_seconds", "gauge", "How long the latest poll took.")
        .sample(latest->durationSeconds);
    Family(out, "ferrovex_poll_timestamp_seconds", "gauge", "When the latest poll ended.")
        .sample(latest->finishedAt);
    // A lastSuccessAt of 0 is taken to mean no poll has succeeded yet, so the gauge is left out.
    if (watch.lastSuccessAt() > 0) {
        Family(out, "ferrovex_last_success_timestamp_seconds", "gauge",
               "When the latest poll that did not fail ended.")
            .sample(watch.lastSuccessAt());
    }
    if (latest->result == PollResult::kFailed) {
        // The failure text rides in the reason label with a constant value of 1; sample escapes
        // it.
        Family(out, "ferrovex_poll_failure_info", "gauge", "Why the latest poll failed.")
            .sample({{"reason", latest->error}}, 1);
    }
}

// Rates are kept in Mbit/s; this scales them to base units, e.g. 100 Mbit/s becomes 1e8.
constexpr double kBitsPerMbit = 1e6;

// The local adapter's rates to each station, from the network status.
void RenderLinks(std::string& out, const NetworkView& network) {
    // Both tx and rx walk the same links, so an empty list would leave two header-only families.
    if (network.links.empty())
        return;
    Family tx(out, "homeplug_tx_rate_bits_per_second", "gauge",
              "PHY rate at which device_addr sends to peer_addr.");
    for (const Link& link : network.links)
        tx.sample({{"device_addr", link.device}, {"peer_addr", link.peer}},
                  link.txMbit * kBitsPerMbit);
    // The rx family starts only after every tx sample is written, keeping each family's lines
    // together.
    Family rx(out, "homeplug_rx_rate_bits_per_second", "gauge",
              "PHY rate at which device_addr receives from peer_addr.");
    for (const Link& link : network.links)
        rx.sample({{"device_addr", link.device}, {"peer_addr", link.peer}},
                  link.rxMbit * kBitsPerMbit);
}

// Every directed pair of the link map whose rate is known; a pair nobody could tell is absent.
void RenderPairs(std::string& out, const NetworkView& network) {
    // With kOff the link map was not attempted and nothing appears. Otherwise the success gauge is
    // written even when no pairs came back.
    if (network.linkMap == LinkMapState::kOff)
        return;
    Family(out, "ferrovex_link_map_success", "gauge",
           "1 when the latest listing also read the link map, 0 when the local adapter did not "
           "list its network for it.")
        .sample(network.linkMap == LinkMapState::kRead ? 1 : 0);
    if (network.pairs.empty())
        return;
    Family rate(out, "homeplug_link_rate_bits_per_second", "gauge",
                "PHY rate at which device_addr sends to peer_addr, as device_addr reports it; "
                "every pair of adapters whose rate is known.");
    for (const PairRate& pair : network.pairs)
        rate.sample({{"device_addr", pair.device}, {"peer_addr", pair.peer}},
                    pair.mbit * kBitsPerMbit);
}

void RenderDevices(std::string& out, const Watch& watch) {
    // Without a value from localUp, no device metrics are written at all.
    const auto up = watch.localUp();
    if (!up)
        return;
    Family(out, "ferrovex_local_device_up", "gauge",
           "1 when a local powerline adapter answered the latest poll that did not fail, 0 when "
           "none answered (the adapter is gone).")
        .sample(*up ? 1 : 0);
    const auto& network = watch.network();
    // Without a kept network view, only the up gauge appears.
    if (!network)
        return;
    const std::string& local = network->local.mac;

    // Adapter info and the connected count are written only while the local adapter is up. Station
    // gauges below are written either way, so they drop to 0 once it is gone.
    if (*up) {
        Family info(out, "homeplug_device_info", "gauge",
                    "A powerline adapter of the network: its chip family, firmware and chip.");
        auto describe = [&](const Adapter& a) {
            info.sample({{"device_addr", a.mac},
                         {"role", a.local ? "local" : "station"},
                         {"family", FamilyLabel(a.family)},
                         {"firmware", a.firmware},
                         {"chip", a.chip}},
                        1);
        };
        describe(network->local);
        for (const Adapter& station : network->stations)
            describe(station);
        Family(out, "homeplug_connected_devices", "gauge",
               "Stations the local adapter reaches, not counting itself.")
            .sample({{"device_addr", local}}, watch.presentCount());
    }

    // Every known station gets a sample, 1 when present and 0 otherwise, rather than vanishing
    // from the output.
    if (!watch.knownStations().empty()) {
        Family station(out, "homeplug_station_up", "gauge",
                       "1 while a station seen since the service started is listed, else 0.");
        for (const auto& [mac, adapter] : watch.knownStations())
            station.sample({{"device_addr", local}, {"peer_addr", mac}},
                           watch.present(mac) ? 1 : 0);
    }

    // Rates are only meaningful while the local adapter answers.
    if (!*up)
        return;
    RenderLinks(out, *network);
    RenderPairs(out, *network);
}

}  // namespace

// Any other byte, including other control characters, is copied as it is. Example: a"b\c becomes
// a\"b\\c.
std::string EscapeLabelValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string RenderMetrics(const Watch& watch) {
    std::string out;
    // A sample line is about 110 bytes; the link map brings one per pair.
    const auto& network = watch.network();
    // Example: 20 pairs reserve 8192 + 20 * 128 = 10752 bytes.
    out.reserve(8192 + (network ? network->pairs.size() * 128 : 0));
    // Poll families come before device families; each function only appends.
    RenderPoll(out, watch);
    RenderDevices(out, watch);
    return out;
}

}  // namespace fvx::daemon
