// The tone map of one link: the modulation a device uses on each carrier towards a peer
// (0xA070) or receives with from it (0xA090), derived from the link's rate in the model. The
// clients send the transmit request with the MMV 1 header (plctone, amptone) and the receive
// request with the MMV 0 header (int6ktone); both are answered in the header they came in,
// and a transmit request with the MMV 0 header too (the same layout as the receive one).
#include <algorithm>

#include "core/qca_frame.h"

namespace plcsim::qca::detail {
namespace {

// Requests: the peer's address and the tone-map slot.
struct ToneMapReqMmv0 {
    static constexpr std::size_t kPeer = 20;
    static constexpr std::size_t kSlot = 26;
};
struct ToneMapReqMmv1 {
    static constexpr std::size_t kPeer = 26;
    static constexpr std::size_t kSlot = 32;
};

// Confirms with the MMV 0 header: status, slot, tone maps in use, active carriers, then one
// byte per two carriers (the lower carrier in the low nibble), then the automatic gain
// control byte (0), where tshark's decoder reads it.
struct ToneMapCnfMmv0 {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kSlot = 21;
    static constexpr std::size_t kToneMaps = 22;
    static constexpr std::size_t kActive = 23;  // 16-bit
    static constexpr std::size_t kCarriers = 25;
    static constexpr std::size_t kGainControlSize = 1;
};
// Transmit confirm with the MMV 1 header: 16-bit fields, the carriers' byte count, the peer.
// plctone reads the first carrier at 50 (tshark's decoder puts it six bytes earlier).
struct ToneMapTxCnfMmv1 {
    static constexpr std::size_t kStatus = 22;  // 16-bit
    static constexpr std::size_t kLength = 24;  // 16-bit, bytes of carriers
    static constexpr std::size_t kPeer = 28;
    static constexpr std::size_t kSlot = 34;      // 16-bit
    static constexpr std::size_t kToneMaps = 36;  // 16-bit
    static constexpr std::size_t kActive = 38;    // 16-bit
    static constexpr std::size_t kCarriers = 50;
};

// The HomePlug AV carriers; each device keeps one tone map per link.
constexpr std::size_t kCarrierCount = 1155;
constexpr std::size_t kCarrierBytes = (kCarrierCount + 1) / 2;
constexpr std::uint8_t kToneMapsInUse = 1;

// Modulation codes: 1 BPSK, 2 QPSK, 3 8-QAM, 4 16-QAM, 5 64-QAM, 6 256-QAM, 7 1024-QAM.
std::uint8_t modulationOf(int bits) {
    constexpr std::array<std::pair<int, std::uint8_t>, 7> kCodes{
        {{10, 7}, {8, 6}, {6, 5}, {4, 4}, {3, 3}, {2, 2}, {1, 1}}};
    for (const auto& [least, code] : kCodes) {
        if (bits >= least)
            return code;
    }
    return 0;  // the carrier is off
}

// A link at `rate` Mbit/s carries about rate / 50 bits a carrier (1024-QAM from 500 Mbit/s),
// two bits fewer in the upper third of the band, where the line attenuates more.
Bytes carriersFor(std::uint16_t rate) {
    const int bits = std::min(10, rate / 50);
    Bytes carriers(kCarrierBytes, 0);
    for (std::size_t i = 0; i < kCarrierCount; ++i) {
        const int here = i < 2 * kCarrierCount / 3 ? bits : bits - 2;
        const auto code = modulationOf(here);
        carriers[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? code : code << 4);
    }
    return carriers;
}

std::uint16_t activeCarriers(const Bytes& carriers) {
    std::uint16_t active = 0;
    for (const auto byte : carriers)
        active = static_cast<std::uint16_t>(active + ((byte & 0x0F) != 0) + ((byte >> 4) != 0));
    return active;
}

}  // namespace

std::optional<Bytes> answerToneMap(Model& model, const DeviceState& device,
                                   const Request& request) {
    const bool transmit = request.mmtype == kVsToneMapTxReq;
    if (!transmit && request.mmtype != kVsToneMapRxReq)
        return std::nullopt;
    const bool mmv1 = request.mmv == 1;
    if (mmv1 && !transmit)
        return std::nullopt;
    const auto& in = request.frame;
    const auto peerMac = readMac(in, mmv1 ? ToneMapReqMmv1::kPeer : ToneMapReqMmv0::kPeer);
    const auto slot = in[mmv1 ? ToneMapReqMmv1::kSlot : ToneMapReqMmv0::kSlot];
    const DeviceState* peer = nullptr;
    for (const auto* member : model.membersSeenBy(device)) {
        if (member->mac == peerMac)
            peer = member;
    }
    const bool valid = peer != nullptr && slot < kToneMapsInUse;
    const auto carriers = valid ? carriersFor(transmit ? linkRate(model, device, *peer)
                                                       : linkRate(model, *peer, device))
                                : Bytes{};
    const auto status = valid ? device.config->fault.status : kRefused;
    const auto mmtype = confirmOf(request.mmtype);
    if (!mmv1) {
        using Cnf = ToneMapCnfMmv0;
        auto frame = startMmv0Confirm(Cnf::kCarriers + carriers.size() + Cnf::kGainControlSize,
                                      request, device, mmtype);
        frame[Cnf::kStatus] = status;
        frame[Cnf::kSlot] = slot;
        frame[Cnf::kToneMaps] = valid ? kToneMapsInUse : 0;
        writeLe16(frame, Cnf::kActive, activeCarriers(carriers));
        std::copy(carriers.begin(), carriers.end(), frame.begin() + Cnf::kCarriers);
        return frame;
    }
    using Cnf = ToneMapTxCnfMmv1;
    auto frame = startMmv1Confirm(Cnf::kCarriers + carriers.size(), request, device, mmtype);
    writeLe16(frame, Cnf::kStatus, status);
    writeLe16(frame, Cnf::kLength, static_cast<std::uint16_t>(carriers.size()));
    writeArray(frame, Cnf::kPeer, peerMac);
    writeLe16(frame, Cnf::kSlot, slot);
    writeLe16(frame, Cnf::kToneMaps, valid ? kToneMapsInUse : 0);
    writeLe16(frame, Cnf::kActive, activeCarriers(carriers));
    std::copy(carriers.begin(), carriers.end(), frame.begin() + Cnf::kCarriers);
    return frame;
}

}  // namespace plcsim::qca::detail
