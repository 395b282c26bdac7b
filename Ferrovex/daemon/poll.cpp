#include "daemon/poll.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "cli/local_device.h"
#include "cli/text.h"
#include "ferrovex.h"
#include "records/capture_rights.h"
#include "records/rates.h"

namespace fvx::daemon {
namespace {

using cli::FieldText;
using cli::MacText;

// The chip key a station record carries: bytes 3 and 4 of its station information.
int StationChipKey(const BrcmStation& station) {
    const auto* id = reinterpret_cast<const std::uint8_t*>(&station.chipId);
    return id[2] * 256 + id[3];
}

// The local device's own description; false when it did not give one.
bool DescribeLocal(int family, const NetworkStatus& status, Adapter& local) {
    local.local = true;
    local.mac = MacText(status.localMac);
    if (family == cli::kQualcomm) {
        local.family = Family::kQualcomm;
        DeviceInfo info;
        if (GetLocalDevInfo(&info) != 1)
            return false;
        local.firmware = FieldText(info.fwVersion, sizeof info.fwVersion);
        local.chip = FieldText(info.chipClass, sizeof info.chipClass);
        return true;
    }
    local.family = Family::kBroadcom;
    BrcmStaInfo info;
    if (BrcmGetStaInfo(status.localMac, &info) != 1)
        return false;
    local.firmware = cli::BrcmFirmwareText(info);
    local.chip = std::to_string(cli::BrcmChipKey(info));
    return true;
}

void AddStations(const NetworkStatus& status, int family, NetworkView& view) {
    for (int i = 0; i < status.qcaCount; ++i) {
        const DeviceInfo& d = status.qcaStations[i];
        Adapter station{MacText(d.mac), Family::kQualcomm,
                        d.answered ? FieldText(d.fwVersion, sizeof d.fwVersion) : "",
                        FieldText(d.chipClass, sizeof d.chipClass), false};
        if (station.mac == view.local.mac)
            continue;  // the local device's own entry in its station table
        view.links.push_back({view.local.mac, station.mac, records::TxRate(d, family).coded,
                              records::RxRate(d, family).coded});
        view.stations.push_back(std::move(station));
    }
    for (int k = 0; k < status.brcmCount; ++k) {
        const BrcmStation& s = status.brcmStations[k];
        Adapter station{MacText(s.mac), Family::kBroadcom, "", std::to_string(StationChipKey(s)),
                        false};
        // The firmware version of a Broadcom-family station is in its station information.
        BrcmStaInfo info;
        if (BrcmGetStaInfo(s.mac, &info) == 1)
            station.firmware = cli::BrcmFirmwareText(info);
        view.links.push_back({view.local.mac, station.mac, records::TxRate(s, family).coded,
                              records::RxRate(s, family).coded});
        view.stations.push_back(std::move(station));
    }
}

// The link map, read in the same bracket as the network status it completes.
void AddPairs(NetworkView& view) {
    LinkMap map;
    if (GetLinkMap(&map) != 1) {
        view.linkMap = LinkMapState::kUnread;
        return;
    }
    view.linkMap = LinkMapState::kRead;
    view.pairs = ListedPairs(map, view);
}

// Why no family answered: two local devices on the segment, no right to capture, or no
// local device at all.
PollReport NoFamily() {
    PollReport report;
    if (const auto two = cli::TwoLocalDevices(); !two.empty()) {
        std::string devices;
        for (const std::string& mac : two)
            devices += (devices.empty() ? "" : " and ") + mac;
        report.error = "two devices answered as the local device (" + devices + ")";
    } else if (const auto refused = cli::AdapterRefusingCapture(); !refused || !refused->empty()) {
        // A search that found nothing says nothing about the network when this process may
        // not capture at all: that is a failed poll, not a vanished adapter.
        report.error = records::NoCaptureRightText();
    } else {
        report.result = PollResult::kNoLocalDevice;
    }
    return report;
}

// Inside an open bracket: the network, or what kept the poll from listing it.
PollReport PollInBracket(bool readLinkMap) {
    // The local device's first answer names its family for the whole bracket, so the network
    // status starts at once instead of waiting out the family window; a second device that
    // answers as the local device within the probe's settle time still fails the poll.
    const int family = GetPLCTypeFirstAnswer();
    if (family == cli::kNoFamily)
        return NoFamily();
    PollReport report;
    NetworkStatus status;
    if (const int listed = AllNetworkStatus(&status); listed != 1) {
        report.error = listed == -1 ? "the local device did not describe itself"
                                    : "the local device did not list its network";
        return report;
    }
    if (!DescribeLocal(family, status, report.network.local)) {
        report.error = "the local device did not describe itself";
        return report;
    }
    AddStations(status, family, report.network);
    if (readLinkMap)
        AddPairs(report.network);
    report.result = PollResult::kListed;
    return report;
}

double UnixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::vector<PairRate> ListedPairs(const LinkMap& map, const NetworkView& view) {
    std::set<std::string> listed{view.local.mac};
    for (const Adapter& station : view.stations)
        listed.insert(station.mac);
    const std::size_t count = std::min<std::size_t>(map.count, FERROVEX_MAP_MAX_DEVICES);
    std::vector<std::string> macs;
    for (std::size_t i = 0; i < count; ++i)
        macs.push_back(MacText(map.devices[i].mac));
    std::vector<PairRate> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint16_t rate = map.rates[i][j];
            if (i != j && rate != FERROVEX_RATE_UNKNOWN && listed.contains(macs[i]) &&
                listed.contains(macs[j]))
                pairs.push_back({macs[i], macs[j], rate});
        }
    }
    return pairs;
}

PollReport PollNetwork(bool readLinkMap) {
    const auto start = std::chrono::steady_clock::now();
    PollReport report;
    if (HandleLock() != 1) {
        // Outside the adapters' group the turn itself is refused: say so, not that the
        // adapter is in use.
        report.error = cli::MayNotCapture() ? records::NoCaptureRightText()
                                            : "another program is using the powerline adapter";
    } else {
        report = PollInBracket(readLinkMap);
        HandleRelease();
    }
    report.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.finishedAt = UnixNow();
    return report;
}

}  // namespace fvx::daemon
