// What the service keeps between polls: the latest poll, the last network it listed and every
// station it has seen recently, so that a station that drops out is reported as gone rather
// than forgotten, and a poll that fails does not wipe what is known. A station absent for
// longer than the forget time is forgotten: addresses that come and go (replaced adapters, or
// frames made up by someone on the wire) do not pile up in memory, series and retained topics.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "daemon/network_view.h"

namespace fvx::daemon {

inline constexpr int kDefaultForgetAfterSeconds = 86400;

class Watch {
public:
    explicit Watch(double forgetAfterSeconds = kDefaultForgetAfterSeconds)
        : forgetAfter_(forgetAfterSeconds) {}

    void apply(const PollReport& report);

    // The latest poll, whatever its result; empty before the first one ended.
    const std::optional<PollReport>& latest() const { return latest_; }
    // The last network listed (kept across failed polls and while the adapter is gone).
    const std::optional<NetworkView>& network() const { return network_; }
    // Whether a local adapter answered: true after a listing, false after a poll that found
    // none, unchanged by a failed poll; empty until one of the two happened.
    std::optional<bool> localUp() const { return localUp_; }
    // Every station listed within the forget time, by address.
    const std::map<std::string, Adapter>& knownStations() const { return known_; }
    // A known station is present while the local adapter is up and lists it.
    bool present(const std::string& mac) const;
    // Stations present now.
    int presentCount() const;

    std::uint64_t polls(PollResult result) const { return polls_[static_cast<int>(result)]; }
    // Unix time of the last poll that did not fail; 0 before one.
    double lastSuccessAt() const { return lastSuccessAt_; }

private:
    void forgetAbsent(double now);

    std::optional<PollReport> latest_;
    std::optional<NetworkView> network_;
    std::optional<bool> localUp_;
    double forgetAfter_;
    std::map<std::string, Adapter> known_;
    std::map<std::string, double> lastListedAt_;  // Unix time, by address
    std::array<std::uint64_t, 3> polls_{};
    double lastSuccessAt_ = 0;
};

}  // namespace fvx::daemon
