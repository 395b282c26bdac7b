// Broadcom-family management messages (ethertype 0x8912, OUI 00 1F 84): the header, the
// request builder, confirm recognition and the confirm wait.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/exchange.h"
#include "link/frame_io.h"

namespace fvx::brcm {

using Frame = std::span<const std::uint8_t>;
using Payload = std::span<const std::uint8_t>;

inline constexpr std::uint16_t kEthertype = 0x8912;
inline constexpr std::array<std::uint8_t, 3> kOui{0x00, 0x1F, 0x84};
inline constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The value Broadcom-family adapters answer a discovery to, sent at payload offset 1 of every
// discovery request.
inline constexpr std::array<std::uint8_t, 16> kDiscoveryConstant{
    0xa3, 0x97, 0xa2, 0x55, 0x53, 0xbe, 0xf1, 0xfc,
    0xf9, 0x79, 0x6b, 0x52, 0x14, 0x13, 0xe9, 0xe2};

inline constexpr std::uint16_t kAddDevice = 0xA010;
inline constexpr std::uint16_t kSetNmk = 0xA018;
inline constexpr std::uint16_t kRestart = 0xA020;
inline constexpr std::uint16_t kNetworkStatus = 0xA02C;
inline constexpr std::uint16_t kStationInfo = 0xA04C;
inline constexpr std::uint16_t kFileTransfer = 0xA050;
inline constexpr std::uint16_t kFactoryReset = 0xA054;
inline constexpr std::uint16_t kSetParam = 0xA058;
inline constexpr std::uint16_t kGetParam = 0xA05C;
inline constexpr std::uint16_t kDiscovery = 0xA070;

// Time-outs, in units of 100 ms.
inline constexpr std::uint16_t kDiscoveryTimeout = 3;
inline constexpr std::uint16_t kNetworkStatusTimeout = 20;
inline constexpr std::uint16_t kStationInfoTimeout = 10;
inline constexpr std::uint16_t kGetParamTimeout = 50;
inline constexpr std::uint16_t kRemoteProbeTimeout = 5;
inline constexpr std::uint16_t kSettingTimeout = 10;  // set NMK, restart, factory reset
inline constexpr std::uint16_t kSetParamTimeout = 50;
inline constexpr std::uint16_t kFileTransferTimeout = 20;
inline constexpr std::uint16_t kAddDeviceTimeout = 10;
inline constexpr std::uint16_t kAddIndicationTimeout = 80;

// Discovery modes; kAnyRole turns the role test of the confirm wait off.
inline constexpr std::uint8_t kLocalMode = 1;
inline constexpr std::uint8_t kGivenDeviceMode = 2;
inline constexpr std::uint8_t kAnyRole = 255;
inline constexpr std::uint8_t kRemoteRole = 2;

// Requests that end with a fill step carry a payload of 38 bytes: a 60-byte frame.
inline constexpr std::size_t kFilledPayload = 38;

#pragma pack(push, 1)
struct BrcmHeader {
    std::uint8_t destination[6];
    std::uint8_t source[6];
    std::uint8_t ethertype[2];  // big-endian
    std::uint8_t mmv;           // 1 for discovery requests, 2 otherwise
    std::uint8_t mmtype[2];     // little-endian
    std::uint8_t fragment[2];
    std::uint8_t oui[3];
};
struct DiscoveryRequest {
    BrcmHeader header;
    std::uint8_t one;
    std::uint8_t constant[16];
    std::uint8_t fixed[21];
};
struct DiscoveryConfirm {
    BrcmHeader header;
    std::uint8_t payload0;
    std::uint8_t role;
    std::uint8_t payload2;
    char versionText[64];
};
#pragma pack(pop)

static_assert(sizeof(BrcmHeader) == 22 && offsetof(BrcmHeader, fragment) == 17 &&
              offsetof(BrcmHeader, oui) == 19);
static_assert(sizeof(DiscoveryRequest) == 60 && offsetof(DiscoveryRequest, fixed) == 39);
static_assert(offsetof(DiscoveryConfirm, role) == 23 && sizeof(DiscoveryConfirm) == 22 + 67);

using BrcmTxBuffer = std::array<std::uint8_t, kRxBufferSize>;

// A request of type mmtype: the sequence byte, then body; filled to 38 payload bytes when
// asked. Returns the frame length.
std::size_t BuildRequest(Session& s, const Mac& destination, BrcmTxBuffer& buffer,
                         std::uint16_t mmtype, Payload body, bool fill);
std::size_t BuildDiscoveryRequest(const Mac& destination, const Mac& source,
                                  BrcmTxBuffer& buffer);

// MMV 2, both fragment bytes zero, the Broadcom OUI.
bool CheckHeader(Frame frame);
bool IsConfirm(Frame frame, std::uint16_t requestType);
std::uint16_t MmType(Frame frame);
// The discovery role of a frame, or -1 when it is too short to carry one.
int DiscoveryRole(Frame frame);
Payload PayloadOf(Frame frame);

// The confirm awaited after `request`: its confirm type under the header check, addressed to
// the request's source, from the device the request went to unless it was broadcast. A
// discovery confirm must also show the role of mode (kAnyRole: any role).
Awaited ConfirmOf(Frame request, std::uint8_t mode = kAnyRole);

// One request to the device and its confirm, on the held adapter, through the one exchange
// path: the outcome says whether the device confirmed, refused (the status its message type
// carries), stayed silent or answered late; the confirm is left in rx.
Outcome Exchange(Session& s, const Mac& destination, std::uint16_t mmtype, Payload body,
                 bool fill, std::uint16_t timeout, RxBuffer& rx, std::size_t& length,
                 std::uint32_t graceMs = 0);
// An exchange whose confirm is read only for its status.
Outcome StatusExchange(Session& s, const Mac& destination, std::uint16_t mmtype, Payload body,
                       bool fill, std::uint16_t timeout, std::uint32_t graceMs = 0);

}  // namespace fvx::brcm
