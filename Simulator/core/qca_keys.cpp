// VS_SET_KEY and VS_FAC_DEFAULT: how a device's network membership changes.
#include "core/qca_frame.h"

namespace plcsim::qca::detail {
namespace {

struct SetKeyReq {
    static constexpr std::size_t kEks = 20;
    static constexpr std::size_t kNmk = 21;
    static constexpr std::size_t kPeks = 37;
    static constexpr std::size_t kRda = 38;
    static constexpr std::size_t kDak = 44;
    static constexpr std::size_t kEnd = 60;
};
static_assert(SetKeyReq::kDak + 16 == SetKeyReq::kEnd);

struct StatusCnf {
    static constexpr std::size_t kStatus = 20;
};

constexpr std::uint8_t kEksNetworkKey = 1;
constexpr std::uint8_t kPeksNoKey = 0x0F;  // the addressed device's own key, set directly
constexpr std::uint8_t kPeksDak = 0x00;    // the key is meant for the device with that DAK

Key keyAt(std::span<const std::uint8_t> frame, std::size_t at) {
    Key key{};
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), key.size(), key.begin());
    return key;
}

Bytes statusConfirm(const Request& request, const DeviceState& device, std::uint8_t status) {
    auto frame = startMmv0Confirm(kMinFrameLength, request, device, confirmOf(request.mmtype));
    frame[StatusCnf::kStatus] = status;
    return frame;
}

// PEKS 0 with the broadcast address, relayed by the local adapter: every device whose DAK
// is the one sent, in this network or not, joins after its join delay. The local adapter
// cannot know who listened, so it confirms success whoever matched.
std::uint8_t joinByDak(Model& model, const DeviceState& relay, const Key& nmk, const Key& dak) {
    for (auto& device : model.devices) {
        if (&device != &relay && device.dak == dak)
            model.scheduleJoin(device, nmk);
    }
    return 0;
}

std::uint8_t setKey(Model& model, DeviceState& device, const Request& request) {
    const auto& frame = request.frame;
    if (frame[SetKeyReq::kEks] != kEksNetworkKey)
        return kRefused;
    const auto nmk = keyAt(frame, SetKeyReq::kNmk);
    const auto rda = readMac(frame, SetKeyReq::kRda);
    // The addressed device's own key: whatever the RDA holds (other tools send zeros there).
    if (frame[SetKeyReq::kPeks] == kPeksNoKey) {
        device.takeNmk(nmk);
        return 0;
    }
    if (frame[SetKeyReq::kPeks] != kPeksDak)
        return kRefused;
    const auto dak = keyAt(frame, SetKeyReq::kDak);
    if (rda == kBroadcastMac)
        return device.config->local ? joinByDak(model, device, nmk, dak) : kRefused;
    // One device by its address: directly, or relayed by the local adapter. A wrong DAK is
    // refused with a non-zero status.
    DeviceState* target = model.reachable(rda);
    const bool relayed = device.config->local && target != nullptr;
    if (target == nullptr || (target != &device && !relayed) || target->dak != dak)
        return kRefused;
    target->takeNmk(nmk);
    return 0;
}

}  // namespace

std::optional<Bytes> answerKeyMessage(Model& model, DeviceState& device, const Request& request) {
    const auto& fault = device.config->fault;
    switch (request.mmtype) {
        case kVsSetKeyReq: {
            if (request.frame.size() < SetKeyReq::kEnd)
                return std::nullopt;
            const auto status =
                fault.keyStatus != 0 ? fault.keyStatus : setKey(model, device, request);
            return statusConfirm(request, device, status);
        }
        case kVsFacDefaultReq: {
            if (fault.resetStatus != 0)
                return statusConfirm(request, device, fault.resetStatus);
            // The confirm leaves from the address the device had when it was asked.
            auto confirm = statusConfirm(request, device, 0);
            if (device.qca()) {
                device.adoptBlock(device.factoryBlock);
            } else {
                device.nmk = device.config->factoryNmk;
            }
            model.reboot(device);
            return confirm;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace plcsim::qca::detail
