/*
 * Builds the VS_SET_KEY and VS_FAC_DEFAULT requests, checks their status confirms and runs one
 * set-key exchange. SetKeyExchange builds the request with the session's host as source and
 * exchanges it on the held adapter. It hands only a confirm that counts to CheckSetKeyConfirm,
 * which pauses before reading the status.
 */
#include "qca/key_frames.h"

#include <algorithm>

namespace fvx::qca {
namespace {

// The length is checked before byte 20 is read, so a confirm too short for its status byte fails.
bool StatusIsZero(Frame frame) {
    return frame.size() > offsetof(VsStatusCnf, status) &&
           frame[offsetof(VsStatusCnf, status)] == 0;
}

}  // namespace

std::size_t BuildSetKeyRequest(const Mac& source, const SetKeyRequest& request, TxBuffer& buffer) {
    BuildVsHeader(request.destination, source, buffer, VS_SET_KEY);
    buffer[offsetof(VsSetKeyReq, eks)] = kEksNmk;
    std::copy(request.nmk.begin(), request.nmk.end(), buffer.begin() + offsetof(VsSetKeyReq, nmk));
    buffer[offsetof(VsSetKeyReq, peks)] = request.peks;
    std::copy(request.rda.begin(), request.rda.end(), buffer.begin() + offsetof(VsSetKeyReq, rda));
    std::copy(request.dak.begin(), request.dak.end(), buffer.begin() + offsetof(VsSetKeyReq, dak));
    const std::size_t length = PadFrame(sizeof(VsSetKeyReq) - sizeof(VsHeader), buffer);
    // With longForm the returned length is kLongFormLength, whatever PadFrame gave; the buffer
    // content is the same either way.
    return request.longForm ? kLongFormLength : length;
}

std::size_t BuildFacDefaultRequest(const Mac& destination, const Mac& source, TxBuffer& buffer,
                                   bool longForm) {
    BuildVsHeader(destination, source, buffer, VS_FAC_DEFAULT);
    const std::size_t length = PadFrame(0, buffer);
    return longForm ? kLongFormLength : length;
}

bool CheckSetKeyConfirm(Session& s, Frame frame) {
    if (!IsConfirm(frame, VS_SET_KEY | 1))
        return false;
    // The pause runs before the status is read, so a refused confirm costs the same 1000 ms as a
    // successful one.
    s.clock.sleepMs(kKeyConfirmPauseMs);
    return StatusIsZero(frame);
}

bool CheckFacDefaultConfirm(Frame frame) {
    return IsConfirm(frame, VS_FAC_DEFAULT | 1) && StatusIsZero(frame);
}

bool SetKeyExchange(Session& s, const SetKeyRequest& request, std::uint16_t timeout,
                    std::uint32_t graceMs, LateConfirm late) {
    TxBuffer tx;
    const std::size_t n = BuildSetKeyRequest(s.host, request, tx);
    RxBuffer rx{};
    std::size_t length = 0;
    const Outcome outcome = VsExchange(s, tx, n, timeout, rx, length, {.graceMs = graceMs});
    // The pause follows every confirm that counts, taken or refused.
    const bool counts = outcome.confirmed() || outcome.kind == OutcomeKind::Refused ||
                        (late == LateConfirm::kCounts && outcome.kind == OutcomeKind::Late);
    // A late confirm is looked at only with LateConfirm::kCounts. Otherwise the result is false
    // and no pause is taken.
    return counts && CheckSetKeyConfirm(s, Frame(rx.data(), length));
}

}  // namespace fvx::qca
