#include "core/brcm.h"

#include <algorithm>
#include <string_view>

#include "core/state.h"

namespace plcsim::brcm {
namespace {

// Role codes of a network entry, as the HomePlug AV standard numbers them.
constexpr std::uint8_t kRoleStation = 0;
constexpr std::uint8_t kRoleCoordinator = 2;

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

// Builds a confirm (or, with `type`, an indication) with `payloadSize` zeroed payload bytes
// for the device to fill.
Bytes startBrcmConfirm(const Request& request, const DeviceState& device, std::size_t payloadSize,
                       std::uint16_t type = 0) {
    auto frame =
        startConfirm(Header::kPayload + payloadSize, request.source, device.mac, kEthertype);
    frame[Header::kMmv] = kMmv;
    writeLe16(frame, Header::kMmtype,
              type != 0 ? type : static_cast<std::uint16_t>(request.mmtype | 1));
    writeArray(frame, Header::kOui, device.config->fault.badOui ? kWrongOui : kOui);
    frame[Header::kPayload] = request.payload[SequencedReq::kSequence];
    return frame;
}

// A confirm that carries only a status byte after the sequence byte.
Answer statusConfirm(const Request& request, const DeviceState& device, std::uint8_t status) {
    auto frame = startBrcmConfirm(request, device, StatusCnf::kStatus + 1);
    frame[Header::kPayload + StatusCnf::kStatus] = status;
    return {device.config, std::move(frame)};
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

bool isBrcm(const DeviceState* device) {
    return device != nullptr && device->config->family == Family::Brcm;
}

// The host's adapter when it is Broadcom-family and awake.
DeviceState* brcmLocal(Model& model) {
    DeviceState* local = model.local();
    return isBrcm(local) ? local : nullptr;
}

// An awake Broadcom-family device the host reaches through its adapter: the adapter itself or
// a member of the adapter's network.
DeviceState* reachableBrcm(Model& model, const Mac& mac) {
    DeviceState* device = model.bridged(mac);
    return isBrcm(device) ? device : nullptr;
}

Bytes discoveryConfirm(const Request& request, const DeviceState& device, std::uint8_t role) {
    auto frame = startBrcmConfirm(request, device, DiscoveryCnf::kLength);
    constexpr std::uint8_t kFirstByte = 1;
    frame[Header::kPayload] = kFirstByte;
    frame[Header::kPayload + DiscoveryCnf::kRole] = role;
    const auto text = device.version.substr(0, DiscoveryCnf::kVersionTextSize - 1);
    std::copy(text.begin(), text.end(),
              frame.begin() + Header::kPayload + DiscoveryCnf::kVersionText);
    return frame;
}

bool isDiscovery(const Request& request) {
    const auto key = request.payload.subspan(DiscoveryReq::kKey, kDiscoveryKey.size());
    return request.payload[DiscoveryReq::kMarker] == 0x01 &&
           std::equal(key.begin(), key.end(), kDiscoveryKey.begin());
}

// A broadcast finds the host's own adapter with its role and the Broadcom-family members of
// its network as stations. A directed discovery is answered as a station.
Answers answerDiscovery(Model& model, const Request& request) {
    if (!isDiscovery(request))
        return {};
    if (request.destination != kBroadcastMac) {
        const DeviceState* target = reachableBrcm(model, request.destination);
        if (target == nullptr)
            return {};
        return {{target->config, discoveryConfirm(request, *target, kStationRole)}};
    }
    DeviceState* local = model.local();
    if (local == nullptr)
        return {};
    Answers answers;
    if (isBrcm(local))
        answers.push_back({local->config, discoveryConfirm(request, *local, local->config->role)});
    for (const auto* member : model.membersSeenBy(*local)) {
        if (!isBrcm(member))
            continue;
        const auto role = member->config->fault.answersAsLocal && isBrcm(local)
                              ? local->config->role
                              : kStationRole;
        answers.push_back({member->config, discoveryConfirm(request, *member, role)});
    }
    return answers;
}

// The DAK is kept as four little-endian words and each is sent high byte first, so every
// group of four key bytes goes out reversed.
Bytes dakWord(const DeviceState& device, std::uint16_t paramId) {
    const std::size_t first = 4 * static_cast<std::size_t>(paramId - kParamDakFirstWord);
    const auto& dak = device.dak;
    return {dak[first + 3], dak[first + 2], dak[first + 1], dak[first]};
}

bool isDakWord(std::uint16_t paramId) {
    return paramId >= kParamDakFirstWord && paramId <= kParamDakLastWord;
}

// The classifier table of a freshly configured device: TOS precedence 0-7 mapped to
// channel-access priorities, the rest of the table unused (0xFF).
Bytes factoryQosTable() {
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

// A name as the HFID parameters carry it: 64 bytes, zero-filled.
Bytes hfidValue(const std::string& text) {
    Bytes value(kHfidSize, 0);
    std::copy_n(text.begin(), std::min(text.size(), kHfidSize), value.begin());
    return value;
}

// The value of a parameter, or nothing for an id the device does not know. The HFIDs are
// the factory names until a host writes others.
std::optional<Bytes> parameterValue(const DeviceState& device, std::uint16_t paramId) {
    if (isDakWord(paramId))
        return dakWord(device, paramId);
    switch (paramId) {
        case kParamNid: {
            const auto nid = deriveNid(device.nmk);
            return Bytes(nid.begin(), nid.end());
        }
        case kParamNmk:
            return Bytes(device.nmk.begin(), device.nmk.end());
        case kParamQosTable:
            return device.brcm.qosTable;
        default: {
            const auto it = device.brcm.written.find(paramId);
            if (it != device.brcm.written.end())
                return it->second;
            if (paramId == kParamMfgHfid || paramId == kParamUserHfid)
                return hfidValue(paramId == kParamMfgHfid ? device.config->mfgHfid
                                                          : device.config->userHfid);
            return std::nullopt;
        }
    }
}

// A device with a status fault refuses every read as if it did not know the id. The DAK words
// come back as the adapters send them: 04 01 00 where other reads carry status and size.
Answers answerGetParam(Model& model, const Request& request) {
    const DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    const auto paramId = readLe16(request.payload, GetParamReq::kParamId);
    const auto value =
        target->config->fault.status != 0 ? std::nullopt : parameterValue(*target, paramId);
    const auto valueSize = value ? value->size() : 0;
    auto frame = startBrcmConfirm(request, *target, GetParamCnf::kValue + valueSize);
    const auto payload = Header::kPayload;
    if (value && isDakWord(paramId)) {
        constexpr std::array<std::uint8_t, 3> kDakWordHead{0x04, 0x01, 0x00};
        writeArray(frame, payload + GetParamCnf::kStatus, kDakWordHead);
    } else {
        frame[payload + GetParamCnf::kStatus] = value ? 1 : 0;
        writeLe16(frame, payload + GetParamCnf::kValueSize, static_cast<std::uint16_t>(valueSize));
    }
    if (value)
        std::copy(value->begin(), value->end(), frame.begin() + payload + GetParamCnf::kValue);
    return {{target->config, std::move(frame)}};
}

// Writes a parameter; the status byte of the confirm: 0 taken, 1 refused.
std::uint8_t writeParameter(DeviceState& device, std::span<const std::uint8_t> payload) {
    constexpr std::uint8_t kTaken = 0;
    constexpr std::uint8_t kRefused = 1;
    if (payload.size() < SetParamReq::kValues)
        return kRefused;
    const auto paramId = readLe16(payload, SetParamReq::kParamId);
    const std::size_t count = payload[SetParamReq::kCount];
    const std::size_t size = readLe16(payload, SetParamReq::kValueSize);
    if (SetParamReq::kValues + count * size > payload.size())
        return kRefused;
    const auto values = payload.subspan(SetParamReq::kValues, count * size);
    if (isDakWord(paramId) || paramId == kParamNid)
        return kRefused;  // derived from the device's keys
    if (paramId == kParamQosTable) {
        if (count != 1 || size != kQosTableSize)
            return kRefused;
        device.brcm.qosTable.assign(values.begin(), values.end());
    } else if (paramId == kParamNmk) {
        if (count * size != device.nmk.size())
            return kRefused;
        Key nmk;
        std::copy(values.begin(), values.end(), nmk.begin());
        device.takeNmk(nmk);
    } else {
        device.brcm.written[paramId].assign(values.begin(), values.end());
    }
    return kTaken;
}

Answers answerSetParam(Model& model, const Request& request) {
    DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    return {statusConfirm(request, *target, writeParameter(*target, request.payload))};
}

Answers answerSetNmk(Model& model, const Request& request) {
    DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr || request.payload.size() < KeyReq::kKey + sizeof(Key))
        return {};
    const auto status = target->config->fault.keyStatus;
    auto answer = statusConfirm(request, *target, status);
    if (status == 0) {
        Key nmk;
        std::copy_n(request.payload.begin() + KeyReq::kKey, nmk.size(), nmk.begin());
        target->takeNmk(nmk);
    }
    return {std::move(answer)};
}

// A restart after a completed transfer brings the firmware version of the image that came as
// "binimage"; the transfer is over either way. A host that did not see the end acknowledged
// sends everything once more without an end marker: the files it sends again replace the
// first ones, the last of them included.
void restart(Model& model, DeviceState& device) {
    auto& state = device.brcm;
    if (state.ended && state.receiving)
        state.received[state.receiving->name] = std::move(state.receiving->data);
    const auto image = state.received.find("binimage");
    if (state.ended && image != state.received.end()) {
        if (const auto version = versionInImage(image->second)) {
            state.fwVersion = *version;
            device.version = "cvver_" + std::to_string((*version)[0]) + "." +
                             std::to_string((*version)[1]) + "." + std::to_string((*version)[2]);
        }
    }
    state.lastSequence.reset();
    state.receiving.reset();
    state.received.clear();
    state.ended = false;
    state.steps = 0;
    model.reboot(device);
}

Answers answerRestart(Model& model, const Request& request) {
    DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    const auto status = target->config->fault.restartStatus;
    auto answer = statusConfirm(request, *target, status);
    if (status == 0)
        restart(model, *target);
    return {std::move(answer)};
}

// Back to the factory network and quality-of-service table, then a reboot.
Answers answerFactoryReset(Model& model, const Request& request) {
    DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    const auto status = target->config->fault.resetStatus;
    auto answer = statusConfirm(request, *target, status);
    if (status == 0) {
        target->takeNmk(target->config->factoryNmk);
        target->brcm.qosTable = factoryQosTable();
        target->brcm.written.clear();
        restart(model, *target);
    }
    return {std::move(answer)};
}

// A device lists the members of its network, of either family, with the rates of its own
// view of each link: the host's adapter, and a station asked through it.
Answers answerNetworkStatus(Model& model, const Request& request) {
    const DeviceState* local = reachableBrcm(model, request.destination);
    if (local == nullptr)
        return {};
    using Layout = NetworkStatusCnf;
    const auto members = model.membersSeenBy(*local);
    auto frame = startBrcmConfirm(request, *local,
                                  Layout::kStations + Layout::kStationSize * members.size());
    const auto payload = Header::kPayload;
    frame[payload + Layout::kStationCount] = static_cast<std::uint8_t>(members.size());
    std::size_t at = payload + Layout::kStations;
    for (const auto* member : members) {
        writeArray(frame, at, member->mac);
        writeLe16(frame, at + Layout::kStationTxRate, rateWord(linkRate(model, *local, *member)));
        writeLe16(frame, at + Layout::kStationRxRate, rateWord(linkRate(model, *member, *local)));
        at += Layout::kStationSize;
    }
    return {{local->config, std::move(frame)}};
}

// The networks a device belongs to (scope 0) or hears (scope 1): its own network first, then
// every other network of an awake device, each once. The device has a TEI and a role only in
// its own network; status 0 marks that network, 1 one it only hears. No network has a backup
// coordinator (zero addresses).
Answers answerNetworkInfo(Model& model, const Request& request) {
    DeviceState* device = reachableBrcm(model, request.destination);
    if (device == nullptr)
        return {};
    constexpr std::uint8_t kEveryNetwork = 1;
    std::vector<const DeviceState*> networks{device};  // one device of each network
    if (request.payload[NetworkInfoReq::kScope] == kEveryNetwork) {
        for (const auto& other : model.devices) {
            const bool listed =
                std::any_of(networks.begin(), networks.end(),
                            [&](const DeviceState* member) { return member->nmk == other.nmk; });
            if (other.awake(model.nowMs()) && !listed)
                networks.push_back(&other);
        }
    }
    using Cnf = NetworkInfoCnf;
    const auto entries = Cnf::kNetworks + Cnf::kNetworkSize * networks.size();
    auto frame = startBrcmConfirm(request, *device, entries + Cnf::kBackupSize * networks.size());
    const auto payload = Header::kPayload;
    frame[payload + Cnf::kCount] = static_cast<std::uint8_t>(networks.size());
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const auto& member = *networks[i];
        const bool own = i == 0;
        const auto& coordinator = coordinatorOf(model, member);
        const auto at = payload + Cnf::kNetworks + Cnf::kNetworkSize * i;
        writeArray(frame, at + Cnf::kNid, deriveNid(member.nmk));
        frame[at + Cnf::kSnid] = snidOf(model, member);
        frame[at + Cnf::kTei] = own ? teiOf(model, member) : 0;
        frame[at + Cnf::kRole] = own && &coordinator == &member ? kRoleCoordinator : kRoleStation;
        writeArray(frame, at + Cnf::kCoordinator, coordinator.mac);
        frame[at + Cnf::kStatus] = own ? 0 : 1;
    }
    return {{device->config, std::move(frame)}};
}

// What a Broadcom-family chip reports about itself: the HomePlug AV version it speaks, its
// highest PHY rate and the flash it boots from. The 1800-class chip (key 590) and the
// 1000-class ones are HomePlug AV2 chips; the 1800-class one sends two spatial streams.
struct ChipFacts {
    std::uint32_t homePlugVersion;  // major << 8 | minor
    std::uint32_t maxPhyMbps;
    std::uint32_t flashBytes;
    const char* flashModel;
};

constexpr std::uint16_t kMimoChipKey = 590;

ChipFacts chipFactsOf(std::uint16_t chipKey) {
    constexpr std::uint32_t kAv2 = 0x0200;
    constexpr std::uint32_t kTwoMiB = 2u << 20;
    if (chipKey == kMimoChipKey)
        return {kAv2, 1800, kTwoMiB, "MX25L1606E"};
    return {kAv2, 1000, kTwoMiB, "MX25L1606E"};
}

// Station information: fields back to back, 32-bit values low byte first, each where the
// adapters put it: the chip identifier (0x017F in its upper half, the chip key in its lower);
// the hardware version, the firmware revision (a << 16 | b << 8 | c), the ROM version, the
// size of the parameter configuration and the boot message (0: booted from flash); two
// entries; the flash size; the flash model as the text; the firmware version a.b.c; the
// HomePlug version and the highest PHY rate in Mbit/s; two zero bytes.
struct StationFacts {
    static constexpr std::uint32_t kHardwareVersion = 0x0001;
    static constexpr std::uint32_t kRomVersion = 0x0100;
    static constexpr std::uint32_t kParamConfigBytes = 4096;
    static constexpr std::uint32_t kBootedFromFlash = 0;
};

Bytes stationInfoPayload(const DeviceState& device, std::uint8_t sequence) {
    constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 2> kEntries{
        {{1, 0x100}, {2, 0x200}}};
    const auto facts = chipFactsOf(device.config->chipKey);
    const auto& [a, b, c] = device.brcm.fwVersion;
    const auto firmware = static_cast<std::uint32_t>(a << 16 | b << 8 | c);
    const std::string flashModel = facts.flashModel;
    PayloadWriter out;
    out.byte(sequence);
    out.le32(kChipIdUpper | device.config->chipKey);
    for (const auto value : {StationFacts::kHardwareVersion, firmware, StationFacts::kRomVersion,
                             StationFacts::kParamConfigBytes, StationFacts::kBootedFromFlash})
        out.le32(value);
    out.byte(static_cast<std::uint8_t>(kEntries.size()));
    for (const auto& [tag, value] : kEntries) {
        out.byte(tag);
        out.le32(value);
    }
    out.le32(facts.flashBytes);
    out.byte(static_cast<std::uint8_t>(flashModel.size()));
    out.text(flashModel);
    out.le32(firmware);
    out.le32(facts.homePlugVersion);
    out.le32(facts.maxPhyMbps);
    out.byte(0);
    out.byte(0);
    return out.bytes();
}

Answers answerStationInfo(Model& model, const Request& request) {
    const DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    const auto payload = stationInfoPayload(*target, request.payload[SequencedReq::kSequence]);
    auto frame = startBrcmConfirm(request, *target, payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + Header::kPayload);
    return {{target->config, std::move(frame)}};
}

// Whether a request carries the sequence byte after the last one heard; every request heard
// counts, taken or not.
bool inSequence(State& state, std::span<const std::uint8_t> p) {
    const auto sequence = p[SequencedReq::kSequence];
    const bool next =
        !state.lastSequence || sequence == static_cast<std::uint8_t>(*state.lastSequence + 1);
    state.lastSequence = sequence;
    return next;
}

// One file-transfer step, taken or not. A start record announces a file; data blocks follow
// it numbered from 1, a block repeated replaces the last one; an empty block with the next
// number ends the transfer.
bool takeTransferStep(State& state, std::span<const std::uint8_t> p) {
    using R = FileTransferReq;
    if (p.size() < R::kStartData)
        return false;
    const std::size_t length = readBe16(p, R::kLength);
    const auto operation = readBe16(p, R::kOperation);
    const std::size_t dataAt = operation == kOpStart ? R::kStartData : R::kBlockData;
    if (length > kBlockSize || dataAt + length > p.size())
        return false;
    const auto data = p.subspan(dataAt, length);
    if (operation == kOpStart) {
        if (state.receiving)
            state.received[state.receiving->name] = std::move(state.receiving->data);
        state.receiving = Upload{std::string(data.begin(), data.end()), {}, 0};
    } else if (operation == kOpData && state.receiving) {
        auto& file = *state.receiving;
        const auto block = readBe16(p, R::kBlock);
        if (length == 0 && block == file.lastBlock + 1) {
            state.received[file.name] = std::move(file.data);
            state.receiving.reset();
            state.ended = true;
        } else if (length > 0 && block >= 1 &&
                   (block == file.lastBlock + 1 || block == file.lastBlock)) {
            file.data.resize((block - 1) * kBlockSize);
            file.data.insert(file.data.end(), data.begin(), data.end());
            file.lastBlock = block;
        } else {
            return false;
        }
    } else {
        return false;
    }
    return true;
}

Answers answerFileTransfer(Model& model, const Request& request) {
    DeviceState* target = reachableBrcm(model, request.destination);
    if (target == nullptr)
        return {};
    const auto& fault = target->config->fault;
    if (fault.silentAfterChunks && target->chunksAnswered >= *fault.silentAfterChunks)
        return {};
    ++target->chunksAnswered;
    auto& state = target->brcm;
    ++state.steps;
    const bool refusedByFault = fault.refuseStep && state.steps == *fault.refuseStep;
    const bool wasEnded = state.ended;
    const bool taken = inSequence(state, request.payload) && !refusedByFault &&
                       takeTransferStep(state, request.payload);
    // The end marker is taken but its acknowledgement is lost.
    if (taken && !wasEnded && state.ended && fault.endMarkerSilent)
        return {};
    auto frame = startBrcmConfirm(request, *target, FileTransferCnf::kSize);
    const auto payload = Header::kPayload;
    writeBe16(frame, payload + FileTransferCnf::kOperation, taken ? kOpAcknowledged : kOpRefused);
    // Only a data block carries a block number; a start record's name is not one.
    if (request.payload.size() >= FileTransferReq::kBlockData &&
        readBe16(request.payload, FileTransferReq::kOperation) == kOpData)
        writeBe16(frame, payload + FileTransferCnf::kBlock,
                  readBe16(request.payload, FileTransferReq::kBlock));
    return {{target->config, std::move(frame)}};
}

// The host's adapter takes the request, then tells after the join delay whether a device of
// the DAK (in the network or not) joined; that device takes the adapter's NMK.
Answers answerAddDevice(Model& model, const Request& request) {
    DeviceState* local = brcmLocal(model);
    if (local == nullptr || request.payload.size() < KeyReq::kTarget)
        return {};
    Key dak;
    std::copy_n(request.payload.begin() + KeyReq::kKey, dak.size(), dak.begin());
    const auto refusal = local->config->fault.addStatus;
    Answers answers{statusConfirm(request, *local, refusal != 0 ? refusal : kAddTaken)};
    auto indication = startBrcmConfirm(request, *local, StatusCnf::kStatus + 1,
                                       static_cast<std::uint16_t>(kAddDeviceReq | 2));
    const auto joining =
        std::find_if(model.devices.begin(), model.devices.end(),
                     [&](const DeviceState& d) { return &d != local && d.dak == dak; });
    std::uint32_t delayMs = local->config->joinDelayMs;
    if (joining != model.devices.end()) {
        delayMs = joining->config->joinDelayMs;
        model.scheduleJoin(*joining, local->nmk);
    }
    indication[Header::kPayload + StatusCnf::kStatus] =
        joining != model.devices.end() ? kAddJoined : kAddNoDevice;
    // The indication never overtakes its confirm, whatever order a sender keeps for answers
    // due at the same time.
    answers.push_back({local->config, std::move(indication), std::max<std::uint32_t>(delayMs, 1)});
    return answers;
}

nlohmann::json qosJson(const Bytes& table) {
    constexpr std::size_t kRule = 25;
    nlohmann::json tos = nlohmann::json::array(), vlan = nlohmann::json::array();
    std::size_t others = 0;
    std::array<int, 8> tosCap{}, vlanCap{};
    bool tosEnable = false, vlanEnable = false;
    for (std::size_t at = 0; at + kRule <= table.size() && table[at] != 0xFF; at += kRule) {
        const auto type = table[at + 5];
        const auto index = table[at + 9];
        const int cap = (table[at + 2] >> 5) & 3;
        if (type == 4 || type == 2) {
            (type == 4 ? tosEnable : vlanEnable) = true;
            if (index < 8)
                (type == 4 ? tosCap : vlanCap)[index] = cap;
        } else {
            ++others;
        }
    }
    return {{"tosEnable", tosEnable},
            {"tosCap", tosCap},
            {"vlanEnable", vlanEnable},
            {"vlanCap", vlanCap},
            {"otherRules", others}};
}

}  // namespace

bool isMimo(const Device& device) {
    return device.chipKey == kMimoChipKey;
}

std::uint16_t rateWord(std::uint16_t mbits) {
    constexpr unsigned kMaxRateValue = 0x0FFF;
    // Rounded up, so that a host scaling the word back by 16/21 (rounding down) reads exactly
    // the Mbit/s the scenario gives.
    return static_cast<std::uint16_t>(std::min((mbits * 21u + 15u) / 16u, kMaxRateValue));
}

State factoryState(const Device& device) {
    State state;
    state.qosTable = factoryQosTable();
    state.fwVersion = device.fwVersion;
    return state;
}

std::optional<std::array<std::uint8_t, 3>> versionInImage(std::span<const std::uint8_t> image) {
    constexpr std::string_view kMarker = "plcsim-fw ";
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    const auto at = text.find(kMarker);
    if (at == text.npos)
        return std::nullopt;
    std::array<std::uint8_t, 3> version{};
    std::size_t pos = at + kMarker.size();
    for (std::size_t part = 0; part < version.size(); ++part) {
        if (part > 0 && (pos >= text.size() || text[pos++] != '.'))
            return std::nullopt;
        unsigned value = 0;
        std::size_t digits = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3;
             ++pos, ++digits)
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        if (digits == 0 || value > 255)
            return std::nullopt;
        version[part] = static_cast<std::uint8_t>(value);
    }
    return version;
}

Answers answer(Model& model, std::span<const std::uint8_t> frame) {
    if (frame.size() < kMinFrameLength || readBe16(frame, kEthertypeOffset) != kEthertype) {
        return {};
    }
    const auto request = readRequest(frame);
    if (!request)
        return {};
    switch (request->mmtype) {
        case kDiscoveryReq:
            return answerDiscovery(model, *request);
        case kGetParamReq:
            return answerGetParam(model, *request);
        case kSetParamReq:
            return answerSetParam(model, *request);
        case kSetNmkReq:
            return answerSetNmk(model, *request);
        case kRestartReq:
            return answerRestart(model, *request);
        case kFactoryResetReq:
            return answerFactoryReset(model, *request);
        case kNetworkStatusReq:
            return answerNetworkStatus(model, *request);
        case kStationInfoReq:
            return answerStationInfo(model, *request);
        case kNetworkInfoReq:
            return answerNetworkInfo(model, *request);
        case kFileTransferReq:
            return answerFileTransfer(model, *request);
        case kAddDeviceReq:
            return answerAddDevice(model, *request);
        default:
            return {};
    }
}

nlohmann::json describe(const DeviceState& device) {
    const auto& state = device.brcm;
    const auto& [a, b, c] = state.fwVersion;
    nlohmann::json received = nlohmann::json::object();
    for (const auto& [name, data] : state.received)
        received[name] = data.size();
    nlohmann::json written = nlohmann::json::object();
    for (const auto& [id, value] : state.written)
        written[std::to_string(id)] = value.size();
    const auto text = [&](std::uint16_t paramId) {
        const auto value = parameterValue(device, paramId).value_or(Bytes{});
        return std::string(value.begin(), std::find(value.begin(), value.end(), 0));
    };
    return {{"chipKey", device.config->chipKey},
            {"mfgHfid", text(kParamMfgHfid)},
            {"userHfid", text(kParamUserHfid)},
            {"fwVersion", std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c)},
            {"qos", qosJson(state.qosTable)},
            {"parameters", written},
            {"transfer", {{"received", received}, {"ended", state.ended}, {"steps", state.steps}}}};
}

const char* messageName(std::uint16_t mmtype) {
    switch (mmtype & 0xFFFC) {
        case kDiscoveryReq:
            return "BRCM_DISCOVERY";
        case kGetParamReq:
            return "BRCM_GET_PARAM";
        case kSetParamReq:
            return "BRCM_SET_PARAM";
        case kSetNmkReq:
            return "BRCM_SET_NMK";
        case kRestartReq:
            return "BRCM_RESTART";
        case kFactoryResetReq:
            return "BRCM_FACTORY_RESET";
        case kNetworkStatusReq:
            return "BRCM_NW_STATUS";
        case kStationInfoReq:
            return "BRCM_STA_INFO";
        case kNetworkInfoReq:
            return "BRCM_NW_INFO";
        case kFileTransferReq:
            return "BRCM_FILE_TRANSFER";
        case kAddDeviceReq:
            return "BRCM_ADD_DEVICE";
        default:
            return "BRCM_UNKNOWN";
    }
}

}  // namespace plcsim::brcm
