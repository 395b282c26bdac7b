// Shared by the Qualcomm-family message handlers: the request as read off the wire and the
// start of a confirm. Internal to the device model.
#pragma once

#include <optional>
#include <span>

#include "core/answer.h"
#include "core/qca.h"
#include "core/state.h"

namespace plcsim::qca::detail {

struct Request {
    Mac destination;
    Mac source;
    std::uint8_t mmv;
    std::uint16_t mmtype;
    std::span<const std::uint8_t> frame;
};

// Status byte of a refused request; a fault may choose another.
inline constexpr std::uint8_t kRefused = 1;

const std::array<std::uint8_t, 3>& ouiOf(const Device& device);

// What the chip a device models reports about itself.
struct Chip {
    std::uint8_t layoutId;
    std::uint32_t identity;  // the version confirm's chip-identity word
    const char* name;        // hardware platform of the attributes confirm
    std::uint32_t flashBytes;
    bool av2;   // speaks HomePlug AV 2.0 (else AV 1.1)
    bool mimo;  // sends two spatial streams
};
const Chip& chipOf(const Device& device);

// A zero-filled MMV 0 confirm of `length` bytes (at least the minimum frame) from `device`.
Bytes startMmv0Confirm(std::size_t length, const Request& request, const DeviceState& device,
                       std::uint16_t mmtype);

// A zero-filled MMV 1 confirm (FMI 0, the OUI at 19, four zero bytes) from `device`.
Bytes startMmv1Confirm(std::size_t length, const Request& request, const DeviceState& device,
                       std::uint16_t mmtype);

// The tone map `device` uses towards a peer, or the one it receives with; nothing for any
// other request.
std::optional<Bytes> answerToneMap(Model& model, const DeviceState& device, const Request& request);

// The parameter-block, firmware and restart messages of one addressed device; nothing when
// the device does not answer the request.
std::optional<Bytes> answerBlockMessage(Model& model, DeviceState& device, const Request& request);
// Reads of the firmware the device runs (module 1, module 0x7001); nothing for any other
// request.
std::optional<Bytes> answerFirmwareRead(const DeviceState& device, const Request& request);
// The read-only reports of one addressed device: NVM, attributes, link statistics and status.
std::optional<Bytes> answerInfoMessage(Model& model, DeviceState& device, const Request& request);
// VS_SET_KEY and VS_FAC_DEFAULT of one addressed device.
std::optional<Bytes> answerKeyMessage(Model& model, DeviceState& device, const Request& request);

}  // namespace plcsim::qca::detail
