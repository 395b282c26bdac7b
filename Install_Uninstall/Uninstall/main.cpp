// Brennick: removes the installed product. It asks first (on the terminal it was started from,
// else in a window on the desktop) unless told --yes, runs the package manager's removal, waits
// for it and says what came of it, in the session's language. Exit status 0 only when the
// product was removed.
#if BRENNICK_MESSAGE_BOX
#include <QApplication>
#include <QMessageBox>
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "brennick.h"

namespace {

bool OnTerminal() {
    // Both must be terminals, because the question goes to stderr and the answer is read from
    // stdin.
    return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

bool OnDesktop() {
#if BRENNICK_MESSAGE_BOX
    // A variable that is set but empty still counts.
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#else
    return false;
#endif
}

#if BRENNICK_MESSAGE_BOX
// Created on first use only, so a terminal-only run never touches the display. argc and argv are
// static because QApplication keeps referring to them after construction.
QApplication& Application() {
    static int argc = 1;
    static char name[] = "brennick";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

QString Title(brennick::Language language) {
    return language == brennick::Language::kChinese ? QStringLiteral("卸载 Zentrivo")
                                                    : QStringLiteral("Uninstall Zentrivo");
}
#endif

// The terminal is preferred over the desktop. End of input counts as No, and only the exact words
// "y", "Y", "yes" and "是" mean yes, so "Yes" or " y" is No. The window's default button is also
// No.
brennick::Answer Ask(const std::string& question, brennick::Language language) {
    if (OnTerminal()) {
        std::fprintf(stderr, "%s [y/N] ", question.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer))
            return brennick::Answer::kNo;
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "是"
                   ? brennick::Answer::kYes
                   : brennick::Answer::kNo;
    }
#if BRENNICK_MESSAGE_BOX
    if (OnDesktop()) {
        Application();
        const auto button =
            QMessageBox::question(nullptr, Title(language), QString::fromStdString(question),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return button == QMessageBox::Yes ? brennick::Answer::kYes : brennick::Answer::kNo;
    }
#else
    (void)language;
#endif
    return brennick::Answer::kCannotAsk;
}

void Tell(const std::string& message, bool failure, brennick::Language language) {
    // The message is always printed, and it is also shown in a window only under the condition
    // below.
    std::fprintf(failure ? stderr : stdout, "%s\n", message.c_str());
#if BRENNICK_MESSAGE_BOX
    // Started from the menu, nobody reads a terminal: the message shows in a window.
    if (!OnTerminal() && OnDesktop()) {
        Application();
        if (failure)
            QMessageBox::warning(nullptr, Title(language), QString::fromStdString(message));
        else
            QMessageBox::information(nullptr, Title(language), QString::fromStdString(message));
    }
#else
    (void)language;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // std::getenv has the getter's signature, so it reads the real environment.
    const brennick::Language language = brennick::SessionLanguage(std::getenv);
    brennick::Options options;
    std::string error;
    if (!brennick::ParseArguments({argv + 1, argv + argc}, language, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return brennick::kBadUsage;
    }
    // Help is checked after parsing, so an unknown option still exits with 2 even next to --help.
    // Help also wins over --yes.
    if (options.help) {
        std::fputs(brennick::Usage(BRENNICK_PACKAGE, language).c_str(), stdout);
        return 0;
    }
    brennick::Environment environment;
    // The effective user decides whether the removal goes through pkexec.
    environment.runningAsRoot = geteuid() == 0;
    environment.language = language;
    environment.run = brennick::RunAndWait;
    environment.ask = [language](const std::string& question) { return Ask(question, language); };
    environment.tell = [language](const std::string& message, bool failure) {
        Tell(message, failure, language);
    };
    // access tests execute permission for the real user, not the effective one.
    environment.canRun = [](const std::string& path) { return access(path.c_str(), X_OK) == 0; };
    return brennick::Run(BRENNICK_PACKAGE, options, environment);
}
