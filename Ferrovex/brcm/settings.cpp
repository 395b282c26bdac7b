/*
 * Reads and changes Broadcom-family device settings through a Session: parameter writes, the NMK a
 * network name derives to, factory resets, restarts and the QoS classifier table. Single-device
 * calls go through WithLocalDevice, which holds the handle, discovers the local device and runs
 * one exchange with it. The station-list calls loop over a BrcmStationList instead. QoS changes
 * are read-modify-write: ReadQosTable fetches the 1000-byte table, QosOfTable and RebuildTable
 * convert between it and BrcmQos, and BrcmSetQos writes the result back as one parameter through
 * BrcmSetParam.
 */
#include "brcm/settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "keys/keys.h"

namespace fvx::brcm {
namespace {

// The bytes every built rule starts from; MakeRule overwrites only the CAP bits, the type byte and
// the index byte.
constexpr Rule kRuleTemplate{0x00, 0xE8, 0x38, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                             0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The CAP sits in bits 5-6 of the rule's CAP byte, so a CAP of 0 to 3 is shifted left by 5: CAP 2
// becomes 0x40.
constexpr std::uint8_t kCapBits = 0x60;
constexpr int kCapShift = 5;
constexpr std::uint8_t kFactoryResetRequest = 0x01;
// The name written out by BrcmGetAvlnHfid when the device holds kDefaultNmk; with its terminator
// it is 11 bytes.
constexpr char kDefaultNetworkName[] = "HomePlugAV";

// The set-parameter request after the sequence byte: id, count, size (both low byte first),
// then the values.
#pragma pack(push, 1)
struct SetParamBody {
    std::uint8_t id[2];
    std::uint8_t count;
    std::uint8_t size[2];
};
#pragma pack(pop)
static_assert(sizeof(SetParamBody) == 5);

// Calls visit on every rule of the table up to the first one that begins with 0xFF.
template <typename Visit>
void ForEachRule(const QosTable& table, Visit visit) {
    // Only whole rules are visited; a 1000-byte table holds exactly 40 rules, so a table with no
    // end marker is read to its last byte.
    for (std::size_t at = 0; at + kRuleSize <= table.size(); at += kRuleSize) {
        if (table[at] == kEndOfRules)
            return;
        Rule rule;
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(at), kRuleSize, rule.begin());
        visit(rule);
    }
}

bool CapsValid(const std::uint8_t (&caps)[8]) {
    return std::all_of(std::begin(caps), std::end(caps),
                       [](std::uint8_t c) { return c <= kMaxCap; });
}

Mac DeviceOf(const BrcmDevInfo& info) {
    return MacAt(info.mac);
}

// Discovers the local device and runs exchange with it: -1 when none answers.
template <typename Exchange>
int WithLocalDevice(Session& s, Exchange exchange) {
    // The handle stays held across both the discovery and the exchange; the exchange's bool
    // becomes 1 or 0.
    UseHandle use(s);
    BrcmDevInfo local{};
    if (BrcmDiscovery(s, &local, kLocalMode, nullptr) != 1)
        return -1;
    return exchange(DeviceOf(local)) ? 1 : 0;
}

// Reads the local device's classifier table; nothing unless it reads with the size 1000.
std::optional<QosTable> ReadQosTable(Session& s) {
    std::array<unsigned char, FERROVEX_BRCM_PARAM_BUFFER> buffer{};
    if (BrcmGetParam(s, buffer.data(), kParamQosTable) != 1)
        return std::nullopt;
    // Bytes 2 and 3 of the reply hold the value size low byte first; the values start at byte 4.
    if ((buffer[2] | (buffer[3] << 8)) != kQosTableSize)
        return std::nullopt;
    QosTable table;
    std::copy_n(buffer.begin() + 4, table.size(), table.begin());
    return table;
}

}  // namespace

Rule MakeRule(std::uint8_t type, std::uint8_t index, std::uint8_t cap) {
    Rule rule = kRuleTemplate;
    // Only bits 5-6 change, so cap must already be at most 3 or it spills into bit 7. With the
    // template's 0x38 and cap 2: 0x38 & ~0x60 = 0x18, then | 0x40 = 0x58.
    rule[RuleLayout::kCap] =
        static_cast<std::uint8_t>((rule[RuleLayout::kCap] & ~kCapBits) | (cap << kCapShift));
    rule[RuleLayout::kType] = type;
    rule[RuleLayout::kIndex] = index;
    return rule;
}

BrcmQos QosOfTable(const QosTable& table) {
    BrcmQos qos{};
    ForEachRule(table, [&](const Rule& rule) {
        const std::uint8_t type = rule[RuleLayout::kType];
        if (type != kTosRule && type != kVlanRule)
            return;
        const bool tos = type == kTosRule;
        (tos ? qos.tosFlag : qos.vlanFlag) = 1;
        const std::uint8_t index = rule[RuleLayout::kIndex];
        // An index above 7 has no slot in the eight-entry CAP arrays. A later rule with the same
        // type and index overwrites an earlier one's CAP. Reading the byte 0x58 back gives (0x58
        // >> 5) & 3 = 2.
        if (index > 7)
            return;
        (tos ? qos.tosCap : qos.vlanCap)[index] =
            static_cast<std::uint8_t>((rule[RuleLayout::kCap] >> kCapShift) & kMaxCap);
    });
    return qos;
}

std::optional<QosTable> RebuildTable(const QosTable& current, const BrcmQos& qos) {
    if (!CapsValid(qos.tosCap) || !CapsValid(qos.vlanCap))
        return std::nullopt;
    // New TOS rules come first, then VLAN rules, then the table's other rules in their old order.
    // A flag other than 1 adds no rules of that kind, and the old TOS and VLAN rules are dropped
    // either way.
    std::vector<Rule> rules;
    for (std::uint8_t k = 0; k < 8 && qos.tosFlag == 1; ++k)
        rules.push_back(MakeRule(kTosRule, k, qos.tosCap[k]));
    for (std::uint8_t k = 0; k < 8 && qos.vlanFlag == 1; ++k)
        rules.push_back(MakeRule(kVlanRule, k, qos.vlanCap[k]));
    // With both flags set, the 16 new rules take 400 of the 1000 bytes, leaving room for 24 of the
    // device's other rules.
    ForEachRule(current, [&](const Rule& rule) {
        const std::uint8_t type = rule[RuleLayout::kType];
        if (type != kTosRule && type != kVlanRule)
            rules.push_back(rule);
    });
    // The device's own rules are not ours to drop: a table they do not fit in is refused.
    if (rules.size() * kRuleSize > kQosTableSize)
        return std::nullopt;
    QosTable table;
    // Filling with kEndOfRules first makes the slot after the last copied rule start with 0xFF,
    // which ends the list for ForEachRule.
    table.fill(kEndOfRules);
    auto at = table.begin();
    for (const Rule& rule : rules)
        at = std::copy(rule.begin(), rule.end(), at);
    return table;
}

Outcome SetNmkExchange(Session& s, const Mac& device, const char* name) {
    // The key sent is the leading bytes of what DeriveNmk makes of name, the same derivation
    // BrcmGetAvlnHfid compares against.
    const Key nmk = FirstKeyBytes(DeriveNmk(name));
    return StatusExchange(s, device, kSetNmk, nmk, true, kSettingTimeout, kDecidingGraceMs);
}

// A confirm whose status refuses the reset is a refusal, not a reset.
Outcome FactoryResetExchange(Session& s, const Mac& device) {
    const std::uint8_t body[] = {kFactoryResetRequest};
    const Outcome outcome =
        StatusExchange(s, device, kFactoryReset, body, true, kSettingTimeout, kDecidingGraceMs);
    ForgetFamilyOnRestart(s, outcome.confirmed());
    return outcome;
}

Outcome RestartExchange(Session& s, const Mac& device) {
    const Outcome outcome =
        StatusExchange(s, device, kRestart, {}, false, kSettingTimeout, kDecidingGraceMs);
    ForgetFamilyOnRestart(s, outcome.confirmed());
    return outcome;
}

bool SetParamExchange(Session& s, const Mac& device, const BrcmParam& param) {
    // count times size is computed in size_t; BrcmSetQos's record, count 1 and size 1000, needs
    // 1000 value bytes.
    const std::size_t valueBytes = std::size_t{param.count} * param.size;
    if (valueBytes > kMaxParamValues)
        return false;
    std::vector<std::uint8_t> body(sizeof(SetParamBody) + valueBytes);
    auto* head = reinterpret_cast<SetParamBody*>(body.data());
    // The id and size go out low byte first: id 105 becomes 0x69 0x00, and size 1000 becomes 0xE8
    // 0x03.
    head->id[0] = static_cast<std::uint8_t>(param.id);
    head->id[1] = static_cast<std::uint8_t>(param.id >> 8);
    head->count = param.count;
    head->size[0] = static_cast<std::uint8_t>(param.size);
    head->size[1] = static_cast<std::uint8_t>(param.size >> 8);
    std::copy_n(param.values, valueBytes, body.begin() + sizeof(SetParamBody));
    return StatusExchange(s, device, kSetParam, body, false, kSetParamTimeout).confirmed();
}

// Returns 0 for a null or oversized record, -1 when no local device answers discovery, and
// otherwise 1 or 0 as the device confirms.
int BrcmSetParam(Session& s, const BrcmParam* param) {
    // A record whose values do not fit in one request is refused before anything is sent.
    if (param == nullptr || std::size_t{param->count} * param->size > kMaxParamValues) {
        RecordBadInput();
        return 0;
    }
    return WithLocalDevice(s,
                           [&](const Mac& device) { return SetParamExchange(s, device, *param); });
}

// Returns -1 for a null name or a failed read, and 1 with name filled when the device holds the
// default key. Otherwise it returns 2 when the key derived from the passed name matches the
// device's, and 3 when it does not.
int BrcmGetAvlnHfid(Session& s, char* name) {
    if (name == nullptr)
        return -1;
    std::array<unsigned char, FERROVEX_BRCM_PARAM_BUFFER> buffer{};
    if (BrcmGetParam(s, buffer.data(), kParamNmk) != 1)
        return -1;
    const auto deviceNmk = buffer.begin() + 4;
    if (std::equal(kDefaultNmk.begin(), kDefaultNmk.end(), deviceNmk)) {
        // The terminator is copied too, so name must have room for 11 bytes.
        std::memcpy(name, kDefaultNetworkName, sizeof kDefaultNetworkName);
        return 1;
    }
    const Key nmk = FirstKeyBytes(DeriveNmk(name));
    return std::equal(nmk.begin(), nmk.end(), deviceNmk) ? 2 : 3;
}

int BrcmSetAvlnHfid(Session& s, const char* name) {
    if (name == nullptr)
        return 0;
    return WithLocalDevice(
        s, [&](const Mac& device) { return SetNmkExchange(s, device, name).confirmed(); });
}

int SetNmkOfStations(Session& s, const char* name, const BrcmStationList* list) {
    UseHandle use(s);
    if (name == nullptr || list == nullptr)
        return 0;
    // Every station is asked even after one refused, but one refusal fails the whole call:
    // the caller must not read a partly renamed network as renamed.
    bool allAccepted = true;
    const std::size_t count = std::min<std::size_t>(list->count, FERROVEX_MAX_BRCM_STATIONS);
    for (std::size_t i = 0; i < count; ++i) {
        const Outcome outcome = SetNmkExchange(s, MacAt(list->stations[i].mac), name);
        // A station that does not answer at all ends the call with 0 at once, and the stations
        // after it are not asked.
        if (!outcome.answered())
            return 0;
        allAccepted = allAccepted && outcome.confirmed();
    }
    return allAccepted ? 1 : 0;
}

int BrcmLocalReset(Session& s) {
    return WithLocalDevice(
        s, [&](const Mac& device) { return FactoryResetExchange(s, device).confirmed(); });
}

// When 0 is returned, the stations before the failing one have already been reset.
int ResetStations(Session& s, const BrcmStationList* list) {
    UseHandle use(s);
    if (list == nullptr)
        return 0;
    const std::size_t count = std::min<std::size_t>(list->count, FERROVEX_MAX_BRCM_STATIONS);
    for (std::size_t i = 0; i < count; ++i)
        if (!FactoryResetExchange(s, MacAt(list->stations[i].mac)).confirmed())
            return 0;
    return 1;
}

int BrcmRestart(Session& s) {
    return WithLocalDevice(
        s, [&](const Mac& device) { return RestartExchange(s, device).confirmed(); });
}

int BrcmGetQos(Session& s, BrcmQos* out) {
    if (out == nullptr)
        return 0;
    std::memset(out, 0, sizeof *out);
    const auto table = ReadQosTable(s);
    if (!table)
        return 0;
    *out = QosOfTable(*table);
    return 1;
}

// Reads the current table, replaces its TOS and VLAN rules and writes all 1000 bytes back as one
// parameter. Returns 0 when reading, rebuilding or writing fails, and -1 when BrcmSetParam finds
// no local device.
int BrcmSetQos(Session& s, const BrcmQos* qos) {
    if (qos == nullptr)
        return 0;
    const auto current = ReadQosTable(s);
    if (!current)
        return 0;
    const auto table = RebuildTable(*current, *qos);
    if (!table)
        return 0;
    BrcmParam param{};
    param.id = kParamQosTable;
    param.count = 1;
    param.size = kQosTableSize;
    std::copy(table->begin(), table->end(), param.values);
    return BrcmSetParam(s, &param);
}

}  // namespace fvx::brcm
