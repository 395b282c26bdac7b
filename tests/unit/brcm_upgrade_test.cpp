// The file transfer of a Broadcom-family upgrade: what goes out, in which order, with which
// block numbers and sequence bytes, and what stops it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brcm/discovery.h"
#include "brcm/upgrade.h"
#include "brcm_archive.h"
#include "brcm_net.h"
#include "fixture.h"
#include "link/bytes.h"

namespace fvx::test {
namespace {

using testing::HasSubstr;

// The simulated local device's MAC; Acknowledging's replies carry the same six bytes, 00 1F 84 00
// 00 01, as their source address.
const std::string kLocal = "00:1F:84:00:00:01";

// One file-transfer request as the host sent it.
struct Step {
    std::uint8_t sequence;
    std::uint16_t operation;
    std::uint16_t block;  // 0 for a start record
    // For a start record this is the name's byte count; for any other step it is the number of
    // data bytes the block carries. A block of length 0 is the end marker.
    std::uint16_t length;
    std::string name;  // the announced name of a start record
    // Compares all five fields, sequence included, so tests that check only order and content
    // compare through WithoutSequence.
    bool operator==(const Step&) const = default;
};

// Lets gtest print a mismatching Step readably; the unary plus prints the sequence byte as a
// number rather than as a character.
void PrintTo(const Step& s, std::ostream* os) {
    *os << "{seq " << +s.sequence << " op " << s.operation << " block " << s.block << " length "
        << s.length << " '" << s.name << "'}";
}

Step Start(const std::string& name) {
    // Operation 2 with block 0 and the name's length; Start("binimage") gives {0, 2, 0, 8,
    // "binimage"}. The sequence stays 0 so it matches WithoutSequence output.
    return {0, 2, 0, static_cast<std::uint16_t>(name.size()), name};
}
Step Block(std::uint16_t block, std::uint16_t length) {
    // Operation 4 with no name; Block(n, 0) in the expectations is the end marker after the last
    // firmware data.
    return {0, 4, block, length, {}};
}

std::vector<Step> TransferSteps(const SimLink& link) {
    std::vector<Step> steps;
    // Walks every frame the host sent, in order, and keeps only type 0xA050, so discovery queries
    // and the closing 0xA020 restart are left out.
    for (const auto& f : link.sent) {
        if (MmTypeOf(f) != 0xA050)
            continue;
        // The sequence byte is at 22, the length big-endian at 24 and the operation at 26. A start
        // record's name follows at 28 for length bytes; any other step carries its block number at
        // 28.
        Step step{f[22], ReadBe16(f, 26), 0, ReadBe16(f, 24), {}};
        if (step.operation == 2)
            step.name.assign(f.begin() + 28, f.begin() + 28 + step.length);
        else
            step.block = ReadBe16(f, 28);
        steps.push_back(step);
    }
    return steps;
}

// Takes the steps by value and zeroes each sequence byte, so order and content can be compared
// while sequences are checked separately.
std::vector<Step> WithoutSequence(std::vector<Step> steps) {
    for (auto& s : steps)
        s.sequence = 0;
    return steps;
}

std::vector<Step> Preamble() {
    // Every expected list below opens with these three steps; block 1 appears twice, first with
    // 512 bytes and then with 100.
    return {Start("binimage"), Block(1, 512), Block(1, 100)};
}

// A local device that acknowledges file-transfer steps as `ack` decides and accepts restarts.
Responder Acknowledging(std::function<std::uint16_t(const Step&)> ack) {
    // Frames of other types, such as discovery, go to an ordinary simulated device at kLocal.
    auto inner = Devices({BrcmDevice(kLocal, true)});
    return [inner, ack](std::span<const std::uint8_t> frame) {
        // The message type is little-endian at bytes 15 and 16, unlike the big-endian fields of
        // the file-transfer payload.
        const auto type = static_cast<std::uint16_t>(frame[15] | (frame[16] << 8));
        if (type != 0xA050 && type != 0xA020)
            return inner(frame);
        std::vector<std::uint8_t> reply(60, 0);
        // Addresses the reply back to the request's source and gives it kLocal's address as its
        // own.
        std::copy_n(frame.begin() + 6, 6, reply.begin());
        reply[6] = 0x00, reply[7] = 0x1F, reply[8] = 0x84, reply[11] = 0x01;
        reply[12] = 0x89, reply[13] = 0x12, reply[14] = 2;
        // The confirm type is the request type with its low bit set: 0xA050 is answered as 0xA051,
        // and 0xA020 as 0xA021.
        WriteLe16(reply, 15, static_cast<std::uint16_t>(type | 1));
        reply[19] = 0x00, reply[20] = 0x1F, reply[21] = 0x84;
        // Echoes the request's sequence byte into the reply.
        reply[22] = frame[22];
        if (type == 0xA050) {
            Step step{frame[22], ReadBe16(frame, 26), 0, ReadBe16(frame, 24), {}};
            if (step.operation != 2)
                step.block = ReadBe16(frame, 28);
            // Only file-transfer steps get a status, big-endian at 26, chosen by ack. The tests
            // use 3 to accept and 1 to refuse; restarts are answered without a status.
            WriteBe16(reply, 26, ack(step));
        }
        return std::vector<plcsim::Emission>{{1, reply}};
    };
}

Responder AlwaysAcknowledging() {
    // Accepts every step.
    return Acknowledging([](const Step&) { return std::uint16_t{3}; });
}

TEST(BrcmUpgrade, SendsPreambleOtherFilesFirmwareEndMarkerThenRestarts) {
    ScratchDir scratch;
    // Four entries, of which only paramconfig.cfg and x_fw_upgrade.bin show up in the steps;
    // readme and y_tr069slave_fw_upgrade are never sent.
    const auto path = scratch.write("fw.ggl", TarBuilder()
                                                  .file("x_fw_upgrade.bin", 1025)
                                                  .file("paramconfig.cfg", 1024)
                                                  .file("readme", 10)
                                                  .file("y_tr069slave_fw_upgrade", 10)
                                                  .bytes());
    Host host({Wire(0, AlwaysAcknowledging())});
    testing::internal::CaptureStdout();
    ASSERT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), 1);
    // The configuration file is announced first, although the archive lists the firmware first.
    EXPECT_THAT(
        testing::internal::GetCapturedStdout(),
        HasSubstr("Downloading file 'paramconfig.cfg'\nDownloading file 'x_fw_upgrade.bin'\n"));

    const auto steps = TransferSteps(host.link);
    auto expected = Preamble();
    // The 1024-byte configuration goes as paramconfig00 in two 512-byte blocks with no end marker.
    // The 1025-byte firmware goes as binimage in 512 + 512 + 1 bytes, and Block(4, 0) ends it.
    for (const auto& s : {Start("paramconfig00"), Block(1, 512), Block(2, 512), Start("binimage"),
                          Block(1, 512), Block(2, 512), Block(3, 1), Block(4, 0)})
        expected.push_back(s);
    EXPECT_EQ(WithoutSequence(steps), expected);
    // Each file-transfer request carries the next sequence byte; the restart the one after.
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].sequence, i) << i;
    // Eleven steps use sequences 0 to 10, so the session's counter ends at 11 and the restart
    // after them carries 11.
    EXPECT_EQ(host.session.sequence, steps.size());
    ASSERT_EQ(MmTypeOf(host.link.sent.back()), 0xA020);
    EXPECT_EQ(host.link.sent.back()[22], steps.size());
    // The upgrade leaves nothing in the scratch directory and no port open.
    EXPECT_EQ(scratch.leftovers(), 0u);
    EXPECT_EQ(host.link.openPorts, 0);
}

TEST(BrcmUpgrade, AnnouncesFilesInDirectoriesInArchiveOrder) {
    ScratchDir scratch;
    // A directory entry of type '5' is followed by two files inside it. The 2-byte a_bin_upgrade
    // is announced as microcode and sent before the 3-byte b_fw_upgrade, which is announced as
    // binimage.
    const auto path = scratch.write("fw.ggl", TarBuilder()
                                                  .add("fw/", {}, '5')
                                                  .file("fw/b_fw_upgrade", 3)
                                                  .file("fw/a_bin_upgrade", 2)
                                                  .bytes());
    Host host({Wire(0, AlwaysAcknowledging())});
    testing::internal::CaptureStdout();
    ASSERT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), 1);
    // Read only to end the capture; the output is not checked here.
    testing::internal::GetCapturedStdout();
    auto expected = Preamble();
    // Only the binimage file ends with an end marker, Block(2, 0); the microcode's single block
    // has none.
    for (const auto& s :
         {Start("microcode"), Block(1, 2), Start("binimage"), Block(1, 3), Block(2, 0)})
        expected.push_back(s);
    EXPECT_EQ(WithoutSequence(TransferSteps(host.link)), expected);
}

TEST(BrcmUpgrade, ArchivesWithNothingToSendSendNothing) {
    // Each archive yields 0 with nothing on the wire. The first has no firmware name at all. The
    // second has only two entries, even with a firmware name among them. The third puts a firmware
    // name on a type '2' entry, a symbolic link in tar.
    const std::vector<std::pair<const char*, TarBuilder>> cases{
        {"three entries, none firmware", TarBuilder().file("a", 1).file("b", 1).file("c", 1)},
        {"two entries", TarBuilder().file("a_fw_upgrade", 1).file("b", 1)},
        {"a firmware name on a link",
         TarBuilder().file("a", 1).file("b", 1).add("c_fw_upgrade", "", '2')},
    };
    for (const auto& [what, tar] : cases) {
        ScratchDir scratch;
        const auto path = scratch.write("fw.ggl", tar.bytes());
        Host host({Wire(0, AlwaysAcknowledging())});
        testing::internal::CaptureStdout();
        EXPECT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), 0) << what;
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("No firmware to send in"));
        // Nothing at all is sent, not even a discovery query, when there is nothing to send.
        EXPECT_TRUE(host.link.sent.empty()) << what;
        EXPECT_EQ(scratch.leftovers(), 0u) << what;
    }
}

TEST(BrcmUpgrade, ABadArchiveFailsBeforeAnythingIsSent) {
    ScratchDir scratch;
    Host host({Wire(0, AlwaysAcknowledging())});
    testing::internal::CaptureStdout();
    // A path that cannot be opened also yields 0.
    EXPECT_EQ(brcm::BrcmUpgrade(host.session, "/nonexistent.ggl"), 0);
    auto bytes = TarBuilder().file("a_fw_upgrade", 10).file("b", 1).file("c", 1).bytes();
    // The first header takes 512 bytes and the 10-byte file's data pads to 512, so the second
    // header starts at 1024; its checksum field sits 148 bytes into it.
    bytes[1024 + 148] ^= 1;  // the second header's checksum
    EXPECT_EQ(brcm::BrcmUpgrade(host.session, scratch.write("bad.ggl", bytes).c_str()), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Checksum failure\n"));
    EXPECT_TRUE(host.link.sent.empty());
    EXPECT_EQ(scratch.leftovers(), 0u);
}

TEST(BrcmUpgrade, MinusOneWithoutADevice) {
    ScratchDir scratch;
    const auto path = scratch.write(
        "fw.ggl", TarBuilder().file("a_fw_upgrade", 1).file("b", 1).file("c", 1).bytes());
    // A wire with no responder means no device answers, and the result is -1 rather than the 0 of
    // an archive or transfer failure.
    Host host({Wire(0)});
    testing::internal::CaptureStdout();
    EXPECT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scratch.leftovers(), 0u);
}

TEST(BrcmUpgrade, ARefusedStepStopsTheUploadAndNoRestartIsSent) {
    ScratchDir scratch;
    const auto path = scratch.write(
        "fw.ggl",
        TarBuilder().file("a_fw_upgrade", 2000).file("paramconfig", 1).file("c", 1).bytes());
    Host host({Wire(0, Acknowledging([](const Step& s) {
                        // The preamble's blocks are all numbered 1, so the first step refused is
                        // the 2000-byte firmware's second 512-byte block.
                        const bool refused = s.operation == 4 && s.block == 2 && s.length == 512;
                        return static_cast<std::uint16_t>(refused ? 1 : 3);
                    }))});
    testing::internal::CaptureStdout();
    EXPECT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), 0);
    testing::internal::GetCapturedStdout();
    const auto steps = TransferSteps(host.link);
    // The refused block is the last file-transfer request; nothing follows it, and the last frame
    // sent is not a restart.
    EXPECT_EQ(WithoutSequence(steps).back(), Block(2, 512));
    EXPECT_NE(MmTypeOf(host.link.sent.back()), 0xA020);
    EXPECT_EQ(scratch.leftovers(), 0u);
}

TEST(BrcmUpgrade, AnEndMarkerNotAcknowledgedSendsTheArchiveOnceMoreWithoutOne) {
    ScratchDir scratch;
    const auto path = scratch.write(
        "fw.ggl", TarBuilder().file("a_fw_upgrade", 600).file("b", 1).file("c", 1).bytes());
    Host host({Wire(0, Acknowledging([](const Step& s) {
                        // Accepts everything except a data step of length 0, which is the end
                        // marker.
                        return static_cast<std::uint16_t>(s.operation == 4 && s.length == 0 ? 1
                                                                                            : 3);
                    }))});
    testing::internal::CaptureStdout();
    EXPECT_EQ(brcm::BrcmUpgrade(host.session, path.c_str()), 1);
    testing::internal::GetCapturedStdout();
    // One pass is the preamble, then the 600-byte firmware as 512 + 88 bytes.
    std::vector<Step> once = Preamble();
    for (const auto& s : {Start("binimage"), Block(1, 512), Block(2, 88)})
        once.push_back(s);
    auto expected = once;
    expected.push_back(Block(3, 0));
    // The first pass ends with the refused Block(3, 0). The second pass repeats the first without
    // an end marker, then the restart follows and the upgrade reports 1.
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(WithoutSequence(TransferSteps(host.link)), expected);
    EXPECT_EQ(MmTypeOf(host.link.sent.back()), 0xA020);
}

TEST(FileTransfer, SilenceFailsTheStepAfterTwoSeconds) {
    Host host(
        {Wire(0, Devices({WithFault(BrcmDevice(kLocal, true), {{"silentAfterChunks", 0}})}))});
    // Discovery and the transfer run inside one HandleLock bracket, which is released at the end.
    HandleLock(host.session);
    BrcmDevInfo local;
    ASSERT_EQ(brcm::BrcmDiscovery(host.session, &local, 1, nullptr), 1);
    brcm::Transfer t{host.session, MacAt(local.mac)};
    const auto start = host.clock.tickMs();
    // An unanswered end marker fails after exactly 2000 ms of virtual time. It still used sequence
    // 0, which leaves the counter at 1.
    EXPECT_FALSE(brcm::SendEndMarker(t));
    EXPECT_EQ(host.elapsedSince(start), 2000u);
    EXPECT_EQ(host.session.sequence, 1);
    HandleRelease(host.session);
}

std::vector<std::uint8_t> VersionedArchive(const std::string& version) {
    // The firmware's content begins with "plcsim-fw <version>" and a newline, then 1500 filler
    // bytes. The next tests find that version on the device after the upgrade.
    return TarBuilder()
        .file("readme", 3)
        .add("paramconfig.cfg", "cfg")
        .add("x_fw_upgrade.bin", "plcsim-fw " + version + "\n" + std::string(1500, 'f'))
        .bytes();
}

TEST(BrcmUpgrade, TheDeviceComesBackWithTheVersionTheArchiveCarries) {
    ScratchDir scratch;
    const auto path = scratch.write("fw.ggl", VersionedArchive("2.7.0"));
    BrcmNet net(BrcmDevice(kLocal, true));
    testing::internal::CaptureStdout();
    ASSERT_EQ(brcm::BrcmUpgrade(net.host.session, path.c_str()), 1);
    testing::internal::GetCapturedStdout();
    // Right after the upgrade the device is not awake. After 3000 ms of virtual time it reports
    // the new version, and discovery shows it as cvver_2.7.0.
    EXPECT_FALSE(net.state(kLocal)["awake"]);
    net.host.clock.sleepMs(3000);
    EXPECT_EQ(net.state(kLocal)["fwVersion"], "2.7.0");
    BrcmDevInfo info;
    ASSERT_EQ(brcm::BrcmDiscovery(net.host.session, &info, 1, nullptr), 1);
    EXPECT_STREQ(info.versionText, "cvver_2.7.0");
}

TEST(BrcmUpgrade, DeviceFaultsDuringTheTransfer) {
    struct Case {
        const char* what;
        nlohmann::json fault;
        int result;
        const char* versionAfter;
    };
    // A refused step, or silence after four chunks, gives 0 with no restart and leaves 2.6.1. An
    // unacknowledged end marker still ends in one restart, a result of 1 and version 2.7.0.
    const std::vector<Case> cases{
        {"a refused step", {{"refuseStep", 5}}, 0, "2.6.1"},
        {"silence", {{"silentAfterChunks", 4}}, 0, "2.6.1"},
        {"the end marker not acknowledged", {{"endMarkerSilent", true}}, 1, "2.7.0"},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        const auto path = scratch.write("fw.ggl", VersionedArchive("2.7.0"));
        BrcmNet net(WithFault(BrcmDevice(kLocal, true), c.fault));
        testing::internal::CaptureStdout();
        EXPECT_EQ(brcm::BrcmUpgrade(net.host.session, path.c_str()), c.result) << c.what;
        testing::internal::GetCapturedStdout();
        // Exactly one restart on success, and none on failure.
        EXPECT_EQ(net.sentOfType(0xA020), c.result == 1 ? 1u : 0u) << c.what;
        net.host.clock.sleepMs(3000);
        EXPECT_EQ(net.state(kLocal)["fwVersion"], c.versionAfter) << c.what;
        EXPECT_EQ(scratch.leftovers(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace fvx::test
