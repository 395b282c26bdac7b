// The tool as a user meets it: one vocabulary in every JSON document, and what it says and
// asks on a terminal.
//   lab cli-words-qca:  Simulator/scenarios/default.json (a 0x20 local device and stations);
//   lab cli-words-brcm: scenarios/brcm-local.json (a Broadcom-family local device).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "link/pcap_link.h"
#include "link/process_lock.h"
#include "plcsim_control.h"

namespace fvx::lab {
namespace {

using nlohmann::json;

bool IsCount(const json& v) {
    return v.is_number_unsigned();
}
bool IsText(const json& v) {
    return v.is_string();
}
bool IsFlag(const json& v) {
    return v.is_boolean();
}
bool IsMac(const json& v) {
    static const std::regex mac("([0-9A-F]{2}:){5}[0-9A-F]{2}");
    return v.is_string() && std::regex_match(v.get<std::string>(), mac);
}
bool IsOneOf(const json& v, std::initializer_list<const char*> words) {
    return v.is_string() &&
           std::find(words.begin(), words.end(), v.get<std::string>()) != words.end();
}
bool IsCaps(const json& v) {
    return v.is_array() && v.size() == 8 &&
           std::all_of(v.begin(), v.end(), [](const json& c) { return c.is_number() && c <= 3; });
}

// Every key the documents use, with what it holds: one meaning per key in every command.
struct Word {
    const char* key;
    std::function<bool(const json&)> fits;
};
const Word kVocabulary[] = {
    {"family",
     [](const json& v) {
         return IsOneOf(v, {"qca", "brcm", "none", "unknown"});
     }},
    {"familyNumber", [](const json& v) { return IsCount(v) && v <= 2; }},
    {"mac", IsMac},
    {"from", IsMac},
    {"to", IsMac},
    // A Qualcomm-family device's device-ID; `type` is the network record's name for the
    // local device's device-ID or chip code.
    {"deviceId", [](const json& v) { return IsCount(v) && v <= 0xFF; }},
    {"type", [](const json& v) { return IsCount(v) && v <= 0xFF; }},
    {"chipCode", [](const json& v) { return IsCount(v) && v <= 0xFF; }},
    {"chipKey", IsCount},
    {"chipClass", IsText},
    {"fwVersion", IsText},
    {"versionText", IsText},
    {"password", IsText},
    {"answered", IsFlag},
    // The local device's record (scan), or whether a device is the local one (map).
    {"local", [](const json& v) { return v.is_object() || v.is_boolean(); }},
    {"stations", [](const json& v) { return v.is_array(); }},
    {"devices", [](const json& v) { return v.is_array(); }},
    {"links", [](const json& v) { return v.is_array(); }},
    {"notListed", IsCount},
    {"txRateCoded", IsCount},
    {"rxRateCoded", IsCount},
    {"txRateUncoded", IsCount},
    {"rxRateUncoded", IsCount},
    {"rate", [](const json& v) { return IsCount(v) || v.is_null(); }},
    {"name", IsText},
    {"network",
     [](const json& v) {
         return IsOneOf(v, {"default", "named", "other"});
     }},
    {"matches", IsFlag},
    {"userHfid", IsText},
    {"vlanEnable", IsFlag},
    {"tosEnable", IsFlag},
    {"vlanCap", IsCaps},
    {"tosCap", IsCaps},
    {"standby", [](const json& v) { return IsFlag(v) || v.is_null(); }},
    {"word", IsCount},
    {"file", IsText},
    {"generation",
     [](const json& v) {
         return IsOneOf(v, {"older", "newer"});
     }},
    {"length", IsCount},
    {"checksumsHold", IsFlag},
    {"problem", [](const json& v) { return IsText(v) || v.is_null(); }},
    {"identity", [](const json& v) { return v.is_object() || v.is_null(); }},
    {"avlnHfid", IsText},
    {"mfgHfid", IsText},
    {"nmkIsDefault", IsFlag},
};

// Walks a document: every key must be a word of the vocabulary, holding what that word holds.
void ExpectVocabulary(const json& document, const std::string& where) {
    if (document.is_array()) {
        for (const json& item : document)
            ExpectVocabulary(item, where);
        return;
    }
    if (!document.is_object())
        return;
    for (const auto& [key, value] : document.items()) {
        const auto word = std::find_if(std::begin(kVocabulary), std::end(kVocabulary),
                                       [&](const Word& w) { return key == w.key; });
        if (word == std::end(kVocabulary)) {
            ADD_FAILURE() << where << ": key \"" << key << "\" is not in the vocabulary";
            continue;
        }
        EXPECT_TRUE(word->fits(value)) << where << ": \"" << key << "\" holds " << value.dump();
        if (value.is_structured())
            ExpectVocabulary(value, where);
    }
}

// Each command's document, checked against the vocabulary.
std::map<std::string, json> Documents(const std::vector<std::string>& commands) {
    std::map<std::string, json> documents;
    for (const std::string& command : commands) {
        const CliRun run = RunCli(command + " --json");
        EXPECT_EQ(run.status, 0) << command << "\n" << run.both();
        documents[command] = run.json();
        EXPECT_TRUE(documents[command].is_object()) << command << "\n" << run.both();
        ExpectVocabulary(documents[command], command);
    }
    return documents;
}

// The same fact, read from every command that tells it: `key` of each document's `path`.
void ExpectSameEverywhere(const std::map<std::string, json>& documents,
                          const std::vector<std::pair<std::string, std::string>>& places,
                          const std::string& key) {
    const json first =
        documents.at(places.front().first)[json::json_pointer(places.front().second)].value(key,
                                                                                            json());
    EXPECT_FALSE(first.is_null()) << places.front().first << " has no " << key;
    for (const auto& [command, pointer] : places) {
        EXPECT_EQ(documents.at(command)[json::json_pointer(pointer)].value(key, json()), first)
            << key << " of " << command << " (" << pointer << ")";
    }
}

// Lab cli-words-qca.
TEST(CliVocabularyQualcomm, EveryDocumentSpeaksOneVocabulary) {
    const std::string block = "/tmp/ferrovex-words-" + std::to_string(getpid());
    const auto documents =
        Documents({"local", "scan", "family", "product", "qos show", "standby",
                   "name check HomePlugAV", "map", "pib read " + block, "pib show " + block});
    std::remove(block.c_str());
    ExpectSameEverywhere(documents, {{"local", ""}, {"scan", "/local"}, {"product", ""}},
                         "deviceId");
    ExpectSameEverywhere(documents,
                         {{"local", ""},
                          {"scan", "/local"},
                          {"standby", ""},
                          {"pib read " + block, ""},
                          {"pib show " + block, "/identity"},
                          {"map", "/devices/0"}},
                         "mac");
    ExpectSameEverywhere(documents,
                         {{"local", ""},
                          {"family", ""},
                          {"scan", "/local"},
                          {"product", ""},
                          {"qos show", ""},
                          {"name check HomePlugAV", ""}},
                         "family");
    EXPECT_EQ(documents.at("family").value("family", ""), "qca");
}

// Lab cli-words-brcm.
TEST(CliVocabularyBroadcom, EveryDocumentSpeaksOneVocabulary) {
    const auto documents = Documents({"local", "scan", "family", "product", "qos show", "map"});
    ExpectSameEverywhere(documents, {{"local", ""}, {"scan", "/local"}, {"product", ""}},
                         "chipCode");
    ExpectSameEverywhere(documents, {{"local", ""}, {"scan", "/local"}, {"map", "/devices/0"}},
                         "mac");
    ExpectSameEverywhere(
        documents, {{"local", ""}, {"family", ""}, {"scan", "/local"}, {"product", ""}}, "family");
    EXPECT_EQ(documents.at("family").value("family", ""), "brcm");
}

// Lab cli-words-qca: the local device holds the default network's key.
TEST(CliTerminal, NameCheckAnswersAScriptByItsExitStatus) {
    const CliRun same = RunCli("name check HomePlugAV --json");
    EXPECT_EQ(same.status, 0) << same.both();
    EXPECT_EQ(same.json().value("matches", false), true) << same.both();
    const CliRun other = RunCli("name check Elsewhere --json");
    EXPECT_EQ(other.status, 1) << other.both();
    EXPECT_EQ(other.json().value("matches", true), false) << other.both();
    const CliRun text = RunCli("name check Elsewhere");
    EXPECT_EQ(text.status, 1) << text.both();
    EXPECT_EQ(text.out, "the default network (HomePlugAV)\nuser HFID  \n") << "where it is";
}

// Moving the local device alone cuts it off from its stations: on a terminal the tool says so
// and asks; declined, nothing changes.
TEST(CliTerminal, NameSetAloneSaysWhatItCutsOffAndAsks) {
    const std::string local = "00:B0:52:00:00:10";
    const json before = DeviceState(local);
    const CliRun declined = RunOnTerminal("name set Elsewhere", "n\\n");
    EXPECT_EQ(declined.status, 1) << declined.out;
    EXPECT_NE(declined.out.find("Move the local device " + local +
                                " alone to the network "
                                "\"Elsewhere\"? It leaves every station of its present network"),
              std::string::npos)
        << declined.out;
    EXPECT_NE(declined.out.find("not confirmed; nothing was changed"), std::string::npos)
        << declined.out;
    EXPECT_EQ(DeviceState(local)["nmk"], before["nmk"]);
}

// Another program holds the adapter: the tool says at once (in the first second it waits)
// that it waits for it, and goes on when its turn comes.
TEST(CliTerminal, AWaitForAnotherProgramIsSaidAtOnce) {
    char dir[] = "/tmp/ferrovex-words-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/turns.lock";
    // This test is the other program, taking its turn as every program of the library does.
    SteadyClock clock;
    ProcessLock other(path, 0, clock);
    ASSERT_TRUE(other.acquire());

    CliRun run;
    std::thread tool(
        [&] { run = RunOnTerminal("family", "", "FERROVEX_LOCK_PATH=" + path + " "); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // its turn comes well inside the wait
    other.release();
    tool.join();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("waiting for another program to finish with the powerline adapter... "
                           "0 s, at most 10 s left"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 Qualcomm family"), std::string::npos) << run.out;
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace fvx::lab
