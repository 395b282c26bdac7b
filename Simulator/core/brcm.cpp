#include "core/brcm.h"

#include <algorithm>

namespace plcsim::brcm {
namespace {

struct Request {
    Mac destination;
    Mac source;
    std::uint16_t mmtype;
    std::span<const std::uint8_t> payload;
};

// Requests carry even message types; the right MMV for their type, no fragmentation and our
// OUI. Anything else (our own confirms included) is not for us.
std::optional<Request> readRequest(std::span<const std::uint8_t> frame) {
    const auto mmtype = readLe16(frame, Header::kMmtype);
    const auto expectedMmv = mmtype == kDiscoveryReq ? kDiscoveryMmv : kMmv;
    const bool valid = (mmtype & 0x0003) == 0 && frame[Header::kMmv] == expectedMmv &&
                       frame[Header::kFragment] == 0 && frame[Header::kFragment + 1] == 0 &&
                       std::equal(kOui.begin(), kOui.end(), frame.begin() + Header::kOui);
    if (!valid)
        return std::nullopt;
    return Request{readMac(frame, kDestinationOffset), readMac(frame, kSourceOffset), mmtype,
                   frame.subspan(Header::kPayload)};
}

// Builds a confirm with `payloadSize` zeroed payload bytes for the device to fill.
Bytes startBrcmConfirm(const Request& request, const Device& device, std::size_t payloadSize) {
    auto frame =
        startConfirm(Header::kPayload + payloadSize, request.source, device.mac, kEthertype);
    frame[Header::kMmv] = kMmv;
    writeLe16(frame, Header::kMmtype, static_cast<std::uint16_t>(request.mmtype | 1));
    writeArray(frame, Header::kOui, device.fault.badOui ? kWrongOui : kOui);
    return frame;
}

// Appends payload fields one after another, as the station-information confirm lays them out.
class PayloadWriter {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    void le32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void text(const std::string& value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

const Device* brcmDevice(const Device* device) {
    return device != nullptr && device->family == Family::Brcm ? device : nullptr;
}

Bytes discoveryConfirm(const Request& request, const Device& device, std::uint8_t role) {
    auto frame = startBrcmConfirm(request, device, DiscoveryCnf::kLength);
    constexpr std::uint8_t kFirstByte = 1;
    frame[Header::kPayload] = kFirstByte;
    frame[Header::kPayload + DiscoveryCnf::kRole] = role;
    // The scenario keeps the text below 64 bytes, so the zero fill terminates it.
    std::copy(device.versionText.begin(), device.versionText.end(),
              frame.begin() + Header::kPayload + DiscoveryCnf::kVersionText);
    return frame;
}

bool isDiscovery(const Request& request) {
    const auto key = request.payload.subspan(DiscoveryReq::kKey, kDiscoveryKey.size());
    return request.payload[DiscoveryReq::kMarker] == 0x01 &&
           std::equal(key.begin(), key.end(), kDiscoveryKey.begin());
}

// A broadcast finds every Broadcom-family device: the host's own adapter with its role, the
// stations behind it as stations. A directed discovery is answered as a station.
Answers answerDiscovery(const Scenario& scenario, const Request& request) {
    if (!isDiscovery(request))
        return {};
    if (request.destination != kBroadcastMac) {
        const Device* target = brcmDevice(scenario.find(request.destination));
        if (target == nullptr)
            return {};
        return {{target, discoveryConfirm(request, *target, kStationRole)}};
    }
    Answers answers;
    if (const Device* local = brcmDevice(scenario.local())) {
        answers.push_back({local, discoveryConfirm(request, *local, local->role)});
    }
    for (const auto& device : scenario.devices) {
        if (!device.local && device.family == Family::Brcm) {
            answers.push_back({&device, discoveryConfirm(request, device, kStationRole)});
        }
    }
    return answers;
}

// The DAK is kept as four little-endian words and each is sent high byte first, so every
// group of four key bytes goes out reversed.
Bytes dakWord(const Device& device, std::uint16_t paramId) {
    const auto dak = deriveDak(device.password);
    const std::size_t first = 4 * static_cast<std::size_t>(paramId - kParamDakFirstWord);
    return {dak[first + 3], dak[first + 2], dak[first + 1], dak[first]};
}

// The classifier table of a freshly configured device: TOS precedence 0-7 mapped to
// channel-access priorities, the rest of the table unused (0xFF).
Bytes qosTable() {
    constexpr std::array<std::uint8_t, 25> kRuleTemplate{
        0x00, 0xE8, 0x38, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    constexpr std::array<std::uint8_t, 8> kCapOfPrecedence{1, 0, 0, 1, 2, 2, 3, 3};
    constexpr std::uint8_t kTosRule = 4;
    Bytes table(kQosTableSize, 0xFF);
    for (std::size_t precedence = 0; precedence < kCapOfPrecedence.size(); ++precedence) {
        auto rule = kRuleTemplate;
        rule[2] = static_cast<std::uint8_t>((rule[2] & 0x9F) | (kCapOfPrecedence[precedence] << 5));
        rule[5] = kTosRule;
        rule[9] = static_cast<std::uint8_t>(precedence);
        std::copy(rule.begin(), rule.end(), table.begin() + 25 * static_cast<long>(precedence));
    }
    return table;
}

// The value of a parameter, or nothing for an id the device does not know.
std::optional<Bytes> parameterValue(const Device& device, std::uint16_t paramId) {
    if (paramId >= kParamDakFirstWord && paramId <= kParamDakLastWord) {
        return dakWord(device, paramId);
    }
    switch (paramId) {
        case kParamNid: {
            const auto nid = deriveNid(device.nmk);
            return Bytes(nid.begin(), nid.end());
        }
        case kParamNmk:
            return Bytes(device.nmk.begin(), device.nmk.end());
        case kParamQosTable:
            return qosTable();
        default:
            return std::nullopt;
    }
}

// A device with a status fault refuses every read as if it did not know the id.
Answers answerGetParam(const Scenario& scenario, const Request& request) {
    const Device* target = brcmDevice(scenario.find(request.destination));
    if (target == nullptr)
        return {};
    const auto paramId = readLe16(request.payload, GetParamReq::kParamId);
    const auto value = target->fault.status != 0 ? std::nullopt : parameterValue(*target, paramId);
    const auto valueSize = value ? value->size() : 0;
    auto frame = startBrcmConfirm(request, *target, GetParamCnf::kValue + valueSize);
    const auto payload = Header::kPayload;
    frame[payload + GetParamCnf::kSequence] = request.payload[GetParamReq::kSequence];
    frame[payload + GetParamCnf::kStatus] = value ? 1 : 0;
    writeLe16(frame, payload + GetParamCnf::kValueSize, static_cast<std::uint16_t>(valueSize));
    if (value)
        std::copy(value->begin(), value->end(), frame.begin() + payload + GetParamCnf::kValue);
    return {{target, std::move(frame)}};
}

// The host's own adapter lists every other device of the scenario, of either family.
Answers answerNetworkStatus(const Scenario& scenario, const Request& request) {
    const Device* local = brcmDevice(scenario.local());
    if (local == nullptr || request.destination != local->mac)
        return {};
    using Layout = NetworkStatusCnf;
    const auto stationCount = scenario.devices.size() - 1;
    auto frame =
        startBrcmConfirm(request, *local, Layout::kStations + Layout::kStationSize * stationCount);
    const auto payload = Header::kPayload;
    frame[payload + Layout::kSequence] = request.payload[SequencedReq::kSequence];
    frame[payload + Layout::kStationCount] = static_cast<std::uint8_t>(stationCount);
    std::size_t at = payload + Layout::kStations;
    for (const auto& device : scenario.devices) {
        if (&device == local)
            continue;
        writeArray(frame, at, device.mac);
        writeLe16(frame, at + Layout::kStationTxRate, rateWord(device.txRate));
        writeLe16(frame, at + Layout::kStationRxRate, rateWord(device.rxRate));
        at += Layout::kStationSize;
    }
    return {{local, std::move(frame)}};
}

// Station information: fields back to back, 32-bit values low byte first. The chip
// identifier carries the chip key in its low half; the firmware version is a.b.c as
// a << 16 | b << 8 | c.
Bytes stationInfoPayload(const Device& device, std::uint8_t sequence) {
    constexpr std::array<std::uint32_t, 5> kCounters{1, 2, 3, 4, 5};
    constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 2> kEntries{
        {{1, 0x100}, {2, 0x200}}};
    const std::string kDescription = "plcsim";
    PayloadWriter out;
    out.byte(sequence);
    out.le32(device.chipKey);
    for (const auto counter : kCounters)
        out.le32(counter);
    out.byte(static_cast<std::uint8_t>(kEntries.size()));
    for (const auto& [tag, value] : kEntries) {
        out.byte(tag);
        out.le32(value);
    }
    out.le32(0);
    out.byte(static_cast<std::uint8_t>(kDescription.size()));
    out.text(kDescription);
    const auto& [a, b, c] = device.fwVersion;
    out.le32(static_cast<std::uint32_t>(a << 16 | b << 8 | c));
    out.le32(0);
    out.le32(0);
    out.byte(0);
    out.byte(0);
    return out.bytes();
}

Answers answerStationInfo(const Scenario& scenario, const Request& request) {
    const Device* target = brcmDevice(scenario.find(request.destination));
    if (target == nullptr)
        return {};
    const auto payload = stationInfoPayload(*target, request.payload[SequencedReq::kSequence]);
    auto frame = startBrcmConfirm(request, *target, payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + Header::kPayload);
    return {{target, std::move(frame)}};
}

}  // namespace

std::uint16_t rateWord(std::uint16_t mbits) {
    constexpr unsigned kMaxRateValue = 0x0FFF;
    return static_cast<std::uint16_t>(std::min(mbits * 21u / 16u, kMaxRateValue));
}

Answers answer(const Scenario& scenario, std::span<const std::uint8_t> frame) {
    if (frame.size() < kMinFrameLength || readBe16(frame, kEthertypeOffset) != kEthertype) {
        return {};
    }
    const auto request = readRequest(frame);
    if (!request)
        return {};
    switch (request->mmtype) {
        case kDiscoveryReq:
            return answerDiscovery(scenario, *request);
        case kGetParamReq:
            return answerGetParam(scenario, *request);
        case kNetworkStatusReq:
            return answerNetworkStatus(scenario, *request);
        case kStationInfoReq:
            return answerStationInfo(scenario, *request);
        default:
            return {};
    }
}

const char* messageName(std::uint16_t mmtype) {
    switch (mmtype & 0xFFFC) {
        case kDiscoveryReq:
            return "BRCM_DISCOVERY";
        case kGetParamReq:
            return "BRCM_GET_PARAM";
        case kNetworkStatusReq:
            return "BRCM_NW_STATUS";
        case kStationInfoReq:
            return "BRCM_STA_INFO";
        default:
            return "BRCM_UNKNOWN";
    }
}

}  // namespace plcsim::brcm
