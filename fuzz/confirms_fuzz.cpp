// The confirm parsers of both families on arbitrary frames. The first byte picks the parser,
// the rest is the received frame (given exactly, so a read past its end is caught). Besides
// staying inside the frame, what a parser accepts must agree with the bytes it was given.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "brcm/station.h"
#include "link/bytes.h"
#include "qca/firmware.h"
#include "qca/key_frames.h"
#include "qca/local_device.h"
#include "qca/remote.h"
#include "scripted_link.h"

namespace {

using Frame = std::span<const std::uint8_t>;

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// Exactly the first `size` bytes of a field, so a parser that wrote past it trips ASan.
bool Terminated(const char* field, std::size_t size) {
    return strnlen(field, size) < size;
}

void VersionConfirm(Frame frame, fvx::qca::ClassVariant variant) {
    DeviceInfo info{};
    std::memset(info.mac, 0x11, sizeof info.mac);
    const bool ok = fvx::qca::ParseVersionReply(frame, info, variant);
    Require(Terminated(info.chipClass, sizeof info.chipClass));
    if (!ok)
        return;
    Require(info.chipClass[0] != '\0');
    // The version text is the confirm's bytes from offset 23, cut to the field.
    const std::size_t n = std::min(frame.size() - 23, sizeof info.fwVersion);
    Require(std::memcmp(info.fwVersion, frame.data() + 23, n) == 0);
    if (variant == fvx::qca::ClassVariant::Local)
        Require(std::memcmp(info.mac, frame.data() + 6, 6) == 0);
}

void NetworkInfoConfirm(Frame frame) {
    DeviceList list{};
    if (!fvx::qca::ParseNetworkInfo(frame, list))
        return;
    Require(list.count <= FERROVEX_MAX_STATIONS);
    for (std::size_t i = list.count; i < FERROVEX_MAX_STATIONS; ++i)
        Require(list.devices[i].txRate == 0 && list.devices[i].mac[0] == 0);
}

void StatusConfirms(Frame frame) {
    fuzz::VirtualClock clock;
    fuzz::ScriptedLink link(clock, {}, 0);
    fvx::Session session(link, clock);
    const std::uint32_t before = clock.tickMs();
    const bool setKey = fvx::qca::CheckSetKeyConfirm(session, frame);
    // Any accepted key confirm costs the pause, a refused one too; a success needs status 0.
    if (setKey)
        Require(clock.tickMs() - before == fvx::qca::kKeyConfirmPauseMs && frame[20] == 0);
    if (fvx::qca::CheckFacDefaultConfirm(frame))
        Require(frame[20] == 0);
    const std::uint16_t type = frame.size() > 16 ? fvx::ReadLe16(frame, 15) : 0;
    if (fvx::qca::CheckUpgradeStatusConfirm(frame, type))
        Require(frame[20] == 0);
}

void DiscoveryConfirm(Frame frame) {
    BrcmDevInfo info{};
    fvx::brcm::DiscoveryRole(frame);
    if (!fvx::brcm::ParseDiscoveryConfirm(frame, info))
        return;
    Require(std::memcmp(info.mac, frame.data() + 6, 6) == 0);
    Require(info.role == frame[23]);
    Require(info.passwordLength == 19 && Terminated(info.password, sizeof info.password));
}

void StationInfoConfirm(Frame frame) {
    BrcmStaInfo info{};
    if (!fvx::brcm::ParseStationInfo(frame, info))
        return;
    // Fields in order after the 22-byte header: a byte, the chip word, five words, the entry
    // count and five bytes per entry, a word, the text length and the text.
    const std::size_t textAt = 22 + 1 + 4 + 20 + 1 + 5 * std::size_t{info.entryCount} + 4 + 1;
    Require(textAt + info.textLength <= frame.size());
    Require(std::memcmp(info.text, frame.data() + textAt, info.textLength) == 0);
    fvx::brcm::ChipCode(info);
}

void BrcmHeaders(Frame frame) {
    const auto payload = fvx::brcm::PayloadOf(frame);
    Require(payload.empty() ||
            (payload.data() == frame.data() + 22 && payload.size() == frame.size() - 22));
    if (fvx::brcm::IsConfirm(frame, fvx::brcm::MmType(frame) & 0xFFFE))
        Require(fvx::brcm::CheckHeader(frame));
}

// A quality-of-service table read from a device and rebuilt with the mappings it holds must
// read back as the same mappings.
void QosTable(Frame frame) {
    fvx::brcm::QosTable table;
    table.fill(fvx::brcm::kEndOfRules);
    std::copy_n(frame.begin(), std::min(frame.size(), table.size()), table.begin());
    const BrcmQos qos = fvx::brcm::QosOfTable(table);
    const auto rebuilt = fvx::brcm::RebuildTable(table, qos);
    if (!rebuilt)
        return;
    const BrcmQos again = fvx::brcm::QosOfTable(*rebuilt);
    Require(std::memcmp(&qos, &again, sizeof qos) == 0);
}

void ModelToken(Frame frame) {
    for (const auto generation : {fvx::qca::PibGeneration::Older, fvx::qca::PibGeneration::Newer}) {
        const auto token = fvx::qca::ModelToken(frame, generation);
        if (token)
            Require(token->find('_') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library's diagnostics would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // A copy of exactly the frame's bytes: nothing past it is readable.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const Frame frame(bytes);
    switch (data[0] % 9) {
        case 0:
            VersionConfirm(frame, fvx::qca::ClassVariant::Local);
            break;
        case 1:
            VersionConfirm(frame, fvx::qca::ClassVariant::Remote);
            break;
        case 2:
            NetworkInfoConfirm(frame);
            break;
        case 3:
            StatusConfirms(frame);
            break;
        case 4:
            DiscoveryConfirm(frame);
            break;
        case 5:
            StationInfoConfirm(frame);
            break;
        case 6:
            BrcmHeaders(frame);
            break;
        case 7:
            QosTable(frame);
            break;
        case 8:
            ModelToken(frame);
            break;
    }
    return 0;
}
