// ferrovexd: polls the powerline network on an interval, keeps the last result and serves it
// to Prometheus (HTTP) and, when a broker is configured, to Home Assistant (MQTT).
#include <httplib.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "daemon/exposition.h"
#include "daemon/home_assistant.h"
#include "daemon/mqtt_publisher.h"
#include "daemon/poll.h"
#include "daemon/settings.h"
#include "daemon/watch.h"

namespace fvx::daemon {
namespace {

// The kept result, shared by the poll loop, the HTTP workers and the MQTT thread.
class Monitor {
public:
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

// Ends the poll loop and the HTTP server on SIGTERM or SIGINT.
class Stop {
public:
    void request() {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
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

void Serve(httplib::Server& server, Monitor& monitor) {
    // Two workers are plenty for a scraper or two and keep the service small.
    server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    // Headers and body may go out as separate writes; the second must not wait for the
    // scraper's acknowledgement of the first.
    server.set_tcp_nodelay(true);
    server.Get("/metrics", [&monitor](const httplib::Request&, httplib::Response& response) {
        response.set_content(monitor.read([](const Watch& w) { return RenderMetrics(w); }),
                             kExpositionContentType);
    });
    server.Get("/healthz", [&monitor](const httplib::Request&, httplib::Response& response) {
        const auto latest = monitor.read([](const Watch& w) { return w.latest(); });
        if (latest && latest->result == PollResult::kFailed) {
            response.status = 503;
            response.set_content("poll failed: " + latest->error + "\n", "text/plain");
            return;
        }
        response.set_content(latest ? "ok\n" : "starting\n", "text/plain");
    });
}

int Run(const Settings& settings, bool verbose) {
    if (!verbose) {
        // The library writes its own diagnostics to standard output; a service keeps quiet.
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            return 1;
    }
    // Signals are taken by one thread with sigwait; every other thread blocks them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Monitor monitor;
    httplib::Server server;
    Serve(server, monitor);
    if (!server.bind_to_port(settings.listenHost, settings.listenPort)) {
        Log("cannot listen on " + settings.listenHost + ":" + std::to_string(settings.listenPort));
        return 1;
    }
    std::thread http([&server] { server.listen_after_bind(); });

    std::unique_ptr<MqttPublisher> mqtt;
    if (settings.mqtt && !settings.mqtt->host.empty()) {
        const MqttSettings mqttSettings = *settings.mqtt;
        mqtt = std::make_unique<MqttPublisher>(mqttSettings, [&monitor, mqttSettings] {
            return monitor.read([&](const Watch& w) { return HomeAssistantFor(w, mqttSettings); });
        });
        std::string error;
        if (!mqtt->start(error)) {
            Log(error);
            server.stop();
            http.join();
            return 1;
        }
    }

    Stop stop;
    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        stop.request();
    });
    Log("serving /metrics on " + settings.listenHost + ":" + std::to_string(settings.listenPort) +
        ", polling every " + std::to_string(settings.intervalSeconds) + " s" +
        (settings.readLinkMap ? " with the link map" : "") +
        (mqtt ? ", publishing to mqtt://" + settings.mqtt->host + ":" +
                    std::to_string(settings.mqtt->port)
              : std::string()));

    std::optional<PollResult> previous;
    do {
        const PollReport report = PollNetwork(settings.readLinkMap);
        LogPoll(report, previous);
        monitor.apply(report);
        if (mqtt)
            mqtt->publishPoll();
    } while (!stop.waitFor(settings.intervalSeconds));

    if (mqtt)
        mqtt->stop();
    server.stop();
    http.join();
    signalWaiter.join();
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
    if (linkMapFlag->count() > 0)
        settings.readLinkMap = linkMap;
    if (!error.empty()) {
        std::fprintf(stderr, "ferrovexd: %s\n", error.c_str());
        return 1;
    }
    return Run(settings, verbose);
}
