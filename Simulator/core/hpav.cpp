#include "core/hpav.h"

#include <algorithm>

#include "core/brcm.h"
#include "core/qca.h"

namespace plcsim::hpav {
namespace {

constexpr std::uint16_t kEthertype = 0x88E1;
constexpr std::size_t kMmv = 14;
constexpr std::size_t kMmtype = 15;  // little-endian
constexpr std::uint16_t kVendorFirst = 0xA000;
// The stations speak the 1.1 header (MMV 1): two fragment-management bytes after the MMTYPE,
// then the payload.
constexpr std::uint8_t kMmv11 = 1;
constexpr std::size_t kFmi = 17;
constexpr std::size_t kPayload = 19;

constexpr std::uint8_t kRoleStation = 0;
constexpr std::uint8_t kRoleCoordinator = 2;

// CC_DISCOVER_LIST confirm: the stations heard, then the other networks heard.
constexpr std::size_t kDiscoveredStationSize = 12;  // MAC, TEI, same network, SNID, caps,
                                                    // signal level, average BLE
constexpr std::size_t kDiscoveredNetworkSize = 13;  // NID, SNID, hybrid mode, beacon slots,
                                                    // coordinator status, beacon offset
// CM_NW_INFO confirm: NID, SNID, TEI, role, coordinator MAC, access, coordinating networks.
constexpr std::size_t kNetworkInfoSize = 18;
// CM_NW_STATS confirm: MAC, then the average PHY rates to and from the station, one byte of
// Mbit/s each.
constexpr std::size_t kStationStatsSize = 8;
constexpr std::uint16_t kMaxByteRate = 255;
// CM_STA_CAP confirm.
constexpr std::size_t kCapabilitiesSize = 25;
constexpr std::uint8_t kAvVersion11 = 0;
constexpr std::uint8_t kAvVersion20 = 1;
constexpr std::uint16_t kMaxFrameLengthAv = 0x07A2;  // 2501.12 µs, in units of 1.28 µs

// CM_STA_IDENTIFY confirm: the AV version at 4 (0 AV 1.1, 1 AV 2.0, 0xFF not AV), the MIMO
// code at 6 (0 one stream, 1 two).
constexpr std::size_t kIdentitySize = 7;
constexpr std::size_t kIdentityAvVersion = 4;
constexpr std::size_t kIdentityMimo = 6;

struct Request {
    Mac source;
    std::uint16_t mmtype;
};

Bytes startConfirm(const Request& request, const DeviceState& device, std::size_t payloadSize) {
    auto frame = plcsim::startConfirm(std::max(kMinFrameLength, kPayload + payloadSize),
                                      request.source, device.mac, kEthertype);
    frame[kMmv] = kMmv11;
    writeLe16(frame, kMmtype, static_cast<std::uint16_t>(request.mmtype | 1));
    return frame;
}

// Signal level of a station heard at `rate`: 1 is the strongest (-10 to 0 dB), each level
// 5 dB weaker, 15 the weakest; a faster link is a stronger signal.
std::uint8_t signalLevelOf(std::uint16_t rate) {
    constexpr int kWeakest = 15;
    return static_cast<std::uint8_t>(std::clamp(kWeakest - rate / 100, 1, kWeakest));
}

Bytes discoverListConfirm(const Request& request, Model& model, const DeviceState& device) {
    const auto nid = deriveNid(device.nmk);
    std::vector<const DeviceState*> heard;
    std::vector<std::pair<Nid, const DeviceState*>> networks;  // one device of each
    for (const auto& other : model.devices) {
        if (&other == &device || !other.awake(model.nowMs()))
            continue;
        heard.push_back(&other);
        const auto otherNid = deriveNid(other.nmk);
        const bool listed = std::any_of(networks.begin(), networks.end(), [&](const auto& network) {
            return network.first == otherNid;
        });
        if (otherNid != nid && !listed)
            networks.emplace_back(otherNid, &other);
    }
    const auto size =
        1 + kDiscoveredStationSize * heard.size() + 1 + kDiscoveredNetworkSize * networks.size();
    auto frame = startConfirm(request, device, size);
    auto at = kPayload;
    frame[at++] = static_cast<std::uint8_t>(heard.size());
    for (const auto* other : heard) {
        const bool same = other->nmk == device.nmk;
        writeArray(frame, at, other->mac);
        frame[at + 6] = same ? teiOf(model, *other) : 0;
        frame[at + 7] = same ? 1 : 0;
        frame[at + 8] = snidOf(model, *other);
        // Signal level and average bits per symbol follow the rate.
        const auto rate = linkRate(model, *other, device);
        frame[at + 10] = signalLevelOf(rate);
        frame[at + 11] = static_cast<std::uint8_t>(std::min(255, rate / 8));
        at += kDiscoveredStationSize;
    }
    frame[at++] = static_cast<std::uint8_t>(networks.size());
    for (const auto& [other, member] : networks) {
        writeArray(frame, at, other);
        frame[at + 7] = snidOf(model, *member);
        at += kDiscoveredNetworkSize;
    }
    return frame;
}

// Every Broadcom-family chip modelled speaks AV 2.0.
std::uint8_t avVersionOf(const DeviceState& device) {
    const bool av2 = device.qca() ? qca::speaksAv2(*device.config) : true;
    return av2 ? kAvVersion20 : kAvVersion11;
}

Bytes staIdentifyConfirm(const Request& request, const DeviceState& device) {
    auto frame = startConfirm(request, device, kIdentitySize);
    const bool mimo = device.qca() ? qca::isMimo(*device.config) : brcm::isMimo(*device.config);
    frame[kPayload + kIdentityAvVersion] = avVersionOf(device);
    frame[kPayload + kIdentityMimo] = mimo ? 1 : 0;
    return frame;
}

Bytes staCapConfirm(const Request& request, const DeviceState& device) {
    auto frame = startConfirm(request, device, kCapabilitiesSize);
    const auto at = kPayload;
    frame[at] = avVersionOf(device);
    writeArray(frame, at + 1, device.mac);
    // The chip maker's OUI: the first three bytes of the device's MAC on factory adapters.
    std::copy_n(device.mac.begin(), 3, frame.begin() + static_cast<std::ptrdiff_t>(at + 7));
    frame[at + 10] = 1;  // auto-connect
    frame[at + 11] = 1;  // smoothing
    frame[at + 12] = 1;  // coordinator capability level 1
    frame[at + 14] = 1;  // may be a backup coordinator
    frame[at + 15] = 1;  // soft hand-over
    frame[at + 16] = 1;  // two-symbol frame control
    writeLe16(frame, at + 17, kMaxFrameLengthAv);
    frame[at + 19] = 1;  // HomePlug 1.1 capable
    frame[at + 20] = 1;  // HomePlug 1.0.1 interoperable
    return frame;
}

Bytes nwInfoConfirm(const Request& request, Model& model, const DeviceState& device) {
    auto frame = startConfirm(request, device, 1 + kNetworkInfoSize);
    const auto nid = deriveNid(device.nmk);
    const auto& coordinator = coordinatorOf(model, device);
    auto at = kPayload;
    frame[at++] = 1;
    writeArray(frame, at, nid);
    frame[at + 7] = snidOf(model, device);
    frame[at + 8] = teiOf(model, device);
    frame[at + 9] = &coordinator == &device ? kRoleCoordinator : kRoleStation;
    writeArray(frame, at + 10, coordinator.mac);
    // Access 0: an in-home network; no coordinating networks.
    return frame;
}

Bytes nwStatsConfirm(const Request& request, Model& model, const DeviceState& device) {
    const auto members = model.membersSeenBy(device);
    auto frame = startConfirm(request, device, 1 + kStationStatsSize * members.size());
    auto at = kPayload;
    frame[at++] = static_cast<std::uint8_t>(members.size());
    for (const auto* member : members) {
        writeArray(frame, at, member->mac);
        frame[at + 6] =
            static_cast<std::uint8_t>(std::min(linkRate(model, device, *member), kMaxByteRate));
        frame[at + 7] =
            static_cast<std::uint8_t>(std::min(linkRate(model, *member, device), kMaxByteRate));
        at += kStationStatsSize;
    }
    return frame;
}

}  // namespace

bool isStandard(std::span<const std::uint8_t> frame) {
    return frame.size() >= kMinFrameLength && readBe16(frame, kEthertypeOffset) == kEthertype &&
           readLe16(frame, kMmtype) < kVendorFirst;
}

Answers answer(Model& model, std::span<const std::uint8_t> frame) {
    if (!isStandard(frame))
        return {};
    if (frame[kMmv] != kMmv11 || frame[kFmi] != 0 || frame[kFmi + 1] != 0)
        return {};
    const Request request{readMac(frame, kSourceOffset), readLe16(frame, kMmtype)};
    // The device the request is addressed to; the broadcast reaches the local device.
    const auto destination = readMac(frame, kDestinationOffset);
    DeviceState* device = destination == kBroadcastMac ? model.local() : model.bridged(destination);
    if (device == nullptr)
        return {};
    switch (request.mmtype) {
        case kCcDiscoverListReq:
            return {{device->config, discoverListConfirm(request, model, *device)}};
        case kCmStaCapReq:
            return {{device->config, staCapConfirm(request, *device)}};
        case kCmNwInfoReq:
            return {{device->config, nwInfoConfirm(request, model, *device)}};
        case kCmNwStatsReq:
            return {{device->config, nwStatsConfirm(request, model, *device)}};
        case kCmStaIdentifyReq:
            return {{device->config, staIdentifyConfirm(request, *device)}};
        default:
            return {};
    }
}

const char* messageName(std::uint16_t mmtype) {
    switch (mmtype & 0xFFFE) {
        case kCcDiscoverListReq:
            return "CC_DISCOVER_LIST";
        case kCmStaCapReq:
            return "CM_STA_CAP";
        case kCmNwInfoReq:
            return "CM_NW_INFO";
        case kCmNwStatsReq:
            return "CM_NW_STATS";
        case kCmStaIdentifyReq:
            return "CM_STA_IDENTIFY";
        default:
            return "HPAV_UNKNOWN";
    }
}

}  // namespace plcsim::hpav
