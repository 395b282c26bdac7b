// The shell completions the tool writes, driven through each shell's own completion
// machinery: what they offer must be what the tool's help lists and its parser takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs `command` through the shell and reads its standard output to the end. The exit status is
// dropped, and a failed `popen` gives an empty string.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            output.append(chunk.data(), n);
        pclose(pipe);
    }
    return output;
}

// Splits on whitespace into a set, so order and duplicates are lost and an empty reply becomes an
// empty set.
std::set<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), {}};
}

// The commands the tool's help lists, the source a user reads.
std::set<std::string> HelpCommands() {
    // The awk program prints the first field of each non-blank line after the "Commands:" heading,
    // and stops at the next blank line.
    return Words(Output(std::string(FERROVEX_CLI) +
                        " --help | awk '/^Commands:/ {on = 1; next} on && /^$/ {on = 0} "
                        "on && NF {print $1}'"));
}

// `command -v` prints nothing for a shell that is not found, so any output means it is installed.
bool Installed(const char* shell) {
    return Output(std::string("command -v ") + shell).size() > 0;
}

class Completions : public ::testing::Test {
public:
    void SetUp() override {
        // `mkdtemp` replaces the trailing XXXXXX in `dir_` in place, which is why `dir_` is a
        // writable array.
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
        for (const auto& [shell, file] :
             {std::pair{"bash", "ferrovex"}, {"zsh", "_ferrovex"}, {"fish", "ferrovex.fish"}}) {
            const std::string path = dir() + "/" + file;
            ASSERT_EQ(
                std::system(
                    (std::string(FERROVEX_CLI) + " completions " + shell + " > " + path).c_str()),
                0)
                << shell;
        }
    }
    void TearDown() override { std::system(("rm -rf " + dir()).c_str()); }
    std::string dir() const { return dir_.data(); }

    // What bash's completion function offers for the words before the cursor and the word
    // being typed.
    std::set<std::string> Bash(const std::string& words, const std::string& cur) {
        // The words after "bash" become `$@`, with the typed word last. For words "ferrovex pib"
        // and cur "", COMP_WORDS is (ferrovex pib "") and COMP_CWORD is 2. `words` is split by the
        // outer shell, so each of its words arrives separately.
        return Words(Output("bash -c 'source " + dir() +
                            "/ferrovex; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _ferrovex; "
                            "printf \"%s\\n\" \"${COMPREPLY[@]}\"' bash " +
                            words + " \"" + cur + "\""));
    }
    // The zsh function as zsh autoloads it, with the completion builtins standing in as
    // functions that print what they were given.
    std::set<std::string> Zsh(const std::string& words, const std::string& cur) {
        // `compadd` prints its arguments without "--". `_files` prints FILES, so a path completion
        // shows up as that one word. `_describe` prints the array named by its last argument, with
        // each entry cut at its first colon so descriptions drop out. CURRENT points at the last
        // word.
        return Words(Output(
            "zsh -fc 'fpath=(" + dir() +
            " $fpath); autoload -U _ferrovex; "
            "compadd() { print -rl -- ${@:#--} }; _files() { print FILES }; _message() { :; }; "
            "_describe() { print -rl -- ${${(P)${@[-1]}}%%:*} }; words=(\"$@\"); "
            "CURRENT=${#words}; PREFIX=${words[-1]}; _ferrovex' zsh " +
            words + " \"" + cur + "\""));
    }
    // What fish's own `complete -C` offers for the command line.
    std::set<std::string> Fish(const std::string& words, const std::string& cur) {
        // `complete -C` prints each candidate, then a tab and its description; `cut -f1` keeps
        // only the candidate.
        return Words(Output("fish -c 'source " + dir() +
                            "/ferrovex.fish; complete -C \"$argv[1]\" | cut -f1' \"" + words + " " +
                            cur + "\""));
    }

private:
    // The template is 32 characters plus its terminator, within the 40 bytes.
    std::array<char, 40> dir_{"/tmp/ferrovex-completions-XXXXXX"};
};

template <class Set>
void ExpectHas(const Set& offered, std::initializer_list<const char*> wanted,
               const std::string& where) {
    // Checks membership only, so a shell may offer more words than `wanted`.
    for (const char* word : wanted)
        EXPECT_TRUE(offered.count(word)) << where << " does not offer " << word;
}

TEST_F(Completions, EveryShellOffersTheCommandsTheOptionsAndTheFixedValues) {
    const std::set<std::string> commands = HelpCommands();
    // Guards the awk scrape. An empty set here would let the exact comparison below pass for a
    // shell that also offers nothing.
    ASSERT_GT(commands.size(), 10u);
    ASSERT_TRUE(commands.count("scan"));

    using Offered = std::function<std::set<std::string>(const std::string&, const std::string&)>;
    const std::pair<const char*, Offered> shells[] = {
        {"bash", [this](const auto& words, const auto& cur) { return Bash(words, cur); }},
        {"zsh", [this](const auto& words, const auto& cur) { return Zsh(words, cur); }},
        {"fish", [this](const auto& words, const auto& cur) { return Fish(words, cur); }}};
    for (const auto& [name, offered] : shells) {
        SCOPED_TRACE(name);
        // A missing shell counts as a failure, not a skip.
        if (!Installed(name)) {
            ADD_FAILURE() << name << " is not installed (scripts/install-deps installs it)";
            continue;
        }
        const Offered& at = offered;
        EXPECT_EQ(at("ferrovex", ""), commands) << "the top-level commands";
        ExpectHas(at("ferrovex pib", ""), {"read", "write", "show"}, "pib");
        const auto writeOptions = at("ferrovex pib write", "--");
        ExpectHas(writeOptions, {"--take-network-key", "--take-dak", "--yes", "--json", "--help"},
                  "pib write");
        EXPECT_FALSE(writeOptions.count("--show-keys")) << "an option of another command";
        // Options must still be offered after an option that took a value, here --password's X.
        ExpectHas(at("ferrovex --json name set --password X", "--"), {"--all", "--yes"},
                  "name set after an option's value");
        EXPECT_EQ(at("ferrovex standby", ""), (std::set<std::string>{"on", "off"}));
        EXPECT_EQ(at("ferrovex qos set", ""),
                  (std::set<std::string>{"internet", "game", "av", "voip"}));
        EXPECT_TRUE(at("ferrovex", "--").count("--verbose"));
        EXPECT_FALSE(at("ferrovex", "").count("completions")) << "a command of the build";
    }
}

TEST_F(Completions, FileArgumentsCompletePaths) {
    const std::string file = dir() + "/firmware.nvm";
    // An empty file is enough; only its name is completed.
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::string typed = dir() + "/firm";
    // Bash offers the full path that matches the typed prefix. Zsh, whose `_files` is a stub, is
    // checked only for the FILES marker.
    EXPECT_TRUE(Bash("ferrovex upgrade --nvm", typed).count(file));
    EXPECT_TRUE(Bash("ferrovex pib show", typed).count(file));
    EXPECT_TRUE(Zsh("ferrovex upgrade --nvm", "").count("FILES"));
    EXPECT_TRUE(Zsh("ferrovex pib read", "").count("FILES"));
    EXPECT_TRUE(Fish("ferrovex pib write", typed).count(file));
}

}  // namespace
