// Firmware upgrade over the lab's veth wire, in a lab of each block generation: the device
// comes back with the new firmware's version, its own MAC and DAK and the new block; and a
// transfer that falls silent half way fails and leaves the old firmware in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli_run.h"
#include "lab_host.h"
#include "plcsim_control.h"
#include "qca/firmware.h"
#include "qca/local_device.h"
#include "qca/pib.h"
#include "qca_lab_block.h"

namespace fvx::lab {
namespace {

// Test firmware as plcsim takes it: an NVM chain of one header (version 1.1, runtime
// firmware, checksums holding) whose image carries the version text after "plcsim-version="
// (see Simulator/README.md); the rest is filler.
std::vector<std::uint8_t> Firmware(std::size_t length, const std::string& version) {
    constexpr std::size_t kHeader = 96;
    std::vector<std::uint8_t> file(length);
    for (std::size_t i = kHeader; i < length; ++i)
        file[i] = static_cast<std::uint8_t>(i * 131 + 7);
    const std::string marker = "plcsim-version=" + version;
    std::copy(marker.begin(), marker.end(), file.begin() + kHeader);
    file[kHeader + marker.size()] = 0;
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const auto checksum = [&](std::size_t from, std::size_t count) {
        std::uint32_t sum = 0;
        for (std::size_t at = from; at + 4 <= from + count; at += 4)
            sum ^= file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                   static_cast<std::uint32_t>(file[at + 3]) << 24;
        return ~sum;
    };
    put32(0, 0x00010001);  // version 1.1
    put32(16, static_cast<std::uint32_t>(length - kHeader));
    put32(20, checksum(kHeader, length - kHeader));
    put32(28, 0xFFFFFFFF);  // no next header
    put32(32, 0xFFFFFFFF);  // no previous one
    put32(36, 4);           // runtime firmware
    put32(92, checksum(0, kHeader));
    return file;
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
        const bool newer = IsNewerBlock(block);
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
    const bool newer = IsNewerBlock(file);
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

// Files that are not what they should be are bad input: the tool reads and checks every file
// before its first frame, says what is wrong (exit 1) and the device keeps what it has.
TEST_F(QcaUpgrade, FilesThatAreNotFirmwareOrASoundBlockForThisModelAreRefusedUpFront) {
    const auto before = DeviceState(kLocalDevice);
    const auto pib = PibFile(CurrentBlock());
    const bool newer = IsNewerBlock(pib);
    const auto firmware = Firmware(8 * 1024, "NEVER-INSTALLED");
    char dirTemplate[] = "/tmp/ferrovex-lab-upgrade-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const auto save = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    auto truncated = firmware;
    truncated.resize(truncated.size() - 1000);
    auto corrupted = firmware;
    corrupted[5000] ^= 0x40;
    // A lone 44-byte header of an older chip's firmware, naming an image that is not there.
    std::vector<std::uint8_t> header(44, 0);
    test::PutLe32At(header, 0, 0x60000000);
    test::PutLe32At(header, 12, 100000);
    test::PutLe32At(header, 40, test::ComplementOfWords(header, 0, 40));
    auto damagedPib = pib;
    damagedPib[newer ? 3000 : 3000] ^= 0x01;
    auto otherModel = pib;
    const std::size_t hfid = newer ? 1076 : 116;
    std::memset(&otherModel[hfid], 0, 64);
    std::memcpy(&otherModel[hfid], "cvver_P9999_other", 17);
    Reseal(otherModel, newer);

    const std::string goodPib = save("good.pib", pib);
    const std::string goodNvm = save("good.nvm", firmware);
    struct Case {
        const char* what;
        std::string nvm, pib;
        std::string says;
    };
    const Case cases[] = {
        {"a system file as firmware", "/etc/shadow", goodPib, "is not an NVM image"},
        {"a truncated chain", save("truncated.nvm", truncated), goodPib, "is not an NVM image"},
        {"a corrupted image", save("corrupted.nvm", corrupted), goodPib, "fails its checksum"},
        {"a 40-byte header", save("header.nvm", header), goodPib, "runs past the end"},
        {"a parameter block as firmware", goodPib, goodPib, "is not an NVM image"},
        {"a damaged block", goodNvm, save("damaged.pib", damagedPib), "is damaged"},
        {"another model's block", goodNvm, save("other.pib", otherModel),
         "is for a P9999, but the local device is a P1200"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli("upgrade --yes --nvm " + c.nvm + " --pib " + c.pib);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.both();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << "\n" << run.err;
        EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << c.what << "\n" << run.err;
        const auto after = DeviceState(kLocalDevice);
        EXPECT_EQ(after["version"], before["version"]) << c.what;
        EXPECT_EQ(after["block"], before["block"]) << c.what;
    }
    std::filesystem::remove_all(dir);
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
