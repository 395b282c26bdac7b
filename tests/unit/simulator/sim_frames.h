// Request frames written byte by byte from the wire layouts, independent of the simulator's
// own named layouts, so a wrong offset on either side shows up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/network.h"

namespace plcsim::test {

using Frame = std::vector<std::uint8_t>;

inline const Mac kHost{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const Mac kLocalManagement{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};

// Expects colon-separated hex text such as "00:B0:52:00:01:03", reading two digits every third
// character, so byte 2 comes from offset 6 ("52"); std::stoul throws if a pair is not hex.
inline Mac mac(const std::string& text) {
    Mac out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::stoul(text.substr(3 * i, 2), nullptr, 16));
    }
    return out;
}

// Gives a zero-filled frame with the source always kHost and the ethertype big-endian; length must
// be at least 14.
inline Frame ethernet(const Mac& to, std::uint16_t ethertype, std::size_t length) {
    Frame frame(length, 0);
    std::copy(to.begin(), to.end(), frame.begin());
    std::copy(kHost.begin(), kHost.end(), frame.begin() + 6);
    frame[12] = static_cast<std::uint8_t>(ethertype >> 8);
    frame[13] = static_cast<std::uint8_t>(ethertype);
    return frame;
}

// A Qualcomm-family request: MMV 0 puts the OUI at 17, MMV 1 at 19 after a zero FMI.
inline Frame qcaRequest(const Mac& to, std::uint16_t mmtype, std::uint8_t mmv = 0,
                        std::size_t length = 64) {
    auto frame = ethernet(to, 0x88E1, length);
    frame[14] = mmv;
    // The message type goes in little-endian, so 0xA070 gives 0x70 at 15 and 0xA0 at 16.
    frame[15] = static_cast<std::uint8_t>(mmtype);
    frame[16] = static_cast<std::uint8_t>(mmtype >> 8);
    const std::size_t oui = mmv == 0 ? 17 : 19;
    frame[oui] = 0x00;
    frame[oui + 1] = 0xB0;
    frame[oui + 2] = 0x52;
    return frame;
}

inline const std::vector<std::uint8_t> kDiscoveryKey{
    0xa3, 0x97, 0xa2, 0x55, 0x53, 0xbe, 0xf1, 0xfc, 0xf9, 0x79, 0x6b, 0x52, 0x14, 0x13, 0xe9, 0xe2};

// A Broadcom-family request, payload at 22, filled to 60 bytes.
inline Frame brcmRequest(const Mac& to, std::uint16_t mmtype,
                         const std::vector<std::uint8_t>& payload) {
    // Short payloads are padded with zeros up to 60 bytes; only longer ones grow the frame.
    auto frame = ethernet(to, 0x8912, std::max<std::size_t>(60, 22 + payload.size()));
    // Discovery (0xA070) is sent with MMV 1 and every other type with MMV 2, while bytes 17 and 18
    // stay zero.
    frame[14] = mmtype == 0xA070 ? 1 : 2;
    frame[15] = static_cast<std::uint8_t>(mmtype);
    frame[16] = static_cast<std::uint8_t>(mmtype >> 8);
    frame[19] = 0x00;
    frame[20] = 0x1F;
    frame[21] = 0x84;
    std::copy(payload.begin(), payload.end(), frame.begin() + 22);
    return frame;
}

inline Frame discoveryRequest(const Mac& to) {
    // The payload is one leading byte, the 16-byte key and a 21-byte tail, 38 bytes in all, so the
    // frame is padded to 60.
    std::vector<std::uint8_t> payload{0x01};
    payload.insert(payload.end(), kDiscoveryKey.begin(), kDiscoveryKey.end());
    const std::vector<std::uint8_t> tail{0x00, 0x0F, 0x94, 0xCA, 0x6F, 0x98, 0x0D,
                                         0x61, 0x01, 0x00, 0x00, 0x60, 0x01, 0x88,
                                         0x03, 0xFA, 0x00, 0xFC, 0xFA, 0x22, 0x00};
    payload.insert(payload.end(), tail.begin(), tail.end());
    return brcmRequest(to, 0xA070, payload);
}

inline Frame getParamRequest(const Mac& to, std::uint16_t id, std::uint8_t sequence = 0x5A) {
    // The payload is the sequence byte followed by the id in little-endian order, so id 0x0102
    // gives 5A 02 01.
    return brcmRequest(
        to, 0xA05C, {sequence, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8)});
}

inline Mac sourceOf(const Frame& frame) {
    Mac out{};
    // Unlike le16, this does no bounds check: the frame must hold at least 12 bytes.
    std::copy_n(frame.begin() + 6, 6, out.begin());
    return out;
}

inline Mac destinationOf(const Frame& frame) {
    Mac out{};
    std::copy_n(frame.begin(), 6, out.begin());
    return out;
}

inline std::uint16_t le16(const Frame& frame, std::size_t at) {
    // Uses at(), so a short frame throws std::out_of_range; bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(frame.at(at) | frame.at(at + 1) << 8);
}

inline Frame bytes(const Frame& frame, std::size_t at, std::size_t count) {
    // The range is not checked: at + count must not exceed the frame size.
    return Frame(frame.begin() + static_cast<long>(at),
                 frame.begin() + static_cast<long>(at + count));
}

inline Network networkOf(const nlohmann::json& doc) {
    return Network(parseScenario(doc));
}

}  // namespace plcsim::test
