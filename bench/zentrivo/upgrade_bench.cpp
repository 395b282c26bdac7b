// The firmware upgrade from the System page's dialog over the real libferrovex.so, beside the
// same upgrade through `ferrovex upgrade`, in the lab (bench/zentrivo/run-upgrade-bench brings
// the lab up and makes the files). Prints rows "measurement|measured|goal|verdict".
//
//   zentrivo_upgrade_bench LIBRARY_DIR FERROVEX_CLI qca NVM_FOR_CLI PIB NVM_FOR_DIALOG
//   zentrivo_upgrade_bench LIBRARY_DIR FERROVEX_CLI brcm GGL_FOR_CLI GGL_FOR_DIALOG
//
// The tool runs first, then the dialog (each installs its own version, so both really write).
// The dialog's time is split into the library calls of its worker, the pauses its worker makes
// by design (2 + 5 + 4 s around a Qualcomm-family restore) and what is left: the GUI's own
// share, which is what the GUI adds to the upgrade. A 2 ms timer on the user-interface thread
// measures its longest stall from the press of Start to the dialog's close, and apart from it
// from the System page's button to the dialog's first paint.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "controls/resources.h"
#include "fake_entry_points.h"
#include "heartbeat.h"
#include "page_helpers.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "shell/binding.h"
#include "shell/config_store.h"
#include "shell/workers.h"

using namespace zentrivo;
using zentrivo_bench::Heartbeat;

namespace {

using Clock = std::chrono::steady_clock;

EntryPoints real;
std::atomic<long long> libraryNs{0};

// An entry point that calls the real one and counts the time it took.
template <class Fn>
struct Timed;
template <class R, class... A>
struct Timed<R (*)(A...)> {
    template <R (*EntryPoints::*Member)(A...)>
    static R Call(A... args) {
        const auto start = Clock::now();
        R result = (real.*Member)(args...);
        libraryNs +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return result;
    }
};
#define ZENTRIVO_TIMED(name) \
    table.name = &Timed<decltype(EntryPoints::name)>::template Call<&EntryPoints::name>

// The table the dialog gets: the real library, with the calls of the upgrade worker timed.
EntryPoints TimedTable() {
    EntryPoints table = real;
    ZENTRIVO_TIMED(GetPLCType);
    ZENTRIVO_TIMED(UpGradeLocalDev);
    ZENTRIVO_TIMED(GetLocalDevInfo);
    ZENTRIVO_TIMED(ResetLocalDev);
    ZENTRIVO_TIMED(BrcmUpgrade);
    ZENTRIVO_TIMED(HandleLock);
    ZENTRIVO_TIMED(HandleRelease);
    return table;
}

// Long enough for the dialog's first paint to be over on a busy machine.
constexpr int kSettleBeforeStartMs = 300;
// From the System page's building to the press of its upgrade button: a quick user.
constexpr int kPageBeforeButtonMs = 300;

struct DialogRun {
    bool done = false;
    std::vector<int> notices;
    double totalMs = 0;
    double libraryMs = 0;
    double pausesMs = 0;
    long long longestStallMs = 0;
    double longestBusyCpuMs = 0;
    long long openingStallMs = 0;  // from the System page's button to the dialog's first paint
    double openingBusyCpuMs = 0;   // of it the user-interface thread's own work
};

// Opens the upgrade dialog from the System page, gives it the files, presses Start and waits
// for the dialog to close with its notice.
DialogRun UpgradeFromDialog(int family, const QString& first, const QString& pib) {
    ConfigStore store;
    store.LoadConfig();
    pages_test::MainWindowStandIn mainWindow;
    const EntryPoints table = TimedTable();
    AppState app{table, &store, &mainWindow};
    app.brcmLocal = family == 2 ? 1 : 0;
    CSystemDlg page(app, &mainWindow);
    page.PrepareSystemPage();
    // The user sees the page, painted, before pressing its button: what the page starts when it
    // is built (the dialog's pictures decoding on threads of their own) has that long to run.
    mainWindow.resize(665, 483);
    mainWindow.show();
    QElapsedTimer pageShown;
    pageShown.start();
    while (pageShown.elapsed() < kPageBeforeButtonMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    std::atomic<long long> pausesMs{0};
    SetWorkerSleepHook([&pausesMs](int ms) {  // the pauses are kept, and counted
        pausesMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });

    DialogRun run;
    Heartbeat heartbeat;
    Heartbeat opening;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CPLCUpgradeDLG* dialog = page.upgradeDialog();
        if (dialog == nullptr || !dialog->isVisible() || dialog->running()) {
            return;
        }
        poll.stop();
        dialog->firstEdit()->setText(first);
        dialog->pibEdit()->setText(pib);
        // The heartbeat starts once the dialog has shown and painted (its opening is not the
        // press of Start); Start is pressed with it running, so what the press does on the
        // user-interface thread counts as a stall.
        QTimer::singleShot(kSettleBeforeStartMs, dialog, [dialog, &run, &heartbeat, &opening] {
            opening.Stop();
            run.openingStallMs = opening.longestMs();
            run.openingBusyCpuMs = opening.longestBusyCpuMs();
            heartbeat.Start();
            QTimer::singleShot(20, dialog, [dialog, &run, &heartbeat] {
                libraryNs = 0;
                run.totalMs = -heartbeat.elapsedMs();
                dialog->Start();
            });
        });
    });
    poll.start();
    opening.Start();
    page.OpenUpgrade();
    QElapsedTimer limit;
    limit.start();
    while (!run.done && limit.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        run.done =
            !mainWindow.notices.empty() && page.upgradeDialog() == nullptr && heartbeat.active();
    }
    run.totalMs += heartbeat.elapsedMs();
    heartbeat.Stop();
    run.longestStallMs = heartbeat.longestMs();
    run.longestBusyCpuMs = heartbeat.longestBusyCpuMs();
    WaitForWorkers(10000);
    SetWorkerSleepHook(nullptr);
    run.notices = mainWindow.notices;
    run.libraryMs = static_cast<double>(libraryNs.load()) / 1e6;
    run.pausesMs = static_cast<double>(pausesMs.load());
    return run;
}

// The same export on a plain thread, no dialog: the event loop's longest stall while the
// library and plcsim work beside it on this machine (what the dialog cannot do better than).
qint64 BareThreadStall(int family, const QString& first, const QString& pib, bool& ok) {
    QFile firmwareFile(first);
    QFile pibFile(pib);
    QByteArray firmware;
    QByteArray block;
    if (family == 1 && firmwareFile.open(QIODevice::ReadOnly) &&
        pibFile.open(QIODevice::ReadOnly)) {
        firmware = firmwareFile.readAll();
        block = pibFile.readAll();
    }
    const QByteArray path = QFile::encodeName(first);
    std::atomic<bool> finished{false};
    std::atomic<int> result{0};
    Heartbeat heartbeat;
    heartbeat.Start();
    std::thread worker([&] {
        result = family == 2 ? real.BrcmUpgrade(path.constData())
                             : real.UpGradeLocalDev(
                                   reinterpret_cast<const unsigned char*>(block.constData()),
                                   static_cast<int>(block.size()),
                                   reinterpret_cast<const unsigned char*>(firmware.constData()),
                                   static_cast<int>(firmware.size()), 0);
        finished = true;
    });
    while (!finished) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    worker.join();
    heartbeat.Stop();
    ok = result == 1;
    return heartbeat.longestMs();
}

// `ferrovex upgrade` from its start to its exit (it waits for the new version).
double UpgradeWithTool(const QString& cli, const QStringList& files, int family, bool& ok) {
    QStringList arguments = {QStringLiteral("upgrade"), QStringLiteral("--yes")};
    if (family == 2) {
        arguments << QStringLiteral("--archive") << files.value(0);
    } else {
        arguments << QStringLiteral("--nvm") << files.value(0) << QStringLiteral("--pib")
                  << files.value(1);
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    tool.start(cli, arguments);
    ok = tool.waitForFinished(600000) && tool.exitStatus() == QProcess::NormalExit &&
         tool.exitCode() == 0;
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::fprintf(stderr, "%s", tool.readAllStandardOutput().constData());
    return ms;
}

void Row(const QString& what, const QString& measured, const QString& goal,
         const QString& verdict) {
    std::printf("row|%s|%s|%s|%s\n", qPrintable(what), qPrintable(measured), qPrintable(goal),
                qPrintable(verdict));
}

QString Seconds(double ms) {
    return QStringLiteral("%1 s").arg(ms / 1000.0, 0, 'f', 2);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool qca = args.value(3) == QLatin1String("qca");
    if (args.size() != (qca ? 7 : 6) || (!qca && args.value(3) != QLatin1String("brcm"))) {
        std::fprintf(stderr,
                     "usage: zentrivo_upgrade_bench LIBRARY_DIR FERROVEX_CLI qca NVM PIB NVM2\n"
                     "       zentrivo_upgrade_bench LIBRARY_DIR FERROVEX_CLI brcm GGL GGL2\n");
        return 2;
    }
    InitResources();
    fake::ScopedCurrentDir dir;  // config.ini of the run
    const BindResult bind = BindLibrary(args.value(1));
    if (!bind.complete()) {
        std::fprintf(stderr, "zentrivo_upgrade_bench: %s\n",
                     qPrintable(bind.loadError + bind.missing.join(u',')));
        return 1;
    }
    real = bind.table;
    const int family = qca ? 1 : 2;
    const QString name =
        qca ? QStringLiteral("Qualcomm 1 MiB NVM") : QStringLiteral("Broadcom GGL");

    bool toolOk = false;
    const QStringList toolFiles =
        qca ? QStringList{args.value(4), args.value(5)} : QStringList{args.value(4)};
    const double toolMs = UpgradeWithTool(args.value(2), toolFiles, family, toolOk);
    const DialogRun run = UpgradeFromDialog(family, qca ? args.value(6) : args.value(5),
                                            qca ? args.value(5) : QString());
    const bool dialogOk = run.done && run.notices == std::vector<int>{1};
    // The device reboots after each upgrade; the bare run waits until it answers again.
    QElapsedTimer back;
    back.start();
    while (real.GetPLCType() != family && back.elapsed() < 60000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    bool bareOk = false;
    const qint64 bareStallMs =
        BareThreadStall(family, qca ? args.value(6) : args.value(5), args.value(5), bareOk);

    const double ownMs = run.totalMs - run.libraryMs - run.pausesMs;
    const double budgetMs = toolMs * 0.02;
    Row(name + QStringLiteral(": ferrovex upgrade, end to end"), Seconds(toolMs),
        QStringLiteral("-"), toolOk ? QStringLiteral("ok") : QStringLiteral("FAILED"));
    Row(name + QStringLiteral(": dialog, Start to close"), Seconds(run.totalMs),
        QStringLiteral("-"), dialogOk ? QStringLiteral("ok") : QStringLiteral("FAILED"));
    Row(name + QStringLiteral(":   of it library calls"), Seconds(run.libraryMs),
        QStringLiteral("-"), QStringLiteral("-"));
    Row(name + QStringLiteral(":   of it the worker's set pauses"), Seconds(run.pausesMs),
        QStringLiteral("-"), QStringLiteral("-"));
    Row(name + QStringLiteral(":   of it the GUI's own share"),
        QStringLiteral("%1 ms (%2%)").arg(ownMs, 0, 'f', 1).arg(100.0 * ownMs / toolMs, 0, 'f', 3),
        QStringLiteral("< 2% of the tool (%1 ms)").arg(budgetMs, 0, 'f', 0),
        ownMs < budgetMs ? QStringLiteral("met") : QStringLiteral("MISSED"));
    Row(name + QStringLiteral(": dialog opens, longest UI-thread stall"),
        QStringLiteral("%1 ms").arg(run.openingStallMs), QStringLiteral("< 16 ms"),
        run.openingStallMs < 16 ? QStringLiteral("met") : QStringLiteral("MISSED"));
    Row(name + QStringLiteral(":   of it the UI thread's own work (CPU)"),
        QStringLiteral("%1 ms").arg(run.openingBusyCpuMs, 0, 'f', 1), QStringLiteral("< 16 ms"),
        run.openingBusyCpuMs < 16 ? QStringLiteral("met") : QStringLiteral("MISSED"));
    Row(name + QStringLiteral(": Start pressed, longest UI-thread stall"),
        QStringLiteral("%1 ms").arg(run.longestStallMs), QStringLiteral("< 16 ms"),
        run.longestStallMs < 16 ? QStringLiteral("met") : QStringLiteral("MISSED"));
    Row(name + QStringLiteral(":   of it the UI thread's own work (CPU)"),
        QStringLiteral("%1 ms").arg(run.longestBusyCpuMs, 0, 'f', 1), QStringLiteral("< 16 ms"),
        run.longestBusyCpuMs < 16 ? QStringLiteral("met") : QStringLiteral("MISSED"));
    Row(name + QStringLiteral(":   same export on a bare thread, stall"),
        QStringLiteral("%1 ms").arg(bareStallMs), QStringLiteral("-"),
        bareOk ? QStringLiteral("ok") : QStringLiteral("FAILED"));
    return toolOk && dialogOk ? 0 : 1;
}
