// Binding a library file by name, and the single-instance hand-over, both in-process and
// between two real starts of the program (over a stand-in library that touches no adapter).
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "shell/binding.h"
#include "shell/single_instance.h"

using namespace zentrivo;

namespace {

QString FakeDir(const char* which) {
    return qEnvironmentVariable("ZENTRIVO_FAKE_DIR") + QStringLiteral("/fake_") +
           QString::fromLatin1(which);
}

QString UniqueName() {
    return QStringLiteral("zentrivo-test-%1-%2")
        .arg(getpid())
        .arg(QDateTime::currentMSecsSinceEpoch());
}

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

class BindingInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void completeLibraryFillsEverySlotInOrder() {
        const BindResult result = BindLibrary(FakeDir("full"));
        QVERIFY2(result.complete(), qPrintable(result.loadError + result.missing.join(',')));
        QVERIFY(result.table.GetLocalDevInfo != nullptr);
        QVERIFY(result.table.HandleRelease != nullptr);
        QCOMPARE(kExportNames.front(), "GetLocalDevInfo");
        QCOMPARE(kExportNames[30], "GetPLCType");
        QCOMPARE(kExportNames[35], "HandleRelease");
        QCOMPARE(kExportNames.back(), "GetLastOutcomes");
        QVERIFY(result.table.GetLastOutcomes != nullptr);
        DeviceInfo local{};
        QCOMPARE(result.table.GetLocalDevInfo(&local), 1);  // answers through the table
        QCOMPARE(local.deviceId, 0x20u);
    }

    void missingExportsAreNamedAndTheirSlotsStayEmpty() {
        const BindResult result = BindLibrary(FakeDir("partial"));
        QVERIFY(!result.complete());
        QVERIFY(result.shellCanRun());
        QCOMPARE(result.missing,
                 QStringList({"BrcmGetQos", "BrcmSetQos", "BrcmUpgrade"}));  // lookup order
        QVERIFY(result.table.BrcmGetQos == nullptr);
        QVERIFY(result.table.BrcmUpgrade == nullptr);
        QVERIFY(result.table.BrcmGetStaInfo != nullptr);
        QVERIFY(!result.table.Has("BrcmSetQos"));
        QVERIFY(result.table.Has("HandleRelease"));
        QVERIFY(!result.table.Has("NoSuchExport"));
        const QString message =
            DescribeMissingEntryPoints(result, FakeDir("partial"), {"高级", "系统"});
        QVERIFY(message.contains(QStringLiteral("BrcmGetQos, BrcmSetQos, BrcmUpgrade")));
        QVERIFY(message.contains(QStringLiteral("libferrovex.so")));
        QVERIFY(message.contains(QStringLiteral("高级、系统")));
    }

    void missingLibraryIsReported() {
        QTemporaryDir empty;
        const BindResult result = BindLibrary(empty.path());
        QVERIFY(!result.shellCanRun());
        QVERIFY(!result.loadError.isEmpty());
        QVERIFY(DescribeBindFailure(result, empty.path()).contains(QStringLiteral("无法加载")));
    }

    void secondStartHandsOverToTheListeningInstance() {
        const QString name = UniqueName();
        SingleInstance first(name);
        QVERIFY(first.Claim());
        SingleInstance second(name);
        QVERIFY(!second.Claim());
        // Still starting: the first does not listen yet, so the second simply ends.
        QVERIFY(!second.HandOver(300));

        QVERIFY(first.Listen());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        // The second start blocks while it waits for the answer, as a separate process would.
        std::atomic<bool> handedOver = false;
        std::thread secondStart([&] { handedOver = second.HandOver(3000); });
        QTRY_COMPARE(shows.count(), 1);
        secondStart.join();
        QVERIFY(handedOver);
    }

    void lockOfAnEndedInstanceIsTakenOver() {
        const QString name = UniqueName();
        {
            SingleInstance gone(name);
            QVERIFY(gone.Claim());
        }
        SingleInstance next(name);
        QVERIFY(next.Claim());
    }

    // Two real starts: the second asks the first to show itself and ends at once.
    void secondProgramStartEndsAndTheFirstShowsItself() {
        QTemporaryDir scratch;
        const QString marker = scratch.filePath(QStringLiteral("marker"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lock and socket here, apart from any Zentrivo the user may be running.
        environment.insert(QStringLiteral("TMPDIR"), scratch.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
        environment.insert(QStringLiteral("ZENTRIVO_PAINT_MARKER"), marker);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString program = FakeDir("full") + QStringLiteral("/zentrivo");

        QProcess first;
        first.setProcessEnvironment(environment);
        first.setWorkingDirectory(scratch.path());
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // The first instance has painted its window and answers second starts.
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(marker).contains(QStringLiteral("listening")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(ReadLines(marker).filter(QStringLiteral("painted")).size(), 1,
                                  15000);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(scratch.path());
        second.start(program, {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(marker).contains(QStringLiteral("handover")), 5000);
        QCOMPARE(ReadLines(marker).filter(QStringLiteral("painted")).size(), 1);  // one window

        first.terminate();  // SIGTERM ends it the orderly way: the configuration is saved
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QVERIFY(QFile::exists(scratch.filePath(QStringLiteral("config.ini"))));
    }

    // Logout or kill while config.ini cannot be saved: the program says so on standard error
    // and ends, rather than wait for a click on a notice no one will see.
    void terminationEndsAlsoWhenNothingCanBeSaved() {
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("config.ini")));  // no file can go there
        const QString marker = scratch.filePath(QStringLiteral("marker"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), scratch.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
        environment.insert(QStringLiteral("ZENTRIVO_PAINT_MARKER"), marker);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(scratch.path());
        program.start(FakeDir("full") + QStringLiteral("/zentrivo"), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(ReadLines(marker).contains(QStringLiteral("listening")), 15000);

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(QStringLiteral("config.ini")), qPrintable(errors));
    }
};

QTEST_MAIN(BindingInstanceTest)
#include "test_binding_instance.moc"
