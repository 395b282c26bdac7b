// Qualcomm-family vendor-specific management messages (ethertype 0x88E1, OUI 00 B0 52):
// headers, padding, confirm acceptance and the layouts of the identity and network messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/exchange.h"
#include "link/frame_io.h"

namespace fvx::qca {

using Frame = std::span<const std::uint8_t>;

inline constexpr Mac kLocalManagementAddress{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
inline constexpr Mac kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::uint16_t kEthertype = 0x88E1;
inline constexpr std::array<std::uint8_t, 3> kOui{0x00, 0xB0, 0x52};

inline constexpr std::uint16_t VS_SW_VER = 0xA000;
inline constexpr std::uint16_t VS_NW_INFO = 0xA038;
inline constexpr std::uint16_t VS_SET_KEY = 0xA050;
inline constexpr std::uint16_t VS_FAC_DEFAULT = 0xA07C;

inline constexpr std::size_t kShortFormMin = 64;
inline constexpr std::size_t kLongFormLength = 1448;

// Time-outs, in units of 100 ms.
inline constexpr std::uint16_t kLocalVersionTimeout = 3;
inline constexpr std::uint16_t kRemoteVersionTimeout = 1;
inline constexpr std::uint16_t kNetworkInfoTimeout = 5;

#pragma pack(push, 1)
struct VsHeader {  // MMV 0: payload at 20
    std::uint8_t destination[6];
    std::uint8_t source[6];
    std::uint8_t ethertype[2];  // big-endian
    std::uint8_t mmv;
    std::uint8_t mmtype[2];  // little-endian
    std::uint8_t oui[3];
};
struct VsFmiHeader {  // MMV 1: payload at 26
    std::uint8_t destination[6];
    std::uint8_t source[6];
    std::uint8_t ethertype[2];
    std::uint8_t mmv;
    std::uint8_t mmtype[2];
    std::uint8_t fmi[2];
    std::uint8_t oui[3];
    std::uint8_t zero[4];
};

struct VsSwVerCnf {
    VsHeader header;
    std::uint8_t status;
    std::uint8_t deviceId;
    std::uint8_t versionLength;
    char version[128];
};

// VS_NW_INFO confirm, MMV 0: a network part, the station count, 15-byte station records.
struct NwInfoStation0 {
    std::uint8_t mac[6];
    std::uint8_t unused[7];
    std::uint8_t txRate;  // Mbit/s
    std::uint8_t rxRate;
};
struct VsNwInfoCnf0 {
    VsHeader header;
    std::uint8_t network[18];
    std::uint8_t count;
    // NwInfoStation0 stations[count] follow
};

// VS_NW_INFO confirm, MMV 1: the count at 54, 24-byte station records from 60.
struct NwInfoStation1 {
    std::uint8_t mac[6];
    std::uint8_t unused[10];
    std::uint8_t txRate[2];  // Mbit/s, little-endian
    std::uint8_t unused2[2];
    std::uint8_t rxRate[2];
    std::uint8_t unused3[2];
};
struct VsNwInfoCnf1 {
    VsFmiHeader header;
    std::uint8_t network[28];
    std::uint8_t count;
    std::uint8_t unused[5];
    // NwInfoStation1 stations[count] follow
};
#pragma pack(pop)

static_assert(sizeof(VsHeader) == 20);
static_assert(sizeof(VsFmiHeader) == 26);
static_assert(offsetof(VsHeader, mmtype) == 15 && offsetof(VsHeader, oui) == 17);
static_assert(offsetof(VsFmiHeader, fmi) == 17 && offsetof(VsFmiHeader, oui) == 19);
static_assert(offsetof(VsSwVerCnf, deviceId) == 21 && offsetof(VsSwVerCnf, version) == 23);
static_assert(offsetof(VsNwInfoCnf0, count) == 38 && sizeof(VsNwInfoCnf0) == 39);
static_assert(sizeof(NwInfoStation0) == 15 && offsetof(NwInfoStation0, txRate) == 13);
static_assert(offsetof(VsNwInfoCnf1, count) == 54 && sizeof(VsNwInfoCnf1) == 60);
static_assert(sizeof(NwInfoStation1) == 24 && offsetof(NwInfoStation1, txRate) == 16 &&
              offsetof(NwInfoStation1, rxRate) == 20);

// Clears the whole buffer and writes the MMV 0 header.
void BuildVsHeader(const Mac& destination, const Mac& source, TxBuffer& buffer,
                   std::uint16_t mmtype);
// The MMV 1 header for VS_NW_INFO with MMV 1; any other pair gets the MMV 0 header.
void BuildVsFmiHeader(const Mac& destination, const Mac& source, TxBuffer& buffer,
                      std::uint16_t mmtype, std::uint8_t mmv);
// Total length of a frame whose payload is n bytes long, zero-filled to at least 64.
std::size_t PadFrame(std::size_t payloadLength, TxBuffer& frame);
// Accepts MMV 1 whatever the OUI, and MMV 0 only with the vendor OUI.
bool CheckVsReply(Frame frame);
// CheckVsReply and the confirm's MMTYPE: the gate of every confirm parser.
bool IsConfirm(Frame frame, std::uint16_t confirmType);
// The confirm awaited after the request built in `request`: its confirm type under the vendor
// header check, addressed to the request's source, from the device the request went to unless
// it went to the local-management or broadcast address.
Awaited ConfirmOf(const TxBuffer& request);

// One request built in tx, sent on port, and its confirm (ConfirmOf(tx)) awaited and checked
// through the one exchange path. Options for the exchanges that need them: a grace for a late
// confirm, a pause the device needs after the request, no record for a search's probes.
struct VsOptions {
    std::uint32_t graceMs = 0;
    std::uint32_t pauseAfterSendMs = 0;
    bool record = true;
};
Outcome VsExchange(Session& s, Port* port, const TxBuffer& tx, std::size_t length,
                   std::uint16_t timeout, RxBuffer& rx, std::size_t& received,
                   VsOptions options = {});
// The same on the held adapter.
Outcome VsExchange(Session& s, const TxBuffer& tx, std::size_t length, std::uint16_t timeout,
                   RxBuffer& rx, std::size_t& received, VsOptions options = {});

std::size_t BuildSwVerRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              bool longForm);

enum class NwInfoVariant { Mmv0Short, Mmv1Short, Mmv1Long };
std::size_t BuildNwInfoRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                               NwInfoVariant variant);

// Choices that follow from a device-ID (0x22 and 6 are IDs of their own).
bool UsesLongForm(std::uint32_t deviceId);
NwInfoVariant NwInfoVariantFor(std::uint32_t deviceId);

}  // namespace fvx::qca
