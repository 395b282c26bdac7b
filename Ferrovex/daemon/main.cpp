// ferrovexd: polls the powerline network on an interval, keeps the last result and serves it
// to Prometheus (HTTP) and, when a broker is configured, to Home Assistant (MQTT).
#include <signal.h>
#include <stdlib.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "daemon/exposition.h"
#include "daemon/home_assistant.h"
#include "daemon/http_server.h"
#include "daemon/mqtt_publisher.h"
#include "daemon/poll.h"
#include "daemon/settings.h"
#include "daemon/watch.h"

namespace fvx::daemon {
namespace {

// The kept result, shared by the poll loop, the HTTP thread and the MQTT thread.
class Monitor {
public:
    explicit Monitor(double forgetAfterSeconds) : watch_(forgetAfterSeconds) {}

    template <class Use>
    auto read(Use use) const {
        std::lock_guard guard(mutex_);
        return use(watch_);
    }
    void apply(const PollReport& report) {
        std::lock_guard guard(mutex_);
        watch_.apply(report);
    }

private:
    mutable std::mutex mutex_;
    Watch watch_;
};

// Ends the poll loop on SIGTERM or SIGINT.
class Stop {
public:
    void request() {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
    }
    bool requested() {
        std::lock_guard guard(mutex_);
        return stopped_;
    }
    // Waits up to `seconds`; true when a stop was asked for.
    bool waitFor(int seconds) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopped_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

void Log(const std::string& message) {
    std::fprintf(stderr, "ferrovexd: %s\n", message.c_str());
}

void LogPoll(const PollReport& report, std::optional<PollResult>& previous) {
    // One line when the result changes, so that a steady network does not fill the journal.
    if (previous == report.result && report.result != PollResult::kFailed)
        return;
    previous = report.result;
    switch (report.result) {
        case PollResult::kListed:
            Log("listed the network of " + report.network.local.mac + ": " +
                std::to_string(report.network.stations.size()) + " station(s)");
            break;
        case PollResult::kNoLocalDevice:
            Log("no local powerline adapter answered");
            break;
        case PollResult::kFailed:
            Log("poll failed: " + report.error);
            break;
    }
}

// /metrics and /healthz. `mqtt` is the broker's connection once there is one.
HttpServer::Handler Endpoints(const Monitor& monitor,
                              const std::atomic<const MqttPublisher*>& mqtt) {
    return [&monitor, &mqtt](std::string_view path) -> HttpReply {
        if (path == "/metrics")
            return {200, kExpositionContentType,
                    monitor.read([](const Watch& w) { return RenderMetrics(w); })};
        if (path != "/healthz")
            return {404, "text/plain; charset=utf-8", "not found; try /metrics or /healthz\n"};
        // The broker is not the service's health: polls and metrics go on without it, so it
        // is said beside the poll's state and never turns the answer into a failure.
        const MqttPublisher* publisher = mqtt.load();
        const std::string broker = publisher != nullptr ? publisher->problem() : "";
        const std::string mqttLine = broker.empty() ? "" : broker + "\n";
        const auto latest = monitor.read([](const Watch& w) { return w.latest(); });
        if (latest && latest->result == PollResult::kFailed)
            return {503, "text/plain; charset=utf-8",
                    "poll failed: " + latest->error + "\n" + mqttLine};
        return {200, "text/plain; charset=utf-8", (latest ? "ok\n" : "starting\n") + mqttLine};
    };
}

int Run(const Settings& settings, bool verbose) {
    if (!verbose) {
        // The library writes its own diagnostics to standard output; a service keeps quiet.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return 1;
    }
    // Signals are taken by one thread with sigwait, from the start: nothing that follows (a
    // slow name lookup, a poll) may leave a stop signal unheard. Every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    Stop stop;
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        stop.request();
    });
    // Ends the signal thread on a way out that no signal took.
    auto endSignalWaiter = [&] {
        if (!stop.requested())
            pthread_kill(signalWaiter.native_handle(), SIGTERM);
        signalWaiter.join();
    };

    Monitor monitor(settings.forgetAfterSeconds);
    std::atomic<const MqttPublisher*> mqttView{nullptr};
    HttpServer server(Endpoints(monitor, mqttView));
    std::string error;
    if (!server.bind(settings.listenHost, settings.listenPort, error)) {
        Log(error);
        endSignalWaiter();
        return 1;
    }
    std::thread http([&server] { server.run(); });

    std::unique_ptr<MqttPublisher> mqtt;
    if (settings.mqtt && !settings.mqtt->host.empty()) {
        const MqttSettings mqttSettings = *settings.mqtt;
        mqtt = std::make_unique<MqttPublisher>(mqttSettings, [&monitor, mqttSettings] {
            return monitor.read([&](const Watch& w) { return HomeAssistantFor(w, mqttSettings); });
        });
        mqttView = mqtt.get();
        if (!mqtt->start(error)) {
            Log(error);
            mqttView = nullptr;
            server.stop();
            http.join();
            endSignalWaiter();
            return 1;
        }
    }

    Log("serving /metrics on " + settings.listenHost + ":" + std::to_string(server.port()) +
        ", polling every " + std::to_string(settings.intervalSeconds) + " s" +
        (settings.readLinkMap ? " with the link map" : "") +
        (settings.interfaceName.empty() ? "" : " on " + settings.interfaceName) +
        (mqtt ? ", publishing to mqtt://" + settings.mqtt->host + ":" +
                    std::to_string(settings.mqtt->port)
              : std::string()));

    std::optional<PollResult> previous;
    while (!stop.requested()) {
        const PollReport report = PollNetwork(settings.readLinkMap);
        LogPoll(report, previous);
        monitor.apply(report);
        if (mqtt)
            mqtt->publishPoll();
        if (stop.waitFor(settings.intervalSeconds))
            break;
    }

    if (mqtt)
        mqtt->stop();
    server.stop();
    http.join();
    mqttView = nullptr;
    endSignalWaiter();
    Log("stopped");
    return 0;
}

}  // namespace
}  // namespace fvx::daemon

int main(int argc, char** argv) {
    using namespace fvx::daemon;
    CLI::App app{
        "ferrovexd: watches the powerline network and serves it to Prometheus and, "
        "over MQTT, to Home Assistant"};
    std::string configPath;
    std::string listen;
    std::string interval;
    std::string mqttUrl;
    bool verbose = false;
    app.add_option("--config", configPath,
                   std::string("settings file (default ") + kDefaultConfigPath + ")");
    app.add_option("--listen", listen,
                   "ADDRESS:PORT of /metrics and /healthz (default 127.0.0.1:9612)");
    app.add_option("--interval", interval, "seconds between polls (default 60)");
    app.add_option("--mqtt", mqttUrl, "MQTT broker, mqtt://HOST[:PORT]");
    std::string interfaceName;
    app.add_option("--interface", interfaceName,
                   "the Ethernet interface to look for the local adapter on (default: every one)");
    std::string forgetAfter;
    app.add_option("--forget-after", forgetAfter,
                   "seconds after which a station no longer listed is forgotten (default 86400)");
    bool linkMap = true;
    CLI::Option* linkMapFlag =
        app.add_flag("--link-map,!--no-link-map", linkMap,
                     "read the rate of every pair of adapters in each poll (default on)");
    app.add_flag("--verbose", verbose, "show the library's diagnostics");
    CLI11_PARSE(app, argc, argv);

    Settings settings;
    std::string error = ReadConfigFile(configPath.empty() ? kDefaultConfigPath : configPath,
                                       !configPath.empty(), settings);
    if (error.empty() && !listen.empty())
        error = ParseListen(listen, settings);
    if (error.empty() && !interval.empty())
        error = ParseInterval(interval, settings);
    if (error.empty() && !mqttUrl.empty())
        error = ParseMqttUrl(mqttUrl, settings);
    if (error.empty() && !interfaceName.empty())
        error = ParseInterface(interfaceName, settings);
    if (error.empty() && !forgetAfter.empty())
        error = ParseForgetAfter(forgetAfter, settings);
    if (linkMapFlag->count() > 0)
        settings.readLinkMap = linkMap;
    if (!error.empty()) {
        std::fprintf(stderr, "ferrovexd: %s\n", error.c_str());
        return 1;
    }
    // The library looks for the local adapter on the interface this names; it reads it when
    // it first lists adapters, so it is set before any call into the library.
    if (!settings.interfaceName.empty())
        setenv("FERROVEX_INTERFACE", settings.interfaceName.c_str(), 1);
    return Run(settings, verbose);
}
