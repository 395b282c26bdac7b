#include "daemon/watch.h"

#include <algorithm>

namespace fvx::daemon {

const char* FamilyLabel(Family family) {
    return family == Family::kQualcomm ? "qca" : "brcm";
}

const char* PollResultLabel(PollResult result) {
    switch (result) {
        case PollResult::kListed:
            return "listed";
        case PollResult::kNoLocalDevice:
            return "no_local_device";
        case PollResult::kFailed:
            break;
    }
    return "failed";
}

const Link* NetworkView::linkTo(const std::string& peer) const {
    const auto it = std::find_if(links.begin(), links.end(), [&](const Link& link) {
        return link.device == local.mac && link.peer == peer;
    });
    return it == links.end() ? nullptr : &*it;
}

void Watch::apply(const PollReport& report) {
    ++polls_[static_cast<int>(report.result)];
    switch (report.result) {
        case PollResult::kListed:
            network_ = report.network;
            localUp_ = true;
            for (const Adapter& station : report.network.stations) {
                // A station that missed its version request this time keeps the firmware it
                // said before: its Home Assistant device is not announced anew for a lost frame.
                Adapter& known = known_[station.mac];
                std::string firmware = station.firmware.empty() ? known.firmware : station.firmware;
                known = station;
                known.firmware = std::move(firmware);
                lastListedAt_[station.mac] = report.finishedAt;
            }
            forgetAbsent(report.finishedAt);
            lastSuccessAt_ = report.finishedAt;
            break;
        case PollResult::kNoLocalDevice:
            localUp_ = false;
            lastSuccessAt_ = report.finishedAt;
            break;
        case PollResult::kFailed:
            break;  // says nothing about the adapters: what was known stays
    }
    latest_ = report;
    latest_->network = {};  // the listing lives in network_ alone
}

void Watch::forgetAbsent(double now) {
    // Only a listing tells who is absent: a failed poll, or an adapter gone from the cable,
    // forgets no one.
    for (auto it = lastListedAt_.begin(); it != lastListedAt_.end();) {
        if (now - it->second > forgetAfter_) {
            known_.erase(it->first);
            it = lastListedAt_.erase(it);
        } else {
            ++it;
        }
    }
}

bool Watch::present(const std::string& mac) const {
    if (localUp_ != true || !network_)
        return false;
    return std::any_of(network_->stations.begin(), network_->stations.end(),
                       [&](const Adapter& station) { return station.mac == mac; });
}

int Watch::presentCount() const {
    return localUp_ == true && network_ ? static_cast<int>(network_->stations.size()) : 0;
}

}  // namespace fvx::daemon
