// Quality of service over the lab's veth wire, in a lab of each block generation: a preset
// saved either way changes only the quality-of-service bytes and the checksums of the
// device's block, as plcsim's control socket shows.
#include <gtest/gtest.h>

#include <cstring>

#include "lab_host.h"
#include "plcsim_control.h"
#include "qca/pib.h"
#include "qca/qos.h"
#include "qca_lab_block.h"

namespace fvx::lab {
namespace {

// Builds the block a save should leave on the device independently of the library, so each test
// can compare the control socket's digest with an expected digest byte for byte.
class QcaQos : public LabHost<1> {
protected:
    // The device's block read by the library, checked against the control socket's digest.
    std::vector<std::uint8_t> CurrentBlock() {
        const auto device = DeviceState(kLocalDevice);
        std::vector<std::uint8_t> buffer(65536, 0);
        EXPECT_EQ(qca::GetLocalPIB(session, buffer.data()), 1);
        // The library fills the front of the 65536-byte buffer, so trimming to the length the
        // control socket reports leaves exactly the device's block for the digest check.
        buffer.resize(device["block"]["length"].get<std::size_t>());
        EXPECT_EQ(BlockDigest(buffer), UpperCase(device["block"]["sha256"]));
        return buffer;
    }

    // The block the device should hold after a save of `qos`.
    static std::vector<std::uint8_t> WithQos(std::vector<std::uint8_t> block, const QosData& q) {
        const bool newer = IsNewerBlock(block);
        // The quality-of-service bytes sit at different offsets per block generation: the base
        // priorities, then two enable bytes, then the cap matrix.
        const std::size_t base = newer ? 2752 : 524;
        const std::size_t switches = newer ? 2776 : 544;
        const std::size_t matrix = newer ? 2780 : 548;
        std::memcpy(&block[base], q.basePriority, 4);
        block[switches] = q.vlanEnable;
        block[switches + 1] = q.tosEnable;
        // The matrix packs 16 two-bit caps, four per byte from the low bits up: eight VLAN caps,
        // then eight TOS caps; e.g. k = 9 (tosCap[1]) lands in byte matrix + 2 at shift 2.
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t cap = k < 8 ? q.vlanCap[k] : q.tosCap[k - 8];
            auto& byte = block[matrix + k / 4];
            const int shift = static_cast<int>(2 * (k % 4));
            byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (cap << shift));
        }
        // The changed bytes break the block's checksums, so they are recomputed as the device
        // would hold them.
        Reseal(block, newer);
        return block;
    }

    static void ExpectDecoded(const nlohmann::json& qos, const QosData& q) {
        EXPECT_EQ(qos["basePriority"], std::vector<int>(q.basePriority, q.basePriority + 4));
        EXPECT_EQ(qos["vlanEnable"], q.vlanEnable == 1);
        EXPECT_EQ(qos["tosEnable"], q.tosEnable == 1);
        EXPECT_EQ(qos["vlanCap"], std::vector<int>(q.vlanCap, q.vlanCap + 8));
        EXPECT_EQ(qos["tosCap"], std::vector<int>(q.tosCap, q.tosCap + 8));
    }
};

TEST_F(QcaQos, SetQosDataChangesOnlyTheQosBytesOfTheBlock) {
    const auto before = CurrentBlock();
    const QosData game = *qca::QosPreset(2);
    std::printf("Before state/After state lines of the library follow\n");
    ASSERT_EQ(qca::SetQosData(session, &game), 1);
    const auto device = DeviceState(kLocalDevice);
    ExpectDecoded(device["qos"], game);
    EXPECT_EQ(device["block"]["length"], before.size());
    // The expected digest is the old block with only the preset's bytes and checksums changed, so
    // any other altered byte fails the match.
    EXPECT_EQ(UpperCase(device["block"]["sha256"]), BlockDigest(WithQos(before, game)));
    // The save must give back its handle and close every port it opened.
    EXPECT_EQ(session.useHandle, 0);
    EXPECT_EQ(link.openPorts, 0);
}

TEST_F(QcaQos, TheKeptBlockSavedBackChangesOnlyTheQosBytes) {
    const auto before = CurrentBlock();
    QosData shown{};
    std::vector<std::uint8_t> kept(65536, 0);
    ASSERT_EQ(qca::GetQosDataAndPIB(session, &shown, kept.data(), 65536), 1);
    EXPECT_EQ(std::memcmp(kept.data(), before.data(), before.size()), 0);
    ExpectDecoded(DeviceState(kLocalDevice)["qos"], shown);

    const QosData voice = *qca::QosPreset(4);
    // Saving from the kept block must still yield the old block plus the new preset's bytes.
    ASSERT_EQ(qca::SetQosDataFromPIB(session, &voice, kept.data()), 1);
    const auto device = DeviceState(kLocalDevice);
    ExpectDecoded(device["qos"], voice);
    EXPECT_EQ(UpperCase(device["block"]["sha256"]), BlockDigest(WithQos(before, voice)));

    QosData after{};
    ASSERT_EQ(qca::GetQosData(session, &after), 1);
    EXPECT_EQ(qca::MatchQosPreset(after), 4);
}

}  // namespace
}  // namespace fvx::lab
