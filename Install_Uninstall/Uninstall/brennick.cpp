/*
 * Holds the uninstaller's logic apart from its terminal and desktop. SessionLanguage picks Chinese
 * or English from the locale variables, ParseArguments and Usage handle the command line, and
 * RemovalCommand builds the apt-get line, prefixed with pkexec when not root. Run drives one
 * removal through an Environment whose callbacks the caller supplies: it checks for pkexec, asks
 * unless --yes, runs the command, then turns the exit status into a message and kRemoved or
 * kNothingRemoved. RunAndWait is the process-level run callback: it forks, execs the command by
 * its full path and waits for it.
 */
#include "brennick.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace brennick {
namespace {

// The texts of the program, each in both languages.
struct Text {
    const char* chinese;
    const char* english;
};

// Both pointers must be non-null, since each is turned into a std::string.
std::string In(Language language, const Text& text) {
    return language == Language::kChinese ? text.chinese : text.english;
}

// Replaces every "%p" with the package's name and "%s" with `value`.
std::string Fill(std::string text, std::string_view package, std::string_view value = {}) {
    // "%p" is replaced in a first pass and "%s" in a second. Within a pass the search resumes
    // after the inserted text, so a value holding its own mark is not expanded again: Fill("a%sb",
    // "", "%s") gives "a%sb".
    for (const auto& [mark, with] : {std::pair<std::string_view, std::string_view>{"%p", package},
                                     std::pair<std::string_view, std::string_view>{"%s", value}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
            text.replace(at, mark.size(), with);
            at += with.size();
        }
    }
    return text;
}

constexpr Text kUsage{
    "用法：brennick [--yes]\n"
    "从本机卸载 Zentrivo（Debian 软件包 %p）：桌面程序、命令行工具 ferrovex 和监控服务 "
    "ferrovexd。各用户自己的设置会保留。\n\n"
    "  -y, --yes   不询问，直接卸载\n"
    "  -h, --help  显示本帮助并退出\n\n"
    "不带 --yes 时先询问：在终端中询问，或在桌面上弹出窗口。不是 root 时，通过 pkexec "
    "取得管理员权限。\n"
    "退出状态：0 已卸载；1 未卸载任何内容；2 命令行有误。\n",
    "Usage: brennick [--yes]\n"
    "Removes Zentrivo (the Debian package %p) from this computer: the desktop program, the "
    "command-line tool ferrovex and the monitoring service ferrovexd. Each user's own settings "
    "stay.\n\n"
    "  -y, --yes   remove without asking first\n"
    "  -h, --help  show this help and exit\n\n"
    "Without --yes it asks first: on the terminal, or in a window on the desktop. When not run "
    "as root it obtains the administrator's rights through pkexec.\n"
    "Exit status: 0 removed; 1 nothing removed; 2 a mistake in the command line.\n"};
constexpr Text kUnknownOption{"brennick：未知选项“%s”。运行 brennick --help 查看用法。",
                              "brennick: unknown option '%s'. Run brennick --help for its usage."};
constexpr Text kQuestion{"要从本机卸载 Zentrivo（软件包 %p）吗？",
                         "Remove Zentrivo (the package %p) from this computer?"};
constexpr Text kRemovedText{"Zentrivo 已卸载（软件包 %p）。",
                            "Zentrivo has been removed (the package %p)."};
constexpr Text kDeclined{"未卸载任何内容。", "Nothing was removed."};
constexpr Text kCannotAsk{
    "未卸载任何内容：没有可以询问的终端或桌面。运行 brennick --yes 可不经询问卸载 Zentrivo。",
    "Nothing was removed: there is no terminal or desktop to ask on. Run brennick --yes to "
    "remove Zentrivo without asking."};
constexpr Text kNoPkexec{
    "无法卸载 %p：找不到 %s，无法取得管理员权限。请安装 pkexec 后重试，或在终端中运行：sudo "
    "apt-get remove %p",
    "Cannot remove %p: %s is missing, so the administrator's rights cannot be obtained. Install "
    "pkexec and try again, or run in a terminal: sudo apt-get remove %p"};
constexpr Text kCannotStart{
    "无法卸载 %p：卸载命令无法启动。请在终端中运行：sudo apt-get remove %p",
    "Cannot remove %p: the removal command could not be started. Run in a terminal: sudo "
    "apt-get remove %p"};
constexpr Text kDismissed{"未卸载任何内容：管理员密码的提示已被取消。",
                          "Nothing was removed: the prompt for the administrator's password was "
                          "dismissed."};
constexpr Text kNotAuthorised{
    "未卸载任何内容：未取得管理员权限（没有可用的密码提示，或密码不对）。请在终端中运行：sudo "
    "apt-get remove %p",
    "Nothing was removed: the administrator's rights were not granted (no password prompt is "
    "available, or the password was wrong). Run in a terminal: sudo apt-get remove %p"};
constexpr Text kFailed{
    "卸载 %p 失败（apt-get 以状态 %s 结束）。请在终端中运行：sudo apt-get remove %p",
    "The removal of %p failed (apt-get ended with status %s). Run in a terminal: sudo apt-get "
    "remove %p"};

// "zh_CN.UTF-8", "zh-Hans", "en_GB" -> "zh", "en"; anything else names neither.
std::string LanguageCode(std::string_view name) {
    // With no separator, npos keeps the whole name. Only ASCII capitals are lowered: "EN_us" gives
    // "en", "C" gives "c", and "" gives "".
    const auto end = name.find_first_of("_-.@");
    std::string code(name.substr(0, end));
    for (char& c : code)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return code;
}

}  // namespace

// Every LANGUAGE entry is tried before the locale variable. So LANGUAGE="fr:zh_TW" with LANG=en_US
// gives names fr, zh_TW, en_US, and the result is Chinese. An empty LANGUAGE adds nothing.
Language SessionLanguage(const std::function<const char*(const char*)>& get) {
    std::vector<std::string> names;
    if (const char* list = get("LANGUAGE"); list != nullptr) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            names.emplace_back(rest.substr(0, colon));
            // Once no colon is left, rest becomes empty and the loop ends. A trailing colon
            // ("zh:") therefore adds no empty entry.
            rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
        }
    }
    // Only the first of these that is set and non-empty is taken, so LC_ALL hides LANG.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = get(variable); value != nullptr && *value != '\0') {
            names.emplace_back(value);
            break;
        }
    }
    for (const std::string& name : names) {
        const std::string code = LanguageCode(name);
        if (code == "zh")
            return Language::kChinese;
        if (code == "en")
            return Language::kEnglish;
    }
    return Language::kEnglish;
}

// It stops at the first unknown argument, and flags set before it stay set. Repeated flags are
// accepted. The package is given as "" because the unknown-option text has no %p.
bool ParseArguments(const std::vector<std::string>& arguments, Language language, Options& options,
                    std::string& error) {
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "-y" || argument == "--yes") {
            options.yes = true;
        } else {
            error = Fill(In(language, kUnknownOption), "", argument);
            return false;
        }
    }
    return true;
}

std::string Usage(std::string_view packageName, Language language) {
    return Fill(In(language, kUsage), packageName);
}

CommandLine RemovalCommand(std::string_view packageName, bool runningAsRoot) {
    // "-y" makes apt-get answer its own prompts with yes, so the question asked in Run is the only
    // one the user sees.
    CommandLine command{kAptGet, "remove", "-y", std::string(packageName)};
    if (!runningAsRoot)
        command.insert(command.begin(), kPkexec);
    return command;
}

int Run(std::string_view packageName, const Options& options, const Environment& environment) {
    const Language language = environment.language;
    auto fail = [&](const Text& text, std::string_view value = {}) {
        environment.tell(Fill(In(language, text), packageName, value), true);
        return kNothingRemoved;
    };
    // pkexec is checked before the question, so the user is never asked to confirm a removal that
    // cannot start.
    if (!environment.runningAsRoot && !environment.canRun(kPkexec))
        return fail(kNoPkexec, kPkexec);
    if (!options.yes) {
        switch (environment.ask(Fill(In(language, kQuestion), packageName))) {
            case Answer::kYes:
                break;
            case Answer::kNo:
                return fail(kDeclined);
            case Answer::kCannotAsk:
                return fail(kCannotAsk);
        }
    }
    const int status = environment.run(RemovalCommand(packageName, environment.runningAsRoot));
    if (status == 0) {
        environment.tell(Fill(In(language, kRemovedText), packageName), false);
        return kRemoved;
    }
    // A negative status comes from the run callback when the command could not start at all.
    if (status < 0)
        return fail(kCannotStart);
    // 126 and 127 are read as pkexec's own statuses only when pkexec was used. As root they belong
    // to apt-get and fall through to kFailed.
    if (!environment.runningAsRoot && status == kPkexecDismissed)
        return fail(kDismissed);
    if (!environment.runningAsRoot && status == kPkexecNotAuthorised)
        return fail(kNotAuthorised);
    // A status built from a signal shows here too, for example 143 for SIGTERM.
    return fail(kFailed, std::to_string(status));
}

int RunAndWait(const CommandLine& command) {
    // execv does no PATH search, so argv[0] must be a full path, as kAptGet and kPkexec are.
    if (command.empty())
        return -1;
    // The argument array is built before forking: the child may not allocate.
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The exec's outcome comes back through a pipe that closes by itself when the exec works.
    int pipeEnds[2];
    // With O_CLOEXEC a successful exec closes the write end, and the parent's read sees
    // end-of-file (0). A failed exec writes errno instead, so the read returns more than 0.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return -1;
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec.
        close(pipeEnds[0]);
        execv(argv[0], argv.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &error, sizeof error);
        // _exit skips the atexit handlers and stdio flushing copied from the parent.
        _exit(127);
    }
    // The parent must close its own write end, or the read would never see end-of-file.
    close(pipeEnds[1]);
    int execError = 0;
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(pipeEnds[0]);
    int status = 0;
    // The child is reaped even when its exec failed, so no zombie is left.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed exec reports -1, not the child's 127, which would be confused with pkexec's
    // kPkexecNotAuthorised.
    if (got > 0)
        return -1;
    // A signal is mapped the way shells do it: SIGTERM (15) gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace brennick
