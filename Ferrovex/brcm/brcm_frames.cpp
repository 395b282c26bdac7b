/*
 * Builds Broadcom-family request frames into a transmit buffer and recognises the confirms that
 * answer them. WriteHeader lays down the common 22-byte header, BuildRequest and
 * BuildDiscoveryRequest add the payload, and ConfirmOf turns a built request into the Awaited
 * description that Transact matches answers against. Exchange chains these steps for one request
 * and its confirm.
 */
#include "brcm/brcm_frames.h"

#include <algorithm>

#include "link/bytes.h"

namespace fvx::brcm {
namespace {

constexpr std::array<std::uint8_t, 21> kDiscoveryFixedBytes{
    0x00, 0x0F, 0x94, 0xCA, 0x6F, 0x98, 0x0D, 0x61, 0x01, 0x00, 0x00,
    0x60, 0x01, 0x88, 0x03, 0xFA, 0x00, 0xFC, 0xFA, 0x22, 0x00};

void WriteHeader(const Mac& destination, const Mac& source, BrcmTxBuffer& buffer,
                 std::uint16_t mmtype) {
    // Zeroing the whole buffer first leaves the fragment bytes and any payload bytes past the body
    // at zero, which the fill in BuildRequest relies on.
    buffer.fill(0);
    std::copy(destination.begin(), destination.end(), buffer.begin());
    std::copy(source.begin(), source.end(), buffer.begin() + 6);
    WriteBe16(buffer, 12, kEthertype);
    // Discovery requests go out with MMV 1, yet CheckHeader accepts only MMV 2 in any answer.
    buffer[offsetof(BrcmHeader, mmv)] = mmtype == kDiscovery ? 1 : 2;
    WriteLe16(buffer, offsetof(BrcmHeader, mmtype), mmtype);
    std::copy(kOui.begin(), kOui.end(), buffer.begin() + offsetof(BrcmHeader, oui));
}

}  // namespace

std::size_t BuildRequest(Session& s, const Mac& destination, BrcmTxBuffer& buffer,
                         std::uint16_t mmtype, Payload body, bool fill) {
    WriteHeader(destination, s.host, buffer, mmtype);
    auto at = buffer.begin() + sizeof(BrcmHeader);
    *at++ = s.sequence;
    // room is what remains after the header and the sequence byte; a longer body is cut to fit the
    // buffer.
    const std::size_t room = buffer.size() - sizeof(BrcmHeader) - 1;
    at = std::copy_n(body.begin(), std::min(body.size(), room), at);
    std::size_t payload = static_cast<std::size_t>(at - buffer.begin()) - sizeof(BrcmHeader);
    // Example: the 22-byte add-device body gives 23 payload bytes, raised to 38, so 60 is
    // returned; a 2-byte body without fill returns 25.
    if (fill) payload = std::max(payload, kFilledPayload);
    return sizeof(BrcmHeader) + payload;
}

std::size_t BuildDiscoveryRequest(const Mac& destination, const Mac& source,
                                  BrcmTxBuffer& buffer) {
    WriteHeader(destination, source, buffer, kDiscovery);
    auto at = buffer.begin() + offsetof(DiscoveryRequest, one);
    *at++ = 0x01;
    at = std::copy(kDiscoveryConstant.begin(), kDiscoveryConstant.end(), at);
    std::copy(kDiscoveryFixedBytes.begin(), kDiscoveryFixedBytes.end(), at);
    // Always 60 bytes: the byte at offset 22, the 16-byte constant from 23 and the 21 fixed bytes
    // from 39.
    return sizeof(DiscoveryRequest);
}

bool CheckHeader(Frame frame) {
    // The size is tested before any byte is read by offset; the ethertype is not checked here.
    return frame.size() >= sizeof(BrcmHeader) && frame[offsetof(BrcmHeader, mmv)] == 2 &&
           frame[offsetof(BrcmHeader, fragment)] == 0 &&
           frame[offsetof(BrcmHeader, fragment) + 1] == 0 &&
           std::equal(kOui.begin(), kOui.end(), frame.begin() + offsetof(BrcmHeader, oui));
}

std::uint16_t MmType(Frame frame) {
    // A frame too short to hold the type field yields 0, which matches no confirm type.
    return frame.size() >= offsetof(BrcmHeader, fragment)
               ? ReadLe16(frame, offsetof(BrcmHeader, mmtype))
               : 0;
}

bool IsConfirm(Frame frame, std::uint16_t requestType) {
    // A confirm's type is the request's with the low bit set: 0xA070 gives 0xA071.
    return CheckHeader(frame) && MmType(frame) == (requestType | 1);
}

int DiscoveryRole(Frame frame) {
    return frame.size() > offsetof(DiscoveryConfirm, role)
               ? frame[offsetof(DiscoveryConfirm, role)]
               : -1;
}

Payload PayloadOf(Frame frame) {
    return frame.size() > sizeof(BrcmHeader) ? frame.subspan(sizeof(BrcmHeader)) : Payload{};
}

namespace {

bool RoleFitsMode(int role, std::uint8_t mode) {
    // Any mode other than these two matches no role, so only kAnyRole turns the test off.
    if (mode == kLocalMode) return role == 0 || role == 1 || role == 4;
    if (mode == kGivenDeviceMode) return role == kRemoteRole;
    return false;
}

}  // namespace

Awaited ConfirmOf(Frame request, std::uint8_t mode) {
    const Mac destination = MacAt(request.data() + offsetof(BrcmHeader, destination));
    const std::uint16_t requestType = MmType(request);
    Awaited awaited{.type = static_cast<std::uint16_t>(requestType | 1),
                    .header = CheckHeader,
                    .to = MacAt(request.data() + offsetof(BrcmHeader, source)),
                    .from = destination == kBroadcast ? std::nullopt
                                                      : std::optional<Mac>(destination),
                    .also = {}};
    if (requestType == kDiscovery && mode != kAnyRole)
        awaited.also = [mode](Frame frame) { return RoleFitsMode(DiscoveryRole(frame), mode); };
    return awaited;
}

Outcome Exchange(Session& s, const Mac& destination, std::uint16_t mmtype, Payload body,
                 bool fill, std::uint16_t timeout, RxBuffer& rx, std::size_t& length,
                 std::uint32_t graceMs) {
    BrcmTxBuffer tx;
    const std::size_t n = BuildRequest(s, destination, tx, mmtype, body, fill);
    // rx is cleared so bytes left by an earlier confirm cannot be read as part of this one.
    rx.fill(0);
    return Transact(s,
                    Request{.buffer = tx, .length = n, .confirm = ConfirmOf(Frame(tx.data(), n)),
                            .timeout = timeout, .graceMs = graceMs, .pauseAfterSendMs = 0,
                            .record = true},
                    rx, length);
}

Outcome StatusExchange(Session& s, const Mac& destination, std::uint16_t mmtype, Payload body,
                       bool fill, std::uint16_t timeout, std::uint32_t graceMs) {
    RxBuffer rx;
    std::size_t length = 0;
    return Exchange(s, destination, mmtype, body, fill, timeout, rx, length, graceMs);
}

}  // namespace fvx::brcm
