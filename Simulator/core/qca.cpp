/*
 * Answers Qualcomm-family HomePlug AV management frames on behalf of the simulated devices in a
 * Model. answer checks the frame's length and ethertype, and readRequest accepts only MMV 0 frames
 * or unfragmented MMV 1 frames that carry the expected OUI. VS_SW_VER and VS_NW_INFO are answered
 * by every device targetsOf finds, broadcast included. Every other MMTYPE goes to answerAddressed,
 * which offers it to the key, firmware-read, tone-map, block and info handlers in turn. Each
 * confirm starts from startMmv0Confirm or startMmv1Confirm, and chipOf supplies the per-chip
 * identity word and the AV2 and MIMO answers.
 */
#include "core/qca.h"

#include <algorithm>

#include "core/qca_frame.h"

namespace plcsim::qca {
namespace detail {

// The chip is the hardware, so it follows the scenario's device-ID and firmware, not a later
// upgrade. The older chips report identity word 0, and clients name them by the device-ID
// alone; a device-ID without an entry is taken for an INT6400.
const Chip& chipOf(const Device& device) {
    // In each entry the first field is matched against the device's layout ID, the second is the
    // identity word written into a VS_SW_VER confirm, and the last two are what speaksAv2 and
    // isMimo return.
    static constexpr std::array<Chip, 8> kChips{{
        {0x01, 0, "INT6000", 1u << 20, false, false},
        {0x02, 0, "INT6300", 1u << 20, false, false},
        {0x03, 0, "INT6400", 1u << 20, false, false},
        {0x04, 0, "AR7400", 1u << 20, false, false},
        {0x20, 0x001CFCFC, "QCA7420", 2u << 20, false, false},
        {0x21, 0x001B58EC, "QCA6410", 2u << 20, false, false},  // of the QCA6410/QCA7000 family
        {pib::kQca7450LayoutId, 0x0F001D1A, "QCA7450", 2u << 20, true, false},
        {0x30, 0x001D4C0F, "QCA7500", 4u << 20, true, true},
    }};
    // Returned for any layout ID missing from the table, so such a device reports identity 0 and
    // neither AV2 nor MIMO.
    static constexpr Chip kOlderChip{0, 0, "INT6400", 1u << 20, false, false};
    for (const auto& chip : kChips) {
        if (chip.layoutId == device.layoutId)
            return chip;
    }
    return kOlderChip;
}

const std::array<std::uint8_t, 3>& ouiOf(const Device& device) {
    // With the badOui fault every confirm the device builds carries kWrongOui, so a client that
    // checks the OUI discards the answer even though the device did respond.
    return device.fault.badOui ? kWrongOui : kOui;
}

// Returns a frame of `length` bytes, addressed back to the request's source and sent from the
// device's MAC. Callers fill the payload from Mmv0Header::kPayload (byte 20) onward.
Bytes startMmv0Confirm(std::size_t length, const Request& request, const DeviceState& device,
                       std::uint16_t mmtype) {
    auto frame = startConfirm(length, request.source, device.mac, kEthertype);
    frame[Mmv0Header::kMmv] = 0;
    writeLe16(frame, Mmv0Header::kMmtype, mmtype);
    writeArray(frame, Mmv0Header::kOui, ouiOf(*device.config));
    return frame;
}

// Same as startMmv0Confirm but with MMV 1, whose OUI sits at byte 19 behind the two FMI bytes, so
// the payload starts at byte 26.
Bytes startMmv1Confirm(std::size_t length, const Request& request, const DeviceState& device,
                       std::uint16_t mmtype) {
    auto frame = startConfirm(length, request.source, device.mac, kEthertype);
    frame[Mmv1Header::kMmv] = 1;
    writeLe16(frame, Mmv1Header::kMmtype, mmtype);
    writeArray(frame, Mmv1Header::kOui, ouiOf(*device.config));
    return frame;
}

}  // namespace detail

namespace {

using detail::Request;
using detail::startMmv0Confirm;
using detail::startMmv1Confirm;

// Role codes of the network part.
constexpr std::uint8_t kRoleStation = 0;
constexpr std::uint8_t kRoleCoordinator = 2;

bool ouiAt(std::span<const std::uint8_t> frame, std::size_t at) {
    return std::equal(kOui.begin(), kOui.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
}

// A request we can answer has MMV 0 with our OUI right after the MMTYPE, or MMV 1 with an
// unfragmented FMI and the OUI after it.
std::optional<Request> readRequest(std::span<const std::uint8_t> frame) {
    const std::uint8_t mmv = frame[Mmv0Header::kMmv];
    // Examples: MMV 0 with 00 B0 52 at byte 17 passes, and so does MMV 1 with FMI 00 00 and the
    // OUI at 19. MMV 1 with a nonzero FMI (a fragment), or any other MMV, gets no answer.
    const bool valid = (mmv == 0 && ouiAt(frame, Mmv0Header::kOui)) ||
                       (mmv == 1 && frame[Mmv1Header::kFmi] == 0 &&
                        frame[Mmv1Header::kFmi + 1] == 0 && ouiAt(frame, Mmv1Header::kOui));
    if (!valid)
        return std::nullopt;
    return Request{readMac(frame, kDestinationOffset), readMac(frame, kSourceOffset), mmv,
                   readLe16(frame, Mmv0Header::kMmtype), frame};
}

// Builds the MMV 0 VS_SW_VER confirm. Its status byte comes from the device's configured fault
// status, followed by the device ID, the version text and the chip identity.
Bytes swVerConfirm(const Request& request, const DeviceState& device) {
    auto frame = startMmv0Confirm(SwVerCnf::kLength, request, device, confirmOf(kVsSwVerReq));
    frame[SwVerCnf::kStatus] = device.config->fault.status;
    frame[SwVerCnf::kDeviceId] = device.config->deviceId;
    // The version is cut to the 128-byte field: a 200-character version gives length byte 128 and
    // fills bytes 23 to 150.
    const auto length = std::min(device.version.size(), SwVerCnf::kVersionSize);
    frame[SwVerCnf::kVersionLength] = static_cast<std::uint8_t>(length);
    std::copy_n(device.version.begin(), length,
                frame.begin() + static_cast<std::ptrdiff_t>(SwVerCnf::kVersion));
    writeLe32(frame, SwVerCnf::kChipIdentity, detail::chipOf(*device.config).identity);
    return frame;
}

// The awake Qualcomm-family devices a request reaches: the local adapter for the
// local-management address, the adapter and the members of its network for the broadcast
// address, else the owner of the destination address if the adapter bridges to it.
std::vector<DeviceState*> targetsOf(Model& model, const Mac& destination, bool broadcastToo) {
    std::vector<DeviceState*> targets;
    if (destination == kBroadcastMac) {
        // Addressed messages pass broadcastToo as false, so a broadcast to them reaches nobody
        // instead of a whole network.
        if (!broadcastToo)
            return {};
        for (auto& device : model.devices) {
            if (device.qca() && model.bridges(device))
                targets.push_back(&device);
        }
        return targets;
    }
    if (destination != kLocalManagementMac) {
        // A unicast destination other than the local-management address reaches at most one
        // device: the one model.bridged resolves it to, and only if that device is
        // Qualcomm-family.
        DeviceState* target = model.bridged(destination);
        if (target != nullptr && target->qca())
            targets.push_back(target);
        return targets;
    }
    // The local adapter answers if it is Qualcomm-family, and so does every awake device with the
    // answersAsLocal fault set, so a single local-management request can draw several replies.
    DeviceState* local = model.local();
    if (local != nullptr && local->qca())
        targets.push_back(local);
    for (auto& device : model.devices) {
        if (device.qca() && device.config->fault.answersAsLocal && device.awake(model.nowMs()))
            targets.push_back(&device);
    }
    return targets;
}

// Rates at which `viewer` sends to and receives from `member`: each device answers with its
// own view of the link model.
std::pair<std::uint16_t, std::uint16_t> ratesSeenBy(const Model& model, const DeviceState& viewer,
                                                    const DeviceState& member) {
    return {linkRate(model, viewer, member), linkRate(model, member, viewer)};
}

template <typename Layout>
void writeNetworkPart(Bytes& frame, Model& model, const DeviceState& device,
                      std::size_t stationCount) {
    const auto nid = deriveNid(device.nmk);
    const auto& coordinator = coordinatorOf(model, device);
    frame[Layout::kNetworkCount] = 1;
    writeArray(frame, Layout::kNid, nid);
    frame[Layout::kSnid] = snidOf(model, device);
    frame[Layout::kTei] = teiOf(model, device);
    frame[Layout::kRole] = &coordinator == &device ? kRoleCoordinator : kRoleStation;
    writeArray(frame, Layout::kCoordinatorMac, coordinator.mac);
    frame[Layout::kCoordinatorTei] = teiOf(model, coordinator);
    frame[Layout::kStationCount] = static_cast<std::uint8_t>(stationCount);
}

template <typename Layout>
Bytes nwInfoConfirm(const Request& request, Model& model, const DeviceState& device) {
    // The frame length grows with the member count. For three members an MMV 0 confirm is 39 + 3 ×
    // 15 = 84 bytes, and an MMV 1 confirm is 60 + 3 × 24 = 132 bytes.
    const auto members = model.membersSeenBy(device);
    const auto length = Layout::kStations + Layout::kStationSize * members.size();
    auto frame = request.mmv == 0
                     ? startMmv0Confirm(length, request, device, confirmOf(kVsNwInfoReq))
                     : startMmv1Confirm(length, request, device, confirmOf(kVsNwInfoReq));
    writeNetworkPart<Layout>(frame, model, device, members.size());
    constexpr std::uint16_t kMaxByteRate = 255;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto at = Layout::kStations + Layout::kStationSize * i;
        const auto [tx, rx] = ratesSeenBy(model, device, *members[i]);
        writeArray(frame, at, members[i]->mac);
        frame[at + Layout::kStationTei] = teiOf(model, *members[i]);
        // No simulated station bridges a host behind it.
        writeArray(frame, at + Layout::kStationBridged, kBroadcastMac);
        // An MMV 0 record has one byte per rate, so a rate above 255 Mbit/s is clamped: a 600
        // Mbit/s link reads as 255. MMV 1 writes the full 16-bit value.
        if constexpr (std::is_same_v<Layout, NwInfoCnfMmv0>) {
            frame[at + Layout::kStationTxRate] =
                static_cast<std::uint8_t>(std::min(tx, kMaxByteRate));
            frame[at + Layout::kStationRxRate] =
                static_cast<std::uint8_t>(std::min(rx, kMaxByteRate));
        } else {
            writeLe16(frame, at + Layout::kStationTxRate, tx);
            writeLe16(frame, at + Layout::kStationRxRate, rx);
        }
    }
    return frame;
}

Answers answerEach(const std::vector<DeviceState*>& targets, auto confirm) {
    Answers answers;
    for (auto* target : targets)
        answers.push_back({target->config, confirm(*target)});
    return answers;
}

Answers answerSwVer(Model& model, const Request& request) {
    // VS_SW_VER is answered only with the MMV 0 header; an MMV 1 request draws no reply from any
    // device.
    if (request.mmv != 0)
        return {};
    return answerEach(targetsOf(model, request.destination, true),
                      [&](const DeviceState& device) { return swVerConfirm(request, device); });
}

Answers answerNwInfo(Model& model, const Request& request) {
    return answerEach(targetsOf(model, request.destination, true), [&](DeviceState& device) {
        return request.mmv == 0 ? nwInfoConfirm<NwInfoCnfMmv0>(request, model, device)
                                : nwInfoConfirm<NwInfoCnfMmv1>(request, model, device);
    });
}

// Every other message is meant for one device and uses the MMV 0 header; the transmit
// tone-map request comes in either.
Answers answerAddressed(Model& model, const Request& request) {
    const auto targets = targetsOf(model, request.destination, false);
    // Only the transmit tone-map request may arrive with MMV 1. Every other addressed message with
    // MMV 1 is ignored.
    const bool eitherHeader = request.mmtype == kVsToneMapTxReq;
    if ((request.mmv != 0 && !eitherHeader) || targets.empty())
        return {};
    Answers answers;
    // Each target goes through the handlers in a fixed order, and the first one that returns a
    // confirm wins. A message an earlier handler recognises therefore never reaches a later one.
    for (auto* device : targets) {
        std::uint32_t laterMs = 0;
        auto confirm = detail::answerKeyMessage(model, *device, request);
        if (!confirm)
            confirm = detail::answerFirmwareRead(*device, request);
        if (!confirm)
            confirm = detail::answerToneMap(model, *device, request);
        // The transfer delay applies only when the block handler produced the answer. The info
        // branch resets it to zero so info confirms go out at once.
        if (!confirm) {
            confirm = detail::answerBlockMessage(model, *device, request);
            laterMs = device->config->fault.transferDelayMs;
        }
        if (!confirm) {
            confirm = detail::answerInfoMessage(model, *device, request);
            laterMs = 0;
        }
        if (confirm)
            answers.push_back({device->config, std::move(*confirm), laterMs});
    }
    return answers;
}

}  // namespace

Answers answer(Model& model, std::span<const std::uint8_t> frame) {
    if (frame.size() < kMinFrameLength || readBe16(frame, kEthertypeOffset) != kEthertype) {
        return {};
    }
    const auto request = readRequest(frame);
    if (!request)
        return {};
    // Only VS_SW_VER and VS_NW_INFO can reach several devices through broadcast. Every other
    // MMTYPE, unknown ones included, goes to answerAddressed.
    switch (request->mmtype) {
        case kVsSwVerReq:
            return answerSwVer(model, *request);
        case kVsNwInfoReq:
            return answerNwInfo(model, *request);
        default:
            return answerAddressed(model, *request);
    }
}

bool speaksAv2(const Device& device) {
    return detail::chipOf(device).av2;
}

bool isMimo(const Device& device) {
    return detail::chipOf(device).mimo;
}

const char* messageName(std::uint16_t mmtype) {
    // The low bit is masked off so a request and its confirm share a name: 0xA001 and 0xA000 both
    // give "VS_SW_VER".
    switch (mmtype & 0xFFFE) {
        case kVsSwVerReq:
            return "VS_SW_VER";
        case kVsRsDevReq:
            return "VS_RS_DEV";
        case kVsWrModReq:
            return "VS_WR_MOD";
        case kVsRdModReq:
            return "VS_RD_MOD";
        case kVsModNvmReq:
            return "VS_MOD_NVM";
        case kVsNwInfoReq:
            return "VS_NW_INFO";
        case kVsSetKeyReq:
            return "VS_SET_KEY";
        case kVsFacDefaultReq:
            return "VS_FAC_DEFAULT";
        case kVsKeyedCommitReq:
            return "VS_KEYED_COMMIT";
        case kVsModuleOperationReq:
            return "VS_MODULE_OPERATION";
        case kVsGetNvmReq:
            return "VS_GET_NVM";
        case kVsOpAttributesReq:
            return "VS_OP_ATTRIBUTES";
        case kVsLnkStatsReq:
            return "VS_LNK_STATS";
        case kVsPlLinkStatusReq:
            return "VS_PL_LINK_STATUS";
        case kVsMfgStringReq:
            return "VS_MFG_STRING";
        case kVsToneMapTxReq:
            return "VS_TONE_MAP_TX";
        case kVsToneMapRxReq:
            return "VS_TONE_MAP_RX";
        case kVsForwardConfigReq:
            return "VS_FORWARD_CONFIG";
        default:
            return "VS_UNKNOWN";
    }
}

}  // namespace plcsim::qca
