// Broadcom-family settings: parameter writes, the network membership key a network name stands
// for, factory resets, restarts and the quality-of-service classifier table.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "brcm/brcm_frames.h"
#include "ferrovex.h"

namespace fvx::brcm {

inline constexpr std::uint16_t kParamNmk = 36;
inline constexpr std::uint16_t kParamQosTable = 105;

// The value bytes one set-parameter request can carry: a 1514-byte frame less the header, the
// sequence byte, the id, the count and the size.
inline constexpr std::size_t kMaxParamValues = kTxBufferSize - sizeof(BrcmHeader) - 6;

// The classifier table: 25-byte rules, ended by a rule starting with 0xFF or by its end.
inline constexpr std::size_t kQosTableSize = 1000;
inline constexpr std::size_t kRuleSize = 25;
using QosTable = std::array<std::uint8_t, kQosTableSize>;
using Rule = std::array<std::uint8_t, kRuleSize>;

struct RuleLayout {
    static constexpr std::size_t kCap = 2;    // bits 5-6
    static constexpr std::size_t kType = 5;   // kTosRule, kVlanRule or another kind
    static constexpr std::size_t kIndex = 9;  // TOS precedence or VLAN priority matched
};
inline constexpr std::uint8_t kTosRule = 4;
inline constexpr std::uint8_t kVlanRule = 2;
inline constexpr std::uint8_t kEndOfRules = 0xFF;
inline constexpr std::uint8_t kMaxCap = 3;

// A rule of the given type mapping precedence or priority `index` to `cap`.
Rule MakeRule(std::uint8_t type, std::uint8_t index, std::uint8_t cap);
// The TOS and VLAN mappings a table holds; other rules are skipped.
BrcmQos QosOfTable(const QosTable& table);
// The table with its TOS and VLAN rules replaced by those of qos, the other rules kept in
// their order. Nothing when the rules do not fit in the table or a CAP is above 3.
std::optional<QosTable> RebuildTable(const QosTable& current, const BrcmQos& qos);

// Exchanges with one device on the held adapter. Those whose confirm decides a reported change
// (a new key, a reset, a restart) listen on for a late confirm.
Outcome SetNmkExchange(Session& s, const Mac& device, const char* name);
Outcome FactoryResetExchange(Session& s, const Mac& device);
Outcome RestartExchange(Session& s, const Mac& device);
bool SetParamExchange(Session& s, const Mac& device, const BrcmParam& param);

int BrcmSetParam(Session& s, const BrcmParam* param);
int BrcmGetAvlnHfid(Session& s, char* name);
int BrcmSetAvlnHfid(Session& s, const char* name);
// Sets the NMK of every listed station; 1 only when all of them took it, 0 for null arguments.
int SetNmkOfStations(Session& s, const char* name, const BrcmStationList* list);
int BrcmLocalReset(Session& s);
// Resets every listed station to its factory settings; stops at the first that fails.
int ResetStations(Session& s, const BrcmStationList* list);
int BrcmRestart(Session& s);
int BrcmGetQos(Session& s, BrcmQos* out);
int BrcmSetQos(Session& s, const BrcmQos* qos);

}  // namespace fvx::brcm
