// What the tool says against what the devices did, one plcsim fault at a time: each row runs
// one command in a lab of its own (scenarios/matrix/), checks the exit status and the lines it
// printed, and reads every device's state from plcsim's control socket afterwards. The
// network is never left split without a word: where a row ends with devices on different
// keys, the tool's lines say which.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_run.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

const std::string kQcaLocal = "00:B0:52:00:00:10";
const std::string kQcaStation = "00:B0:52:00:00:11";
const std::string kOutsider = "00:B0:52:00:00:12";
const std::string kBrcmLocal = "00:1F:84:00:01:00";
const std::string kBrcmStation = "00:1F:84:00:01:01";
const std::string kBrcmOutsider = "00:1F:84:00:01:02";
const std::string kQcaMember = "00:B0:52:00:00:13";
const std::string kQcaAll =
    "name set Lab-New --all --yes --password " + kQcaStation + "=STAT-IONO-NEAA-AAAA";
const std::string kBrcmAll = "name set Lab-New --all --yes";
const std::string kFiles = "/tmp/ferrovex-matrix-" + std::to_string(getpid());
const std::string kArchive = kFiles + ".ggl";
const std::string kNvm = kFiles + ".nvm";
const std::string kPib = kFiles + ".pib";

std::string MakeGgl() {
    return std::string(FERROVEX_SOURCE_DIR) + "/Simulator/tools/make-ggl";
}

std::string MakeTestFiles() {
    return std::string(FERROVEX_SOURCE_DIR) + "/Simulator/tools/make-test-files";
}

// What a device's state field (its NMK unless named) is after the command, against before
// and against the local device's.
enum class Key {
    kUnchanged,  // as before the command
    kChanged,    // other than before
    kAsLocal,    // as the local device's after the command: in its network
};

struct Expect {
    std::string mac;
    Key key;
    std::string field = "nmk";
};

struct Row {
    const char* name;  // also the lab: lab matrix-NAME runs only this row
    std::string command;
    std::string before;  // a shell command run first, for example to make a file
    int exit;
    std::vector<std::string> said;  // each appears in what the tool printed
    std::vector<Expect> devices;
};

const Row kRows[] = {
    // Qualcomm family: the network name through a station, then the local device.
    {"qca_station_key_refused",
     kQcaAll,
     "",
     3,
     {kQcaStation + "  REFUSED (status 1)", kQcaLocal + "  (local)  NOT REACHED"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    // A station that does not answer in time is found before anything is sent.
    {"qca_station_late",
     kQcaAll,
     "",
     3,
     {"lists stations that do not answer: " + kQcaStation, "no device was changed"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    {"qca_station_silent",
     kQcaAll,
     "",
     3,
     {"lists stations that do not answer: " + kQcaStation, "no device was changed"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    // A local device that refuses every key cannot hand its own out either, and it does not
    // bridge to a station on another key: the station stays on the new network, and the tool
    // says so.
    {"qca_local_key_refused",
     kQcaAll,
     "",
     3,
     {kQcaLocal + "  (local)  REFUSED (status 1)",
      kQcaStation + "  set: it took the new key and could NOT be put back"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kChanged}}},
    {"qca_all_moved",
     kQcaAll,
     "",
     0,
     {"ferrovex name set --yes 'Lab-New'", "ferrovex add PASSWORD-OF-" + kQcaStation},
     {{kQcaLocal, Key::kChanged}, {kQcaStation, Key::kAsLocal}}},
    // Qualcomm family: resets (a reset device goes to its factory network) and adding.
    {"qca_local_late_reset",
     "reset --all --yes",
     "",
     0,
     {kQcaStation + "  reset", kQcaLocal + "  (local)  reset"},
     {{kQcaLocal, Key::kChanged}, {kQcaStation, Key::kChanged}}},
    {"qca_station_reset_refused",
     "reset --all --yes",
     "",
     3,
     {kQcaStation + "  REFUSED (status 1)", kQcaLocal + "  (local)  reset"},
     {{kQcaLocal, Key::kChanged}, {kQcaStation, Key::kUnchanged}}},
    {"qca_local_reset_refused",
     "reset --local --yes",
     "",
     3,
     {kQcaLocal + "  (local)  REFUSED (status 1)"},
     {{kQcaLocal, Key::kUnchanged}}},
    {"qca_local_late_add",
     "add OUTS-IDER-AAAA-AAAA",
     "",
     0,
     {kOutsider + " joined the network (Qualcomm family)"},
     {{kOutsider, Key::kAsLocal}}},
    // Broadcom family.
    {"brcm_station_key_refused",
     kBrcmAll,
     "",
     3,
     {kBrcmStation + "  REFUSED (status 1)", kBrcmLocal + "  (local)  NOT REACHED"},
     {{kBrcmLocal, Key::kUnchanged}, {kBrcmStation, Key::kUnchanged}}},
    {"brcm_station_late",
     kBrcmAll,
     "",
     3,
     {"lists stations that do not answer: " + kBrcmStation, "no device was changed"},
     {{kBrcmLocal, Key::kUnchanged}, {kBrcmStation, Key::kUnchanged}}},
    {"brcm_station_silent",
     kBrcmAll,
     "",
     3,
     {"lists stations that do not answer: " + kBrcmStation, "no device was changed"},
     {{kBrcmLocal, Key::kUnchanged}, {kBrcmStation, Key::kUnchanged}}},
    // A Broadcom-family local device that refuses every key cannot hand its own out either:
    // the station stays on the new network, and the tool says so.
    {"brcm_local_key_refused",
     kBrcmAll,
     "",
     3,
     {kBrcmLocal + "  (local)  REFUSED (status 1)",
      kBrcmStation + "  set: it took the new key and could NOT be put back"},
     {{kBrcmLocal, Key::kUnchanged}, {kBrcmStation, Key::kChanged}}},
    {"brcm_local_reset_refused",
     "reset --local --yes",
     "",
     3,
     {kBrcmLocal + "  (local)  REFUSED (status 1)"},
     {{kBrcmLocal, Key::kUnchanged}}},
    {"brcm_station_reset_refused",
     "reset --all --yes",
     "",
     3,
     {kBrcmStation + "  REFUSED (status 1)", kBrcmLocal + "  (local)  reset"},
     {{kBrcmLocal, Key::kChanged}, {kBrcmStation, Key::kUnchanged}}},
    {"brcm_add_qca_station",
     "add OUTS-IDER-AAAA-AAAA --json",
     "",
     0,
     {"\"family\": \"qca\"", "\"mac\": \"" + kOutsider + "\""},
     {{kOutsider, Key::kAsLocal}}},
    {"brcm_local_restart_refused",
     "upgrade --yes --archive " + kArchive,
     MakeGgl() + " " + kArchive + " --version 7.7.7 --size 4000",
     3,
     {"it refused the restart (status 1)", "after its next restart"},
     {{kBrcmLocal, Key::kUnchanged, "fwVersion"}}},
    // An older-generation upgrade whose every transfer confirm comes 250 ms late: the device
    // installs and restarts, and the tool looks at it before it reports.
    {"qca_older_upgrade_late",
     "upgrade --yes --nvm " + kNvm + " --pib " + kPib,
     MakeTestFiles() + " nvm --version MAC-INT6300-9.9.9-lab " + kNvm + " && " + MakeTestFiles() +
         " pib --generation older --mac " + kQcaLocal + " " + kPib,
     0,
     {"but the device came back with new firmware", "upgraded: firmware MAC-INT6300-9.9.9-lab"},
     {{kQcaLocal, Key::kChanged, "version"}}},
    // A station that answers as the local device too: the tool names the fault (a fault of the
    // segment, not "nothing connected") and changes nothing.
    {"qca_two_locals",
     "name set Lab-New --yes",
     "",
     1,
     {"two devices answered as the local device"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    // A station the local device lists but that does not answer is not left behind without a
    // word: a reset of the whole network, or of that station, is refused and changes nothing.
    {"qca_reset_all_silent",
     "reset --all --yes",
     "",
     3,
     {"lists stations that do not answer: " + kQcaStation, "nothing was reset"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    {"qca_reset_late_station",
     "reset --yes " + kQcaStation,
     "",
     3,
     {kQcaStation + " is listed by the local device but does not answer", "nothing was reset"},
     {{kQcaLocal, Key::kUnchanged}, {kQcaStation, Key::kUnchanged}}},
    {"brcm_reset_all_silent",
     "reset --all --yes",
     "",
     3,
     {"lists stations that do not answer: " + kBrcmStation, "nothing was reset"},
     {{kBrcmLocal, Key::kUnchanged}, {kBrcmStation, Key::kUnchanged}}},
    // A device that joins but answers nothing is still listed by the local device: the add
    // reports the join.
    {"brcm_add_silent_outsider",
     "add OUTS-IDER-BBBB-BBBB",
     "",
     0,
     {kBrcmOutsider + " joined the network"},
     {{kBrcmOutsider, Key::kAsLocal}}},
    // The heal of a stopped run under a Broadcom-family local device: the Qualcomm-family
    // station is in the network already; its parameter block shows the password's DAK.
    {"brcm_add_qca_member",
     "add STAT-IONQ-CAAA-AAAA",
     "",
     0,
     {kQcaMember + " joined the network (Qualcomm family)"},
     {{kQcaMember, Key::kAsLocal}}},
    // The Broadcom-family local device refuses the add in its confirm, yet the device joins:
    // the tool reports the join.
    {"brcm_add_refused_joined",
     "add OUTS-IDER-AAAA-AAAA --json",
     "",
     0,
     {"it refused (status 1), but the device joined", "\"mac\": \"" + kOutsider + "\""},
     {{kOutsider, Key::kAsLocal}}},
};

std::string FieldOf(const json& state, const std::string& mac, const std::string& field) {
    for (const json& device : state["devices"]) {
        if (device["mac"] == mac)
            return device.value(field, "");
    }
    ADD_FAILURE() << "no device " << mac;
    return "";
}

std::string LocalNmkOf(const json& state) {
    for (const json& device : state["devices"]) {
        if (device.value("local", false))
            return device.value("nmk", "");
    }
    ADD_FAILURE() << "no local device";
    return "";
}

class FaultMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(FaultMatrix, Row) {
    const Row& row = GetParam();
    const json before = PlcsimState();
    ASSERT_TRUE(before.is_object());
    if (!row.before.empty()) {
        ASSERT_EQ(RunCommand(row.before).status, 0) << row.before;
    }
    const CliRun run = RunCli(row.command);
    for (const auto& file : {kArchive, kNvm, kPib})
        std::remove(file.c_str());
    const json after = PlcsimState();
    ASSERT_TRUE(after.is_object());

    const std::string printed = run.out + run.err;
    EXPECT_EQ(run.status, row.exit) << run.both();
    for (const std::string& line : row.said)
        EXPECT_NE(printed.find(line), std::string::npos) << "missing: " << line << "\n"
                                                         << run.both();
    for (const Expect& e : row.devices) {
        SCOPED_TRACE(e.mac);
        const std::string was = FieldOf(before, e.mac, e.field);
        const std::string now = FieldOf(after, e.mac, e.field);
        switch (e.key) {
            case Key::kUnchanged:
                EXPECT_EQ(now, was);
                break;
            case Key::kChanged:
                EXPECT_NE(now, was);
                break;
            case Key::kAsLocal:
                EXPECT_EQ(now, LocalNmkOf(after));
                break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace fvx::lab
