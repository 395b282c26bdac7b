// plcsim: answers the management frames that reach one interface as the devices of a
// scenario would, until SIGTERM or SIGINT.
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/network.h"
#include "daemon/capture.h"
#include "daemon/control_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitFailure = 1;
constexpr int kExitBadInput = 2;

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

struct Options {
    std::string interface;
    std::string scenario;
    std::string control;
};

void printUsage() {
    std::cerr << "usage: plcsim --interface IF --scenario FILE [--control PATH]\n"
                 "       plcsim --query PATH REQUEST\n";
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc)
            return std::nullopt;
        if (argument == "--interface") {
            options.interface = argv[++i];
        } else if (argument == "--scenario") {
            options.scenario = argv[++i];
        } else if (argument == "--control") {
            options.control = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (options.interface.empty() || options.scenario.empty())
        return std::nullopt;
    return options;
}

// plcsim --query PATH REQUEST: prints the control socket's reply to REQUEST.
int query(const std::string& path, const std::string& request) {
    std::string error;
    const auto reply = plcsim::queryControl(path, request, error);
    if (!reply) {
        std::cerr << "plcsim: " << error << "\n";
        return kExitFailure;
    }
    std::cout << *reply << "\n";
    return 0;
}

// Blocks the stop signals outside the wait, so one that arrives between the flag check and
// the wait is delivered inside ppoll and interrupts it. Returns the mask to wait with.
sigset_t installStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    return waitMask;
}

// Answers waiting for their moment; equal times keep their order.
using Pending = std::multimap<Clock::time_point, std::vector<std::uint8_t>>;
constexpr std::size_t kMaxPending = 4096;

class Daemon {
public:
    Daemon(plcsim::Network network, plcsim::Capture& capture, plcsim::ControlSocket* control)
        : network_(std::move(network)), capture_(capture), control_(control) {}

    int run(const sigset_t& waitMask) {
        while (stopRequested == 0) {
            std::vector<pollfd> descriptors{{capture_.selectableFd(), POLLIN, 0}};
            if (control_) {
                const auto controlFds = control_->pollFds();
                descriptors.insert(descriptors.end(), controlFds.begin(), controlFds.end());
            }
            const auto timeout = timeUntilNextEvent();
            const int ready = ppoll(descriptors.data(), descriptors.size(),
                                    timeout ? &*timeout : nullptr, &waitMask);
            if (ready < 0 && errno != EINTR) {
                std::cerr << "plcsim: wait failed: " << std::strerror(errno) << "\n";
                return kExitFailure;
            }
            if (ready > 0 && (descriptors[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 &&
                !capture_.drain([this](auto frame) { onRequest(frame); })) {
                std::cerr << "plcsim: capture failed: " << capture_.lastError() << "\n";
                return kExitFailure;
            }
            if (control_) {
                // Only moves connections on as far as they go without waiting, so a slow
                // or idle client never holds up an answer.
                const std::vector<pollfd> controlReady(descriptors.begin() + 1, descriptors.end());
                control_->serve(controlReady,
                                [this](const std::string& request) { return answer(request); });
            }
            sendDueAnswers();
        }
        return 0;
    }

private:
    std::string answer(const std::string& request) {
        if (request == "state")
            return network_.state().dump();
        if (request == "links")
            return network_.links().dump();
        return nlohmann::json{{"error", "unknown request \"" + request + "\""}}.dump();
    }

    // A flood of requests to slow devices must not grow the queue without bound: past
    // kMaxPending waiting answers, new ones are dropped (as a busy adapter would).
    void onRequest(std::span<const std::uint8_t> frame) {
        const auto now = Clock::now();
        for (auto& emission : network_.handle(frame)) {
            if (pending_.size() >= kMaxPending) {
                if (!dropping_)
                    std::cerr << "plcsim: " << kMaxPending
                              << " answers are waiting; dropping new ones\n";
                dropping_ = true;
                continue;
            }
            dropping_ = false;
            pending_.emplace(now + std::chrono::milliseconds(emission.delayMs),
                             std::move(emission.frame));
        }
    }

    // Until the next answer is due or the next control connection runs out of time.
    std::optional<timespec> timeUntilNextEvent() const {
        std::optional<Clock::time_point> next;
        if (!pending_.empty())
            next = pending_.begin()->first;
        if (const auto deadline = control_ ? control_->nextDeadline() : std::nullopt)
            next = next ? std::min(*next, *deadline) : *deadline;
        if (!next)
            return std::nullopt;
        const auto wait = std::max(*next - Clock::now(), Clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        return timespec{static_cast<time_t>(nanoseconds / 1000000000),
                        static_cast<long>(nanoseconds % 1000000000)};
    }

    void sendDueAnswers() {
        const auto now = Clock::now();
        while (!pending_.empty() && pending_.begin()->first <= now) {
            const auto& frame = pending_.begin()->second;
            if (capture_.send(frame)) {
                // One write per line: stderr is unbuffered, and a piece per write cost a
                // system call each on every answer of a long exchange such as an upgrade.
                const std::string line = "answered " + plcsim::describeConfirm(frame) + "\n";
                std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
            } else {
                std::cerr << "plcsim: could not send " << plcsim::describeConfirm(frame) << ": "
                          << capture_.lastError() << "\n";
            }
            pending_.erase(pending_.begin());
        }
    }

    plcsim::Network network_;
    plcsim::Capture& capture_;
    plcsim::ControlSocket* control_;
    Pending pending_;
    bool dropping_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--query")
        return query(argv[2], argv[3]);
    const auto options = parseOptions(argc, argv);
    if (!options) {
        printUsage();
        return kExitBadInput;
    }
    std::optional<plcsim::Network> network;
    try {
        network.emplace(plcsim::loadScenarioFile(options->scenario));
    } catch (const std::exception& error) {
        std::cerr << "plcsim: " << error.what() << "\n";
        return kExitBadInput;
    }
    const sigset_t waitMask = installStopSignals();
    try {
        plcsim::Capture capture(options->interface);
        std::optional<plcsim::ControlSocket> control;
        if (!options->control.empty())
            control.emplace(options->control);
        Daemon daemon(std::move(*network), capture, control ? &*control : nullptr);
        std::cerr << "plcsim: ready on " << options->interface << std::endl;
        return daemon.run(waitMask);
    } catch (const std::exception& error) {
        std::cerr << "plcsim: " << error.what() << "\n";
        return kExitFailure;
    }
}
