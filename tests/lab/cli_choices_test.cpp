// What a new user of the tool meets on a real adapter path: two ports that both reach a
// powerline adapter, a login outside the adapters' group, and one rate per link whichever
// front end shows it.
//   lab cli-two:        default.json (Qualcomm family) on plc0, brcm-local.json on plc1
//   lab cli-rates-qca:  default.json (a Broadcom-family station behind a Qualcomm-family local)
//   lab cli-rates-brcm: ferrovexd-brcm.json (a Qualcomm-family station behind a Broadcom one)
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

// --- two interfaces --------------------------------------------------------------------------

TEST(CliTwoInterfaces, WithoutAChoiceTheToolNamesBothAndPicksNeither) {
    for (const char* command : {"family", "local", "scan"}) {
        SCOPED_TRACE(command);
        const CliRun run = RunCli(command);
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_EQ(run.out, "") << run.both();
        EXPECT_NE(run.err.find("local powerline devices answer on more than one interface: "
                               "plc0 (Qualcomm family), plc1 (Broadcom family)"),
                  std::string::npos)
            << run.both();
        EXPECT_NE(run.err.find("--interface"), std::string::npos) << run.both();
    }
    const CliRun run = RunCli("family --json");
    EXPECT_EQ(run.status, 1) << run.both();
    const json document = run.json();
    EXPECT_EQ(document.value("interfaces", json()),
              (json{{{"interface", "plc0"}, {"family", "qca"}},
                    {{"interface", "plc1"}, {"family", "brcm"}}}))
        << run.both();
}

TEST(CliTwoInterfaces, TheOptionAndTheEnvironmentPickEachAndVerboseSaysWhich) {
    struct Case {
        std::string prefix;
        std::string arguments;
        std::string family;
        std::string mac;
        std::string interface;
    };
    const Case cases[] = {
        {"", "--interface plc0 local --json --verbose", "qca", "00:B0:52:00:00:10", "plc0"},
        {"", "local --json --verbose --interface plc1", "brcm", "00:1F:84:00:01:00", "plc1"},
        {"FERROVEX_INTERFACE=plc1 ", "local --json --verbose", "brcm", "00:1F:84:00:01:00", "plc1"},
        // The option wins over the environment.
        {"FERROVEX_INTERFACE=plc1 ", "local --json --verbose --interface plc0", "qca",
         "00:B0:52:00:00:10", "plc0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix + c.arguments);
        const CliRun run = RunCli(c.arguments, c.prefix);
        ASSERT_EQ(run.status, 0) << run.both();
        const json document = run.json();
        EXPECT_EQ(document.value("family", ""), c.family) << run.both();
        EXPECT_EQ(document.value("mac", ""), c.mac) << run.both();
        EXPECT_NE(run.err.find("using the interface " + c.interface), std::string::npos)
            << run.both();
    }
    EXPECT_EQ(RunCli("--interface plc1 local").err.find("using the interface"), std::string::npos)
        << "said only with --verbose";

    // A watch samples the chosen one, each sample a JSON document of its own line.
    char dir[] = "/tmp/ferrovex-history-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const CliRun watch = RunCli("--interface plc0 watch --json --interval 1 --count 2",
                                "XDG_STATE_HOME=" + std::string(dir) + " ");
    RunShell("rm -rf " + std::string(dir));
    EXPECT_EQ(watch.status, 0) << watch.both();
    std::istringstream lines(watch.out);
    int samples = 0;
    for (std::string line; std::getline(lines, line); ++samples) {
        const json sample = json::parse(line, nullptr, false);
        EXPECT_EQ(sample.value("devices", 0), 4) << line;  // default.json's four adapters
        EXPECT_FALSE(sample.value("time", "").empty()) << line;
    }
    EXPECT_EQ(samples, 2) << watch.out;
}

TEST(CliTwoInterfaces, AnInterfaceThatIsNoneOrCarriesNoEthernetIsAClearError) {
    const std::pair<const char*, const char*> cases[] = {
        {"--interface nosuch0", "there is no interface nosuch0 on this computer"},
        {"--interface ../../../etc", "there is no interface ../../../etc on this computer"},
        {"--interface lo", "the interface lo cannot carry Ethernet frames"},
    };
    for (const auto& [option, said] : cases) {
        SCOPED_TRACE(option);
        const CliRun run = RunCli(std::string(option) + " family --json");
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_NE(run.json().value("error", "").find(said), std::string::npos) << run.both();
        EXPECT_NE(run.err.find("the Ethernet interfaces of this computer are plc0, plc1"),
                  std::string::npos)
            << run.both();
    }
}

// --- a login outside the adapters' group -----------------------------------------------------

TEST(CliTwoInterfaces, AUserOutsideTheGroupIsToldToJoinItNotThatTheAdapterIsBusy) {
    const std::string outsider =
        "setpriv --reuid=65534 --regid=65534 --clear-groups "
        "--inh-caps=-all --bounding-set=-all ";
    for (const char* command :
         {"--interface plc0 local --json", "--interface plc1 scan --json", "family --json"}) {
        SCOPED_TRACE(command);
        const CliRun run = RunCli(command, outsider);
        EXPECT_EQ(run.status, 1) << run.both();
        const std::string error = run.json().value("error", "");
        EXPECT_NE(error.find("run `sudo adduser nobody zentrivo`, then log in again"),
                  std::string::npos)
            << run.both();
        EXPECT_EQ(error.find("another program"), std::string::npos) << run.both();
        EXPECT_EQ(run.err.find("another program"), std::string::npos) << run.both();
    }
}

// ferrovexd says the same, in its log of each failed poll.
TEST(CliTwoInterfaces, AServiceOutsideTheGroupSaysTheSame) {
    const CliRun run = RunShell(
        "timeout 4 setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
        "--bounding-set=-all " +
        std::string(FERROVEX_LAB_FERROVEXD) +
        " --interval 1 --listen 127.0.0.1:9618 2>&1 </dev/null");
    EXPECT_NE(run.out.find("poll failed: this program may not use the network adapters"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("run `sudo adduser nobody zentrivo`, then log in again"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("another program"), std::string::npos) << run.out;
}

// --- one number per rate ---------------------------------------------------------------------

// Every rate the service exposes, by metric and (device, peer), in Mbit/s.
using Metrics = std::map<std::pair<std::string, std::pair<std::string, std::string>>, double>;

// One scrape of ferrovexd, run in the lab until it has listed the network.
Metrics ScrapeService() {
    const std::string script =
        "conf=$(mktemp); echo '# the defaults' > $conf; chmod 600 $conf; " +
        std::string(FERROVEX_LAB_FERROVEXD) +
        " --config $conf --interval 1 --listen 127.0.0.1:9617 >/dev/null 2>&1 & pid=$!; "
        "for i in $(seq 200); do m=$(curl -sf http://127.0.0.1:9617/metrics) && "
        "echo \"$m\" | grep -q '^homeplug_link_rate' && break; sleep 0.1; done; "
        "kill $pid; wait $pid; rm -f $conf; echo \"$m\"";
    std::istringstream lines(RunShell(script).out);
    Metrics metrics;
    for (std::string line; std::getline(lines, line);) {
        const auto brace = line.find('{');
        const auto device = line.find("device_addr=\"");
        const auto peer = line.find("peer_addr=\"");
        if (line.rfind("homeplug_", 0) != 0 || brace == std::string::npos ||
            device == std::string::npos || peer == std::string::npos)
            continue;
        const std::string from = line.substr(device + 13, 17);
        const std::string to = line.substr(peer + 11, 17);
        metrics[{line.substr(0, brace), {from, to}}] =
            std::stod(line.substr(line.rfind(' ') + 1)) / 1e6;
    }
    return metrics;
}

// The word a Broadcom-family device puts on the wire for a rate in Mbit/s (the simulator's).
int WireWord(int mbit) {
    return (mbit * 21 + 15) / 16;
}

// The rate of every directed link in the simulator's model.
std::map<std::pair<std::string, std::string>, int> ModelRates() {
    const auto run = RunCommand(EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim --query " +
                                ControlSocketOf(0) + " links");
    const json doc = json::parse(run.output, nullptr, false);
    std::map<std::pair<std::string, std::string>, int> rates;
    if (doc.is_discarded() || !doc.contains("links")) {
        ADD_FAILURE() << "no links from plcsim: " << run.output;
        return rates;
    }
    for (const json& link : doc["links"])
        rates[std::pair(link["from"].get<std::string>(), link["to"].get<std::string>())] =
            link["rate"].get<int>();
    return rates;
}

// scan, map and the service's metrics show one number for each direction of each link between
// the local device and a station, as the local device reports it. Behind a Broadcom-family local
// device the wire carries rate words: the uncoded rate is that word, the one the simulator sent.
void ExpectOneNumberPerRate(bool broadcomLocal) {
    const CliRun scan = RunCli("scan --json");
    ASSERT_EQ(scan.status, 0) << scan.both();
    const CliRun map = RunCli("map --json");
    ASSERT_EQ(map.status, 0) << map.both();
    const Metrics metrics = ScrapeService();
    ASSERT_FALSE(metrics.empty()) << "the service gave no rates";
    const auto model = ModelRates();

    std::map<std::pair<std::string, std::string>, json> mapped;
    const json links = map.json()["links"];
    for (const json& link : links)
        mapped[std::pair(link["from"].get<std::string>(), link["to"].get<std::string>())] =
            link["rate"];
    const std::string local = scan.json()["local"]["mac"];
    const json stations = scan.json()["stations"];
    ASSERT_FALSE(stations.empty()) << scan.both();
    for (const json& station : stations) {
        const std::string mac = station["mac"];
        SCOPED_TRACE(mac);
        const int tx = station["txRateCoded"];
        const int rx = station["rxRateCoded"];
        // The map's row of the local device is its own view, as scan's; the station's row is
        // the station's view, which may differ from what the local device says of it.
        const json there = mapped[std::pair(local, mac)];
        EXPECT_EQ(there, json(tx)) << map.out;
        // -1: the service gave no such rate.
        const auto metric = [&](const std::string& name) {
            const auto found = metrics.find(std::pair(name, std::pair(local, mac)));
            return found == metrics.end() ? -1.0 : found->second;
        };
        EXPECT_EQ(metric("homeplug_tx_rate_bits_per_second"), tx);
        EXPECT_EQ(metric("homeplug_rx_rate_bits_per_second"), rx);
        EXPECT_EQ(metric("homeplug_link_rate_bits_per_second"), tx);
        if (broadcomLocal) {
            const auto wire = [&](const std::string& from, const std::string& to) {
                const auto found = model.find(std::pair(from, to));
                return found == model.end() ? -1 : WireWord(found->second);
            };
            EXPECT_EQ(station["txRateUncoded"], wire(local, mac));
            EXPECT_EQ(station["rxRateUncoded"], wire(mac, local));
        }
    }
}

TEST(CliRatesQualcomm, ScanMapAndMetricsShowOneNumberPerRate) {
    ExpectOneNumberPerRate(false);
}

TEST(CliRatesBroadcom, ScanMapAndMetricsShowOneNumberPerRate) {
    ExpectOneNumberPerRate(true);
}

}  // namespace
}  // namespace fvx::lab
