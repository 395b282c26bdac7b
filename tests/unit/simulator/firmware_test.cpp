// Firmware upgrades of both generations: the image is staged, checked and applied with the
// new block, then the device reboots and comes back with the image's version text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/keys.h"
#include "device_frames.h"

namespace plcsim::test {
namespace {

// The same address appears as text in `device()` and in every `deviceState` lookup below, so all
// three must change together.
const Mac kLocal = mac("00:B0:52:00:00:10");
const std::string kPassword = "LOCA-LDEV-ICEP-ASSW";

// Builds a scenario with one local device that runs a 1.0 version. `deviceId` picks the
// generation: these tests pass 2 for the older path and 0x20, 0x21 or 0x30 for the newer
// transaction.
nlohmann::json device(int deviceId) {
    nlohmann::json doc{{"devices",
                        {{{"family", "qca"},
                          {"mac", "00:B0:52:00:00:10"},
                          {"local", true},
                          {"deviceId", deviceId},
                          {"password", kPassword},
                          {"firmware", "MAC-QCA7420-1.0.0.0001-01-20190101-CS"}}}}};
    return doc;
}

// A firmware file of `size` bytes: one NVM header (version 1.1, no next or previous header,
// runtime firmware) whose image carries the version after the simulator's marker.
Frame image(std::size_t size, const std::string& version) {
    // The 96 header bytes start at zero. The filler from 96 on is i*13+1 rather than zeros, so a
    // chunk placed at the wrong offset or dropped changes what is read back.
    Frame data(size);
    for (std::size_t i = 96; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const auto text = "plcsim-version=" + version;
    // The marker goes 64 bytes into the image and is ended by a NUL. The size must therefore be at
    // least 96+64+text.size()+1. With `kNewVersion` that is 96+64+52+1 = 213 bytes, well under the
    // 2000 or more used here.
    std::copy(text.begin(), text.end(), data.begin() + 96 + 64);
    data[96 + 64 + text.size()] = 0;
    put16(data, 0, 1);
    put16(data, 2, 1);
    // The image length excludes the header. For example, 3072 bytes give 2976.
    put32(data, 16, static_cast<std::uint32_t>(size - 96));
    put32(data, 20, checksumOf(data, 96));
    put32(data, 28, 0xFFFFFFFF);
    put32(data, 32, 0xFFFFFFFF);
    put32(data, 36, 4);
    // The header checksum is computed last so it covers every field set above, while its own slot
    // at 92 still holds zero.
    put32(data, 92, checksumOf(data, 0, 96));
    return data;
}

// The 16 DAK bytes follow the two leading payload bytes unchanged. The device compares them with
// the DAK derived from its own password.
Frame keyedCommit(const std::array<std::uint8_t, 16>& dak) {
    Frame payload{3, 0};
    payload.insert(payload.end(), dak.begin(), dak.end());
    return withPayload(kLocal, 0xA080, payload);
}

// This differs from the 1.0 version in `device()`, so only an applied upgrade can make the device
// report it.
const std::string kNewVersion = "MAC-QCA7420-2.0.0.0002-01-20240101-CS";

TEST(SimFirmware, AnOlderUpgradeAppliesOnTheKeyedCommitAndRebootsIntoTheNewVersion) {
    Clocked lab1(device(2));
    // `false` selects the older generation's 10632-byte block.
    auto block = readBlock(lab1.network, kLocal, false, 10632);
    block[10000] = 0x34;  // something visibly new in the block
    // This recomputes the block's checksum after the edit, so the block is still accepted and the
    // changed byte must survive into the device.
    fixOlderChecksum(block);
    const auto firmware = image(3 * 1024, kNewVersion);  // a multiple of the chunk size
    // The firmware goes to module 1 and the block to module 2. Both are staged before the commit.
    ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 1, firmware), 0);
    ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 2, block), 0);
    EXPECT_EQ((*confirmTo(lab1.network, keyedCommit(deriveDak("WRON-GPAS-SWOR-DAAA"))))[20], 1)
        << "a commit naming another device's DAK";
    // The refused commit dropped what was staged; stage again.
    ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 1, firmware), 0);
    ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 2, block), 0);
    EXPECT_EQ((*confirmTo(lab1.network, keyedCommit(deriveDak(kPassword))))[20], 0);
    // Right after an accepted commit the device does not answer at all. Advancing the clock 3000
    // ms ends that reboot window.
    EXPECT_FALSE(confirmTo(lab1.network, qcaRequest(kLocal, 0xA000))) << "rebooting";
    lab1.clock->advance(3000);
    const auto version = confirmTo(lab1.network, qcaRequest(kLocal, 0xA000));
    ASSERT_TRUE(version);
    // The reported version text starts at byte 23 of the confirm.
    EXPECT_EQ(std::string(version->begin() + 23, version->begin() + 23 + kNewVersion.size()),
              kNewVersion);
    // The block read back equals the edited one, so the commit applied the block together with the
    // firmware.
    EXPECT_EQ(readBlock(lab1.network, kLocal, false, 10632), block);
}

TEST(SimFirmware, ANewerUpgradeAppliesOnACommitThatRestarts) {
    for (const int id : {0x20, 0x30}) {
        SCOPED_TRACE(id);
        Clocked lab1(device(id));
        // A 0x30 device has a 20888-byte block; 0x20 has 9072.
        const std::size_t size = id == 0x30 ? 20888 : 9072;
        const auto block = readBlock(lab1.network, kLocal, true, size);
        // 2*1400 = 2800 bytes, exactly two 1400-byte chunks of the newer transfer.
        const auto firmware = image(2 * 1400, kNewVersion);
        EXPECT_EQ(writeNewerTransaction(lab1.network, kLocal, block, firmware, 0x80000001), 0);
        const auto state = deviceState(lab1.network, "00:B0:52:00:00:10");
        EXPECT_EQ(state["version"], kNewVersion);
        // The state already shows the new version and a 3000 ms reboot still to run, because this
        // commit restarts the device.
        EXPECT_EQ(state["rebootRemainingMs"], 3000);
    }
}

// Reading the running firmware back (int6k -n on the older generation, VS_RD_MOD of module
// 1; plctool -n on the newer, module 0x7001): the installed image byte for byte, and before
// any upgrade an NVM chain carrying the scenario's version.
TEST(SimFirmware, TheRunningFirmwareReadsBack) {
    // Reads 1024-byte chunks at increasing offsets until the status byte at 20 is nonzero, then
    // returns what it has read. Every chunk is taken whole, so bytes past the image come back as
    // padding.
    const auto readOlder = [](Network& network) {
        Frame image;
        for (std::uint32_t offset = 0;; offset += 1024) {
            Frame payload(8, 0);
            payload[0] = 1;
            put16(payload, 2, 1024);
            put32(payload, 4, offset);
            // Dereferencing assumes every request gets a confirm. A silent device would end the
            // test here rather than the loop.
            const auto confirm = *confirmTo(network, withPayload(kLocal, 0xA024, payload));
            if (confirm[20] != 0)
                return image;
            // Each confirm echoes the requested offset at 28, and its data starts at 36.
            EXPECT_EQ(le32(confirm, 28), offset);
            image.insert(image.end(), confirm.begin() + 36, confirm.begin() + 36 + 1024);
        }
    };
    // Reads module 0x7001 in 1400-byte steps and stops on a nonzero 16-bit status at 20. It takes
    // everything from byte 47 to the end of each frame, so the last chunk is only as long as the
    // device sends.
    const auto readNewer = [](Network& network) {
        Frame image;
        for (std::uint32_t offset = 0;; offset += 1400) {
            Frame data(10, 0);
            put16(data, 0, 0x7001);
            put16(data, 4, 1400);
            put32(data, 6, offset);
            const auto confirm = *confirmTo(network, moduleOperation(kLocal, 0x0000, data));
            if (le16(confirm, 20) != 0)
                return image;
            image.insert(image.end(), confirm.begin() + 47, confirm.end());
        }
    };
    Clocked older(device(2));
    const auto factory = readOlder(older.network);
    // 44 bytes is the older chain's header, which holds the image length at 12 and the image
    // checksum at 16.
    ASSERT_GE(factory.size(), 44u);
    EXPECT_EQ(le32(factory, 0), 0x60000000u) << "the older chips' chain";
    EXPECT_EQ(checksumOf(factory, 0, 44), 0u);
    // One image behind one header; the last chunk reads zeros past it.
    const std::size_t length = le32(factory, 12);
    ASSERT_LE(44 + length, factory.size());
    // The image must end inside the last chunk read. For example, with 3072 bytes read, 44+length
    // must lie in (2048, 3072].
    EXPECT_GT(44 + length, factory.size() - 1024);
    EXPECT_EQ(checksumOf(factory, 44, length), le32(factory, 16));
    const std::string marker = "plcsim-version=MAC-QCA7420-1.0.0.0001-01-20190101-CS";
    EXPECT_NE(std::search(factory.begin(), factory.end(), marker.begin(), marker.end()),
              factory.end());

    const auto firmware = image(3 * 1024, kNewVersion);
    ASSERT_EQ(writeOlderModule(older.network, kLocal, 1, firmware), 0);
    ASSERT_EQ(
        writeOlderModule(older.network, kLocal, 2, readBlock(older.network, kLocal, false, 10632)),
        0);
    ASSERT_EQ((*confirmTo(older.network, keyedCommit(deriveDak(kPassword))))[20], 0);
    older.clock->advance(3000);
    // 3072 is a multiple of 1024, so no padding follows and the read-back equals the file exactly.
    EXPECT_EQ(readOlder(older.network), firmware);

    Clocked newer(device(0x20));
    const auto block = readBlock(newer.network, kLocal, true, 9072);
    // 2900 bytes read back as 1400, 1400 and then 100.
    const auto newerFirmware = image(2 * 1400 + 100, kNewVersion);
    ASSERT_EQ(writeNewerTransaction(newer.network, kLocal, block, newerFirmware, 0), 0);
    EXPECT_EQ(readNewer(newer.network), newerFirmware) << "the last chunk is as long as is left";
}

TEST(SimFirmware, ImagesThatDoNotHoldAreRefusedAndTheOldFirmwareStays) {
    Clocked lab1(device(0x21));
    const auto block = readBlock(lab1.network, kLocal, true, 9072);
    Frame unmarked(2000, 0x5A);
    EXPECT_NE(writeNewerTransaction(lab1.network, kLocal, block, unmarked, 0x80000001), 0);
    auto bare = image(2000, kNewVersion);  // marked, but its header does not hold
    bare[20] ^= 0x01;
    EXPECT_NE(writeNewerTransaction(lab1.network, kLocal, block, bare, 0x80000001), 0);
    const auto whole = image(2000, kNewVersion);
    // Dropping the 96-byte header leaves the marker but no NVM header in front of it.
    const Frame headless(whole.begin() + 96, whole.end());
    EXPECT_NE(writeNewerTransaction(lab1.network, kLocal, block, headless, 0x80000001), 0)
        << "a marked image that is no NVM chain";
    auto corrupted = block;
    corrupted[5000] ^= 0xFF;  // checksums declared for, and in, the block no longer hold
    auto firmware = image(2000, kNewVersion);
    EXPECT_NE(writeNewerTransaction(lab1.network, kLocal, corrupted, firmware, 0x80000001), 0);
    const auto state = deviceState(lab1.network, "00:B0:52:00:00:10");
    // After four refused transfers, the version is still the factory one and the device never went
    // to reboot.
    EXPECT_EQ(state["version"], "MAC-QCA7420-1.0.0.0001-01-20190101-CS");
    EXPECT_TRUE(state["awake"]);
}

TEST(SimFirmware, ATransferThatFallsSilentKeepsTheOldFirmwareUntilARestartRevivesIt) {
    auto doc = device(2);
    // The device stops answering after two chunks. 4096 bytes need four 1024-byte chunks, so the
    // write fails.
    doc["devices"][0]["fault"] = {{"silentAfterChunks", 2}};
    Clocked lab1(doc);
    EXPECT_FALSE(writeOlderModule(lab1.network, kLocal, 1, image(4096, kNewVersion)));
    // A restart (0xA01C) is still accepted with status 0. After its 3000 ms window the device
    // answers again with its old version.
    EXPECT_EQ((*confirmTo(lab1.network, qcaRequest(kLocal, 0xA01C)))[20], 0);
    lab1.clock->advance(3000);
    EXPECT_EQ(deviceState(lab1.network, "00:B0:52:00:00:10")["version"],
              "MAC-QCA7420-1.0.0.0001-01-20190101-CS");
    EXPECT_TRUE(confirmTo(lab1.network, rdModRequest(kLocal, 0, 1024))) << "answers again";

    // This fault makes the restart confirm carry status 3 instead. The device stays awake because
    // nothing restarts.
    doc["devices"][0]["fault"] = {{"restartStatus", 3}};
    Clocked refusing(doc);
    EXPECT_EQ((*confirmTo(refusing.network, qcaRequest(kLocal, 0xA01C)))[20], 3);
    EXPECT_TRUE(deviceState(refusing.network, "00:B0:52:00:00:10")["awake"]);
}

Frame fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Frame(std::istreambuf_iterator<char>(file), {});
}

// The files the test-file maker writes are what a device of each generation installs.
TEST(SimFirmware, TheTestFileMakerWritesFilesTheDevicesInstall) {
    // The process ID keeps the directory separate from other runs of this test.
    const std::string dir = "/tmp/plcsim-files-" + std::to_string(getpid());
    const std::string maker = std::string(PLCSIM_TOOLS_DIR) + "/make-test-files";
    const auto run = [&](const std::string& arguments) {
        // Output is discarded. `std::system` returns the exit status, with 0 meaning success.
        return std::system((maker + " " + arguments + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_EQ(run("nvm --version " + kNewVersion + " --size 2800 " + dir + "/fw.nvm"), 0);
    const auto firmware = fileBytes(dir + "/fw.nvm");
    EXPECT_EQ(firmware.size(), 2800u);
    // The older chips keep their firmware in the older chain (int6k refuses a 1.1 chain for
    // them).
    ASSERT_EQ(run("nvm --generation older --version " + kNewVersion + " --size 2800 " + dir +
                  "/older.nvm"),
              0);
    const auto olderFirmware = fileBytes(dir + "/older.nvm");
    EXPECT_EQ(olderFirmware.size(), 2800u);
    // The older generation's file starts with the older chain's header word, as `readOlder` sees
    // in the factory image.
    EXPECT_EQ(le32(olderFirmware, 0), 0x60000000u);
    struct Case {
        const char* generation;
        int deviceId;
    };
    // Each generation gets its own block file from the maker and is upgraded by its own path.
    for (const auto& c : {Case{"older", 2}, Case{"newer", 0x20}, Case{"0x30", 0x30}}) {
        SCOPED_TRACE(c.generation);
        const auto pib = dir + "/" + c.generation + ".pib";
        // The older block (10632 bytes) ends before the standby word.
        const bool older = c.deviceId == 2;
        ASSERT_EQ(run(std::string("pib --generation ") + c.generation + " --password " + kPassword +
                      " --token P1200" + (older ? "" : " --standby 0x800") + " " + pib),
                  0);
        const auto block = fileBytes(pib);
        Clocked lab1(device(c.deviceId));
        if (c.deviceId == 2) {
            ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 1, olderFirmware), 0);
            ASSERT_EQ(writeOlderModule(lab1.network, kLocal, 2, block), 0);
            EXPECT_EQ((*confirmTo(lab1.network, keyedCommit(deriveDak(kPassword))))[20], 0);
        } else {
            EXPECT_EQ(writeNewerTransaction(lab1.network, kLocal, block, firmware, 0x80000001), 0);
        }
        const auto state = deviceState(lab1.network, "00:B0:52:00:00:10");
        EXPECT_EQ(state["version"], kNewVersion);
        // The `--token` value ends up inside the device's user HFID.
        EXPECT_EQ(state["userHfid"], "cvver_P1200_plcsim");
        EXPECT_EQ(state["standby"], older ? 0 : 0x800);
        EXPECT_EQ(state["block"]["length"], block.size());
    }
    // The maker must reject a short MAC address and a standby value for the older block.
    EXPECT_NE(run("pib --generation older --mac 00:B0 " + dir + "/bad.pib"), 0);
    EXPECT_NE(run("pib --generation older --standby 0x800 " + dir + "/bad.pib"), 0);
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
}  // namespace plcsim::test
