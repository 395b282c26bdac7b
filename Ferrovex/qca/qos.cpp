#include "qca/qos.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export_guard.h"
#include "qca/local_device.h"
#include "qca/pib.h"

namespace fvx::qca {
namespace {

constexpr std::size_t kCapCount = 16;
constexpr std::array<std::uint8_t, 4> kPresetBasePriority{1, 1, 3, 2};

std::uint8_t CapAt(const QosData& qos, std::size_t k) {
    return k < 8 ? qos.vlanCap[k] : qos.tosCap[k - 8];
}
void SetCapAt(QosData& qos, std::size_t k, std::uint8_t cap) {
    (k < 8 ? qos.vlanCap[k] : qos.tosCap[k - 8]) = cap;
}

void PutIfSet(std::uint8_t& field, std::uint8_t value, std::uint8_t highest) {
    if (value <= highest)
        field = value;
}

// The CAP sequence p, 0, 0, 1, 2, 2, 3, 3 of the presets for priorities 0 to 7.
std::array<std::uint8_t, 8> PresetPattern(std::uint8_t p) {
    return {p, 0, 0, 1, 2, 2, 3, 3};
}

// A block the library is about to write to the local device must be a whole, sound block of
// that device: its own generation's layout, a structure that holds (so nothing half-read or
// foreign is written) and the device's own address.
bool IsWholeBlockOf(ConstBlock block, const DeviceInfo& local) {
    if (!BlockIntact(block, local.deviceId))
        return false;
    const auto identity = ReadPibIdentity(block);
    return identity && std::equal(identity->mac.begin(), identity->mac.end(), local.mac);
}

// Whether the device's own block reaches every QoS field; when it does not, that is recorded
// as the device's outcome rather than reading or writing past the block's end.
bool QosInBlock(ConstBlock block, const DeviceInfo& local) {
    const QosPlace& at = QosPlaceOf(GenerationOf(local.deviceId));
    const auto length = OwnBlockLength(block, local.deviceId);
    const std::size_t end = std::max({at.basePriority + 4, at.tosEnable + 1, at.capMatrix + 4});
    if (length && FieldInBlock(*length, 0, end))
        return true;
    RecordOutcome(Outcome{
        .kind = OutcomeKind::NoField, .device = MacAt(local.mac), .mmtype = 0, .local = true});
    return false;
}

// The write common to the three setters: the record goes into the block, whose checksums are
// then made to hold, and the block is written to the local device and committed.
int WriteQosToLocal(Session& s, const DeviceInfo& local, Block block, const QosData& qos) {
    if (!IsWholeBlockOf(block, local) || !QosInBlock(block, local))
        return 0;
    const PibGeneration generation = GenerationOf(local.deviceId);
    const auto length =
        EditPib(block, local.deviceId, [&](Block b) { WriteQos(b, generation, qos); });
    if (!length)
        return 0;
    return WriteLocalPIB(s, block.data(), static_cast<int>(*length), 1);
}

// Reads the local device and its whole block in one bracket and hands both to `use`: its
// result, or 0 when the block was not read and -1 when there is no local device.
template <typename Use>
int WithLocalBlock(Session& s, Use use) {
    std::vector<std::uint8_t> block(kPibBufferSize, 0);
    UseHandle bracket(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    if (GetLocalPIBFromMac(s, block.data(), local.mac, local.deviceId) != 1)
        return 0;
    return use(local, Block(block));
}

}  // namespace

const QosPlace& QosPlaceOf(PibGeneration generation) {
    return generation == PibGeneration::Newer ? kNewerQos : kOlderQos;
}

CapMatrix PackCapMatrix(const QosData& qos, const CapMatrix& current) {
    CapMatrix matrix = current;
    for (std::size_t k = 0; k < kCapCount; ++k) {
        const std::uint8_t cap = CapAt(qos, k);
        if (cap > kHighestCap)
            continue;
        const int shift = static_cast<int>(2 * (k % 4));
        std::uint8_t& byte = matrix[k / 4];
        byte = static_cast<std::uint8_t>((byte & ~(0x3 << shift)) | (cap << shift));
    }
    return matrix;
}

void UnpackCapMatrix(const CapMatrix& matrix, QosData& qos) {
    for (std::size_t k = 0; k < kCapCount; ++k) {
        const int shift = static_cast<int>(2 * (k % 4));
        SetCapAt(qos, k, static_cast<std::uint8_t>((matrix[k / 4] >> shift) & 0x3));
    }
}

QosData ReadQos(ConstBlock block, PibGeneration generation) {
    const QosPlace& at = QosPlaceOf(generation);
    QosData qos{};
    std::copy_n(block.begin() + at.basePriority, 4, qos.basePriority);
    qos.vlanEnable = block[at.vlanEnable];
    qos.tosEnable = block[at.tosEnable];
    CapMatrix matrix{};
    std::copy_n(block.begin() + at.capMatrix, matrix.size(), matrix.begin());
    UnpackCapMatrix(matrix, qos);
    return qos;
}

void WriteQos(Block block, PibGeneration generation, const QosData& qos) {
    const QosPlace& at = QosPlaceOf(generation);
    for (std::size_t i = 0; i < 4; ++i)
        PutIfSet(block[at.basePriority + i], qos.basePriority[i], kHighestCap);
    PutIfSet(block[at.vlanEnable], qos.vlanEnable, 1);
    PutIfSet(block[at.tosEnable], qos.tosEnable, 1);
    CapMatrix current{};
    std::copy_n(block.begin() + at.capMatrix, current.size(), current.begin());
    const CapMatrix matrix = PackCapMatrix(qos, current);
    std::copy(matrix.begin(), matrix.end(), block.begin() + at.capMatrix);
}

std::optional<QosData> QosPreset(int preset) {
    if (preset < 1 || preset > kQosPresetCount)
        return std::nullopt;
    QosData qos{};
    std::copy(kPresetBasePriority.begin(), kPresetBasePriority.end(), qos.basePriority);
    qos.vlanEnable = 1;
    qos.tosEnable = 0;
    if (preset > 1) {
        const auto pattern = PresetPattern(static_cast<std::uint8_t>(preset - 1));
        std::copy(pattern.begin(), pattern.end(), qos.vlanCap);
        std::copy(pattern.begin(), pattern.end(), qos.tosCap);
    }
    return qos;
}

int MatchQosPreset(const QosData& qos) {
    for (int preset = 1; preset <= kQosPresetCount; ++preset) {
        const QosData candidate = *QosPreset(preset);
        if (std::memcmp(&candidate, &qos, sizeof qos) == 0)
            return preset;
    }
    return 0;
}

int GetQosData(Session& s, QosData* out) {
    if (out == nullptr)
        return 0;
    *out = {};
    return WithLocalBlock(s, [&](const DeviceInfo& local, Block block) {
        if (!QosInBlock(block, local))
            return 0;
        *out = ReadQos(block, GenerationOf(local.deviceId));
        return 1;
    });
}

int GetQosDataAndPIB(Session& s, QosData* out, std::uint8_t* buffer, int length) {
    if (out == nullptr || buffer == nullptr || length <= 0)
        return 0;
    *out = {};
    // The block is read into a buffer of our own and only `length` bytes of it are handed
    // out, so a caller's smaller buffer is never overrun.
    const std::size_t given = std::min(static_cast<std::size_t>(length), kPibBufferSize);
    std::memset(buffer, 0, given);
    const int read = WithLocalBlock(s, [&](const DeviceInfo& local, Block block) {
        const auto own = OwnBlockLength(block, local.deviceId);
        if (!own || given < *own)
            return 0;  // the caller could not keep the whole block
        if (!QosInBlock(block, local))
            return 0;
        std::copy_n(block.begin(), given, buffer);
        *out = ReadQos(block, GenerationOf(local.deviceId));
        return 1;
    });
    return read == 1 ? 1 : 0;
}

int GuardedGetQosDataAndPIB(Session& session, QosData* out, std::uint8_t* buffer, int length) {
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, std::min(static_cast<std::size_t>(length), kPibBufferSize));
    return GuardedClearingOn(session, 0, out,
                             [&](Session& s) { return GetQosDataAndPIB(s, out, buffer, length); });
}

int SetQosData(Session& s, const QosData* qos) {
    if (qos == nullptr)
        return 0;
    return WithLocalBlock(s, [&](const DeviceInfo& local, Block block) {
        return WriteQosToLocal(s, local, block, *qos);
    });
}

// The kept block only tells which device the page was showing: what is written is the block
// the device holds now with the QoS fields put in, so that a change made since the page was
// shown (a new network name and so a new NMK) is not undone. The caller's buffer then holds
// the block as written.
int SetQosDataFromPIB(Session& s, const QosData* qos, std::uint8_t* block) {
    UseHandle use(s);
    DeviceInfo local{};
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    if (qos == nullptr || block == nullptr)
        return 0;
    const Block kept(block, kPibBufferSize);
    if (!IsWholeBlockOf(kept, local))
        return 0;
    std::vector<std::uint8_t> now(kPibBufferSize, 0);
    if (GetLocalPIBFromMac(s, now.data(), local.mac, local.deviceId) != 1)
        return 0;
    const int written = WriteQosToLocal(s, local, now, *qos);
    if (written == 1)
        std::copy(now.begin(), now.end(), kept.begin());
    return written;
}

// Only the local device can be written here, so a record that names another device is
// refused rather than having that device's block (its address and keys) land on the local one.
int SetQosDataFromPara(Session& s, const QosData* qos, const DeviceInfo& device) {
    if (qos == nullptr)
        return 0;
    return WithLocalBlock(s, [&](const DeviceInfo& local, Block block) {
        if (!std::equal(local.mac, local.mac + sizeof local.mac, device.mac))
            return 0;
        return WriteQosToLocal(s, local, block, *qos);
    });
}

}  // namespace fvx::qca
