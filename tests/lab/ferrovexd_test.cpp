// ferrovexd in the lab, watched by the real servers: Prometheus scrapes it and the values read
// back through Prometheus' HTTP API are compared with what plcsim's devices hold; a mosquitto
// broker receives its Home Assistant messages. The test runs its own plcsim on the lab's
// silent wire, so that it can switch the network under the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/pcap_link.h"
#include "link/process_lock.h"

#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kIntervalSeconds = 1;
const std::string kLocal = "00:B0:52:00:00:10";
const std::string kQcaStation = "00:B0:52:00:00:11";
const std::string kSilencedStation = "00:B0:52:00:00:12";
const std::string kBroadcomStation = "00:1F:84:00:00:20";

std::string Scenario(const std::string& name) {
    return std::string(FERROVEX_LAB_SCENARIOS) + "/" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch directory for one test, removed with it.
class ScratchDir {
public:
    ScratchDir() {
        char name[] = "/tmp/ferrovexd-lab-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
        chmod(path_.c_str(), 0755);  // mosquitto drops to its own user and reads its file here
    }
    ~ScratchDir() { RunCommand("rm -rf '" + path_ + "'"); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A program the test started, its output in a log file; stopped (SIGTERM) by its id.
class Child {
public:
    Child(std::vector<std::string> argv, std::string log, std::vector<std::string> env = {})
        : log_(std::move(log)) {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            for (const auto& e : env)
                putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // `signal` (SIGTERM), then SIGKILL after 5 s; the exit status, or -1.
    int stop(int signal = SIGTERM) {
        if (pid_ <= 0)
            return -1;
        kill(pid_, signal);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return ReadFile(log_); }

private:
    pid_t pid_ = -1;
    std::string log_;
};

// Polls `condition` every 100 ms for up to `seconds`.
bool WaitFor(int seconds, const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// plcsim on the lab's wire 0, started by this test so that it can replace the network.
std::unique_ptr<Child> StartPlcsim(const ScratchDir& dir, const std::string& scenario) {
    const std::string wire = "fvx-" + EnvOr("FERROVEX_LAB_NAME", "") + "-w0";
    auto sim = std::make_unique<Child>(
        std::vector<std::string>{"ip", "netns", "exec", wire,
                                 EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim", "--interface",
                                 "sim0", "--scenario", scenario, "--control", dir / "w0.control"},
        dir / "plcsim.log");
    EXPECT_TRUE(WaitFor(5, [&] {
        return sim->output().find("plcsim: ready on sim0") != std::string::npos;
    })) << sim->output();
    return sim;
}

json SimState(const ScratchDir& dir) {
    const auto run = RunCommand(EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim --query " +
                                (dir / "w0.control") + " state");
    return json::parse(run.output, nullptr, false);
}

std::unique_ptr<Child> StartService(const ScratchDir& dir, std::vector<std::string> extra,
                                    std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {
        FERROVEX_LAB_FERROVEXD,           "--config", dir / "none.conf", "--interval",
        std::to_string(kIntervalSeconds), "--listen", "127.0.0.1:9612"};
    std::ofstream(dir / "none.conf") << "# the defaults\n";
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Child>(argv, dir / "ferrovexd.log", std::move(env));
}

// An HTTP answer of the service: its status and body; status 0 when none came.
struct HttpAnswer {
    int status = 0;
    std::string body;
};

HttpAnswer Fetch(const std::string& path) {
    const auto run =
        RunCommand("curl -s --max-time 3 -w '\\n%{http_code}' http://127.0.0.1:9612" + path);
    HttpAnswer answer;
    const auto cut = run.output.rfind('\n');
    if (cut == std::string::npos)
        return answer;
    answer.body = run.output.substr(0, cut);
    answer.status = std::atoi(run.output.c_str() + cut + 1);
    return answer;
}

// --- Prometheus ----------------------------------------------------------------------------

std::unique_ptr<Child> StartPrometheus(const ScratchDir& dir) {
    std::ofstream(dir / "prometheus.yml")
        << "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
           "scrape_configs:\n  - job_name: ferrovexd\n    static_configs:\n"
           "      - targets: ['127.0.0.1:9612']\n";
    return std::make_unique<Child>(
        std::vector<std::string>{"prometheus", "--config.file=" + (dir / "prometheus.yml"),
                                 "--storage.tsdb.path=" + (dir / "tsdb"),
                                 "--web.listen-address=127.0.0.1:9090"},
        dir / "prometheus.log");
}

// The samples of an instant query through Prometheus' HTTP API: labels and value.
struct Sample {
    std::map<std::string, std::string> labels;
    double value = 0;
};

std::vector<Sample> Query(const std::string& expression) {
    const auto run = RunCommand("curl -s --max-time 2 --data-urlencode 'query=" + expression +
                                "' http://127.0.0.1:9090/api/v1/query");
    std::vector<Sample> samples;
    const json reply = json::parse(run.output, nullptr, false);
    if (reply.is_discarded() || reply.value("status", "") != "success")
        return samples;
    for (const json& r : reply["data"]["result"]) {
        Sample s;
        for (const auto& [k, v] : r["metric"].items())
            s.labels[k] = v.get<std::string>();
        s.value = std::stod(r["value"][1].get<std::string>());
        samples.push_back(std::move(s));
    }
    return samples;
}

// The one value of a query that names one series; NaN when there is not exactly one.
double Value(const std::string& expression) {
    const auto samples = Query(expression);
    return samples.size() == 1 ? samples[0].value : std::nan("");
}

std::map<std::string, json> ScenarioDevices(const std::string& file) {
    std::map<std::string, json> devices;
    const json scenario = json::parse(ReadFile(file));
    for (const json& d : scenario["devices"])
        devices[d["mac"].get<std::string>()] = d;
    return devices;
}

// The link model's present rate of every ordered pair, from plcsim's control socket.
std::map<std::pair<std::string, std::string>, int> ModelRates(const ScratchDir& dir) {
    const auto run = RunCommand(EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim --query " +
                                (dir / "w0.control") + " links");
    const json reply = json::parse(run.output, nullptr, false);
    std::map<std::pair<std::string, std::string>, int> rates;
    if (reply.is_discarded() || !reply.contains("links")) {
        ADD_FAILURE() << "no links from plcsim: " << run.output;
        return rates;
    }
    for (const json& link : reply["links"])
        rates[{link["from"], link["to"]}] = link["rate"].get<int>();
    return rates;
}

// Every pair Prometheus holds is the model's rate, and every pair of the model between the
// devices in `present` is there.
void ExpectPairsAreTheModels(const ScratchDir& dir, const std::vector<std::string>& present) {
    auto model = ModelRates(dir);
    std::erase_if(model, [&](const auto& entry) {
        const auto& [from, to] = entry.first;
        return std::find(present.begin(), present.end(), from) == present.end() ||
               std::find(present.begin(), present.end(), to) == present.end();
    });
    ASSERT_FALSE(model.empty()) << "no pair to compare";
    const auto samples = Query("homeplug_link_rate_bits_per_second");
    EXPECT_EQ(samples.size(), model.size());
    for (const Sample& s : samples) {
        const std::pair<std::string, std::string> pair{s.labels.at("device_addr"),
                                                       s.labels.at("peer_addr")};
        SCOPED_TRACE(pair.first + " -> " + pair.second);
        ASSERT_TRUE(model.contains(pair));
        EXPECT_EQ(s.value, model.at(pair) * 1e6);
    }
}

// The local adapter and the stations in its network, by plcsim's state.
std::vector<std::string> Members(const json& state) {
    std::vector<std::string> members;
    for (const json& device : state["devices"]) {
        if (device["local"] || device["inLocalNetwork"].get<bool>())
            members.push_back(device["mac"]);
    }
    return members;
}

class FerrovexdPrometheus : public ::testing::Test {
protected:
    ScratchDir dir;
};

// Every device of the simulated network as Prometheus holds it: the adapter's own texts from
// plcsim's state, the rates from the scenario it plays.
void ExpectPrometheusSeesTheNetwork(const json& state, const std::string& scenarioFile) {
    ASSERT_TRUE(state.is_object());
    const auto scenario = ScenarioDevices(scenarioFile);
    std::string local;
    for (const json& device : state["devices"]) {
        if (device["local"])
            local = device["mac"];
    }
    EXPECT_EQ(Value("ferrovex_local_device_up"), 1);
    EXPECT_EQ(Value("ferrovex_poll_success"), 1);
    int members = 0;
    for (const json& device : state["devices"]) {
        const std::string mac = device["mac"];
        SCOPED_TRACE(mac);
        const bool isLocal = device["local"];
        if (!isLocal && !device["inLocalNetwork"].get<bool>())
            continue;
        members += isLocal ? 0 : 1;
        const auto info = Query("homeplug_device_info{device_addr=\"" + mac + "\"}");
        ASSERT_EQ(info.size(), 1u);
        for (const char* label : {"role", "family", "firmware", "chip"})
            ASSERT_TRUE(info[0].labels.contains(label)) << label;
        EXPECT_EQ(info[0].labels.at("role"), isLocal ? "local" : "station");
        EXPECT_EQ(info[0].labels.at("family"), device["family"]);
        if (device["family"] == "qca") {
            EXPECT_EQ(info[0].labels.at("firmware"), device["version"]);
        } else {
            EXPECT_EQ(info[0].labels.at("firmware"), device["fwVersion"]);
            EXPECT_EQ(info[0].labels.at("chip"), std::to_string(device["chipKey"].get<int>()));
        }
        if (isLocal)
            continue;
        ASSERT_TRUE(scenario.contains(mac));
        const int tx = scenario.at(mac)["txRate"];
        const int rx = scenario.at(mac)["rxRate"];
        // A rate that travels in Broadcom units (16/21 Mbit/s) may lose up to one Mbit/s.
        const double slack = device["family"] == "brcm" ? 1e6 : 0;
        const std::string pair = "{device_addr=\"" + local + "\",peer_addr=\"" + mac + "\"}";
        EXPECT_NEAR(Value("homeplug_tx_rate_bits_per_second" + pair), tx * 1e6, slack);
        EXPECT_NEAR(Value("homeplug_rx_rate_bits_per_second" + pair), rx * 1e6, slack);
        EXPECT_EQ(Value("homeplug_station_up" + pair), 1);
    }
    EXPECT_EQ(Value("homeplug_connected_devices{device_addr=\"" + local + "\"}"), members);
}

class FerrovexdPrometheusNetwork : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    ScratchDir dir;
};

// A scenario and the number of its stations in the local device's network.
TEST_P(FerrovexdPrometheusNetwork, ScrapedValuesMatchTheSimulatedDevices) {
    const auto [name, stations] = GetParam();
    const std::string file = Scenario(name);
    auto sim = StartPlcsim(dir, file);
    auto service = StartService(dir, {});
    auto prometheus = StartPrometheus(dir);
    ASSERT_TRUE(WaitFor(30,
                        [stations] {
                            return Query("homeplug_station_up == 1").size() ==
                                   static_cast<std::size_t>(stations);
                        }))
        << service->output() << prometheus->output();
    ExpectPrometheusSeesTheNetwork(SimState(dir), file);
    // Either family of local adapter reads the link map: every pair is the model's.
    ExpectPairsAreTheModels(dir, Members(SimState(dir)));
}

// A Qualcomm-family local device with stations of both families, and a Broadcom-family one.
INSTANTIATE_TEST_SUITE_P(BothFamilies, FerrovexdPrometheusNetwork,
                         ::testing::Values(std::pair("ferrovexd-network.json", 3),
                                           std::pair("ferrovexd-brcm.json", 2)));

TEST_F(FerrovexdPrometheus, FailedPollIsNotAGoneAdapterAndAGoneAdapterIsNotAFailedPoll) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    const std::string lock = dir / "turns.lock";
    auto service = StartService(dir, {}, {"FERROVEX_LOCK_PATH=" + lock});
    auto prometheus = StartPrometheus(dir);
    ASSERT_TRUE(WaitFor(30, [] { return Query("homeplug_station_up == 1").size() == 3; }))
        << service->output() << prometheus->output();

    // This test becomes the other program that holds the adapter, taking its turn as every
    // program of the library does: the service's next poll waits its 10 s for a turn and fails.
    fvx::SteadyClock clock;
    fvx::ProcessLock other(lock, fvx::kProcessLockWaitMs, clock);
    ASSERT_TRUE(other.acquire());
    EXPECT_TRUE(WaitFor(20, [] { return Value("ferrovex_poll_success") == 0; }))
        << service->output();
    EXPECT_EQ(Value("ferrovex_local_device_up"), 1);
    EXPECT_EQ(Query("homeplug_station_up == 1").size(), 3u);
    EXPECT_EQ(Query("ferrovex_poll_failure_info").size(), 1u);
    EXPECT_GE(Value("ferrovex_polls_total{result=\"failed\"}"), 1);
    other.release();
    EXPECT_TRUE(WaitFor(20, [] { return Value("ferrovex_poll_success") == 1; }));

    // The network's adapter goes away: the poll succeeds and finds nothing.
    sim->stop();
    EXPECT_TRUE(WaitFor(15, [] { return Value("ferrovex_local_device_up") == 0; }))
        << service->output();
    EXPECT_EQ(Value("ferrovex_poll_success"), 1);
    EXPECT_EQ(Query("homeplug_station_up == 0").size(), 3u);
    EXPECT_GE(Value("ferrovex_polls_total{result=\"no_local_device\"}"), 1);
    EXPECT_EQ(Query("ferrovex_poll_failure_info").size(), 0u);
}

// Asymmetric links between the stations: each directed pair read back through Prometheus is
// the model's; a station that falls silent takes all its pairs with it.
TEST_F(FerrovexdPrometheus, LinkMapPairsAreTheModelsAndASilentStationsPairsGo) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-links.json"));
    auto service = StartService(dir, {});
    auto prometheus = StartPrometheus(dir);
    const std::vector<std::string> all = {kLocal, kQcaStation, kSilencedStation, kBroadcomStation};
    ASSERT_TRUE(
        WaitFor(30, [] { return Query("homeplug_link_rate_bits_per_second").size() == 4 * 3; }))
        << service->output() << prometheus->output();
    const auto model = ModelRates(dir);
    // The scenario's asymmetry reaches the model, or the comparison below proves little.
    ASSERT_EQ(model.at({kQcaStation, kSilencedStation}), 610);
    ASSERT_EQ(model.at({kSilencedStation, kQcaStation}), 233);
    ExpectPairsAreTheModels(dir, all);
    EXPECT_EQ(Value("ferrovex_link_map_success"), 1);

    sim->stop();
    sim = StartPlcsim(dir, Scenario("ferrovexd-links-silent.json"));
    const std::string silent = "\"" + kSilencedStation + "\"";
    EXPECT_TRUE(WaitFor(30, [&] {
        return Value("ferrovex_local_device_up") == 1 &&
               Query("homeplug_link_rate_bits_per_second").size() == 3 * 2;
    })) << service->output();
    EXPECT_EQ(Query("homeplug_link_rate_bits_per_second{device_addr=" + silent + "}").size(), 0u);
    EXPECT_EQ(Query("homeplug_link_rate_bits_per_second{peer_addr=" + silent + "}").size(), 0u);
    ExpectPairsAreTheModels(dir, {kLocal, kQcaStation, kBroadcomStation});
}

// --- MQTT ----------------------------------------------------------------------------------

// A broker on the lab's loopback; with `passwords` ("user:password") it admits only that user.
std::unique_ptr<Child> StartBroker(const ScratchDir& dir, const std::string& passwords = "") {
    std::ofstream conf(dir / "mosquitto.conf");
    conf << "listener 1883 127.0.0.1\npersistence false\n";
    std::string probe = "mosquitto_pub -h 127.0.0.1 -t probe -n";
    if (passwords.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        const std::string user = passwords.substr(0, passwords.find(':'));
        const std::string password = passwords.substr(passwords.find(':') + 1);
        EXPECT_EQ(RunCommand("mosquitto_passwd -c -b " + (dir / "passwd") + " " + user + " " +
                             password + " && chmod 644 " + (dir / "passwd"))
                      .status,
                  0);
        conf << "allow_anonymous false\npassword_file " << (dir / "passwd") << "\n";
        probe += " -u " + user + " -P " + password;
    }
    conf.close();
    chmod((dir / "mosquitto.conf").c_str(), 0644);
    auto broker = std::make_unique<Child>(
        std::vector<std::string>{"mosquitto", "-c", dir / "mosquitto.conf"}, dir / "mosquitto.log");
    EXPECT_TRUE(WaitFor(5, [&] { return RunCommand(probe).status == 0; })) << broker->output();
    return broker;
}

// Everything the broker passes on, one "TOPIC PAYLOAD" line per message, in arrival order.
class Subscriber {
public:
    Subscriber(const ScratchDir& dir, const std::string& name, std::vector<std::string> login = {})
        : log_(dir / name), child_(Arguments(std::move(login)), log_) {}
    std::vector<std::string> lines() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(log_));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool saw(const std::string& line, std::size_t from = 0) const {
        const auto all = lines();
        return std::find(all.begin() + static_cast<long>(std::min(from, all.size())), all.end(),
                         line) != all.end();
    }
    // The payload of the last message on `topic`; empty when none came.
    std::string last(const std::string& topic) const {
        std::string payload;
        for (const auto& line : lines()) {
            if (line.rfind(topic + " ", 0) == 0)
                payload = line.substr(topic.size() + 1);
        }
        return payload;
    }

private:
    static std::vector<std::string> Arguments(std::vector<std::string> login) {
        std::vector<std::string> argv = {"mosquitto_sub",   "-h", "127.0.0.1", "-v", "-t",
                                         "homeassistant/#", "-t", "ferrovex/#"};
        argv.insert(argv.end(), login.begin(), login.end());
        return argv;
    }

    std::string log_;
    Child child_;
};

// How often each discovery topic came, from the subscriber's first line on.
std::map<std::string, int> DiscoveryCounts(const Subscriber& sub) {
    std::map<std::string, int> counts;
    for (const auto& line : sub.lines()) {
        const std::string topic = line.substr(0, line.find(' '));
        if (topic.ends_with("/config"))
            ++counts[topic];
    }
    return counts;
}

// Polls the service ended by listing the network, from line `from` on.
int ListedPolls(const Subscriber& sub, std::size_t from = 0) {
    const auto all = sub.lines();
    int listed = 0;
    for (std::size_t i = from; i < all.size(); ++i)
        listed += all[i].rfind("ferrovex/poll {", 0) == 0 &&
                  all[i].find("\"listed\"") != std::string::npos;
    return listed;
}

std::string NodeOf(std::string mac) {
    std::string id;
    for (const char c : mac) {
        if (c != ':')
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

class FerrovexdMqtt : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(FerrovexdMqtt, DiscoveryStateAndAvailabilityReachTheBroker) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    auto broker = StartBroker(dir);
    Subscriber sub(dir, "sub.log");
    auto service = StartService(dir, {"--mqtt", "mqtt://127.0.0.1:1883"});

    const std::string station = "ferrovex/" + NodeOf(kBroadcomStation);
    ASSERT_TRUE(WaitFor(15, [&] { return !sub.last(station + "/state").empty(); }))
        << service->output();
    EXPECT_EQ(sub.last("ferrovex/status"), "online");
    for (const std::string& mac : {kQcaStation, kSilencedStation, kBroadcomStation}) {
        SCOPED_TRACE(mac);
        const std::string node = NodeOf(mac);
        const json config = json::parse(
            sub.last("homeassistant/sensor/ferrovex_" + node + "/tx_rate/config"), nullptr, false);
        ASSERT_TRUE(config.is_object());
        EXPECT_EQ(config["device_class"], "data_rate");
        EXPECT_EQ(config["unit_of_measurement"], "Mbit/s");
        EXPECT_EQ(config["device"]["identifiers"][0], "ferrovex_" + node);
        // Each station's messages reach the subscriber in their own time: the first state
        // seen says nothing of when the others arrive.
        EXPECT_TRUE(WaitFor(15, [&] {
            return sub.last("ferrovex/" + node + "/availability") == "online";
        })) << sub.last("ferrovex/" + node + "/availability");
        const json fw = json::parse(
            sub.last("homeassistant/sensor/ferrovex_" + node + "/firmware/config"), nullptr, false);
        ASSERT_TRUE(fw.is_object());
        EXPECT_EQ(fw["entity_category"], "diagnostic");
    }
    const json state = json::parse(sub.last(station + "/state"), nullptr, false);
    ASSERT_TRUE(state.is_object());
    // The rate the Qualcomm-family local device reports, although the record carries it as a
    // Broadcom rate word: the same number as map and the link-rate metric.
    EXPECT_EQ(state["tx_rate"], 450);
    EXPECT_EQ(state["firmware"], "2.6.1");
    const json local =
        json::parse(sub.last("ferrovex/" + NodeOf(kLocal) + "/state"), nullptr, false);
    ASSERT_TRUE(local.is_object());
    EXPECT_EQ(local["connected_devices"], 3);

    // Discovery went out once, on connection; the polls since brought state alone.
    ASSERT_TRUE(WaitFor(15, [&] { return ListedPolls(sub) >= 4; })) << service->output();
    auto counts = DiscoveryCounts(sub);
    EXPECT_EQ(counts.size(), 3u * 3 + 2) << "rates and firmware per station, count and firmware "
                                            "of the local adapter";
    for (const auto& [topic, count] : counts)
        EXPECT_EQ(count, 1) << topic;

    // A station falls silent (its network is played again with that station switched off):
    // its entity is unavailable within two polls of the network being back.
    sim->stop();
    sim = StartPlcsim(dir, Scenario("silent-station.json"));
    const std::size_t restarted = sub.lines().size();
    const std::string silenced = "ferrovex/" + NodeOf(kSilencedStation) + "/availability";
    const std::string awake = "ferrovex/" + NodeOf(kQcaStation) + "/availability";
    ASSERT_TRUE(WaitFor(15, [&] { return ListedPolls(sub, restarted) >= 2; })) << service->output();
    EXPECT_EQ(sub.last(silenced), "offline");
    EXPECT_EQ(sub.last(awake), "online");
    // The same adapters with the same firmware: an outage is state, not new entities.
    EXPECT_EQ(DiscoveryCounts(sub), counts);

    // The service stops: it says so, and the entities of every adapter go unavailable.
    EXPECT_EQ(service->stop(), 0) << service->output();
    EXPECT_TRUE(WaitFor(5, [&] { return sub.last("ferrovex/status") == "offline"; }));
}

TEST_F(FerrovexdMqtt, EverythingIsPublishedAgainAfterTheBrokerRestarts) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    auto broker = StartBroker(dir);
    auto service = StartService(dir, {"--mqtt", "mqtt://127.0.0.1:1883"});
    {
        Subscriber first(dir, "first.log");
        ASSERT_TRUE(WaitFor(15, [&] { return first.last("ferrovex/status") == "online"; }))
            << service->output();
    }
    // A broker without persistence forgets every retained message when it restarts.
    broker->stop();
    broker = StartBroker(dir);
    Subscriber again(dir, "again.log");
    const std::string config =
        "homeassistant/sensor/ferrovex_" + NodeOf(kQcaStation) + "/tx_rate/config";
    EXPECT_TRUE(WaitFor(40, [&] {
        return again.last("ferrovex/status") == "online" && !again.last(config).empty();
    })) << service->output();
}

TEST_F(FerrovexdMqtt, BrokerCredentialsComeFromThePrivateSettingsFileAndAreNeverShown) {
    const std::string secret = "Lab-s3cret-9";
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    auto broker = StartBroker(dir, "fvx:" + secret);
    Subscriber sub(dir, "sub.log", {"-u", "fvx", "-P", secret});
    const std::string conf = dir / "ferrovexd.conf";
    std::ofstream(conf) << "mqtt = mqtt://127.0.0.1:1883\nmqtt_username = fvx\nmqtt_password = "
                        << secret << "\n";

    // Others may read the file: the service refuses to start, and says why without the secret.
    chmod(conf.c_str(), 0644);
    Child refused({FERROVEX_LAB_FERROVEXD, "--config", conf, "--interval", "1"},
                  dir / "refused.log");
    EXPECT_TRUE(WaitFor(5, [&] { return refused.output().find("chmod 600") != std::string::npos; }))
        << refused.output();
    EXPECT_EQ(refused.stop(), 1);
    EXPECT_EQ(refused.output().find(secret), std::string::npos);

    chmod(conf.c_str(), 0600);
    Child service({FERROVEX_LAB_FERROVEXD, "--config", conf, "--interval", "1", "--verbose"},
                  dir / "service.log");
    ASSERT_TRUE(WaitFor(15, [&] { return sub.last("ferrovex/status") == "online"; }))
        << service.output() << broker->output();
    EXPECT_EQ(service.stop(), 0);
    EXPECT_EQ(service.output().find(secret), std::string::npos) << service.output();
}

// Retained messages the broker holds now under `filter`, one "TOPIC PAYLOAD" line each.
std::vector<std::string> Retained(const std::string& filter) {
    const auto run = RunCommand("mosquitto_sub -h 127.0.0.1 -v --retained-only -W 2 -t '" + filter +
                                "' 2>/dev/null");
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// A station absent past the forget time takes its retained topics and its series with it.
TEST_F(FerrovexdMqtt, AForgottenStationsRetainedTopicsAndSeriesGo) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    auto broker = StartBroker(dir);
    auto service = StartService(dir, {"--mqtt", "mqtt://127.0.0.1:1883", "--forget-after", "3"});
    const std::string node = NodeOf(kSilencedStation);
    ASSERT_TRUE(WaitFor(15, [&] {
        return Retained("homeassistant/sensor/ferrovex_" + node + "/#").size() == 3;
    })) << service->output();
    ASSERT_EQ(Retained("ferrovex/" + node + "/#").size(), 2u) << "state and availability";

    sim->stop();
    sim = StartPlcsim(dir, Scenario("silent-station.json"));
    EXPECT_TRUE(WaitFor(30, [&] {
        return Retained("homeassistant/sensor/ferrovex_" + node + "/#").empty() &&
               Retained("ferrovex/" + node + "/#").empty();
    })) << service->output();
    const auto metrics = Fetch("/metrics");
    EXPECT_EQ(metrics.body.find(kSilencedStation), std::string::npos) << metrics.body;
    EXPECT_NE(metrics.body.find(kQcaStation), std::string::npos) << "the others stay";
    EXPECT_EQ(Retained("homeassistant/sensor/ferrovex_" + NodeOf(kQcaStation) + "/#").size(), 3u);
}

// A broker whose name does not resolve stops neither the polls, nor the metrics, nor a clean
// exit: /healthz names it, and the service keeps trying in the background.
TEST_F(FerrovexdMqtt, AnUnresolvableBrokerStopsNeitherPollsNorAnExit) {
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        auto service = StartService(dir, {"--mqtt", "mqtt://no-such-host.invalid"});
        EXPECT_TRUE(WaitFor(15, [] {
            const auto metrics = Fetch("/metrics");
            return metrics.body.find("ferrovex_poll_success 1") != std::string::npos &&
                   metrics.body.find("homeplug_station_up{device_addr=\"" + kLocal +
                                     "\",peer_addr=\"" + kQcaStation + "\"} 1") !=
                       std::string::npos;
        })) << service->output();
        const auto health = Fetch("/healthz");
        EXPECT_EQ(health.status, 200) << health.body;
        EXPECT_NE(health.body.find("ok"), std::string::npos) << health.body;
        EXPECT_NE(health.body.find("no-such-host.invalid"), std::string::npos) << health.body;
        EXPECT_NE(service->output().find("no-such-host.invalid"), std::string::npos)
            << service->output();
        const auto start = Clock::now();
        EXPECT_EQ(service->stop(signal), 0) << service->output();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    }
}

// --- rights --------------------------------------------------------------------------------

// The unit hands the service CAP_NET_RAW alone and the capture group: an unprivileged user
// holding only those lists the network, taking turns through the turn file as the package makes
// it (root's, for the group), in a /run of the test's own.
TEST(FerrovexdRights, AnUnprivilegedUserWithRawFramesAloneListsTheNetwork) {
    constexpr gid_t kGroup = 4243;
    ScratchDir dir;
    auto sim = StartPlcsim(dir, Scenario("ferrovexd-network.json"));
    const std::string run = dir / "run";
    const std::string turns = run + "/zentrivo";
    ASSERT_EQ(mkdir(run.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(turns.c_str(), 0700), 0);
    ASSERT_EQ(chown(turns.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(turns.c_str(), 03770), 0);
    const int turnFile =
        open((turns + "/turns.lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0660);
    ASSERT_GE(turnFile, 0);
    ASSERT_EQ(fchown(turnFile, 0, kGroup), 0);
    ASSERT_EQ(fchmod(turnFile, 0660), 0);
    close(turnFile);
    std::ofstream(dir / "none.conf") << "";
    Child service(
        {"unshare", "--mount", "--propagation", "private", "sh", "-c",
         "mount --bind " + run + " /run && exec setpriv --reuid=65534 --regid=65534 --groups=" +
             std::to_string(kGroup) +
             " --inh-caps=-all,+net_raw --ambient-caps=-all,+net_raw"
             " --bounding-set=-all,+net_raw " +
             FERROVEX_LAB_FERROVEXD + " --config " + (dir / "none.conf") +
             " --interval 1 --no-link-map"},
        dir / "service.log");
    EXPECT_TRUE(WaitFor(20,
                        [] {
                            const auto metrics = Fetch("/metrics");
                            return metrics.body.find("ferrovex_poll_success 1") !=
                                       std::string::npos &&
                                   metrics.body.find("homeplug_connected_devices{device_addr=\"" +
                                                     kLocal + "\"} 3") != std::string::npos;
                        }))
        << service.output() << Fetch("/metrics").body;
    const auto pid =
        RunCommand("pgrep -u 65534 -f '^" + std::string(FERROVEX_LAB_FERROVEXD) + " '");
    const std::string status =
        ReadFile("/proc/" + pid.output.substr(0, pid.output.find('\n')) + "/status");
    EXPECT_NE(status.find("CapEff:\t0000000000002000"), std::string::npos)
        << "the service held more than CAP_NET_RAW: " << status;
    EXPECT_EQ(service.stop(), 0) << service.output();
}

// --- settings --------------------------------------------------------------------------------

// Files that are no settings file are refused at once with the reason, never waited on or read
// until memory runs out.
TEST(FerrovexdSettings, FilesThatAreNoSettingsFileAreRefusedAtOnce) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = dir / "sparse";
    std::ofstream(sparse).close();
    ASSERT_EQ(truncate(sparse.c_str(), 4LL << 30), 0);
    for (const std::string& file : {fifo, std::string("/tmp"), std::string("/dev/zero"), sparse}) {
        SCOPED_TRACE(file);
        const auto start = Clock::now();
        // timeout ends a service that waits on the file (status 124).
        const auto run = RunCommand("timeout 10 " + std::string(FERROVEX_LAB_FERROVEXD) +
                                    " --config '" + file + "' --listen 127.0.0.1:9613 2>&1");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("configuration file"), std::string::npos) << run.output;
        EXPECT_TRUE(run.output.find("not a regular file") != std::string::npos ||
                    run.output.find("bytes long") != std::string::npos)
            << run.output;
    }
}

}  // namespace
}  // namespace fvx::lab
