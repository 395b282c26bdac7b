/*
 * Builds and classifies vendor-specific management frames: the header, padding to the short-form
 * minimum, and the checks a reply must pass. It also derives which confirm a request awaits, and
 * wraps the exchange around Transact. A device-ID decides the request form: IDs 0x20, 0x21 and
 * 0x30 use the long form, and VS_NW_INFO also picks its mmv from the ID. The header must be built
 * before PadFrame, which reads the mmv byte already written.
 */
#include "qca/vs_frames.h"

#include <algorithm>
#include <cstring>

#include "link/bytes.h"

namespace fvx::qca {
namespace {

// Destination goes at byte 0 and source at byte 6, then the ethertype big-endian at byte 12.
void WriteAddresses(const Mac& destination, const Mac& source, TxBuffer& buffer) {
    std::copy(destination.begin(), destination.end(), buffer.begin());
    std::copy(source.begin(), source.end(), buffer.begin() + 6);
    WriteBe16(buffer, 12, kEthertype);
}

}  // namespace

void BuildVsHeader(const Mac& destination, const Mac& source, TxBuffer& buffer,
                   std::uint16_t mmtype) {
    // Zeroing first keeps no bytes of a previous frame in the buffer.
    buffer.fill(0);
    WriteAddresses(destination, source, buffer);
    buffer[offsetof(VsHeader, mmv)] = 0;
    WriteLe16(buffer, offsetof(VsHeader, mmtype), mmtype);
    std::copy(kOui.begin(), kOui.end(), buffer.begin() + offsetof(VsHeader, oui));
}

void BuildVsFmiHeader(const Mac& destination, const Mac& source, TxBuffer& buffer,
                      std::uint16_t mmtype, std::uint8_t mmv) {
    // Only VS_NW_INFO with mmv 1 gets the FMI header. Any other pair, such as VS_SW_VER with mmv
    // 1, is built with the plain header and mmv 0.
    if (mmtype != VS_NW_INFO || mmv != 1) {
        BuildVsHeader(destination, source, buffer, mmtype);
        return;
    }
    buffer.fill(0);
    WriteAddresses(destination, source, buffer);
    buffer[offsetof(VsFmiHeader, mmv)] = 1;
    WriteLe16(buffer, offsetof(VsFmiHeader, mmtype), mmtype);
    std::copy(kOui.begin(), kOui.end(), buffer.begin() + offsetof(VsFmiHeader, oui));
}

std::size_t PadFrame(std::size_t payloadLength, TxBuffer& frame) {
    // The header size comes from the mmv byte already in the frame, so the frame must be built
    // first.
    const std::size_t header = frame[offsetof(VsHeader, mmv)] == 1 ? sizeof(VsFmiHeader)
                                                                   : sizeof(VsHeader);
    const std::size_t total = payloadLength + header;
    // A request with payload 0 has a total of one header's size. If that is below kShortFormMin,
    // the rest up to kShortFormMin is zeroed and kShortFormMin is returned.
    if (total >= kShortFormMin) return total;
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(total),
              frame.begin() + kShortFormMin, 0);
    return kShortFormMin;
}

bool CheckVsReply(Frame frame) {
    if (frame.size() <= offsetof(VsHeader, mmv)) return false;
    const std::uint8_t mmv = frame[offsetof(VsHeader, mmv)];
    // An mmv 1 reply passes without a length or OUI check. Any mmv other than 0 or 1 fails.
    if (mmv == 1) return true;
    if (mmv != 0 || frame.size() < sizeof(VsHeader)) return false;
    return std::equal(kOui.begin(), kOui.end(), frame.begin() + offsetof(VsHeader, oui));
}

bool IsConfirm(Frame frame, std::uint16_t confirmType) {
    return CheckVsReply(frame) && frame.size() >= offsetof(VsHeader, oui) &&
           ReadLe16(frame, offsetof(VsHeader, mmtype)) == confirmType;
}

Awaited ConfirmOf(const TxBuffer& request) {
    const Mac destination = MacAt(request.data() + offsetof(VsHeader, destination));
    // For the local management or broadcast address, a confirm from any sender is awaited.
    // Otherwise only the addressed device may answer, and the reply must be sent to the request's
    // source.
    const bool anyDevice = destination == kLocalManagementAddress || destination == kBroadcast;
    return Awaited{
        .type = static_cast<std::uint16_t>(ReadLe16(request, offsetof(VsHeader, mmtype)) | 1),
        .header = CheckVsReply,
        .to = MacAt(request.data() + offsetof(VsHeader, source)),
        .from = anyDevice ? std::nullopt : std::optional<Mac>(destination),
        .also = {}};
}

Outcome VsExchange(Session& s, Port* port, const TxBuffer& tx, std::size_t length,
                   std::uint16_t timeout, RxBuffer& rx, std::size_t& received, VsOptions options) {
    return Transact(s, port,
                    Request{.buffer = tx, .length = length, .confirm = ConfirmOf(tx),
                            .timeout = timeout, .graceMs = options.graceMs,
                            .pauseAfterSendMs = options.pauseAfterSendMs, .record = options.record},
                    rx, received);
}

Outcome VsExchange(Session& s, const TxBuffer& tx, std::size_t length, std::uint16_t timeout,
                   RxBuffer& rx, std::size_t& received, VsOptions options) {
    // Uses the port the session holds.
    return VsExchange(s, s.held.get(), tx, length, timeout, rx, received, options);
}

std::size_t BuildSwVerRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                              bool longForm) {
    BuildVsHeader(destination, source, buffer, VS_SW_VER);
    const std::size_t length = PadFrame(0, buffer);
    // The long form reports kLongFormLength, past the padded length. The bytes beyond the payload
    // are still zero from the header's fill.
    return longForm ? kLongFormLength : length;
}

std::size_t BuildNwInfoRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                               NwInfoVariant variant) {
    // Only Mmv0Short sends mmv 0; both other variants send mmv 1.
    const std::uint8_t mmv = variant == NwInfoVariant::Mmv0Short ? 0 : 1;
    BuildVsFmiHeader(destination, source, buffer, VS_NW_INFO, mmv);
    const std::size_t length = PadFrame(0, buffer);
    return variant == NwInfoVariant::Mmv1Long ? kLongFormLength : length;
}

bool UsesLongForm(std::uint32_t deviceId) {
    return deviceId == 0x20 || deviceId == 0x21 || deviceId == 0x30;
}

NwInfoVariant NwInfoVariantFor(std::uint32_t deviceId) {
    if (UsesLongForm(deviceId)) return NwInfoVariant::Mmv1Long;
    // For example, device-ID 2 gives Mmv0Short, 0x21 gives Mmv1Long, and 5 or 0 gives Mmv1Short.
    if (deviceId >= 1 && deviceId <= 3) return NwInfoVariant::Mmv0Short;
    return NwInfoVariant::Mmv1Short;
}

}  // namespace fvx::qca
