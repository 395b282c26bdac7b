#include "qca/standby.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "link/bytes.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"

namespace fvx::qca {
namespace {

// The local device and its block, read after it: 1, 0 (block not read) or -1 (no device).
int ReadLocalBlock(Session& s, DeviceInfo& local, std::vector<std::uint8_t>& block) {
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    return GetLocalPIB(s, block.data()) == 1 ? 1 : 0;
}

// Where the block keeps its standby word, or nullopt when the device's own block does not
// reach that far: some older chips keep shorter blocks, and a word read or written past the
// end lies outside the block and its checksum. That is recorded as the device's outcome.
std::optional<std::size_t> StandbyPlace(ConstBlock block, const DeviceInfo& local) {
    const std::size_t at = StandbyOffset(GenerationOf(local.deviceId));
    const auto length = OwnBlockLength(block, local.deviceId);
    if (length && FieldInBlock(*length, at, 2))
        return at;
    RecordOutcome(Outcome{
        .kind = OutcomeKind::NoField, .device = MacAt(local.mac), .mmtype = 0, .local = true});
    return std::nullopt;
}

// Whether the target is the local device on the held adapter (one version exchange).
bool IsLocalTarget(Session& s, const Mac& target) {
    DeviceInfo local{};
    return Answered(QueryLocalDevice(s, local)) && MacAt(local.mac) == target;
}

}  // namespace

int GetStandbyMode(Session& s, std::uint16_t* out) {
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle use(s);
    DeviceInfo local{};
    const int read = ReadLocalBlock(s, local, block);
    if (read != 1)
        return read;
    const auto at = StandbyPlace(block, local);
    if (!at)
        return 0;
    if (out != nullptr)
        *out = ReadLe16(block, *at);
    return 1;
}

int SetLocalStandbyMod(Session& s, std::uint8_t mode) {
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle use(s);
    DeviceInfo local{};
    const int read = ReadLocalBlock(s, local, block);
    if (read != 1)
        return read;
    const auto at = StandbyPlace(block, local);
    if (!at)
        return 0;
    const std::uint16_t word = mode == 1 ? kStandbyOn : kStandbyOff;
    const auto length = EditPib(block, local.deviceId, [&](Block b) { WriteLe16(b, *at, word); });
    if (!length)
        return 0;
    return WriteLocalPIB(s, block.data(), static_cast<int>(*length), 1);
}

int GetLocalProduct(Session& s) {
    DeviceInfo local{};
    switch (QueryLocalDevice(s, local)) {
        case Found::NoAdapterList: return 0;
        case Found::NoAnswer: return -1;
        default: return static_cast<int>(local.deviceId);
    }
}

int setNwkFormPIB(Session& s, const char* name, const DeviceInfo* target) {
    if (name == nullptr || target == nullptr)
        return 0;
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle use(s);
    const Mac mac = MacAt(target->mac);
    bool read = false;
    {
        UseHandle readBracket(s);
        read = ReadPib(s, mac, target->deviceId, block);
    }
    if (!read)
        return 0;
    const Key nmk = NmkForName(name);
    const auto before = ReadPibIdentity(block);
    if (!before)
        return 0;
    // A station that could be read shares the local device's key; with another key it leaves
    // that network and can no longer be read through the local device, so its commit is all
    // that can be seen. The local device itself stays on the host's cable and is read back.
    const bool leaves = nmk != before->nmk && !IsLocalTarget(s, mac);
    bool written = false;
    const auto length =
        EditPib(block, target->deviceId, [&](Block b) { written = WriteNetworkKey(b, nmk); });
    if (!written)
        return 0;
    if (!length)
        return 0;
    UseHandle writeBracket(s);
    return WritePibOnly(s, mac, target->deviceId, block, *length,
                        leaves ? ReadBack::kNotPossible : ReadBack::kVerify)
               ? 1
               : 0;
}

}  // namespace fvx::qca
