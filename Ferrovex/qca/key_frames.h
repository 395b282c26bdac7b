// The key and reset messages: VS_SET_KEY (0xA050), which hands a device a network membership
// key directly or wrapped in its device access key, and VS_FAC_DEFAULT (0xA07C).
#pragma once

#include <cstddef>
#include <cstdint>

#include "keys/keys.h"
#include "qca/vs_frames.h"

namespace fvx::qca {

#pragma pack(push, 1)
struct VsSetKeyReq {
    VsHeader header;
    std::uint8_t eks;  // key select: 1 = network membership key
    std::uint8_t nmk[16];
    std::uint8_t peks;    // 0x0F: the device's own key is set; 0: the request carries a DAK
    std::uint8_t rda[6];  // the device the key is meant for
    std::uint8_t dak[16];
};
struct VsStatusCnf {  // VS_SET_KEY and VS_FAC_DEFAULT confirms
    VsHeader header;
    std::uint8_t status;  // 0 = success
};
#pragma pack(pop)
static_assert(offsetof(VsSetKeyReq, eks) == 20 && offsetof(VsSetKeyReq, nmk) == 21);
static_assert(offsetof(VsSetKeyReq, peks) == 37 && offsetof(VsSetKeyReq, rda) == 38);
static_assert(offsetof(VsSetKeyReq, dak) == 44 && sizeof(VsSetKeyReq) == 60);
static_assert(offsetof(VsStatusCnf, status) == 20);

inline constexpr std::uint8_t kEksNmk = 1;
inline constexpr std::uint8_t kPeksOwnKey = 0x0F;
inline constexpr std::uint8_t kPeksDak = 0;

// Time-outs, in units of 100 ms.
inline constexpr std::uint16_t kSetLocalKeyTimeout = 5;
inline constexpr std::uint16_t kSetKeyViaDakTimeout = 1;
inline constexpr std::uint16_t kJoinTimeout = 5;
inline constexpr std::uint16_t kFactoryResetTimeout = 1;

// Every accepted key confirm, success or not, costs this pause before its result counts.
inline constexpr std::uint32_t kKeyConfirmPauseMs = 1000;

struct SetKeyRequest {
    Mac destination{};
    Key nmk{};
    std::uint8_t peks = kPeksOwnKey;
    Mac rda{};
    Key dak{};  // zeros with PEKS 0x0F
    bool longForm = false;
};

std::size_t BuildSetKeyRequest(const Mac& source, const SetKeyRequest& request, TxBuffer& buffer);
std::size_t BuildFacDefaultRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   bool longForm);

// A VS_SET_KEY confirm with status 0. An accepted confirm (right header and type) pauses
// kKeyConfirmPauseMs on the session's clock whatever its status.
bool CheckSetKeyConfirm(Session& s, Frame frame);
// A VS_FAC_DEFAULT confirm with status 0.
bool CheckFacDefaultConfirm(Frame frame);

// Whether a confirm that came within the grace, after the time-out, gives the result.
enum class LateConfirm { kUncertain, kCounts };

// One VS_SET_KEY exchange on the held adapter: false without one, on time-out or refusal.
// graceMs: how long to listen on for a late confirm. A late confirm leaves the result false
// (the caller looks at the device) unless it counts.
bool SetKeyExchange(Session& s, const SetKeyRequest& request, std::uint16_t timeout,
                    std::uint32_t graceMs = 0, LateConfirm late = LateConfirm::kUncertain);

}  // namespace fvx::qca
