// Brennick: removes the installed product. It reads no arguments and shows no window unless the
// removal cannot be started: then it says why, on standard error and, on a desktop, in a message
// box, and ends with 1. Otherwise it starts the removal and ends with 0 without waiting for it.
#if BRENNICK_MESSAGE_BOX
#include <QApplication>
#include <QMessageBox>
#endif

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "brennick.h"

namespace {

void ReportToUser(const std::string& message) {
    std::fprintf(stderr, "brennick: %s\n", message.c_str());
#if BRENNICK_MESSAGE_BOX
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return;  // no desktop to show it on
    }
    int argc = 1;
    char name[] = "brennick";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("卸载"), QString::fromStdString(message));
#endif
}

}  // namespace

int main() {
    brennick::Environment environment;
    environment.runningAsRoot = geteuid() == 0;
    environment.spawn = brennick::SpawnDetached;
    environment.report = ReportToUser;
    environment.canRun = [](const std::string& path) { return access(path.c_str(), X_OK) == 0; };
    return brennick::Run(BRENNICK_PACKAGE, environment);
}
