#include "core/qca.h"

#include <algorithm>

namespace plcsim::qca {
namespace {

// Role codes of the network part: the local device coordinates the simulated network.
constexpr std::uint8_t kRoleCoordinator = 2;
constexpr std::uint8_t kLocalTei = 1;

struct Request {
    Mac destination;
    Mac source;
    std::uint8_t mmv;
    std::uint16_t mmtype;
};

bool ouiAt(std::span<const std::uint8_t> frame, std::size_t at) {
    return std::equal(kOui.begin(), kOui.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
}

// A request we can answer has MMV 0 with our OUI right after the MMTYPE, or MMV 1 with an
// unfragmented FMI and the OUI after it.
std::optional<Request> readRequest(std::span<const std::uint8_t> frame) {
    const std::uint8_t mmv = frame[Mmv0Header::kMmv];
    const bool valid = (mmv == 0 && ouiAt(frame, Mmv0Header::kOui)) ||
                       (mmv == 1 && frame[Mmv1Header::kFmi] == 0 &&
                        frame[Mmv1Header::kFmi + 1] == 0 && ouiAt(frame, Mmv1Header::kOui));
    if (!valid)
        return std::nullopt;
    return Request{readMac(frame, kDestinationOffset), readMac(frame, kSourceOffset), mmv,
                   readLe16(frame, Mmv0Header::kMmtype)};
}

const std::array<std::uint8_t, 3>& ouiOf(const Device& device) {
    return device.fault.badOui ? kWrongOui : kOui;
}

Bytes startMmv0Confirm(std::size_t length, const Request& request, const Device& device,
                       std::uint16_t mmtype) {
    auto frame = startConfirm(length, request.source, device.mac, kEthertype);
    frame[Mmv0Header::kMmv] = 0;
    writeLe16(frame, Mmv0Header::kMmtype, mmtype);
    writeArray(frame, Mmv0Header::kOui, ouiOf(device));
    return frame;
}

Bytes startMmv1Confirm(std::size_t length, const Request& request, const Device& device,
                       std::uint16_t mmtype) {
    auto frame = startConfirm(length, request.source, device.mac, kEthertype);
    frame[Mmv1Header::kMmv] = 1;
    writeLe16(frame, Mmv1Header::kMmtype, mmtype);
    writeArray(frame, Mmv1Header::kOui, ouiOf(device));
    return frame;
}

Bytes swVerConfirm(const Request& request, const Device& device) {
    auto frame = startMmv0Confirm(SwVerCnf::kLength, request, device, kVsSwVerCnf);
    frame[SwVerCnf::kStatus] = device.fault.status;
    frame[SwVerCnf::kDeviceId] = device.deviceId;
    const auto length = std::min(device.firmware.size(), SwVerCnf::kVersionSize);
    frame[SwVerCnf::kVersionLength] = static_cast<std::uint8_t>(length);
    std::copy_n(device.firmware.begin(), length,
                frame.begin() + static_cast<std::ptrdiff_t>(SwVerCnf::kVersion));
    return frame;
}

// Who answers a version request: the local Qualcomm-family adapter for the local-management
// address, otherwise the Qualcomm-family device that owns the destination address.
const Device* swVerTarget(const Scenario& scenario, const Mac& destination) {
    const Device* target =
        destination == kLocalManagementMac ? scenario.local() : scenario.find(destination);
    return target != nullptr && target->family == Family::Qca ? target : nullptr;
}

std::vector<const Device*> stationsOf(const Scenario& scenario, const Device& local) {
    std::vector<const Device*> stations;
    for (const auto& device : scenario.devices) {
        if (&device != &local)
            stations.push_back(&device);
    }
    return stations;
}

std::uint8_t shortNetworkId(const Nid& nid) {
    return nid[0] & 0x0F;
}

// Fills the network part ahead of the station table; the host does not read it, but a
// capture of the simulator should look like a real network.
template <typename Layout>
void writeNetworkPart(Bytes& frame, const Device& local, std::size_t stationCount) {
    const auto nid = deriveNid(local.nmk);
    frame[Layout::kNetworkCount] = 1;
    writeArray(frame, Layout::kNid, nid);
    frame[Layout::kSnid] = shortNetworkId(nid);
    frame[Layout::kTei] = kLocalTei;
    frame[Layout::kRole] = kRoleCoordinator;
    writeArray(frame, Layout::kCoordinatorMac, local.mac);
    frame[Layout::kCoordinatorTei] = kLocalTei;
    frame[Layout::kStationCount] = static_cast<std::uint8_t>(stationCount);
}

std::uint8_t stationTei(std::size_t index) {
    return static_cast<std::uint8_t>(index + 2);
}

Bytes nwInfoConfirmMmv0(const Request& request, const Device& local,
                        const std::vector<const Device*>& stations) {
    using Layout = NwInfoCnfMmv0;
    auto frame = startMmv0Confirm(Layout::kStations + Layout::kStationSize * stations.size(),
                                  request, local, kVsNwInfoCnf);
    writeNetworkPart<Layout>(frame, local, stations.size());
    constexpr std::uint16_t kMaxByteRate = 255;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto at = Layout::kStations + Layout::kStationSize * i;
        writeArray(frame, at, stations[i]->mac);
        frame[at + Layout::kStationTei] = stationTei(i);
        frame[at + Layout::kStationTxRate] =
            static_cast<std::uint8_t>(std::min(stations[i]->txRate, kMaxByteRate));
        frame[at + Layout::kStationRxRate] =
            static_cast<std::uint8_t>(std::min(stations[i]->rxRate, kMaxByteRate));
    }
    return frame;
}

Bytes nwInfoConfirmMmv1(const Request& request, const Device& local,
                        const std::vector<const Device*>& stations) {
    using Layout = NwInfoCnfMmv1;
    auto frame = startMmv1Confirm(Layout::kStations + Layout::kStationSize * stations.size(),
                                  request, local, kVsNwInfoCnf);
    writeNetworkPart<Layout>(frame, local, stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto at = Layout::kStations + Layout::kStationSize * i;
        writeArray(frame, at, stations[i]->mac);
        frame[at + Layout::kStationTei] = stationTei(i);
        writeLe16(frame, at + Layout::kStationTxRate, stations[i]->txRate);
        writeLe16(frame, at + Layout::kStationRxRate, stations[i]->rxRate);
    }
    return frame;
}

Answers answerSwVer(const Scenario& scenario, const Request& request) {
    if (request.mmv != 0)
        return {};
    const Device* target = swVerTarget(scenario, request.destination);
    if (target == nullptr)
        return {};
    return {{target, swVerConfirm(request, *target)}};
}

// Only the local adapter knows the network; it answers when addressed by its own address.
Answers answerNwInfo(const Scenario& scenario, const Request& request) {
    const Device* local = scenario.local();
    if (local == nullptr || local->family != Family::Qca || request.destination != local->mac) {
        return {};
    }
    const auto stations = stationsOf(scenario, *local);
    return {{local, request.mmv == 0 ? nwInfoConfirmMmv0(request, *local, stations)
                                     : nwInfoConfirmMmv1(request, *local, stations)}};
}

}  // namespace

Answers answer(const Scenario& scenario, std::span<const std::uint8_t> frame) {
    if (frame.size() < kMinFrameLength || readBe16(frame, kEthertypeOffset) != kEthertype) {
        return {};
    }
    const auto request = readRequest(frame);
    if (!request)
        return {};
    switch (request->mmtype) {
        case kVsSwVerReq:
            return answerSwVer(scenario, *request);
        case kVsNwInfoReq:
            return answerNwInfo(scenario, *request);
        default:
            return {};
    }
}

const char* messageName(std::uint16_t mmtype) {
    switch (mmtype & 0xFFFC) {
        case kVsSwVerReq:
            return "VS_SW_VER";
        case kVsNwInfoReq:
            return "VS_NW_INFO";
        default:
            return "VS_UNKNOWN";
    }
}

}  // namespace plcsim::qca
