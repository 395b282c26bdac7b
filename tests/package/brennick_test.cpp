// Brennick: its command line and language, the removal it runs through a faked environment
// (asked or not, and every outcome said), and the real wait for a command.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "brennick.h"

namespace {

using brennick::Answer;
using brennick::CommandLine;
using brennick::Language;

// Each case builds its own variable map, and the lambda get stands in for getenv by returning
// nullptr for an unset name, so SessionLanguage is tested without touching the process
// environment. The cases expect LC_ALL to win over LANG, LC_MESSAGES and LANGUAGE to win over
// LANG, any zh region to give Chinese, and an empty LC_ALL to count as unset.
TEST(BrennickLanguage, FollowsTheLocaleAsZentrivoDoes) {
    const struct {
        std::map<std::string, std::string> variables;
        Language expected;
    } cases[] = {
        {{}, Language::kEnglish},
        {{{"LANG", "zh_CN.UTF-8"}}, Language::kChinese},
        {{{"LANG", "zh_TW.UTF-8"}}, Language::kChinese},
        {{{"LANG", "de_DE.UTF-8"}}, Language::kEnglish},
        {{{"LANG", "C.UTF-8"}}, Language::kEnglish},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, Language::kEnglish},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, Language::kChinese},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:zh_CN:en"}}, Language::kChinese},
        {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}}, Language::kChinese},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.variables)
            trace += name + "=" + value + " ";
        // The trace names the failing case's variables in map order, for example "LANG=zh_CN.UTF-8
        // LC_ALL= " for the last case; the case with no variables traces an empty string.
        SCOPED_TRACE(trace);
        const auto get = [&](const char* name) -> const char* {
            const auto it = c.variables.find(name);
            return it == c.variables.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(brennick::SessionLanguage(get), c.expected);
    }
}

TEST(BrennickArguments, HelpYesAndNothingElse) {
    brennick::Options options;
    std::string error;
    // The same Options and error are reused across the three parses. Only the first parse is
    // checked for flags. The two failing parses are checked for error text that quotes the bad
    // argument or follows the language passed in.
    ASSERT_TRUE(brennick::ParseArguments({"--yes", "-h"}, Language::kEnglish, options, error));
    EXPECT_TRUE(options.yes);
    EXPECT_TRUE(options.help);
    EXPECT_FALSE(brennick::ParseArguments({"--purge"}, Language::kEnglish, options, error));
    EXPECT_NE(error.find("'--purge'"), std::string::npos) << error;
    EXPECT_FALSE(brennick::ParseArguments({"please"}, Language::kChinese, options, error));
    EXPECT_NE(error.find("未知选项"), std::string::npos) << error;

    // The loop expects both usages to mention --yes and the package name, and to leave no "%p"
    // placeholder behind; each language then keeps its own heading word.
    const std::string english = brennick::Usage(ZENTRIVO_PACKAGE, Language::kEnglish);
    const std::string chinese = brennick::Usage(ZENTRIVO_PACKAGE, Language::kChinese);
    for (const std::string* usage : {&english, &chinese}) {
        EXPECT_NE(usage->find("--yes"), std::string::npos);
        EXPECT_NE(usage->find(ZENTRIVO_PACKAGE), std::string::npos);
        EXPECT_EQ(usage->find("%p"), std::string::npos);
    }
    EXPECT_NE(english.find("Usage"), std::string::npos);
    EXPECT_NE(chinese.find("用法"), std::string::npos);
}

// An environment whose commands, questions and messages are recorded.
struct Recorded {
    // Every command that Run handed to run, in call order.
    std::vector<CommandLine> ran;
    std::vector<std::string> questions;
    // Each message passed to tell, with its flag; true marks a failure.
    std::vector<std::pair<std::string, bool>> told;
    // canRun reports true only for kPkexec, and only while this is set.
    bool pkexecThere = true;
    int status = 0;
    Answer answer = Answer::kYes;
    // The lambdas capture this, so the returned Environment must not outlive its Recorded. Setting
    // status, answer or pkexecThere after this call still changes what later callbacks return.
    brennick::Environment Environment(bool root, Language language = Language::kEnglish) {
        brennick::Environment environment;
        environment.runningAsRoot = root;
        environment.language = language;
        environment.run = [this](const CommandLine& command) {
            ran.push_back(command);
            return status;
        };
        environment.ask = [this](const std::string& question) {
            questions.push_back(question);
            return answer;
        };
        environment.tell = [this](const std::string& message, bool failure) {
            told.emplace_back(message, failure);
        };
        environment.canRun = [this](const std::string& path) {
            return path == brennick::kPkexec && pkexecThere;
        };
        return environment;
    }
};

TEST(BrennickRemoval, AsksThenRemovesOurPackageDirectlyAsRootAndThroughPkexecOtherwise) {
    // As root the expected command is apt-get itself; as a user it is the same argument list with
    // /usr/bin/pkexec put in front.
    const CommandLine direct{"/usr/bin/apt-get", "remove", "-y", ZENTRIVO_PACKAGE};
    CommandLine elevated = direct;
    elevated.insert(elevated.begin(), "/usr/bin/pkexec");
    // With default options both passes expect exactly one question, one command and one message
    // that is not a failure.
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "user");
        Recorded recorded;
        EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, {}, recorded.Environment(root)),
                  brennick::kRemoved);
        ASSERT_EQ(recorded.questions.size(), 1u);
        EXPECT_NE(recorded.questions[0].find(ZENTRIVO_PACKAGE), std::string::npos);
        ASSERT_EQ(recorded.ran.size(), 1u);
        EXPECT_EQ(recorded.ran[0], root ? direct : elevated);
        ASSERT_EQ(recorded.told.size(), 1u);
        EXPECT_FALSE(recorded.told[0].second);
        EXPECT_NE(recorded.told[0].first.find("has been removed"), std::string::npos);
    }
    // With yes set, Run never calls ask and still runs the command once.
    Recorded unasked;
    brennick::Options yes;
    yes.yes = true;
    EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, yes, unasked.Environment(true)), brennick::kRemoved);
    EXPECT_TRUE(unasked.questions.empty()) << "--yes asks nothing";
    EXPECT_EQ(unasked.ran.size(), 1u);
}

// Whenever nothing was removed, the user is told why (in the session's language), with what to
// do, and the exit status says so.
TEST(BrennickRemoval, EveryWayOfRemovingNothingIsSaidAndFails) {
    // runs is how many commands must reach run: 0 when Run stops before running anything, and 1
    // when the command was handed over and failed or could not start. says is text the single
    // failure message must contain.
    const struct {
        const char* name;
        bool root;
        bool pkexecThere;
        Answer answer;
        int status;
        std::size_t runs;
        const char* says;
    } cases[] = {
        {"declined", false, true, Answer::kNo, 0, 0, "Nothing was removed."},
        {"no one to ask", true, true, Answer::kCannotAsk, 0, 0, "brennick --yes"},
        {"no pkexec", false, false, Answer::kYes, 0, 0, "/usr/bin/pkexec is missing"},
        {"cannot start", true, true, Answer::kYes, -1, 1, "could not be started"},
        {"prompt dismissed", false, true, Answer::kYes, 126, 1, "dismissed"},
        {"no password agent", false, true, Answer::kYes, 127, 1, "were not granted"},
        {"apt-get failed", true, true, Answer::kYes, 100, 1, "status 100"},
    };
    // Every case expects kNothingRemoved and exactly one failure message. The status is what the
    // fake run returns: -1 must read as a command that could not start, 126 as a dismissed prompt,
    // 127 as rights not granted, and 100 is quoted back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        recorded.pkexecThere = c.pkexecThere;
        recorded.answer = c.answer;
        recorded.status = c.status;
        EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, {}, recorded.Environment(c.root)),
                  brennick::kNothingRemoved);
        EXPECT_EQ(recorded.ran.size(), c.runs);
        ASSERT_EQ(recorded.told.size(), 1u);
        EXPECT_TRUE(recorded.told[0].second);
        EXPECT_NE(recorded.told[0].first.find(c.says), std::string::npos) << recorded.told[0].first;
    }
    // The 127 path again in Chinese: both the question and the failure message must follow the
    // Environment's language.
    Recorded chinese;
    chinese.status = 127;
    EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, {}, chinese.Environment(false, Language::kChinese)),
              brennick::kNothingRemoved);
    EXPECT_NE(chinese.questions.at(0).find("要从本机卸载"), std::string::npos);
    EXPECT_NE(chinese.told.at(0).first.find("未取得管理员权限"), std::string::npos);
}

TEST(BrennickRunAndWait, WaitsForTheCommandAndReturnsItsStatus) {
    EXPECT_EQ(brennick::RunAndWait({"/bin/sh", "-c", "sleep 0.2; exit 7"}), 7);
    EXPECT_EQ(brennick::RunAndWait({"/bin/sh", "-c", "kill -TERM $$"}), 128 + 15);
    EXPECT_EQ(brennick::RunAndWait({"/nonexistent/program"}), -1);
    EXPECT_EQ(brennick::RunAndWait({}), -1);
}

}  // namespace
