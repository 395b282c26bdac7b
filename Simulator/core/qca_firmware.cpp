// Reading the firmware a device runs out of its memory: VS_RD_MOD of module 1 on the older
// generation (int6k -n), VS_MODULE_OPERATION read of module 0x7001 on the newer (plctool -n).
// The parameter block's reads are elsewhere (qca_block.cpp); these only share the layouts.
#include <algorithm>

#include "core/firmware.h"
#include "core/qca_frame.h"
#include "core/qca_rd_mod.h"

namespace plcsim::qca::detail {
namespace {

struct ModuleReadReq {
    static constexpr std::size_t kCode = 25;
    static constexpr std::size_t kModule = 33;
    static constexpr std::size_t kLength = 37;
    static constexpr std::size_t kOffset = 39;
};
struct ModuleReadCnf {
    static constexpr std::size_t kStatus = 20;  // 16-bit
    static constexpr std::size_t kOperationCount = 28;
    static constexpr std::size_t kCode = 29;
    static constexpr std::size_t kModule = 37;
    static constexpr std::size_t kLength = 41;
    static constexpr std::size_t kOffset = 43;
    static constexpr std::size_t kData = 47;
};

constexpr std::uint8_t kFirmwareModule = 1;
constexpr std::uint16_t kFirmwareModuleId = 0x7001;
constexpr std::uint16_t kOpRead = 0x0000;
constexpr std::size_t kOlderChunk = 1024;
constexpr std::size_t kNewerChunk = 1400;
constexpr std::size_t kFactoryImageSize = 4096;

// The firmware the device runs: the image a host installed, or else a factory image of the
// scenario's version, an NVM chain of the format its generation keeps.
Bytes runningFirmware(const DeviceState& device) {
    if (!device.firmware.empty())
        return device.firmware;
    Bytes image(kFactoryImageSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::string marker = std::string(kFirmwareVersionMarker) + device.version;
    marker.push_back('\0');
    std::copy(marker.begin(), marker.end(), image.begin() + 64);
    return device.generation() == pib::Generation::Older ? pib::buildOlderNvm(image)
                                                         : pib::buildNvm(image);
}

// `count` bytes of the image from `offset`; zeros past its end.
Bytes chunkOf(const Bytes& image, std::size_t offset, std::size_t count) {
    Bytes chunk(count, 0);
    if (offset < image.size()) {
        const auto held = std::min(count, image.size() - offset);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), held, chunk.begin());
    }
    return chunk;
}

// Older generation: as many bytes as asked (up to a chunk), as a block read; an offset at or
// past the image's end is refused.
Bytes readModConfirm(const Request& request, const DeviceState& device) {
    const auto& frame = request.frame;
    const auto image = runningFirmware(device);
    const auto offset = readLe32(frame, RdModReq::kOffset);
    const bool valid = offset < image.size();
    const std::size_t count =
        valid ? std::min(std::size_t{readLe16(frame, RdModReq::kLength)}, kOlderChunk) : 0;
    auto confirm =
        startMmv0Confirm(RdModCnf::kData + count, request, device, confirmOf(kVsRdModReq));
    confirm[RdModCnf::kStatus] = valid ? device.config->fault.status : kRefused;
    confirm[RdModCnf::kModule] = kFirmwareModule;
    writeLe16(confirm, RdModCnf::kLength, static_cast<std::uint16_t>(count));
    writeLe32(confirm, RdModCnf::kOffset, offset);
    const auto chunk = chunkOf(image, offset, count);
    std::copy(chunk.begin(), chunk.end(), confirm.begin() + RdModCnf::kData);
    writeLe32(confirm, RdModCnf::kChecksum, pib::wordChecksum(chunk));
    return confirm;
}

// Newer generation: at most a chunk and no more than the image holds.
Bytes moduleReadConfirm(const Request& request, const DeviceState& device) {
    const auto& frame = request.frame;
    const auto image = runningFirmware(device);
    const auto offset = readLe32(frame, ModuleReadReq::kOffset);
    const bool valid = offset < image.size();
    const std::size_t count = valid
                                  ? std::min({std::size_t{readLe16(frame, ModuleReadReq::kLength)},
                                              kNewerChunk, image.size() - offset})
                                  : 0;
    auto confirm = startMmv0Confirm(ModuleReadCnf::kData + count, request, device,
                                    confirmOf(kVsModuleOperationReq));
    writeLe16(confirm, ModuleReadCnf::kStatus, valid ? device.config->fault.status : kRefused);
    confirm[ModuleReadCnf::kOperationCount] = 1;
    writeLe16(confirm, ModuleReadCnf::kCode, kOpRead);
    writeLe16(confirm, ModuleReadCnf::kModule, kFirmwareModuleId);
    writeLe16(confirm, ModuleReadCnf::kLength, static_cast<std::uint16_t>(count));
    writeLe32(confirm, ModuleReadCnf::kOffset, offset);
    const auto chunk = chunkOf(image, offset, count);
    std::copy(chunk.begin(), chunk.end(), confirm.begin() + ModuleReadCnf::kData);
    return confirm;
}

}  // namespace

std::optional<Bytes> answerFirmwareRead(const DeviceState& device, const Request& request) {
    const auto& frame = request.frame;
    const bool older = device.generation() == pib::Generation::Older;
    if (older && request.mmtype == kVsRdModReq && frame[RdModReq::kModule] == kFirmwareModule)
        return readModConfirm(request, device);
    if (!older && request.mmtype == kVsModuleOperationReq &&
        readLe16(frame, ModuleReadReq::kCode) == kOpRead &&
        readLe16(frame, ModuleReadReq::kModule) == kFirmwareModuleId)
        return moduleReadConfirm(request, device);
    return std::nullopt;
}

}  // namespace plcsim::qca::detail
