// The tool's argument handling, run as a program: none of these cases reaches a device, so
// they need no lab.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// `ferrovex ARGUMENTS` through the shell; with `tool` false the arguments are the whole command.
ToolRun RunTool(const std::string& arguments, bool tool = true) {
    const std::string command =
        (tool ? std::string(FERROVEX_CLI) + " " : "") + arguments + " 2>&1 </dev/null";
    ToolRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            run.output.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

TEST(Arguments, HelpAndVersionSucceed) {
    for (const char* asked : {"--help", "help", "-h"}) {
        const ToolRun run = RunTool(asked);
        EXPECT_EQ(run.status, 0) << asked << ":\n" << run.output;
        for (const char* command : {"local", "family", "scan"})
            EXPECT_NE(run.output.find(command), std::string::npos) << asked << ":\n" << run.output;
    }
    for (const char* asked : {"scan --help", "help scan"}) {
        const ToolRun run = RunTool(asked);
        EXPECT_EQ(run.status, 0) << asked << ":\n" << run.output;
        EXPECT_NE(run.output.find("ferrovex scan"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("--json"), std::string::npos) << run.output;
    }
    const ToolRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("ferrovex ") + FERROVEX_VERSION + "\n");
}

// The help of every command, which the manual page is made of, names what an option takes in
// the tool's words: never the parser's type names, markers and counts.
TEST(Arguments, HelpSpeaksTheToolsWords) {
    for (const char* command : {"", "scan", "name set", "reset", "pib write", "standby", "qos set",
                                "upgrade", "watch", "history", "help"}) {
        SCOPED_TRACE(command);
        const ToolRun run = RunTool(std::string(command) + " --help");
        EXPECT_EQ(run.status, 0) << run.output;
        for (const char* words : {"TEXT", "REQUIRED", "UINT", "FLOAT", "(0x)", ":{", "{false}",
                                  "--help VALUE", "A subcommand is required"})
            EXPECT_EQ(run.output.find(words), std::string::npos) << words << "\n" << run.output;
    }
    const ToolRun standby = RunTool("standby --help");
    EXPECT_NE(standby.output.find("SETTING on|off"), std::string::npos) << standby.output;
    const ToolRun history = RunTool("history --help");
    EXPECT_NE(history.output.find("Usage: ferrovex history [OPTIONS] [FROM] [TO]"),
              std::string::npos)
        << history.output;
}

// Every parse error reads as the tool's own sentence: which command, what was wrong and what
// it takes instead; never the parser's words. Under --json it is one document as well.
TEST(Arguments, WhatIsNotUnderstoodIsNamedInTheToolsWordsAndExits1) {
    struct Case {
        const char* arguments;
        const char* said;
    };
    const Case cases[] = {
        {"", "no command given; the commands are help, local, family, scan,"},
        {"frobnicate", "unknown command 'frobnicate'; the commands are help, local,"},
        {"--frobnicate",
         "'ferrovex' has no option '--frobnicate'; its options are --help, "
         "--version, --json, --verbose, --interface and --yes"},
        {"scan --frobnicate",
         "'ferrovex scan' has no option '--frobnicate'; its options are "
         "--help, --json, --verbose, --interface and --yes"},
        {"local --json extra", "'ferrovex local' takes no further argument, but was given 'extra'"},
        {"pib", "'ferrovex pib' needs a command: read, write or show"},
        {"pib frob", "'ferrovex pib' has no command 'frob'; the commands are read, write and show"},
        {"standby maybe", "'ferrovex standby': SETTING is on or off, not 'maybe'"},
        {"qos set fast", "'ferrovex qos set': PRESET is internet, game, av or voip, not 'fast'"},
        {"name set", "'ferrovex name set' needs NAME: the network name, 1-64 bytes"},
        {"qos set --vlan", "'ferrovex qos set': --vlan needs a value: CAPs of VLAN priorities"},
        {"watch --interval soon", "'ferrovex watch': 'soon' is not a value for --interval:"},
        {"history A B C", "'ferrovex history' takes no further argument, but was given 'C'"},
        {"help frobnicate", "unknown command 'frobnicate'"},
    };
    const char* parserWords[] = {
        "A subcommand is required", "not in {",          "was not expected", "is required",
        "required TEXT missing",    "Could not convert", "At Most"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ferrovex ") + c.arguments);
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        for (const char* words : parserWords)
            EXPECT_EQ(run.output.find(words), std::string::npos) << run.output;

        // Standard output alone: the document.
        const ToolRun json = RunTool(
            "{ " + std::string(FERROVEX_CLI) + " --json " + c.arguments + " 2>/dev/null; }", false);
        EXPECT_EQ(json.status, 1) << json.output;
        const auto document = nlohmann::json::parse(json.output, nullptr, false);
        ASSERT_TRUE(document.is_object()) << json.output;
        EXPECT_NE(document.value("error", "").find(c.said), std::string::npos) << json.output;
        EXPECT_EQ(document.value("exitStatus", 0), 1);
    }
}

// --yes is taken by every command, also by those that do not ask (restart was refused with it
// while reset took it). A parse that fails on another option shows that --yes was understood.
TEST(Arguments, EveryCommandTakesYes) {
    for (const char* command :
         {"restart", "reset", "name set Lab", "upgrade", "pib write /nonexistent", "scan"}) {
        SCOPED_TRACE(command);
        const ToolRun run = RunTool(std::string(command) + " --yes --no-such-option");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("has no option '--no-such-option'"), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("'--yes'"), std::string::npos) << run.output;
    }
}

// A file that is no parameter block is said to be none, and nothing of it is shown as if it
// were one.
TEST(Arguments, PibShowOfAFileThatIsNoBlockSaysSoAlone) {
    char path[] = "/tmp/ferrovex-not-a-block-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "just a few lines of text\nnot a parameter block\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    // Standard output alone.
    const auto stdoutOf = [](const std::string& arguments) {
        return RunTool("{ " + std::string(FERROVEX_CLI) + " " + arguments + " 2>/dev/null; }",
                       false);
    };
    const ToolRun shown = stdoutOf("pib show " + std::string(path));
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.output, "") << "nothing on standard output";
    const ToolRun said = RunTool("pib show " + std::string(path));
    EXPECT_EQ(said.output, "ferrovex: " + std::string(path) +
                               " is not a parameter block: it has no NVM header chain, and no "
                               "block length that fits the file\n");
    const ToolRun json = stdoutOf("pib show --json " + std::string(path));
    const auto document = nlohmann::json::parse(json.output, nullptr, false);
    EXPECT_EQ(document, (nlohmann::json{{"error", said.output.substr(10, said.output.size() - 11)},
                                        {"exitStatus", 1}}))
        << json.output;
    std::remove(path);
}

// Input refused before any device is looked for, so these need no lab; `timeout` turns a hang
// into a failure.
TEST(Arguments, BadInputExits1WithoutWaiting) {
    char dir[] = "/tmp/ferrovex-arguments-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/block";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string arguments;
        const char* named;
    };
    const Case cases[] = {
        {"pib show " + fifo, "not a regular file"},
        {"pib write --yes " + fifo, "not a regular file"},
        {"name set --yes \"$(printf 'Lab\\033[2J')\"", "control character"},
        {"name check \"$(printf 'caf\\351')\"", "not UTF-8"},
        {"add ABCD-EFGH", "four groups of four letters"},
        {"watch --count 0", "--count must be at least 1"},
    };
    for (const Case& c : cases) {
        const ToolRun run =
            RunTool("timeout 10 " + std::string(FERROVEX_CLI) + " " + c.arguments, false);
        EXPECT_EQ(run.status, 1) << c.arguments << ":\n" << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << c.arguments << ":\n"
                                                               << run.output;
        EXPECT_EQ(run.output.find("it has 19"), std::string::npos) << run.output;
    }
    std::remove(fifo.c_str());
    rmdir(dir);
}

}  // namespace
