// `ferrovex map`, `watch` and `history` in the lab: every directed rate the tool reports must
// be the one plcsim's link model holds at that moment, for both families of local device; a
// device that answers nothing leaves its own row unknown, and a link that drops shows in the
// history.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>
#include <string>
#include <utility>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;
using Pair = std::pair<std::string, std::string>;

// The link model's rates, as plcsim's control socket reports them.
struct ModelLinks {
    std::int64_t nowMs = 0;
    std::int64_t wallMs = 0;  // the host's clock when the model was at nowMs
    std::map<Pair, int> rates;
};

std::int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

ModelLinks QueryModel() {
    const auto plcsim = EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim";
    const std::int64_t before = WallMs();
    const auto run = RunCommand(plcsim + " --query " + ControlSocketOf(0) + " links");
    const std::int64_t after = WallMs();
    const auto doc = json::parse(run.output, nullptr, false);
    ModelLinks model;
    if (run.status != 0 || doc.is_discarded() || !doc.contains("links")) {
        ADD_FAILURE() << "no links from plcsim: " << run.output;
        return model;
    }
    model.nowMs = doc["nowMs"].get<std::int64_t>();
    model.wallMs = (before + after) / 2;
    for (const auto& link : doc["links"])
        model.rates[{link["from"], link["to"]}] = link["rate"].get<int>();
    return model;
}

json MapDocument() {
    const CliRun run = RunCli("map --json");
    EXPECT_EQ(run.status, 0) << run.both();
    const json map = run.json();
    EXPECT_FALSE(map.is_discarded()) << run.both();
    return map.is_discarded() ? json::object() : map;
}

std::set<std::string> DevicesOf(const json& map) {
    std::set<std::string> macs;
    for (const auto& device : map["devices"])
        macs.insert(device["mac"].get<std::string>());
    return macs;
}

// Every device of the model is on the map, with one entry per ordered pair whose rate is the
// model's (and stays the model's: the scenario has no noise or drops on these links).
void ExpectMapIsTheModel() {
    const json map = MapDocument();
    const ModelLinks model = QueryModel();
    std::set<std::string> modelDevices;
    for (const auto& [pair, rate] : model.rates)
        modelDevices.insert(pair.first);
    EXPECT_EQ(DevicesOf(map), modelDevices) << map.dump(2);
    const std::size_t n = modelDevices.size();
    ASSERT_EQ(map["links"].size(), n * (n - 1)) << map.dump(2);
    std::set<Pair> seen;
    for (const auto& link : map["links"]) {
        const Pair pair{link["from"], link["to"]};
        EXPECT_TRUE(seen.insert(pair).second) << "twice: " << link.dump();
        ASSERT_TRUE(model.rates.count(pair)) << link.dump();
        EXPECT_EQ(link["rate"], model.rates.at(pair)) << link.dump();
    }
    for (const auto& device : map["devices"])
        EXPECT_TRUE(device["answered"].get<bool>()) << device.dump();
}

// Lab map-default: the default mixed network.
TEST(LinkMapDefault, EveryDirectedRateIsTheModels) {
    ExpectMapIsTheModel();
    const json map = MapDocument();
    std::map<std::string, std::string> families;
    for (const auto& device : map["devices"])
        families[device["mac"]] = device["family"];
    EXPECT_EQ(families["00:B0:52:00:00:10"], "qca");
    EXPECT_EQ(families["00:B0:52:00:00:12"], "qca");
    EXPECT_EQ(families["00:1F:84:00:00:20"], "brcm");
}

// Text and Graphviz forms show the same rates, both directions of a pair on one edge, each
// with the direction it goes.
TEST(LinkMapDefault, TableAndGraphShowTheRates) {
    const CliRun table = RunCli("map");
    ASSERT_EQ(table.status, 0) << table.both();
    const ModelLinks model = QueryModel();
    // The Broadcom-family station's row: its rates to the devices in the table's order.
    const auto at = table.out.find("00:1F:84:00:00:20");
    ASSERT_NE(at, std::string::npos) << table.out;
    std::istringstream row(table.out.substr(at, table.out.find('\n', at) - at));
    std::vector<std::string> cells{std::istream_iterator<std::string>(row), {}};
    std::vector<std::string> expected{"00:1F:84:00:00:20", "brcm", "answered"};
    for (const char* to : {"00:B0:52:00:00:10", "00:B0:52:00:00:11", "00:B0:52:00:00:12"})
        expected.push_back(std::to_string(model.rates.at({"00:1F:84:00:00:20", to})));
    EXPECT_EQ(cells, expected) << table.out;
    const CliRun dot = RunCli("map --dot");
    ASSERT_EQ(dot.status, 0) << dot.both();
    const auto forward = model.rates.at({"00:B0:52:00:00:10", "00:1F:84:00:00:20"});
    const auto back = model.rates.at({"00:1F:84:00:00:20", "00:B0:52:00:00:10"});
    // Each rate names its direction: which end is "there" is never left to the reader.
    const std::string edge = "\"00:B0:52:00:00:10\" -- \"00:1F:84:00:00:20\" [label=\"" +
                             std::string("00:00:10\u219200:00:20 ") + std::to_string(forward) +
                             "\\n00:00:20\u219200:00:10 " + std::to_string(back) + "\"];";
    EXPECT_NE(dot.out.find(edge), std::string::npos) << edge << " missing:\n" << dot.out;
    EXPECT_EQ(dot.out.rfind("graph powerline {", 0), 0u) << dot.out;
}

// Lab map-8: eight mixed stations with asymmetric links.
TEST(LinkMapEight, EveryDirectedRateIsTheModels) {
    const ModelLinks model = QueryModel();
    EXPECT_EQ(model.rates.size(), 9u * 8u);
    // The scenario's asymmetry reaches the model: otherwise the test below proves little.
    EXPECT_EQ(model.rates.at({"00:B0:52:00:00:11", "00:B0:52:00:00:12"}), 610);
    EXPECT_EQ(model.rates.at({"00:B0:52:00:00:12", "00:B0:52:00:00:11"}), 233);
    ExpectMapIsTheModel();
}

// Lab map-silent: a Broadcom-family local adapter; 00:B0:52:00:00:12 answers nothing.
TEST(LinkMapSilent, ASilentDeviceHasAnUnknownRowNotZero) {
    const json map = MapDocument();
    const ModelLinks model = QueryModel();
    const std::string silent = "00:B0:52:00:00:12";
    ASSERT_EQ(DevicesOf(map).count(silent), 1u) << map.dump(2);
    for (const auto& device : map["devices"]) {
        if (device["mac"] == silent) {
            EXPECT_FALSE(device["answered"].get<bool>());
            EXPECT_EQ(device["family"], "unknown");
        }
    }
    int fromSilent = 0;
    for (const auto& link : map["links"]) {
        if (link["from"] == silent) {
            ++fromSilent;
            EXPECT_TRUE(link["rate"].is_null()) << link.dump();
        } else if (link["to"] == silent) {
            // What the others report of their link to it is still known.
            EXPECT_EQ(link["rate"], model.rates.at({link["from"], link["to"]})) << link.dump();
        }
    }
    EXPECT_EQ(fromSilent, 3);
}

// The link 00:B0:52:00:00:11 -> 00:1F:84:00:00:21 carries nothing for 2 s of every 4 s of
// the model's clock. Each stored sample must agree with the model at its time, so the drop
// shows by the first sample taken after it began.
TEST(LinkMapSilent, WatchStoresADroppedLinkAndHistoryShowsIt) {
    char dir[] = "/tmp/ferrovex-history-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string env = "XDG_STATE_HOME=" + std::string(dir) + " ";
    const ModelLinks model = QueryModel();
    const std::int64_t offset = model.wallMs - model.nowMs;  // wall time of model time 0

    const CliRun watch = RunCli("watch --interval 1 --count 6", env);
    ASSERT_EQ(watch.status, 0) << watch.both();
    const CliRun history =
        RunCli("history 00:B0:52:00:00:11 00:1F:84:00:00:21 --since 10m --json", env);
    ASSERT_EQ(history.status, 0) << history.both();
    const json samples = history.json()["samples"];

    // A sample's time is when its map began; reading it takes a while (the silent station's
    // family probe alone waits 500 ms).
    constexpr std::int64_t kMarginMs = 900;
    // How far the model's clock may be misread: the control query's round trip on a busy
    // machine.
    constexpr std::int64_t kClockErrorMs = 150;
    const auto droppedAt = [](std::int64_t modelMs) { return modelMs % 4000 < 2000; };
    int down = 0, up = 0, forward = 0;
    for (const auto& s : samples) {
        if (s["from"] != "00:B0:52:00:00:11")
            continue;
        ++forward;
        const std::int64_t at = s["timeMs"].get<std::int64_t>() - offset;
        (s["rate"] == 0 ? down : up)++;
        if (droppedAt(at - kClockErrorMs) && droppedAt(at + kMarginMs)) {
            EXPECT_EQ(s["rate"], 0) << "model time " << at << ": " << s.dump();
        }
        if (!droppedAt(at - kClockErrorMs) && !droppedAt(at + kMarginMs)) {
            EXPECT_EQ(s["rate"], 380) << "model time " << at << ": " << s.dump();
        }
    }
    EXPECT_EQ(forward, 6) << history.out;
    EXPECT_GE(down, 1) << history.out;
    EXPECT_GE(up, 1) << history.out;
    RunCommand("rm -rf " + std::string(dir));
}

}  // namespace
}  // namespace fvx::lab
