// The domain's numbers, one declarative table each: message types (with where their confirm
// carries its status and which status values accept), Qualcomm-family device IDs,
// Broadcom-family chip codes and outcome names. Code looks numbers up here instead of
// switching on them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace fvx {

template <typename Value>
struct ValueString {
    std::uint16_t key;
    Value value;
};

template <typename Value>
std::optional<Value> LookUp(std::span<const ValueString<Value>> table, std::uint16_t key) {
    for (const auto& row : table)
        if (row.key == key)
            return row.value;
    return std::nullopt;
}

inline std::string_view ValueName(std::span<const ValueString<std::string_view>> table,
                                  std::uint16_t key) {
    return LookUp(table, key).value_or("unknown");
}

inline constexpr std::uint16_t kQcaEthertype = 0x88E1;
inline constexpr std::uint16_t kBrcmEthertype = 0x8912;

// Which status values of a confirm mean the request was carried out.
enum class Accepts : std::uint8_t {
    Anything,  // the confirm carries no status
    Zero,      // 0 is success, anything else the device's refusal
    NonZero,   // 0 says the device has no such thing
    Value,     // only `accepted`
};

struct MessageType {
    std::uint16_t ethertype;
    std::uint16_t request;  // the request's MMTYPE (its confirm is request | 1), or an
                            // indication's
    std::string_view name;
    std::uint8_t statusAt = 0;  // frame offset of the confirm's status byte
    Accepts accepts = Accepts::Anything;
    std::uint8_t accepted = 0;  // for Accepts::Value
    bool wideStatus = false;    // a 16-bit little-endian status
    // The device may reboot once it has the request, whatever its confirm says or when it
    // comes: what was learnt of it (its family) holds no longer.
    bool mayRestart = false;
};

// Broadcom-family confirms carry the sequence byte at payload byte 0 and a status at byte 1.
inline constexpr std::uint8_t kBrcmStatusAt = 22 + 1;
inline constexpr std::uint8_t kQcaStatusAt = 20;

inline constexpr MessageType kMessageTypes[] = {
    {kQcaEthertype, 0xA000, "VS_SW_VER"},
    {kQcaEthertype, 0xA01C, "VS_RS_DEV", kQcaStatusAt, Accepts::Zero, 0, false, true},
    {kQcaEthertype, 0xA020, "VS_WR_MOD", kQcaStatusAt, Accepts::Zero},
    {kQcaEthertype, 0xA024, "VS_RD_MOD", kQcaStatusAt, Accepts::Zero},
    {kQcaEthertype, 0xA028, "VS_MOD_NVM", kQcaStatusAt, Accepts::Zero, 0, false, true},
    {kQcaEthertype, 0xA038, "VS_NW_INFO"},
    {kQcaEthertype, 0xA050, "VS_SET_KEY", kQcaStatusAt, Accepts::Zero},
    {kQcaEthertype, 0xA07C, "VS_FAC_DEFAULT", kQcaStatusAt, Accepts::Zero, 0, false, true},
    {kQcaEthertype, 0xA080, "VS_KEYED_COMMIT", kQcaStatusAt, Accepts::Zero, 0, false, true},
    {kQcaEthertype, 0xA0B0, "VS_MODULE_OPERATION", kQcaStatusAt, Accepts::Zero, 0, true, true},
    {kBrcmEthertype, 0xA010, "add device", kBrcmStatusAt, Accepts::Value, 3},
    {kBrcmEthertype, 0xA012, "add device indication", kBrcmStatusAt, Accepts::Zero},
    {kBrcmEthertype, 0xA018, "set NMK", kBrcmStatusAt, Accepts::Zero},
    {kBrcmEthertype, 0xA020, "restart", kBrcmStatusAt, Accepts::Zero, 0, false, true},
    {kBrcmEthertype, 0xA02C, "network status"},
    {kBrcmEthertype, 0xA04C, "station information"},
    {kBrcmEthertype, 0xA050, "file transfer"},
    {kBrcmEthertype, 0xA054, "factory reset", kBrcmStatusAt, Accepts::Zero, 0, false, true},
    {kBrcmEthertype, 0xA058, "set parameter", kBrcmStatusAt, Accepts::Zero},
    {kBrcmEthertype, 0xA05C, "get parameter", kBrcmStatusAt, Accepts::NonZero},
    {kBrcmEthertype, 0xA070, "discovery"},
};

// The row of the message awaited (a confirm, request | 1, or an indication that has a row of
// its own); a message without a row carries no status.
inline const MessageType* FindMessageType(std::uint16_t ethertype, std::uint16_t awaited) {
    for (const auto& row : kMessageTypes)
        if (row.ethertype == ethertype && (row.request == awaited || (row.request | 1) == awaited))
            return &row;
    return nullptr;
}

// Device IDs of the Qualcomm family whose chip class follows from the ID alone; the 0x20
// family and 0x30 depend on the version text or on whether the device is the local one.
inline constexpr ValueString<const char*> kQcaChipClasses[] = {
    {1, "INT6000"}, {2, "INT6300"}, {3, "200A"}, {4, "500A"}, {5, "200B"}, {0x21, "200B"},
};

// Broadcom-family chip codes by chip key (station information bytes 3 and 4).
inline constexpr ValueString<std::uint8_t> kBrcmChipCodes[] = {
    {590, 38},
    {591, 36},
    {602, 36},
    {1216, 76},
};

inline constexpr ValueString<std::string_view> kOutcomeNames[] = {
    {0, "confirmed"},    {1, "refused"},      {2, "silent"},      {3, "late"},
    {4, "adapter lost"}, {5, "two answered"}, {6, "busy"},        {7, "bad input"},
    {8, "no device"},    {9, "damaged"},      {10, "unverified"}, {11, "no field"},
};

}  // namespace fvx
