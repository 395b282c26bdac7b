// Firmware upgrade over the lab's veth wire, in a lab of each block generation: the device
// comes back with the new firmware's version, its own MAC and DAK and the new block; and a
// transfer that falls silent half way fails and leaves the old firmware in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "lab_host.h"
#include "plcsim_control.h"
#include "qca/firmware.h"
#include "qca/local_device.h"
#include "qca/pib.h"
#include "qca_lab_block.h"

namespace fvx::lab {
namespace {

// Test firmware as plcsim takes it: the version text follows "plcsim-version=" (see
// Simulator/README.md); the rest is filler.
std::vector<std::uint8_t> Firmware(std::size_t length, const std::string& version) {
    std::vector<std::uint8_t> image(length);
    for (std::size_t i = 0; i < length; ++i)
        image[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::string marker = "plcsim-version=" + version;
    std::copy(marker.begin(), marker.end(), image.begin());
    image[marker.size()] = 0;
    return image;
}

std::vector<std::uint8_t> HexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class QcaUpgrade : public LabHost<1> {
protected:
    std::vector<std::uint8_t> CurrentBlock() {
        std::vector<std::uint8_t> buffer(65536, 0);
        EXPECT_EQ(qca::GetLocalPIB(session, buffer.data()), 1);
        buffer.resize(DeviceState(kLocalDevice)["block"]["length"].get<std::size_t>());
        return buffer;
    }

    // A PIB file of the device's generation as a maker ships it: another MAC and DAK, its own
    // names, the same model token.
    static std::vector<std::uint8_t> PibFile(std::vector<std::uint8_t> block) {
        const bool newer = block.size() != 15560;
        const std::size_t identity = newer ? 972 : 12;
        const std::uint8_t fileMac[6] = {0x00, 0xB0, 0x52, 0xFA, 0xCE, 0x01};
        std::memcpy(&block[identity], fileMac, 6);
        std::memset(&block[identity + 6], 0x5A, 16);
        const char mfg[] = "maker's lab image";
        std::memset(&block[identity + 24], 0, 64);
        std::memcpy(&block[identity + 24], mfg, sizeof mfg - 1);
        Reseal(block, newer);
        return block;
    }

    // Waits out the device's reboot window: true once it answers again.
    bool DeviceBack() {
        for (int i = 0; i < 50; ++i) {
            if (DeviceState(kLocalDevice)["awake"].get<bool>())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

TEST_F(QcaUpgrade, TheDeviceComesBackWithTheNewFirmwareItsOwnIdentityAndTheNewBlock) {
    const auto before = DeviceState(kLocalDevice);
    const auto file = PibFile(CurrentBlock());
    const std::string version = "LAB-FW-9.9-" + std::to_string(before["deviceId"].get<int>());
    const auto firmware = Firmware(200 * 1024, version);

    std::printf("upgrading: %zu-byte block, %zu-byte firmware\n", file.size(), firmware.size());
    ASSERT_EQ(qca::UpGradeLocalDev(session, file.data(), static_cast<int>(file.size()),
                                   firmware.data(), static_cast<int>(firmware.size()), 0),
              1);
    EXPECT_EQ(session.useHandle, 0);
    ASSERT_TRUE(DeviceBack());

    const auto after = DeviceState(kLocalDevice);
    EXPECT_EQ(after["version"], version);
    EXPECT_EQ(after["mac"], before["mac"]);
    EXPECT_EQ(after["dak"], before["dak"]);
    auto expected = file;
    const bool newer = file.size() != 15560;
    const std::size_t identity = newer ? 972 : 12;
    const auto dak = HexBytes(before["dak"]);
    auto mac = before["mac"].get<std::string>();
    std::erase(mac, ':');
    const auto ownMac = HexBytes(mac);
    std::copy(ownMac.begin(), ownMac.end(), expected.begin() + identity);
    std::copy(dak.begin(), dak.end(), expected.begin() + identity + 6);
    Reseal(expected, newer);
    EXPECT_EQ(UpperCase(after["block"]["sha256"]), BlockDigest(expected));

    // The library sees the new version too.
    DeviceInfo local{};
    ASSERT_EQ(qca::GetLocalDevInfo(session, &local), 1);
    EXPECT_STREQ(local.fwVersion, version.c_str());
}

using QcaUpgradeSilent = QcaUpgrade;

TEST_F(QcaUpgradeSilent, ATransferThatFallsSilentFailsAndTheOldFirmwareStays) {
    const auto before = DeviceState(kLocalDevice);
    const auto file = PibFile(CurrentBlock());
    const auto firmware = Firmware(100 * 1024, "NEVER-INSTALLED");
    EXPECT_EQ(qca::UpGradeLocalDev(session, file.data(), static_cast<int>(file.size()),
                                   firmware.data(), static_cast<int>(firmware.size()), 0),
              0);
    EXPECT_EQ(session.useHandle, 0);
    ASSERT_TRUE(DeviceBack());  // the library restarted it to drop the half-written module
    const auto after = DeviceState(kLocalDevice);
    EXPECT_EQ(after["version"], before["version"]);
    EXPECT_EQ(after["block"], before["block"]);
    EXPECT_EQ(after["dak"], before["dak"]);
}

}  // namespace
}  // namespace fvx::lab
