// The commands that change devices, end to end against plcsim: what each one did is read from
// plcsim's control socket, never from the tool's own account of it.
//   lab cli-pib:     Simulator/scenarios/default.json (a 0x20 local device and stations);
//   lab cli-members: scenarios/cli-members.json (a station in the network, one outside it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

// MAC of the local device in these scenarios; DeviceState looks devices up by this text, so it has
// to match plcsim's spelling, colons and upper case included.
const std::string kLocal = "00:B0:52:00:00:10";
// The network key the tests expect on the default network. A station that was reset compares equal
// to it, and after a rename the local device's key compares unequal.
const std::string kDefaultNmk = "50D3E4933F855B7040784DF815AA8DB7";

// Returns the first 64 characters of sha256sum's output, which are the hex digest, or an empty
// string when the command fails. An empty result then fails the comparison instead of being cut
// from nothing.
std::string Sha256Of(const std::string& path) {
    const Run run = RunCommand("sha256sum " + path);
    return run.status == 0 ? run.output.substr(0, 64) : "";
}

// Casts through unsigned char because std::toupper is undefined for negative values other than
// EOF, which bytes above 0x7F would give on platforms where char is signed.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The repository's tool that makes test blocks and firmware.
std::string MakeTestFiles() {
    // FERROVEX_SOURCE_DIR is a compile-time macro, so the tool is found relative to the source
    // tree, not the working directory.
    return std::string(FERROVEX_SOURCE_DIR) + "/Simulator/tools/make-test-files";
}

// A fresh path under /tmp for a block file; removed by the fixture.
class CliParameterBlock : public ::testing::Test {
protected:
    // Removes both paths even when a test never created one; std::remove on a missing path only
    // returns an error, which is ignored.
    void TearDown() override {
        // The saved block holds device keys, so it is not left in /tmp after the test.
        std::remove(saved.c_str());
        std::remove(broken.c_str());
    }
    // The process id keeps concurrent test binaries from sharing a file; tests within one process
    // reuse the name, which is safe only because TearDown removes it between them.
    std::string saved = "/tmp/ferrovex-cli-pib-" + std::to_string(getpid());
    // Scratch path for malformed copies and the FIFO; kept apart from the good block so that one
    // stays readable across cases.
    std::string broken = saved + "-broken";
};

TEST_F(CliParameterBlock, ReadSavesTheDevicesBlockPrivatelyAndShowHidesTheKeys) {
    const CliRun read = RunCli("pib read " + saved);
    ASSERT_EQ(read.status, 0) << read.both();
    const json device = DeviceState(kLocal);
    // sha256sum prints lower-case hex, while the digest from plcsim is compared as it is given, so
    // the file's digest is upper-cased first.
    EXPECT_EQ(Upper(Sha256Of(saved)), device["block"]["sha256"]) << "the file is not the block";
    struct stat status {};
    ASSERT_EQ(stat(saved.c_str(), &status), 0);
    // Only the permission bits are compared: 0777 masks off the file-type bits of st_mode, leaving
    // exactly owner read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "a block holds keys";

    const CliRun shown = RunCli("pib show " + saved);
    EXPECT_EQ(shown.status, 0) << shown.both();
    EXPECT_NE(shown.out.find("all hold"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(kLocal), std::string::npos) << shown.out;
    // The DAK is taken from plcsim's own state, so the check holds whatever key the scenario gives
    // the device.
    EXPECT_EQ(shown.out.find(device["dak"].get<std::string>()), std::string::npos)
        << "the DAK is shown without --show-keys:\n"
        << shown.out;

    const json keys = RunCli("pib show --json --show-keys " + saved).json();
    // value() with a default of "" turns a missing field into a mismatch rather than an exception.
    EXPECT_EQ(keys["identity"].value("dak", ""), device["dak"]) << keys.dump(2);
    EXPECT_EQ(keys.value("generation", ""), "newer");
    EXPECT_EQ(keys.value("checksumsHold", false), true);
}

TEST_F(CliParameterBlock, StandbyChangesTheBlockAndWriteRestoresAnEarlierCopy) {
    // The block is saved before standby changes it, so the later write can be checked against the
    // digest taken here.
    ASSERT_EQ(RunCli("pib read " + saved).status, 0);
    const std::string before = DeviceState(kLocal)["block"]["sha256"];

    const CliRun on = RunCli("standby on");
    EXPECT_EQ(on.status, 0) << on.both();
    EXPECT_EQ(on.out, "standby on\n");
    // Standby is read back from plcsim, not from the tool's own output; the next line then checks
    // that the tool's own query agrees.
    EXPECT_EQ(DeviceState(kLocal)["standby"], 0x0800);
    EXPECT_EQ(RunCli("standby --json").json().value("standby", false), true);

    const CliRun write = RunCli("pib write " + saved);
    EXPECT_EQ(write.status, 0) << write.both();
    const json device = DeviceState(kLocal);
    // Writing the earlier copy both clears standby and brings back the exact digest from before,
    // so the whole block was replaced rather than one field.
    EXPECT_EQ(device["standby"], 0);
    EXPECT_EQ(device["block"]["sha256"], before);
}

TEST_F(CliParameterBlock, AMalformedFileIsRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(RunCli("pib read " + saved).status, 0);
    const std::string before = DeviceState(kLocal)["block"]["sha256"];
    std::ifstream in(saved, std::ios::binary);
    // Reads the whole saved block into memory so each case can write a damaged variant of it.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char* what;
        std::string content;
        const char* named;
    };
    std::string flipped = bytes;
    // Flips the low bit of byte 2000, which assumes the saved block is longer than 2000 bytes; a
    // single changed bit is expected to surface as a checksum error.
    flipped[2000] = static_cast<char>(flipped[2000] ^ 0x01);
    const Case cases[] = {
        {"a flipped byte", flipped, "checksum"},
        {"a block cut short", bytes.substr(0, bytes.size() - 100), ""},
        {"an empty file", "", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the tool reads it.
        std::ofstream(broken, std::ios::binary | std::ios::trunc) << c.content;
        const CliRun run = RunCli("pib write --yes " + broken);
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_NE(run.err.find(broken), std::string::npos) << run.err;
        // In the cut-short case `named` is empty and find("") always returns 0, so that case
        // checks only the path and "nothing was sent".
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
        // The device's block digest is checked after each case, not only once at the end, so the
        // case that sent something is the one named in the trace.
        EXPECT_EQ(DeviceState(kLocal)["block"]["sha256"], before);
    }
    // A path that does not exist is refused with exit 1 even without --yes, and the message names
    // the path.
    const CliRun missing = RunCli("pib write /nonexistent/block");
    EXPECT_EQ(missing.status, 1) << missing.both();
    EXPECT_NE(missing.err.find("/nonexistent/block"), std::string::npos) << missing.err;
}

TEST_F(CliParameterBlock, AFifoIsRefusedWithoutWaitingForAWriter) {
    // Opening a FIFO for reading blocks until a writer appears; if the tool opened it, this test
    // would hang instead of failing.
    ASSERT_EQ(mkfifo(broken.c_str(), 0600), 0);
    for (const std::string& arguments :
         {"pib write --yes " + broken, "upgrade --yes --pib " + broken,
          "upgrade --yes --nvm " + broken + " --pib " + broken}) {
        // RunCli gives the tool /dev/null as input, so nothing else can stand in for the FIFO's
        // writer.
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.both();
        EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    }
}

// A block whose keys are not the device's: by default the device keeps its own; the block's
// are taken only when asked for by name and with --yes.
TEST_F(CliParameterBlock, ABlockWithOtherKeysKeepsTheDevicesUnlessTakenExplicitly) {
    // Every row compares against this state from before any write, so a key taken in one row still
    // counts as taken in later rows.
    const json before = DeviceState(kLocal);
    // Builds a block for the local MAC whose network name and password differ from the device's,
    // so its keys differ from the device's keys.
    ASSERT_EQ(RunCommand(MakeTestFiles() + " pib --generation newer --mac " + kLocal +
                         " --network Elsewhere --password OTHE-RPAS-SWOR-DAAA " + saved)
                  .status,
              0);
    struct Case {
        const char* flags;
        int status;
        const char* said;
        bool nmkTaken;
        bool dakTaken;
    };
    const Case cases[] = {
        {"--yes", 0, "the device keeps its network key and its DAK", false, false},
        {"--take-network-key", 1, "needs --yes", false, false},
        {"--yes --take-network-key", 0, "keeps its DAK", true, false},
        // The network key was taken by the row before: only the DAK is left to change.
        {"--yes --take-network-key --take-dak", 0, "changes its DAK of", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The rows run in order on the same device; row two, without --yes, must exit 1 and leave
        // both keys as they were.
        const CliRun run = RunCli(std::string("pib write ") + c.flags + " " + saved);
        EXPECT_EQ(run.status, c.status) << run.both();
        // The tool reports what it kept or changed on standard error, even when it succeeds.
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const json device = DeviceState(kLocal);
        EXPECT_EQ(device["nmk"] != before["nmk"], c.nmkTaken) << device["nmk"];
        EXPECT_EQ(device["dak"] != before["dak"], c.dakTaken) << device["dak"];
    }
}

TEST_F(CliParameterBlock, ProductNamesTheDeviceId) {
    const CliRun run = RunCli("product");
    EXPECT_EQ(run.status, 0) << run.both();
    // The whole of standard output is compared, trailing newline included.
    EXPECT_EQ(run.out, "Qualcomm family, device-ID 0x20\n");
}

TEST_F(CliParameterBlock, QosPresetAndListsReachTheDevicesBlock) {
    const CliRun game = RunCli("qos set game --json");
    ASSERT_EQ(game.status, 0) << game.both();
    json qos = DeviceState(kLocal)["qos"];
    // The game preset writes the same eight-entry list to both the VLAN and TOS CAPs but enables
    // only the VLAN mapping.
    EXPECT_EQ(qos["vlanCap"], json({1, 0, 0, 1, 2, 2, 3, 3})) << qos.dump();
    EXPECT_EQ(qos["tosCap"], json({1, 0, 0, 1, 2, 2, 3, 3})) << qos.dump();
    EXPECT_EQ(qos["vlanEnable"], true) << qos.dump();
    EXPECT_EQ(qos["tosEnable"], false) << qos.dump();
    // The tool's --json output must agree with what plcsim holds, so the tool reports the device's
    // block after the write rather than echoing the preset.
    EXPECT_EQ(game.json()["vlanCap"], qos["vlanCap"]) << "the tool reads back what it set";

    // Only the TOS list given: TOS mapping on, the VLAN CAPs stay as they were.
    const CliRun tos = RunCli("qos set --tos 3,3,2,2,1,1,0,0");
    ASSERT_EQ(tos.status, 0) << tos.both();
    qos = DeviceState(kLocal)["qos"];
    EXPECT_EQ(qos["tosCap"], json({3, 3, 2, 2, 1, 1, 0, 0})) << qos.dump();
    EXPECT_EQ(qos["vlanCap"], json({1, 0, 0, 1, 2, 2, 3, 3})) << qos.dump();
    EXPECT_EQ(qos["tosEnable"], true) << qos.dump();

    // Digest after the valid changes; the refused inputs below must not move it.
    const std::string block = DeviceState(kLocal)["block"]["sha256"];
    // These cover a missing preset, an unknown preset, a preset combined with a list, a list of
    // seven entries, and a list holding 4 where the accepted lists above hold only 0 to 3.
    for (const char* bad : {"qos set", "qos set fast", "qos set game --vlan 0,0,0,0,0,0,0,0",
                            "qos set --vlan 0,0,0,0,0,0,0", "qos set --tos 0,0,0,0,0,0,0,4"}) {
        const CliRun run = RunCli(bad);
        EXPECT_EQ(run.status, 1) << bad << "\n" << run.both();
    }
    EXPECT_EQ(DeviceState(kLocal)["block"]["sha256"], block);
}

TEST_F(CliParameterBlock, UpgradeInstallsTheFirmwareAndPrintsTheNewVersion) {
    const std::string maker = MakeTestFiles();
    const std::string nvm = saved + ".nvm";
    const std::string version = "MAC-QCA7420-9.9.9.0001-lab";
    // The version string is embedded in the firmware file so the test can see it come back from
    // both the tool and plcsim.
    ASSERT_EQ(RunCommand(maker + " nvm --version " + version + " " + nvm).status, 0);
    // A matching block for the local MAC is made too, since upgrade takes both --nvm and --pib.
    ASSERT_EQ(RunCommand(maker + " pib --generation newer --mac " + kLocal + " " + saved).status,
              0);
    const CliRun run = RunCli("upgrade --yes --json --nvm " + nvm + " --pib " + saved);
    // The firmware file is removed before the assertions, because a failing ASSERT returns at once
    // and TearDown knows only the block paths.
    std::remove(nvm.c_str());
    ASSERT_EQ(run.status, 0) << run.both();
    // The tool's reported version must equal the one built into the file and, on the next line,
    // the one plcsim says the device now runs.
    EXPECT_EQ(run.json().value("fwVersion", ""), version) << run.both();
    EXPECT_EQ(DeviceState(kLocal)["version"], version);
}

// --- lab cli-members -------------------------------------------------------------------------

const std::string kStation = "00:B0:52:00:00:11";
// This station is outside the local network in cli-members.json; the add step below brings it in
// by its password.
const std::string kOutsider = "00:B0:52:00:00:12";
const std::string kStationPassword = "STAT-IONO-NEAA-AAAA";
const std::string kOutsiderPassword = "OUTS-IDER-AAAA-AAAA";

// Runs against the whole plcsim state so that a refused command touching any device, not only the
// local one, is caught.
TEST(CliMembership, BadInputIsRefusedAndChangesNothing) {
    const json before = PlcsimState();
    const char* refused[] = {
        "name set ''",
        "name set 12345678901234567890123456789012345678901234567890123456789012345",
        "name check ''",
        "add OUTS-IDER-AAAA",
        "add OUTS-IDER-AAAA-AAA1",
        "add OUTSXIDER-AAAA-AAAA",
        "reset --yes",
        "reset --yes --local --all",
        "reset --yes 00:B0:52:00:00",
        "reset --yes 00:B0:52:00:00:99",
        "name set --yes Other --all --password 00:B0:52:00:00:11=nonsense",
        "name set --yes Other --all",
        // The outsider is not in the network: its password would be ignored.
        "name set --yes Other --all --password 00:B0:52:00:00:11=STAT-IONO-NEAA-AAAA "
        "--password 00:B0:52:00:00:12=OUTS-IDER-AAAA-AAAA",
    };
    // Each command must exit 1 and say why on standard error.
    for (const char* arguments : refused) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.both();
        EXPECT_FALSE(run.err.empty()) << arguments;
    }
    const json after = PlcsimState();
    // Devices are compared by position, which assumes plcsim lists them in the same order both
    // times; only the network keys are compared.
    for (std::size_t i = 0; i < before["devices"].size(); ++i)
        EXPECT_EQ(after["devices"][i]["nmk"], before["devices"][i]["nmk"]) << i;
}

// The steps depend on one another: each starts from the network state the previous one left.
TEST(CliMembership, NameSetCheckAllAddAndReset) {
    // The local device alone: the station stays on the old key and drops out.
    const CliRun local = RunCli("name set Lab-Net");
    ASSERT_EQ(local.status, 0) << local.both();
    EXPECT_NE(DeviceState(kLocal)["nmk"], kDefaultNmk);
    EXPECT_FALSE(DeviceState(kStation)["inLocalNetwork"]);
    // name check compares a name with the local device's key: the name just set reports "named",
    // any other name reports "other".
    EXPECT_EQ(RunCli("name check Lab-Net --json").json().value("network", ""), "named");
    EXPECT_EQ(RunCli("name check Other --json").json().value("network", ""), "other");

    // Back to the default network, then the whole network together to a new name.
    ASSERT_EQ(RunCli("name set HomePlugAV").status, 0);
    EXPECT_TRUE(DeviceState(kStation)["inLocalNetwork"]);
    const CliRun all =
        RunCli("name set Lab-All --all --yes --password " + kStation + "=" + kStationPassword);
    ASSERT_EQ(all.status, 0) << all.both();
    EXPECT_TRUE(DeviceState(kStation)["inLocalNetwork"]);
    EXPECT_NE(DeviceState(kLocal)["nmk"], kDefaultNmk);

    // The outsider joins by its password, and the tool names it.
    EXPECT_FALSE(DeviceState(kOutsider)["inLocalNetwork"]);
    // Only the password is given; the tool reports which MAC it belonged to, which must be the
    // outsider's.
    const CliRun add = RunCli("add " + kOutsiderPassword + " --json");
    ASSERT_EQ(add.status, 0) << add.both();
    EXPECT_EQ(add.json().value("mac", ""), kOutsider);
    EXPECT_TRUE(DeviceState(kOutsider)["inLocalNetwork"]);

    // A station reset goes back to its factory network and is silent while it reboots.
    const CliRun reset = RunCli("reset --yes " + kStation);
    ASSERT_EQ(reset.status, 0) << reset.both();
    const json station = DeviceState(kStation);
    // The reset is read back from plcsim: the default key, out of the local network, and not awake
    // while it reboots.
    EXPECT_EQ(station["nmk"], kDefaultNmk);
    EXPECT_FALSE(station["inLocalNetwork"]);
    EXPECT_FALSE(station["awake"]);
}

// --- lab cli-brcm-settings: brcm-local.json, a Broadcom-family local adapter ----------------

const std::string kBroadcomLocal = "00:1F:84:00:01:00";

TEST(CliBroadcomSettings, NameQosAndRestartThroughTheSameCommands) {
    // The same name, qos and restart commands run on a Broadcom-family adapter, with results read
    // back from plcsim.
    const CliRun name = RunCli("name set Lab-Brcm");
    ASSERT_EQ(name.status, 0) << name.both();
    EXPECT_NE(DeviceState(kBroadcomLocal)["nmk"], kDefaultNmk);
    EXPECT_EQ(RunCli("name check Lab-Brcm --json").json().value("network", ""), "named");

    const CliRun qos = RunCli("qos set voip --json");
    ASSERT_EQ(qos.status, 0) << qos.both();
    // The voip preset's VLAN list differs from game's in its first entry.
    EXPECT_EQ(qos.json()["vlanCap"], json({3, 0, 0, 1, 2, 2, 3, 3})) << qos.both();

    // standby depends on a parameter block, so on this family it must fail with exit 1.
    EXPECT_EQ(RunCli("standby").status, 1) << "no parameter block in this family";

    const CliRun restart = RunCli("restart");
    ASSERT_EQ(restart.status, 0) << restart.both();
    // restart is confirmed by plcsim showing the device not awake.
    EXPECT_FALSE(DeviceState(kBroadcomLocal)["awake"]);
}

// --- lab cli-brcm-upgrade: brcm-local.json ---------------------------------------------------

// A private directory with archives made by make-ggl; removed afterwards.
class CliBroadcomUpgrade : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in dir's own buffer, so afterwards dir holds the real path; it
    // needs a writable buffer, which data() on a non-const string gives.
    void SetUp() override { ASSERT_NE(::mkdtemp(dir.data()), nullptr); }
    // Removes the directory with every archive and FIFO a test made in it.
    void TearDown() override { RunCommand("rm -rf " + std::string(dir.data())); }
    // Each call gets its own archive name from the counter, e.g. test1.ggl and then test2.ggl. It
    // reports failure with EXPECT because ASSERT cannot return from a function that returns a
    // value.
    std::string MakeArchive(const std::string& arguments) {
        const std::string archive =
            std::string(dir.data()) + "/test" + std::to_string(++made_) + ".ggl";
        const std::string tool = std::string(FERROVEX_SOURCE_DIR) + "/Simulator/tools/make-ggl";
        const auto made = RunCommand(tool + " " + archive + " " + arguments);
        EXPECT_EQ(made.status, 0) << made.output;
        return archive;
    }
    std::string dir = "/tmp/cli-brcm-upgrade-XXXXXX";

private:
    // Counts archives made by this fixture; starts at 0, so the first name is test1.ggl.
    int made_ = 0;
};

TEST_F(CliBroadcomUpgrade, AnArchiveUpgradeReportsTheVersionTheDeviceComesBackWith) {
    const CliRun run =
        RunCli("upgrade --yes --json --archive " + MakeArchive("--version 4.5.6 --size 300000"));
    ASSERT_EQ(run.status, 0) << run.both();
    EXPECT_EQ(run.json().value("fwVersion", ""), "4.5.6") << run.both();
    EXPECT_EQ(DeviceState(kBroadcomLocal)["fwVersion"], "4.5.6");
}

TEST_F(CliBroadcomUpgrade, AFileThatIsNoArchiveSendsNothing) {
    const std::string junk = std::string(dir.data()) + "/junk.ggl";
    // Plain text with an archive's file name, so the content alone must make the tool refuse it.
    std::ofstream(junk) << "not a tar archive\n";
    const std::string before = DeviceState(kBroadcomLocal)["fwVersion"];
    const CliRun run = RunCli("upgrade --yes --archive " + junk);
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_FALSE(run.err.empty()) << run.both();
    EXPECT_EQ(DeviceState(kBroadcomLocal)["fwVersion"], before);
    // The device must still be awake, so the tool refused the file before restarting anything.
    EXPECT_TRUE(DeviceState(kBroadcomLocal)["awake"].get<bool>()) << "the device was not restarted";
}

// Archives the tool refuses are bad input (exit 1), named without raw control bytes.
TEST_F(CliBroadcomUpgrade, ArchivesThatCannotBeSentAreRefusedAsBadInput) {
    const std::string fifo = std::string(dir.data()) + "/fifo.ggl";
    // The FIFO lives in the fixture's directory, so TearDown removes it along with the archives.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string archive;
        const char* said;
    };
    // An image one byte past the 65,535 blocks a transfer can number.
    const Case cases[] = {
        {"a FIFO", fifo, "not a regular file"},
        {"an image past the block numbers", MakeArchive("--size 33553921"),
         "a transfer carries at most 65535 blocks"},
        {"an escape in a name that leaves the archive",
         MakeArchive("--size 1000 --extra \"$(printf '../x\\033]0;owned\\007')\""),
         "'../x\xEF\xBF\xBD]0;owned\xEF\xBF\xBD' names a place outside"},
    };
    // 33553921 is 65535 × 512 + 1. The escape case's name is built by printf inside RunCommand's
    // shell, so the archive really holds ESC and BEL bytes, which the expected message shows
    // replaced by other bytes.
    const std::string before = DeviceState(kBroadcomLocal)["fwVersion"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = RunCli("upgrade --yes --archive '" + c.archive + "'");
        EXPECT_EQ(run.status, 1) << run.both();
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // A raw ESC byte in the message would be acted on by a terminal, so its absence is checked
        // in every case.
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos) << "a raw escape reached the terminal";
    }
    // The firmware version must be unchanged after all refused archives.
    EXPECT_EQ(DeviceState(kBroadcomLocal)["fwVersion"], before);
}

// Killed half way through a transfer, the tool leaves no unpacked files behind.
TEST_F(CliBroadcomUpgrade, AKilledUpgradeLeavesNoTemporaryFiles) {
    // A 2 MB archive makes the transfer last long enough to be killed in the middle.
    const std::string archive = MakeArchive("--size 2000000");
    const std::string tmp = std::string(dir.data()) + "/tmp";
    // The tool's private directory goes under this empty subdirectory through TMPDIR, so anything
    // left behind can be seen there.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    for (const char* signal : {"INT", "TERM"}) {
        // The script polls for up to 20 seconds (200 × 0.1 s) until the tool's directory appears,
        // waits 0.5 s, counts the entries, kills the tool and prints its status from wait. The
        // expected output is one entry, then 128 + 2 = 130 for SIGINT or 128 + 15 = 143 for
        // SIGTERM; TERM reuses the directory, so INT must have left it empty.
        SCOPED_TRACE(signal);
        // A shell starts a background job with SIGINT ignored; a terminal's Ctrl-C is not.
        // Killed once its private directory is there (the transfer runs for seconds).
        const fvx::lab::Run run =
            RunCommand("TMPDIR=" + tmp + " env --default-signal=INT " + FERROVEX_LAB_CLI +
                       " upgrade --yes --archive " + archive + " >/dev/null 2>&1 & pid=$!; " +
                       "for i in $(seq 200); do [ -n \"$(ls " + tmp +
                       ")\" ] && break; sleep 0.1; done; " + "sleep 0.5; ls " + tmp +
                       " | grep -c . ; kill -" + signal + " $pid; wait $pid; echo $?");
        // While it ran its private directory existed; after the signal nothing is left.
        EXPECT_EQ(run.output, std::string("1\n") + (signal[0] == 'I' ? "130" : "143") + "\n");
        // On failure, the output of find lists whatever the killed tool left behind.
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << RunCommand("find " + tmp).output;
    }
}

}  // namespace
}  // namespace fvx::lab
