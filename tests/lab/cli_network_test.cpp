// `ferrovex local`, `family` and `scan` in the lab: both families, a device that is there but
// will not answer properly, no device at all, texts a device should never have sent, and a
// process without the right to capture.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

const std::string kReplacement = "\xEF\xBF\xBD";

// No byte that a terminal would act on.
void ExpectNoControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || c == '\n') << "control byte " << +byte << " in:\n" << text;
    }
    EXPECT_EQ(text.find("\xE2\x80\xAE"), std::string::npos) << "direction override in:\n" << text;
}

// Lab cli-brcm: brcm-local.json, a Broadcom-family local adapter alone.
TEST(CliBroadcom, LocalShowsTheBroadcomFamilyLocalDevice) {
    const CliRun run = RunCli("local --json");
    ASSERT_EQ(run.status, 0) << run.both();
    const json local = run.json();
    ASSERT_FALSE(local.is_discarded()) << run.both();
    EXPECT_EQ(local.value("family", ""), "brcm");
    EXPECT_EQ(local.value("mac", ""), "00:1F:84:00:01:00");
    EXPECT_EQ(local.value("password", "").size(), 19u) << local.dump(2);
    EXPECT_EQ(local.value("fwVersion", ""), "2.6.1");
    EXPECT_EQ(local.value("versionText", ""), "cvver_2.6.1");
    EXPECT_EQ(local.value("chipKey", 0), 590);
    EXPECT_EQ(local.value("chipCode", 0), 38);

    const CliRun text = RunCli("local");
    ASSERT_EQ(text.status, 0) << text.both();
    for (const char* shown :
         {"Broadcom family", "00:1F:84:00:01:00", "2.6.1", "cvver_2.6.1", "590"})
        EXPECT_NE(text.out.find(shown), std::string::npos) << shown << " missing:\n" << text.out;

    const CliRun family = RunCli("family");
    EXPECT_EQ(family.status, 0) << family.both();
    EXPECT_EQ(family.out, "2 Broadcom family\n");
}

TEST(CliBroadcom, ScanNamesTheLocalDeviceByItsFamily) {
    const CliRun run = RunCli("scan --json");
    ASSERT_EQ(run.status, 0) << run.both();
    const json scan = run.json();
    ASSERT_FALSE(scan.is_discarded()) << run.both();
    EXPECT_EQ(scan["local"].value("family", ""), "brcm");
    EXPECT_EQ(scan["local"].value("type", 0), 38);
    EXPECT_EQ(scan["local"].value("chipCode", 0), 38) << "named as local names it";
    EXPECT_EQ(scan["local"].value("mac", ""), "00:1F:84:00:01:00");
    EXPECT_TRUE(scan.at("stations").empty()) << scan.dump(2);
}

// Lab cli-brcm-refusing: a Broadcom-family local adapter that refuses every parameter read.
TEST(CliBroadcomRefusing, ScanSaysWhatFailedInsteadOfFindingNoDevice) {
    EXPECT_EQ(RunCli("family").out, "2 Broadcom family\n");
    const CliRun run = RunCli("scan --json");
    EXPECT_EQ(run.status, 3) << run.both();
    EXPECT_NE(run.err.find("Broadcom-family device"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no local powerline device"), std::string::npos) << run.err;
    const json doc = run.json();
    ASSERT_FALSE(doc.is_discarded()) << run.both();
    EXPECT_EQ(doc.value("exitStatus", 0), 3);
    EXPECT_FALSE(doc.value("error", "").empty());
}

// Lab cli-bad-oui: a Qualcomm-family local adapter whose confirms carry a wrong OUI. Whatever
// the family probe makes of it, `local` and `scan` agree with it and with each other.
TEST(CliBadOui, LocalAndScanReportTheSameCause) {
    const CliRun family = RunCli("family");
    const CliRun local = RunCli("local");
    const CliRun scan = RunCli("scan");
    EXPECT_EQ(local.status, scan.status) << local.both() << "\n" << scan.both();
    if (family.status == 0) {
        EXPECT_EQ(family.out, "1 Qualcomm family\n");
        EXPECT_EQ(local.status, 3) << local.both();
        for (const CliRun* run : {&local, &scan}) {
            EXPECT_NE(run->err.find("Qualcomm-family device"), std::string::npos) << run->err;
            EXPECT_EQ(run->err.find("no local powerline device"), std::string::npos) << run->err;
        }
    } else {
        EXPECT_EQ(family.status, 2) << family.both();
        EXPECT_EQ(local.status, 2) << local.both();
    }
}

// Lab cli-none: one silent wire.
TEST(CliNoDevice, EveryFormSaysSoWithStatus2) {
    const CliRun local = RunCli("local --json");
    EXPECT_EQ(local.status, 2) << local.both();
    const json doc = local.json();
    ASSERT_FALSE(doc.is_discarded()) << local.both();
    EXPECT_EQ(doc.value("exitStatus", 0), 2);
    EXPECT_NE(doc.value("error", "").find("no local powerline device"), std::string::npos);

    const CliRun scan = RunCli("scan --json");
    EXPECT_EQ(scan.status, 2) << scan.both();
    EXPECT_EQ(scan.json().value("exitStatus", 0), 2) << scan.both();

    // The failure is said once, on standard error.
    const CliRun family = RunCli("family");
    EXPECT_EQ(family.status, 2) << family.both();
    EXPECT_EQ(family.out, "");
    EXPECT_EQ(family.err.find("no local powerline device"), family.err.rfind("no local powerline"))
        << family.err;
    const json familyJson = RunCli("family --json").json();
    EXPECT_EQ(familyJson.value("family", ""), "none") << familyJson.dump(2);
    EXPECT_EQ(familyJson.value("familyNumber", -1), 0) << familyJson.dump(2);
}

// With no adapter answering, the message says where the tool looked (the lab's one host
// interface, plc0) and what to check, not that some adapter failed to answer.
TEST(CliNoDevice, TheMessageNamesTheInterfacesAndWhatToCheck) {
    const CliRun local = RunCli("local --json");
    EXPECT_EQ(local.status, 2) << local.both();
    EXPECT_NE(local.err.find("no powerline adapter was found on plc0 (up)"), std::string::npos)
        << local.err;
    for (const char* check :
         {"plugged into the mains", "Ethernet cable", "ip link set IF up", "the group zentrivo"})
        EXPECT_NE(local.err.find(check), std::string::npos) << check << " missing:\n" << local.err;
    EXPECT_EQ(local.json()["interfaces"], json({{"plc0", "up"}})) << local.out;

    // An interface that is down is named so.
    ASSERT_EQ(RunCommand("ip link set plc0 down").status, 0);
    const CliRun down = RunCli("scan");
    RunCommand("ip link set plc0 up");
    EXPECT_EQ(down.status, 2) << down.both();
    EXPECT_NE(down.err.find("plc0 (down)"), std::string::npos) << down.err;
}

// A watch whose only sample found no device says so by its exit status, and under --json
// each sample is a document on a line of its own.
TEST(CliNoDevice, AWatchWhoseSamplesAllFailedDoesNotExit0) {
    char dir[] = "/tmp/ferrovex-history-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string env = "XDG_STATE_HOME=" + std::string(dir) + " ";
    const CliRun text = RunCli("watch --interval 1 --count 1", env);
    EXPECT_EQ(text.status, 2) << text.both();
    EXPECT_EQ(text.out, "") << text.both();
    EXPECT_NE(text.err.find("no map: no local device answered"), std::string::npos) << text.err;

    const CliRun lines = RunCli("watch --json --interval 1 --count 2", env);
    EXPECT_EQ(lines.status, 2) << lines.both();
    std::istringstream in(lines.out);
    int samples = 0;
    for (std::string line; std::getline(in, line); ++samples) {
        const json sample = json::parse(line, nullptr, false);
        ASSERT_TRUE(sample.is_object()) << line;
        EXPECT_EQ(sample.value("exitStatus", 0), 2) << line;
        EXPECT_EQ(sample.value("error", ""), "no local device answered") << line;
        EXPECT_FALSE(sample.value("time", "").empty()) << line;
    }
    EXPECT_EQ(samples, 2) << lines.out;
    RunShell("rm -rf " + std::string(dir));
}

// Lab cli-hostile: the local device's and a station's firmware texts hold terminal escapes,
// line breaks and a direction override.
TEST(CliHostileText, NeitherOutputFormPassesControlCharacters) {
    const std::pair<const char*, std::string> shown[] = {
        {"local", "MAC-QCA7420" + kReplacement + "[2J"},
        {"scan", "MAC-AR7400" + kReplacement + "[31m-1.1"},
    };
    for (const auto& [command, firmware] : shown) {
        SCOPED_TRACE(command);
        const CliRun text = RunCli(command);
        ASSERT_EQ(text.status, 0) << text.both();
        ExpectNoControlBytes(text.out);
        EXPECT_NE(text.out.find(firmware), std::string::npos) << text.out;

        const CliRun asJson = RunCli(std::string(command) + " --json");
        ASSERT_EQ(asJson.status, 0) << asJson.both();
        ASSERT_FALSE(asJson.json().is_discarded()) << asJson.both();
        ExpectNoControlBytes(asJson.out);
    }
    const json local = RunCli("local --json").json();
    EXPECT_EQ(local.value("fwVersion", ""), "MAC-QCA7420" + kReplacement + "[2J" + kReplacement +
                                                "]0;owned" + kReplacement + kReplacement +
                                                kReplacement + "X" + kReplacement + "fed");
    const json scan = RunCli("scan --json").json();
    EXPECT_EQ(scan["stations"][0].value("fwVersion", ""), "MAC-AR7400" + kReplacement + "[31m-1.1");
}

// The library's diagnostics are shown only when asked for (--verbose, before or after the
// command). Its last one has no newline of its own; it must end before anything else is
// written, so that both streams read as whole lines when they share a terminal.
TEST(CliHostileText, LibraryDiagnosticsOnlyWithVerboseEndTheirLineAndStayOffStandardOutput) {
    const CliRun quiet = RunCli("scan --json 2>&1");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("LocalType:"), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.find("find network success"), std::string::npos) << quiet.out;
    EXPECT_FALSE(json::parse(quiet.out, nullptr, false).is_discarded()) << quiet.out;

    const CliRun run = RunCli("scan --json --verbose 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("find network success,BCM_NUM:0,QCA_NUM:1\n"), std::string::npos)
        << run.out;

    const CliRun apart = RunCli("--verbose --json scan");
    EXPECT_FALSE(apart.json().is_discarded()) << apart.both();
    EXPECT_NE(apart.err.find("LocalType:1\n"), std::string::npos) << apart.err;
}

// A parse error under --json is one JSON document too, wherever the flag stands.
TEST(CliHostileText, ParseErrorUnderJsonIsADocument) {
    for (const char* words : {"--json bogus", "standby maybe --json", "scan --json --no-such"}) {
        SCOPED_TRACE(words);
        const CliRun run = RunCli(words);
        EXPECT_EQ(run.status, 1);
        const json document = run.json();
        ASSERT_FALSE(document.is_discarded()) << run.both();
        EXPECT_EQ(document.value("exitStatus", 0), 1);
        EXPECT_FALSE(document.value("error", "").empty());
    }
}

// Without the right to use the adapters the tool cannot tell whether a device is there:
// `family` says why, and claims no answer of 0.
TEST(CliHostileText, FamilyWithoutTheRightToCaptureClaimsNothing) {
    const CliRun run = RunCli("family",
                              "setpriv --reuid=65534 --regid=65534 --clear-groups "
                              "--inh-caps=-all --bounding-set=-all ");
    EXPECT_EQ(run.status, 1) << run.both();
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("only root and the group zentrivo may use the adapters"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace fvx::lab
