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

// A listed network. Today the links are those between the local device and each station,
// as the network status reports them; a link map that measures every pair adds its links
// here and every consumer (metrics, MQTT) carries them without change.
struct NetworkView {
    Adapter local;
    std::vector<Adapter> stations;
    std::vector<Link> links;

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
