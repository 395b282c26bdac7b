// Brennick: removes the installed product through the package manager, after asking, and says
// what came of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brennick {

// The program and its arguments, argv[0] first.
using CommandLine = std::vector<std::string>;

inline constexpr const char* kPkexec = "/usr/bin/pkexec";
inline constexpr const char* kAptGet = "/usr/bin/apt-get";

// Exit statuses: the product was removed; nothing was removed (declined, refused, failed);
// the command line was wrong.
inline constexpr int kRemoved = 0;
inline constexpr int kNothingRemoved = 1;
inline constexpr int kBadUsage = 2;

// pkexec's own statuses: the user dismissed its prompt; it obtained no authorisation (no
// agent to ask with, a wrong password, or not allowed).
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorised = 127;

// The session's language, as Zentrivo chooses it: Chinese for a Chinese locale, else English.
enum class Language { kChinese, kEnglish };

// From the locale variables as the C library reads them: each entry of LANGUAGE, then the
// first set of LC_ALL, LC_MESSAGES and LANG; the first that names Chinese or English decides.
// `get` reads one variable (nullptr when unset).
Language SessionLanguage(const std::function<const char*(const char*)>& get);

struct Options {
    bool help = false;
    bool yes = false;  // remove without asking
};

// false with `error` (in `language`) on an argument it does not know.
bool ParseArguments(const std::vector<std::string>& arguments, Language language, Options& options,
                    std::string& error);

std::string Usage(std::string_view packageName, Language language);

// The removal of `packageName`: the package manager itself as root; otherwise through the
// desktop's privilege prompt (pkexec), which on a terminal asks there.
CommandLine RemovalCommand(std::string_view packageName, bool runningAsRoot);

enum class Answer { kYes, kNo, kCannotAsk };

// What the program needs from the system.
struct Environment {
    bool runningAsRoot = false;
    Language language = Language::kEnglish;
    // Runs a command line and waits for it: its exit status, or -1 when it could not start.
    std::function<int(const CommandLine&)> run;
    // Asks the user a yes/no question, on the terminal or in a window.
    std::function<Answer(const std::string& question)> ask;
    // Tells the user what was done; `failure` for what went wrong.
    std::function<void(const std::string& message, bool failure)> tell;
    // Whether a program file can be run.
    std::function<bool(const std::string& path)> canRun;
};

// Removes `packageName` as `options` say: asks first unless told --yes, runs the removal,
// waits for it and tells the user the outcome. kRemoved, or kNothingRemoved after telling why.
int Run(std::string_view packageName, const Options& options, const Environment& environment);

// Runs a command line in this process's session (so that pkexec may ask on its terminal) and
// waits for it: its exit status, 128 + the signal that ended it, or -1 when it could not be
// executed at all.
int RunAndWait(const CommandLine& command);

}  // namespace brennick
