// What one poll of the powerline network found, in the service's own terms: the devices
// with their texts already made printable, and the links between them with their rates.
#pragma once

#include <string>
#include <vector>

namespace fvx::daemon {

enum class Family { kQualcomm, kBroadcom };

// "qca" / "brcm", as the tool's JSON documents name the families.
const char* FamilyLabel(Family family);

struct Adapter {
    std::string mac;  // "00:B0:52:00:00:10"
    Family family = Family::kQualcomm;
    std::string firmware;  // printable UTF-8; empty when the device did not say
    std::string chip;      // Qualcomm family: the chip class ("500A"); Broadcom: the chip key
    bool local = false;
};

// The PHY rates between two adapters, seen from `device`: tx towards `peer`, rx from it.
struct Link {
    std::string device;
    std::string peer;
    int txMbit = 0;
    int rxMbit = 0;
};

// The PHY rate at which `device` sends to `peer`, as `device` itself reports it.
struct PairRate {
    std::string device;
    std::string peer;
    int mbit = 0;

    bool operator==(const PairRate&) const = default;
};

// Whether the poll read the link map as well as the network status.
enum class LinkMapState {
    kOff,     // not asked for (the setting is off)
    kRead,    // read: `pairs` holds every pair whose rate is known
    kUnread,  // asked for but the local device did not list its network a second time
};

// A listed network. `links` are those between the local device and each station, as the
// network status reports them; `pairs` every directed pair of the link map between devices
// of this listing whose rate is known (a pair nobody could tell is absent, never 0).
struct NetworkView {
    Adapter local;
    std::vector<Adapter> stations;
    std::vector<Link> links;
    std::vector<PairRate> pairs;
    LinkMapState linkMap = LinkMapState::kOff;

    const Link* linkTo(const std::string& peer) const;
};

enum class PollResult {
    kListed,         // the network was listed
    kNoLocalDevice,  // the poll ran and no local adapter answered: the adapter is gone
    kFailed,         // the poll itself could not run or complete (busy, no capture right...)
};

// "listed", "no_local_device", "failed": the label values of the poll counter.
const char* PollResultLabel(PollResult result);

struct PollReport {
    PollResult result = PollResult::kFailed;
    std::string error;    // why the poll failed; empty otherwise
    NetworkView network;  // valid for kListed
    double durationSeconds = 0;
    double finishedAt = 0;  // Unix time
};

}  // namespace fvx::daemon
