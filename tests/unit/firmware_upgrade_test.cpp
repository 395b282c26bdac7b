// Firmware upgrade of the local device: the restart and keyed-commit messages, the model
// token, the inputs refused before anything is written, and upgrades of both generations
// against the simulated device, with their pauses on the virtual clock and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/pib.h"
#include "pib_fixture.h"
#include "qca/firmware.h"
#include "qca/pib_layout.h"
#include "qca_device_fixture.h"

namespace fvx::test {
namespace {

// Message types the tests look for in the timeline of sent frames.
constexpr std::uint16_t kRsDev = 0xA01C;
constexpr std::uint16_t kWrMod = 0xA020;
constexpr std::uint16_t kKeyedCommit = 0xA080;
constexpr std::uint16_t kModuleOp = 0xA0B0;
// Operation codes inside kModuleOp frames: kOpWrite for a chunk and kOpCommit for the commit, as
// the checks below use them.
constexpr std::uint16_t kOpWrite = 0x0011;
constexpr std::uint16_t kOpCommit = 0x0012;

// A firmware file of `length` bytes as the simulated devices take it: an NVM chain whose
// image carries the version after the simulator's marker.
std::vector<std::uint8_t> Firmware(std::size_t length, const std::string& version) {
    // The image is length minus one header, and the chunk counts below show the built file comes
    // out exactly length bytes. length must exceed the header plus the marker and its zero byte.
    std::vector<std::uint8_t> image(length - plcsim::pib::NvmHeader::kSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 29 + 3);
    const std::string marker = "plcsim-version=" + version;
    // The marker overwrites the pattern's first bytes, and a zero ends it.
    std::copy(marker.begin(), marker.end(), image.begin());
    image[marker.size()] = 0;
    return plcsim::pib::buildNvm(image);
}

void SetUserHfid(std::vector<std::uint8_t>& block, bool newer, const std::string& text) {
    // The user HFID field lies at 1076 in a newer block and at 116 in an older one. Its 64 bytes
    // are cleared before text is copied, so text must fit in 64 bytes.
    const std::size_t at = newer ? 1076 : 116;
    std::fill_n(block.begin() + at, 64, 0);
    std::copy(text.begin(), text.end(), block.begin() + at);
}

// What a PIB file becomes on the device: its own content with the device's MAC and DAK, and
// checksums that hold, computed here.
std::vector<std::uint8_t> Installed(std::vector<std::uint8_t> file, bool newer,
                                    const plcsim::DeviceState& device) {
    // The identity area starts at 972 in a newer block and at 12 in an older one. It holds the MAC
    // at its start, the DAK 6 bytes in, the NMK at 88 and the network identifier at 236.
    const std::size_t identity = newer ? 972 : 12;
    std::copy(device.mac.begin(), device.mac.end(), file.begin() + identity);
    std::copy(device.dak.begin(), device.dak.end(), file.begin() + identity + 6);
    // The preferred network identifier at 236 follows the block's NMK at 88.
    Key nmk;
    std::copy_n(file.begin() + identity + 88, nmk.size(), nmk.begin());
    const Nid nid = DeriveNid(nmk);
    std::copy(nid.begin(), nid.end(), file.begin() + identity + 236);
    // Checksums are recomputed after these edits, as the device's own block would carry them.
    Reseal(file, newer);
    return file;
}

// One chip generation as the tests drive it: its device ID, which layout it takes, its write-chunk
// size in bytes, and how many chunks of its current block are read first.
struct Generation {
    int deviceId;
    bool newer;
    std::size_t chunk;
    std::size_t readChunks;  // the current block's read before the upgrade
};
// The older generation is ID 4 with 1024-byte chunks; the newer ones are IDs 0x20 and 0x30 with
// 1400-byte chunks.
const Generation kOlder{4, false, 1024, 11};
const Generation kNewer20{0x20, true, 1400, 7};
const Generation kNewer30{0x30, true, 1400, 15};

std::vector<std::uint8_t> PibFile(const Generation& g) {
    // The older block is 10632 bytes; the newer is 8112, or 19928 for ID 0x30.
    if (!g.newer)
        return OlderBlock(10632, 0x31);
    return NewerBlock(g.deviceId == 0x30 ? 19928 : 8112, 0x31);
}

// pibOnly set to 1 writes the block alone; the buffers go to UpGradeLocalDev as pointers with int
// lengths.
int Upgrade(LocalQca& lab, const std::vector<std::uint8_t>& pib,
            const std::vector<std::uint8_t>& firmware, int pibOnly = 0) {
    return qca::UpGradeLocalDev(lab.host.session, pib.data(), static_cast<int>(pib.size()),
                                firmware.data(), static_cast<int>(firmware.size()), pibOnly);
}

TEST(UpgradeMessages, RestartAndKeyedCommitRequestsAndTheirConfirms) {
    const Mac host{0x02, 0, 0, 0, 0, 1};
    TxBuffer b;
    // Pre-filled with 0xEE so the checks show which bytes the builders clear themselves.
    b.fill(0xEE);
    // A 64-byte request whose type 0xA01C sits little-endian at bytes 15 and 16, with every byte
    // from 20 on zero.
    ASSERT_EQ(qca::BuildRsDevRequest(kLocalMac, host, b), 64u);
    EXPECT_EQ(b[15], 0x1C);
    EXPECT_EQ(b[16], 0xA0);
    EXPECT_TRUE(std::all_of(&b[20], &b[64], [](auto x) { return x == 0; }));

    Key dak;
    dak.fill(0xD7);
    // The keyed commit carries 3 and 0 at bytes 20 and 21, then the 16-byte DAK at 22 to 37, and
    // zeros to the end.
    ASSERT_EQ(qca::BuildKeyedCommitRequest(kLocalMac, host, b, dak), 64u);
    EXPECT_EQ(b[15], 0x80);
    EXPECT_EQ(b[20], 3);
    EXPECT_EQ(b[21], 0);
    EXPECT_TRUE(std::all_of(&b[22], &b[38], [](auto x) { return x == 0xD7; }));
    EXPECT_TRUE(std::all_of(&b[38], &b[64], [](auto x) { return x == 0; }));

    struct Case {
        std::uint16_t type;
        std::uint8_t status;
        std::uint8_t ouiLast;
        bool ok;
    };
    // A confirm is accepted only with type 0xA081, status 0, and bytes 17 to 19 equal to 00 B0 52;
    // each other case changes one of these.
    for (const Case c : {Case{0xA081, 0, 0x52, true}, Case{0xA081, 1, 0x52, false},
                         Case{0xA01D, 0, 0x52, false}, Case{0xA081, 0, 0x53, false}}) {
        std::vector<std::uint8_t> f(64, 0);
        f[15] = static_cast<std::uint8_t>(c.type);
        f[16] = static_cast<std::uint8_t>(c.type >> 8);
        f[17] = 0x00;
        f[18] = 0xB0;
        f[19] = c.ouiLast;
        f[20] = c.status;
        EXPECT_EQ(qca::CheckUpgradeStatusConfirm(f, 0xA081), c.ok) << std::hex << c.type;
    }
}

TEST(ModelToken, IsTheTextBetweenTheMarkerAndTheNextUnderscore) {
    struct Case {
        std::string hfid;
        std::optional<std::string> token;
    };
    const std::string unclosed = "cvver_" + std::string(58, 'A');
    // An empty field, an empty text between marker and underscore, or a marker not at the start
    // gives an empty token. A marker with no underscore after it gives no token at all, as in
    // cvver_P1200 or a 64-byte field filled to its end.
    for (const auto& c : {Case{"", ""}, Case{"cvver_P1200_rest", "P1200"}, Case{"cvver__", ""},
                          Case{"xcvver_P1200_", ""}, Case{"cvver_P1200", std::nullopt},
                          Case{unclosed, std::nullopt}}) {
        // Both layouts must read the token the same way.
        for (const bool newer : {false, true}) {
            auto block = newer ? NewerBlock() : OlderBlock();
            SetUserHfid(block, newer, c.hfid);
            const auto generation = newer ? qca::PibGeneration::Newer : qca::PibGeneration::Older;
            EXPECT_EQ(qca::ModelToken(block, generation), c.token) << c.hfid;
        }
    }
}

TEST(UpgradeInputProblem, NamesWhyAFileCannotGoToTheDevice) {
    const auto older = OlderBlock();
    const auto newer = NewerBlock();
    const auto fw = Firmware(4096, "x");
    // A 30000-byte newer block, longer than the 20000 bytes a device of ID 0x20 takes.
    auto longNewer = NewerBlock(30000 - 960);
    auto trailing = NewerBlock();
    // Eight zero bytes past the chain: the default newer block is 9072 bytes, so the file becomes
    // 9080.
    trailing.resize(trailing.size() + 8, 0);
    auto brokenChain = NewerBlock();
    brokenChain[40] ^= 1;
    auto badLength = OlderBlock();
    // The little-endian length field at offset 4 is set to 20000, which does not fit the file.
    PutLe32At(badLength, 4, 20000);
    auto damagedOlder = OlderBlock();
    // One flipped bit in each layout must fail its checksum.
    damagedOlder[3000] ^= 0x01;
    auto damagedNewer = NewerBlock();
    damagedNewer[3000] ^= 0x01;  // inside the parameter-block image
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& pib;
        std::size_t firmwareLength;
        int deviceId;
        bool pibOnly;
        std::string problem;  // empty: accepted
    };
    const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t> huge(65537, 0);
    // The limits are 65536 bytes for the block and 1048576 for the firmware, and one byte over
    // either is refused. An empty firmware is refused unless the block goes alone.
    const Case cases[] = {
        {"sound older", older, 4096, 4, false, ""},
        {"sound newer", newer, 4096, 0x20, false, ""},
        {"no block", none, 4096, 4, false, "the parameter block is empty"},
        {"block too large", huge, 4096, 0x30, false,
         "the parameter block is larger than 65536 bytes"},
        {"no firmware", older, 0, 4, false, "the firmware is empty"},
        {"block alone", older, 0, 4, true, ""},
        {"firmware too large", older, 1048577, 4, false,
         "the firmware is larger than 1048576 bytes"},
        {"older to newer", older, 4096, 0x21, false,
         "the parameter block has the older generation's layout; this device takes the newer "
         "one"},
        {"newer to older", newer, 4096, 2, false,
         "the parameter block has the newer generation's layout; this device takes the older "
         "one"},
        {"30000 bytes to 0x20", longNewer, 4096, 0x20, false,
         "the parameter block is longer than 20000 bytes, which only a device of ID 0x30 takes"},
        {"30000 bytes to 0x30", longNewer, 4096, 0x30, false, ""},
        {"trailing bytes", trailing, 4096, 0x20, false,
         "the parameter block file is 9080 bytes long but its header chain covers 9072"},
        {"broken chain", brokenChain, 4096, 0x20, false,
         "the parameter block's NVM header chain is broken"},
        {"length field", badLength, 4096, 4, false,
         "the parameter block's length field does not fit the file"},
        // Checksums are made to hold before a block is written; they must hold as given, or
        // the file was damaged on its way.
        {"older block damaged", damagedOlder, 4096, 4, false,
         "the parameter block is damaged: the block checksum does not hold"},
        {"newer block damaged", damagedNewer, 4096, 0x20, false,
         "the parameter block is damaged: the NVM header chain or one of its checksums is "
         "broken"},
    };
    for (const auto& c : cases) {
        // The firmware is fw's bytes, padded with zeros to firmwareLength or cut short, so a
        // length of 0 gives an empty image.
        std::vector<std::uint8_t> image(c.firmwareLength, 0);
        std::copy_n(fw.begin(), std::min(fw.size(), image.size()), image.begin());
        EXPECT_EQ(qca::UpgradeInputProblem(c.pib, image, c.deviceId, c.pibOnly).value_or(""),
                  c.problem)
            << c.what;
    }
}

// An older chip's firmware file: a chain of 44-byte headers of version 1, each image behind
// its header, each header naming the next by its offset in the file (0 for the last).
std::vector<std::uint8_t> FirmwareV1(const std::vector<std::size_t>& images) {
    std::vector<std::uint8_t> file;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t at = file.size();
        // Each header takes 44 bytes, with its image right behind it; for images {1000, 2048} the
        // headers sit at 0 and 1044.
        file.resize(at + 44 + images[i]);
        for (std::size_t k = at + 44; k < file.size(); ++k)
            file[k] = static_cast<std::uint8_t>(k * 17 + i);
        PutLe32At(file, at, 0x60000000);
        // The image length goes at 12 and the image's checksum at 16, both little-endian 32-bit.
        PutLe32At(file, at + 12, static_cast<std::uint32_t>(images[i]));
        PutLe32At(file, at + 16, ComplementOfWords(file, at + 44, images[i]));
        const bool last = i + 1 == images.size();
        // The next header's offset is the file size after this image, which is where the next
        // header will go.
        PutLe32At(file, at + 36, last ? 0 : static_cast<std::uint32_t>(file.size()));
        // The header's own checksum covers its first 40 bytes, so it is written last.
        PutLe32At(file, at + 40, ComplementOfWords(file, at, 40));
    }
    return file;
}

TEST(NvmFileProblem, TakesOnlyAWholeChainOfFirmwareImagesOfTheDevicesHeaderVersion) {
    const auto v11 = Firmware(4096, "x");
    // Two images, with headers at 0 and 1044, and the second image starting at 1088.
    const auto v1 = FirmwareV1({1000, 2048});
    const std::string shadow = "root:*:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n";
    auto truncated = v11;
    truncated.resize(3000);
    auto corrupted = v11;
    corrupted[2000] ^= 0x04;
    auto badHeader = v11;
    badHeader[40] ^= 0x01;
    auto trailing = v11;
    trailing.resize(trailing.size() + 12, 0);
    auto loneHeader = FirmwareV1({1000});
    // Only the first header is kept, and it names a 1000-byte image the file no longer holds.
    loneHeader.resize(44);
    auto v1Corrupted = v1;
    // 44 + 1000 + 44 + 7 is byte 1095, seven bytes into the second image.
    v1Corrupted[44 + 1000 + 44 + 7] ^= 0x80;  // inside the second image
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        std::string older, newer;  // the problem for each generation; empty: taken
    };
    const std::string nvm = "the firmware is not an NVM image: ";
    const std::string broken = nvm +
                               "its NVM header chain is broken: a header or an image fails its "
                               "checksum, or runs past the end of the file";
    // A version-1 chain is taken for the older generation and refused for the newer; every other
    // case gets the same reason from both.
    const Case cases[] = {
        {"a chain of version 1.1", v11, "", ""},
        {"an older chip's chain", v1, "",
         "the firmware has the NVM headers of an older chip; this device takes NVM headers of "
         "version 1.1"},
        {"a text file", std::vector<std::uint8_t>(shadow.begin(), shadow.end()),
         nvm + "it does not start with an NVM header",
         nvm + "it does not start with an NVM header"},
        {"a truncated chain", truncated, broken, broken},
        {"a corrupted image", corrupted, broken, broken},
        {"a corrupted header", badHeader, broken, broken},
        {"bytes after the chain", trailing, nvm + "the file goes on after its last image",
         nvm + "the file goes on after its last image"},
        {"a lone 44-byte header", loneHeader,
         nvm + "the NVM header at 0 names an image that runs past the end of the file",
         nvm + "the NVM header at 0 names an image that runs past the end of the file"},
        {"an older chain with a corrupted image", v1Corrupted,
         nvm + "the image behind the NVM header at 1044 fails its checksum",
         nvm + "the image behind the NVM header at 1044 fails its checksum"},
        {"a newer parameter block", NewerBlock(), nvm + "it holds a parameter block, not firmware",
         nvm + "it holds a parameter block, not firmware"},
        {"an older parameter block", OlderBlock(), nvm + "it does not start with an NVM header",
         nvm + "it does not start with an NVM header"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qca::NvmProblemFor(c.image, qca::PibGeneration::Older).value_or(""), c.older)
            << c.what;
        EXPECT_EQ(qca::NvmProblemFor(c.image, qca::PibGeneration::Newer).value_or(""), c.newer)
            << c.what;
        // The same reason refuses the whole upgrade, for a device of either generation.
        EXPECT_EQ(qca::UpgradeInputProblem(OlderBlock(), c.image, 4, false).value_or(""), c.older)
            << c.what;
    }
}

TEST(UpGradeLocalDev, InstallsFirmwareAndBlockKeepingTheDevicesOwnMacAndDak) {
    // Each generation upgrades a device that starts on OLD-FW-1.
    for (const auto& g : {kOlder, kNewer20, kNewer30}) {
        LocalQca lab(QcaLocalDevice(g.deviceId, "OLD-FW-1"));
        const auto own = lab.device();
        const auto pib = PibFile(g);
        const auto pibBefore = pib;
        // A whole number of chunks: the last chunk is a full one and still the last.
        const auto firmware = Firmware(g.chunk * 40, "NEW-FW-2.0-" + std::to_string(g.deviceId));
        // The file's MAC must differ from the device's, or keeping the device's own MAC would
        // prove nothing.
        ASSERT_NE(qca::ReadPibIdentity(pib)->mac, own.mac);

        ASSERT_EQ(Upgrade(lab, pib, firmware), 1) << g.deviceId;
        // The upgrade leaves useHandle at 0 and no port open.
        EXPECT_EQ(lab.host.session.useHandle, 0);
        EXPECT_EQ(lab.host.link.openPorts, 0);
        EXPECT_EQ(pib, pibBefore) << "the caller's block is left alone";

        const auto& now = lab.device();
        EXPECT_EQ(now.version, "NEW-FW-2.0-" + std::to_string(g.deviceId));
        EXPECT_EQ(now.firmware, firmware);
        EXPECT_EQ(now.mac, own.mac);
        EXPECT_EQ(now.dak, own.dak);
        // The installed block is the file with the device's MAC, its DAK and the derived
        // identifier put in, and its checksums resealed.
        EXPECT_EQ(now.block, Installed(pib, g.newer, own)) << g.deviceId;

        const auto& sent = *lab.timeline;
        // Older chips write with kWrMod frames and newer ones with module operations of kOpWrite;
        // both are counted as chunks.
        const auto chunks = std::count_if(sent.begin(), sent.end(), [](const SentFrame& f) {
            return f.type == kWrMod || (f.type == kModuleOp && f.operation == kOpWrite);
        });
        // The block's chunks, rounded up: 10632/1024 gives 11, 8112/1400 gives 6, and 19928/1400
        // gives 15.
        const std::size_t pibChunks = (pib.size() + g.chunk - 1) / g.chunk;
        EXPECT_EQ(static_cast<std::size_t>(chunks), 40 + pibChunks) << g.deviceId;
    }
}

TEST(UpGradeLocalDev, TheBlockAloneLeavesTheFirmwareAsItWas) {
    for (const auto& g : {kOlder, kNewer20}) {
        LocalQca lab(QcaLocalDevice(g.deviceId, "OLD-FW-1"));
        const auto own = lab.device();
        const auto pib = PibFile(g);
        // An empty firmware with pibOnly set to 1 passes the input checks, and the version stays
        // OLD-FW-1.
        ASSERT_EQ(Upgrade(lab, pib, {}, 1), 1) << g.deviceId;
        EXPECT_EQ(lab.device().version, "OLD-FW-1");
        EXPECT_EQ(lab.device().block, Installed(pib, g.newer, own)) << g.deviceId;
        // Only the block's chunks went out.
        const auto& sent = *lab.timeline;
        const auto chunks = std::count_if(sent.begin(), sent.end(), [](const SentFrame& f) {
            return f.type == kWrMod || (f.type == kModuleOp && f.operation == kOpWrite);
        });
        EXPECT_EQ(static_cast<std::size_t>(chunks), (pib.size() + g.chunk - 1) / g.chunk);
    }
}

TEST(UpGradeLocalDev, WaitsTenSecondsBeforeTheNewerCommitAndATenthBeforeTheKeyedOne) {
    struct Case {
        Generation g;
        std::uint32_t pause;
    };
    // The newer commit follows the frame before it by 10000 ms of virtual time; the older keyed
    // commit follows by 100 ms.
    for (const Case c : {Case{kNewer20, 10000}, Case{kOlder, 100}}) {
        LocalQca lab(QcaLocalDevice(c.g.deviceId));
        // chunk*3+5 bytes of firmware, so its last chunk is a short one of 5 bytes.
        ASSERT_EQ(Upgrade(lab, PibFile(c.g), Firmware(c.g.chunk * 3 + 5, "T")), 1);
        const auto& sent = *lab.timeline;
        const auto commit = std::find_if(sent.begin(), sent.end(), [](const SentFrame& f) {
            return f.type == kKeyedCommit || (f.type == kModuleOp && f.operation == kOpCommit);
        });
        ASSERT_NE(commit, sent.end());
        // A commit that was the very first frame would have no predecessor to measure from.
        ASSERT_NE(commit, sent.begin());
        EXPECT_EQ(commit->atMs - std::prev(commit)->atMs, c.pause) << c.g.deviceId;
    }
}

TEST(UpGradeLocalDev, ATransferThatFallsSilentFailsAndTheDeviceKeepsItsFirmware) {
    struct Case {
        Generation g;
        bool restarts;  // the older generation restarts the device to drop the half module
    };
    for (const Case c : {Case{kOlder, true}, Case{kNewer20, false}}) {
        auto local = QcaLocalDevice(c.g.deviceId, "OLD-FW-1");
        // The device falls silent ten chunks past the reads of its current block, so the 30-chunk
        // firmware is cut off part way.
        local["fault"] = {{"silentAfterChunks", c.g.readChunks + 10}};
        LocalQca lab(local);
        const auto before = lab.block();
        EXPECT_EQ(Upgrade(lab, PibFile(c.g), Firmware(c.g.chunk * 30, "NEW")), 0);
        EXPECT_EQ(lab.device().version, "OLD-FW-1");
        // Neither the block nor the version changes, and useHandle returns to 0.
        EXPECT_EQ(lab.block(), before);
        EXPECT_EQ(lab.host.session.useHandle, 0);
        const auto& sent = *lab.timeline;
        // After the failure, the older generation's last frame is a kRsDev restart; the newer one
        // sends none.
        EXPECT_EQ(sent.back().type == kRsDev, c.restarts) << c.g.deviceId;
        EXPECT_EQ(std::none_of(sent.begin(), sent.end(),
                               [](const SentFrame& f) {
                                   // No commit of either kind goes out.
                                   return f.type == kKeyedCommit || f.operation == kOpCommit;
                               }),
                  true);
    }
}

TEST(UpGradeLocalDev, ARefusedCommitIsAFailure) {
    for (const auto& g : {kOlder, kNewer20}) {
        auto local = QcaLocalDevice(g.deviceId, "OLD-FW-1");
        // The device answers the commit with status 7.
        local["fault"] = {{"commitStatus", 7}};
        LocalQca lab(local);
        EXPECT_EQ(Upgrade(lab, PibFile(g), Firmware(5000, "NEW")), 0) << g.deviceId;
        EXPECT_EQ(lab.device().version, "OLD-FW-1");
    }
}

TEST(UpGradeLocalDev, AModelTokenOnTheDeviceAcceptsOnlyTheSameToken) {
    struct Case {
        std::string device;
        std::string file;
        int result;
    };
    // A token on the device accepts only the same token. A device without one accepts any file
    // whose token reads, but a file whose marker has no closing underscore is refused even then.
    for (const auto& c :
         {Case{"cvver_P1200_home", "cvver_P1200_x", 1},
          Case{"cvver_P1200_home", "cvver_P1300_x", 0}, Case{"cvver_P1200_home", "plain name", 0},
          Case{"plain name", "cvver_P1300_x", 1}, Case{"", "plain name", 1},
          Case{"", "cvver_P1200", 0}}) {
        auto local = QcaLocalDevice(0x20);
        local["userHfid"] = c.device;
        LocalQca lab(local);
        auto pib = PibFile(kNewer20);
        SetUserHfid(pib, true, c.file);
        // The block's checksums are resealed after the HFID edit, so only the token decides.
        SealImage(pib, 864);
        EXPECT_EQ(Upgrade(lab, pib, Firmware(3000, "N")), c.result) << c.device << " / " << c.file;
        if (c.result == 0) {
            // A refusal writes nothing to the device.
            EXPECT_EQ(WritesSent(lab.host.link), 0) << c.file;
        }
    }
}

TEST(UpGradeLocalDev, RefusalsWriteNothingAndLeaveUseHandleAsItWas) {
    LocalQca lab(QcaLocalDevice(0x20));
    const auto fw = Firmware(3000, "N");
    const std::vector<std::uint8_t> tooLargeFirmware(1048577, 0);
    const std::vector<std::uint8_t> tooLargeBlock(65537, 0);
    const std::vector<std::uint8_t> none;
    // Sizes are refused before the device is even asked for.
    for (const auto& [pib, image] : {std::pair{&tooLargeBlock, &fw}, std::pair{&none, &fw}}) {
        lab.host.session.useHandle = 2;  // as inside a caller's bracket
        EXPECT_EQ(Upgrade(lab, *pib, *image), 0);
        EXPECT_EQ(lab.host.session.useHandle, 2);
    }
    const auto pib = PibFile(kNewer20);
    // So are files that are not what they should be: text as firmware, a damaged block.
    const std::string text = "not firmware at all\n";
    const std::vector<std::uint8_t> notFirmware(text.begin(), text.end());
    auto damaged = pib;
    damaged[4000] ^= 0x01;
    using Files = std::pair<const std::vector<std::uint8_t>*, const std::vector<std::uint8_t>*>;
    // Each pair fails on its content: firmware too large, firmware empty, text instead of
    // firmware, or a damaged block.
    for (const Files& files : {Files{&pib, &tooLargeFirmware}, Files{&pib, &none},
                               Files{&pib, &notFirmware}, Files{&damaged, &fw}}) {
        EXPECT_EQ(Upgrade(lab, *files.first, *files.second), 0);
    }
    // None of the refusals above puts any frame on the wire.
    EXPECT_TRUE(lab.host.link.sent.empty());

    lab.host.session.useHandle = 0;
    auto thirtyThousand = NewerBlock(30000 - 960);
    // These two depend on the device's ID, as UpgradeInputProblem's cases show. One sends 30000
    // bytes to a 0x20 device and the other an older block to a newer device; both are refused with
    // no write sent.
    EXPECT_EQ(Upgrade(lab, thirtyThousand, fw), 0);
    EXPECT_EQ(Upgrade(lab, OlderBlock(), fw), 0);
    EXPECT_EQ(WritesSent(lab.host.link), 0);
    EXPECT_EQ(lab.host.session.useHandle, 0);

    Host nobody({Wire(0)});
    // With no device answering, the result is -1 and useHandle stays 0.
    EXPECT_EQ(qca::UpGradeLocalDev(nobody.session, pib.data(), static_cast<int>(pib.size()),
                                   fw.data(), static_cast<int>(fw.size()), 0),
              -1);
    EXPECT_EQ(nobody.session.useHandle, 0);
}

}  // namespace
}  // namespace fvx::test
