// The metrics text: names, labels, escaping of device texts, and what each poll result shows.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/exposition.h"

namespace fvx::daemon {
namespace {

// The local adapter every link in `Listed` starts from.
const std::string kLocal = "00:B0:52:00:00:10";

// A successful poll listing one Qualcomm station per pair, with a link from `kLocal` whose tx rate
// is the given one and whose rx rate is 10 less. Both rates are in Mbit/s, so 300 renders as
// 300000000 and 290000000.
PollReport Listed(std::vector<std::pair<std::string, int>> stations) {
    PollReport report;
    report.result = PollResult::kListed;
    report.durationSeconds = 0.25;
    // 1000 is the time the last-success timestamp must keep after later failures.
    report.finishedAt = 1000;
    report.network.local = {kLocal, Family::kQualcomm, "MAC-QCA7420-1.5", "600B", true};
    for (const auto& [mac, rate] : stations) {
        report.network.stations.push_back({mac, Family::kQualcomm, "fw-" + mac, "500A", false});
        report.network.links.push_back({kLocal, mac, rate, rate - 10});
    }
    return report;
}

// A poll that ended without a listing. Its time of 2000 differs from `Listed`'s, so a timestamp
// still showing 1000 proves the failure did not update it.
PollReport Ended(PollResult result, std::string error = "") {
    PollReport report;
    report.result = result;
    report.error = std::move(error);
    report.finishedAt = 2000;
    return report;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Matches whole lines only, so text inside another line does not count.
bool Has(const std::string& text, const std::string& line) {
    for (const auto& l : Lines(text)) {
        if (l == line)
            return true;
    }
    return false;
}

int CountPrefix(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const auto& l : Lines(text))
        n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

TEST(Exposition, EscapesBackslashQuoteAndLineFeedOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain 1.2.3", "plain 1.2.3"}, {"a\\b", "a\\\\b"},        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},  {"\\\"\n", "\\\\\\\"\\n"}, {"中文 ü", "中文 ü"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeLabelValue(c.in), c.out) << c.in;
}

TEST(Exposition, EverySampleLineIsWellFormedAndEachFamilyIsOneBlock) {
    Watch watch;
    PollReport report = Listed({{"00:B0:52:00:00:11", 300}, {"00:1F:84:00:00:20", 450}});
    // A hostile firmware text must not break out of its label value.
    report.network.stations[1].firmware = "x\"} 1\nevil_metric 1\\";
    // Broadcom makes this station's family label "brcm".
    report.network.stations[1].family = Family::kBroadcom;
    watch.apply(report);
    const std::string text = RenderMetrics(watch);

    // A metric name, an optional label set whose values hold only characters other than quote,
    // backslash and line feed or the three escapes, then a blank and a number.
    const std::regex sample(
        R"re([a-zA-Z_:][a-zA-Z0-9_:]*(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\[\\"n])*",?)*\})? [-+0-9.eE]+)re");
    std::vector<std::string> familiesSeen;
    for (const auto& line : Lines(text)) {
        if (line.rfind("# TYPE ", 0) == 0) {
            // The family name runs from index 7 to the next blank.
            const std::string name = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_EQ(std::count(familiesSeen.begin(), familiesSeen.end(), name), 0)
                << name << " declared twice";
            familiesSeen.push_back(name);
        } else if (line.rfind("# HELP ", 0) != 0) {
            EXPECT_TRUE(std::regex_match(line, sample)) << line;
            ASSERT_FALSE(familiesSeen.empty());
            // Each sample must start with the name of the latest declared family, so families
            // cannot interleave. "# HELP" lines are skipped.
            EXPECT_EQ(line.rfind(familiesSeen.back(), 0), 0u) << line << " outside its family";
        }
    }
    // The injected text must not appear as a line of its own.
    EXPECT_FALSE(Has(text, "evil_metric 1"));
    EXPECT_TRUE(Has(text,
                    "homeplug_device_info{device_addr=\"00:1F:84:00:00:20\",role=\"station\","
                    "family=\"brcm\",firmware=\"x\\\"} 1\\nevil_metric 1\\\\\",chip=\"500A\"} 1"))
        << text;
}

TEST(Exposition, ListedNetworkGivesRatesPerPeerInfoAndPollState) {
    Watch watch;
    watch.apply(Listed({{"00:B0:52:00:00:11", 300}}));
    const std::string text = RenderMetrics(watch);
    for (const char* line : {
             "ferrovex_poll_success 1",
             "ferrovex_poll_duration_seconds 0.25",
             "ferrovex_polls_total{result=\"listed\"} 1",
             "ferrovex_polls_total{result=\"failed\"} 0",
             "ferrovex_local_device_up 1",
             "homeplug_connected_devices{device_addr=\"00:B0:52:00:00:10\"} 1",
             "homeplug_device_info{device_addr=\"00:B0:52:00:00:10\",role=\"local\",family=\"qca\","
             "firmware=\"MAC-QCA7420-1.5\",chip=\"600B\"} 1",
             "homeplug_station_up{device_addr=\"00:B0:52:00:00:10\",peer_addr=\"00:B0:52:00:00:"
             "11\"} 1",
             "homeplug_tx_rate_bits_per_second{device_addr=\"00:B0:52:00:00:10\","
             "peer_addr=\"00:B0:52:00:00:11\"} 300000000",
             "homeplug_rx_rate_bits_per_second{device_addr=\"00:B0:52:00:00:10\","
             "peer_addr=\"00:B0:52:00:00:11\"} 290000000",
         }) {
        EXPECT_TRUE(Has(text, line)) << "missing: " << line << "\n" << text;
    }
}

TEST(Exposition, FailedPollKeepsTheAdaptersWhileAGoneAdapterTakesThemAway) {
    Watch watch;
    watch.apply(Listed({{"00:B0:52:00:00:11", 300}}));

    watch.apply(Ended(PollResult::kFailed, "another program is using the powerline adapter"));
    std::string text = RenderMetrics(watch);
    // A failed poll keeps the last listing: the local adapter and station stay up and the one rate
    // series stays. Only the poll state and its reason change.
    EXPECT_TRUE(Has(text, "ferrovex_poll_success 0"));
    EXPECT_TRUE(Has(text,
                    "ferrovex_poll_failure_info{reason=\"another program is using the "
                    "powerline adapter\"} 1"));
    EXPECT_TRUE(Has(text, "ferrovex_local_device_up 1")) << "a failed poll is no vanished adapter";
    EXPECT_TRUE(Has(text,
                    "homeplug_station_up{device_addr=\"00:B0:52:00:00:10\","
                    "peer_addr=\"00:B0:52:00:00:11\"} 1"));
    EXPECT_TRUE(Has(text, "ferrovex_last_success_timestamp_seconds 1000"));
    EXPECT_EQ(CountPrefix(text, "homeplug_tx_rate_bits_per_second{"), 1);

    // A poll that finds no local adapter still succeeds as a poll. It turns the station down and
    // drops every rate and info series, along with the failure reason.
    watch.apply(Ended(PollResult::kNoLocalDevice));
    text = RenderMetrics(watch);
    EXPECT_TRUE(Has(text, "ferrovex_poll_success 1"));
    EXPECT_TRUE(Has(text, "ferrovex_local_device_up 0"));
    EXPECT_EQ(CountPrefix(text, "ferrovex_poll_failure_info"), 0);
    EXPECT_TRUE(Has(text,
                    "homeplug_station_up{device_addr=\"00:B0:52:00:00:10\","
                    "peer_addr=\"00:B0:52:00:00:11\"} 0"));
    EXPECT_EQ(CountPrefix(text, "homeplug_tx_rate_bits_per_second{"), 0);
    EXPECT_EQ(CountPrefix(text, "homeplug_device_info{"), 0);
}

TEST(Exposition, StationThatDropsOutIsDownAndLosesItsRates) {
    Watch watch;
    watch.apply(Listed({{"00:B0:52:00:00:11", 300}, {"00:B0:52:00:00:12", 120}}));
    // Station 12 is absent from the second listing: it shows down, its old rate 120 is gone, the
    // count falls to 1, and the remaining station shows its new rate.
    watch.apply(Listed({{"00:B0:52:00:00:11", 310}}));
    const std::string text = RenderMetrics(watch);
    EXPECT_TRUE(Has(text,
                    "homeplug_station_up{device_addr=\"00:B0:52:00:00:10\","
                    "peer_addr=\"00:B0:52:00:00:12\"} 0"));
    EXPECT_TRUE(Has(text, "homeplug_connected_devices{device_addr=\"00:B0:52:00:00:10\"} 1"));
    EXPECT_EQ(text.find("peer_addr=\"00:B0:52:00:00:12\"} 120"), std::string::npos);
    EXPECT_TRUE(Has(text,
                    "homeplug_tx_rate_bits_per_second{device_addr=\"00:B0:52:00:00:10\","
                    "peer_addr=\"00:B0:52:00:00:11\"} 310000000"));
}

// The link map's pairs: one series per directed pair read, none for a pair not known, and
// whether the map was read at all.
TEST(Exposition, LinkMapPairsAreDirectedSeriesAndAnUnreadMapSaysSo) {
    const std::string a = "00:B0:52:00:00:11", b = "00:1F:84:00:00:20";
    Watch watch;
    PollReport report = Listed({{a, 300}, {b, 450}});
    report.network.linkMap = LinkMapState::kRead;
    // Three directed pairs give three series: a rate of 0 is still a series, and b to a is
    // separate from a to b. The links add none to this family.
    report.network.pairs = {{a, b, 610}, {b, a, 0}, {kLocal, b, 450}};
    watch.apply(report);
    std::string text = RenderMetrics(watch);
    for (const std::string& line : {
             std::string("ferrovex_link_map_success 1"),
             "homeplug_link_rate_bits_per_second{device_addr=\"" + a + "\",peer_addr=\"" + b +
                 "\"} 610000000",
             "homeplug_link_rate_bits_per_second{device_addr=\"" + b + "\",peer_addr=\"" + a +
                 "\"} 0",
         }) {
        EXPECT_TRUE(Has(text, line)) << "missing: " << line << "\n" << text;
    }
    EXPECT_EQ(CountPrefix(text, "homeplug_link_rate_bits_per_second{"), 3);

    // A map that was not read shows success 0 and declares no link-rate family at all.
    report.network.linkMap = LinkMapState::kUnread;
    report.network.pairs.clear();
    watch.apply(report);
    text = RenderMetrics(watch);
    EXPECT_TRUE(Has(text, "ferrovex_link_map_success 0"));
    EXPECT_EQ(CountPrefix(text, "homeplug_link_rate_bits_per_second"), 0);
    EXPECT_EQ(CountPrefix(text, "# TYPE homeplug_link_rate"), 0) << "no family without samples";

    // With the link map switched off, its success metric is left out entirely.
    report.network.linkMap = LinkMapState::kOff;
    watch.apply(report);
    EXPECT_EQ(CountPrefix(RenderMetrics(watch), "ferrovex_link_map_success"), 0);

    report.network.linkMap = LinkMapState::kRead;
    report.network.pairs = {{a, b, 610}};
    watch.apply(report);
    // Pairs read earlier vanish once the adapter is gone.
    watch.apply(Ended(PollResult::kNoLocalDevice));
    EXPECT_EQ(CountPrefix(RenderMetrics(watch), "homeplug_link_rate"), 0)
        << "the pairs of an adapter that is gone";
}

TEST(Exposition, BeforeTheFirstPollOnlyTheCountersShow) {
    // A watch that has seen no poll shows the counters at 0 but no poll state or local adapter.
    const std::string text = RenderMetrics(Watch{});
    EXPECT_TRUE(Has(text, "ferrovex_polls_total{result=\"listed\"} 0"));
    EXPECT_EQ(CountPrefix(text, "ferrovex_poll_success"), 0);
    EXPECT_EQ(CountPrefix(text, "ferrovex_local_device_up"), 0);
}

}  // namespace
}  // namespace fvx::daemon
