#include "qca/standby.h"

#include <algorithm>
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

}  // namespace

int GetStandbyMode(Session& s, std::uint16_t* out) {
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle use(s);
    DeviceInfo local{};
    const int read = ReadLocalBlock(s, local, block);
    if (read != 1)
        return read;
    if (out != nullptr)
        *out = ReadLe16(block, StandbyOffset(GenerationOf(local.deviceId)));
    return 1;
}

int SetLocalStandbyMod(Session& s, std::uint8_t mode) {
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle use(s);
    DeviceInfo local{};
    const int read = ReadLocalBlock(s, local, block);
    if (read != 1)
        return read;
    const std::uint16_t word = mode == 1 ? kStandbyOn : kStandbyOff;
    const auto length = EditPib(block, local.deviceId, [&](Block b) {
        WriteLe16(b, StandbyOffset(GenerationOf(local.deviceId)), word);
    });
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
    bool written = false;
    const auto length =
        EditPib(block, target->deviceId, [&](Block b) { written = WriteNetworkKey(b, nmk); });
    if (!written)
        return 0;
    if (!length)
        return 0;
    UseHandle writeBracket(s);
    return WritePibOnly(s, mac, target->deviceId, block, *length) ? 1 : 0;
}

}  // namespace fvx::qca
