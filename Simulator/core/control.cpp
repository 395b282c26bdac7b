/*
 * Builds the JSON snapshot the control socket hands to tests. describeState walks the model's
 * devices in order, and deviceJson fills each entry from the device's keys, wake state and place
 * in the network, then adds the fields of its family. For the Qualcomm family those fields are
 * read out of the device's parameter block by the pib helpers for its generation. For the Broadcom
 * family, brcm::describe supplies them and they are merged in.
 */
#include "core/control.h"

#include <openssl/evp.h>

#include <algorithm>

#include "core/brcm.h"

namespace plcsim {
namespace {

// Two upper-case hex digits per byte, high nibble first, so {0x0A, 0xFF} gives "0AFF"; an empty
// span gives an empty string.
std::string hexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string sha256Of(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return hexOf(std::span(digest).first(length));
}

nlohmann::json qosJson(const pib::QosSettings& qos) {
    return {{"basePriority", qos.basePriority},
            {"vlanEnable", qos.vlanEnable},
            {"tosEnable", qos.tosEnable},
            {"vlanCap", qos.vlanCap},
            {"tosCap", qos.tosCap}};
}

// The first device whose scenario entry is marked local; null when no device is.
const DeviceState* localOf(const Model& model) {
    const auto it = std::find_if(model.devices.begin(), model.devices.end(),
                                 [](const DeviceState& device) { return device.config->local; });
    return it == model.devices.end() ? nullptr : &*it;
}

nlohmann::json deviceJson(const Model& model, const DeviceState& device) {
    const auto now = model.nowMs();
    const auto* local = localOf(model);
    // A device counts as in the local network only when a local device exists, it is not that
    // device, and the two hold the same NMK.
    nlohmann::json out{
        {"mac", macText(device.mac)},
        {"family", device.qca() ? "qca" : "brcm"},
        {"local", device.config->local},
        {"awake", device.awake(now)},
        {"rebootRemainingMs", device.awake(now) ? 0 : device.silentUntilMs - now},
        {"nmk", hexOf(device.nmk)},
        {"dak", hexOf(device.dak)},
        {"inLocalNetwork", local != nullptr && &device != local && device.nmk == local->nmk},
        {"version", device.version},
        {"tei", teiOf(model, device)},
        {"coordinator", macText(coordinatorOf(model, device).mac)},
        {"snid", snidOf(model, device)},
    };
    if (device.qca()) {
        const auto generation = device.generation();
        out["deviceId"] = device.config->deviceId;
        out["block"] = {{"length", device.block.size()}, {"sha256", sha256Of(device.block)}};
        out["mfgHfid"] = pib::mfgHfidOf(device.block, generation);
        out["userHfid"] = pib::userHfidOf(device.block, generation);
        out["standby"] = pib::standbyOf(device.block, generation);
        out["qos"] = qosJson(pib::qosOf(device.block, generation));
    } else {
        // update overwrites any key already set above with the Broadcom value of the same name.
        out.update(brcm::describe(device));
    }
    return out;
}

}  // namespace

nlohmann::json describeState(const Model& model) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& device : model.devices)
        devices.push_back(deviceJson(model, device));
    return {{"nowMs", model.nowMs()}, {"devices", devices}};
}

}  // namespace plcsim
