#include "run.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <future>

#include "../controls/resources.h"
#include "../controls/small_dialogs.h"
#include "../shell/binding.h"
#include "../shell/capture_rights.h"
#include "../shell/single_instance.h"
#include "../shell/workers.h"
#include "zentrivo_dlg.h"

namespace {

using zentrivo::CZentrivoDlg;

// Where the program notes its milestones when ZENTRIVO_PAINT_MARKER names a file: the demo and
// the benchmark wait for them.
void NoteMilestone(const QString& line) {
    const QString path = qEnvironmentVariable("ZENTRIVO_PAINT_MARKER");
    if (path.isEmpty()) {
        return;
    }
    QFile marker(path);
    if (marker.open(QIODevice::Append | QIODevice::Text)) {
        marker.write(line.toUtf8() + '\n');
    }
}

int terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the program the orderly way (configuration saved), from the loop.
void RouteTerminationSignals(CZentrivoDlg* window) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window, notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(terminationPipe[0], &byte, 1);
        notifier->setEnabled(false);
        window->EndOnSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void ReportBindFailure(const zentrivo::BindResult& result) {
    const QString text =
        zentrivo::DescribeBindFailure(result, QCoreApplication::applicationDirPath());
    std::fprintf(stderr, "zentrivo: %s\n", text.toUtf8().constData());
    NoteMilestone(QStringLiteral("bind-error"));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zentrivo"), text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QCoreApplication::translate("zentrivo::Main", "确定"));
    box.exec();
}

// A refused config.ini: the window is up and works; a notice over it says why nothing is
// remembered.
void ReportRefusedStore(CZentrivoDlg* window) {
    const QString text = window->store().LoadNotice();
    if (text.isEmpty()) {
        return;
    }
    std::fprintf(stderr, "zentrivo: %s\n", text.toUtf8().constData());
    NoteMilestone(QStringLiteral("store-refused"));
    auto* notice = new zentrivo::CPLCMsgDlg(window);
    notice->SetText(text);
    notice->SetPicture(zentrivo::NoticeIcon::kError);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->open();
}

}  // namespace

int zentrivo::RunZentrivo(int argc, char** argv, const BeforeInitialise& beforeInitialise) {
    // Before Qt exists: its plugins, which the environment may choose, must find no rights.
    if (!zentrivo::DropInheritedRights()) {
        std::fprintf(stderr,
                     "zentrivo: cannot give up the rights this program was started "
                     "with; refusing to run with them\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrivo"));
    // Hidden in the tray the program has no visible window and must keep running.
    QApplication::setQuitOnLastWindowClosed(false);
    zentrivo::InitResources();

    // libferrovex.so (and the capture and crypto libraries behind it) loads on a thread of its
    // own while the instance check runs and the window is built; the window takes the table
    // when it binds. It is the longest of the start's chains, so it starts first.
    std::shared_future<zentrivo::BindResult> binding = std::async(
        std::launch::async, zentrivo::BindLibrary, QCoreApplication::applicationDirPath());
    // The pictures decode on threads of their own meanwhile.
    zentrivo::PrefetchPictures();
    zentrivo::SingleInstance instance;
    if (!instance.Claim()) {
        instance.HandOver();
        return 0;
    }

    auto* window =
        new CZentrivoDlg(zentrivo::ShellOptions{[binding] { return binding.get(); }, {}});
    QObject::connect(window, &CZentrivoDlg::firstPainted, window, [window] {
        NoteMilestone(QStringLiteral("painted epoch_ms=%1 local_query_ms=%2 "
                                     "local_query_end_epoch_ms=%3 chip_layout=%4")
                          .arg(QDateTime::currentMSecsSinceEpoch())
                          .arg(window->localQueryMs())
                          .arg(window->localQueryEndEpochMs())
                          .arg(window->chipLayout()));
    });
    if (beforeInitialise) {
        beforeInitialise(window, NoteMilestone);
    }
    if (!window->Initialise()) {
        ReportBindFailure(window->bindResult());
        delete window;
        return 1;
    }
    ReportRefusedStore(window);
    QObject::connect(window, &CZentrivoDlg::exitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&instance, &zentrivo::SingleInstance::showRequested, window, [window] {
        window->HandOverFromSecondStart();
        NoteMilestone(QStringLiteral("handover"));
    });
    RouteTerminationSignals(window);
    if (instance.Listen()) {  // from now on a second start finds this window
        NoteMilestone(QStringLiteral("listening"));
    }

    const int result = QApplication::exec();
    if (!zentrivo::WaitForWorkers(5000)) {
        // A worker is stuck in the library: end without tearing down what it still uses.
        const QString why = zentrivo::ConfigStore::SaveNotice(window->store().SaveConfig());
        if (!why.isEmpty()) {
            std::fprintf(stderr, "zentrivo: %s\n", why.toUtf8().constData());
        }
        std::fflush(nullptr);
        _exit(result);
    }
    delete window;
    return result;
}
