// The upgrade dialog over the stand-in library: the family's texts and rows, the file pickers'
// filters, the checks that keep bad files from any device, the worker's sequence of calls and
// pauses for each family with its outcomes, and the whole flow from the System page's button to
// the notice and the dialog's end.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include "controls/plc_button.h"
#include "controls/plc_picture.h"
#include "controls/resources.h"
#include "page_helpers.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "settings_fakes.h"
#include "shell/config_store.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::MessageCloser;
using pages_test::RecordedSleeps;
using pages_test::Settle;

namespace {

// The files live in a QTemporaryDir that is removed with this object. Make returns an empty string
// if the file can't be opened or fully written, which the dialog then sees as no file.
class TestFiles {
public:
    // A file of size bytes; an archive carries a tar header's magic.
    QString Make(const QString& name, qint64 size, bool tar = false) {
        // The file is filled with one repeated byte value. Replacing 5 bytes with the 5-character
        // "ustar" keeps the size, and the magic is written only when the file is longer than 262
        // bytes, the end of that field.
        QByteArray bytes(size, '\x5A');
        if (tar && size > 262) {
            bytes.replace(257, 5, "ustar");
        }
        QFile file(dir_.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) {
            return QString();
        }
        return file.fileName();
    }
    // Gives a path inside the directory without creating the file.
    QString Missing(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// Takes the calls by value and erase-removes every match, so the recorded list is left untouched.
std::vector<std::string> Without(std::vector<std::string> calls, const std::string& call) {
    calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
    return calls;
}

}  // namespace

class UpgradeDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() { settings_fake::Reset(); }
    void cleanup() { QVERIFY(Settle()); }

    void familyTextsAndRows_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("pibRow");
        // Family 0 gets the same texts and PIB row as the Qualcomm family; only 2 shows GGL and
        // hides the PIB row.
        QTest::newRow("none") << 0 << "请选择正确的PIB和NVM文件"
                              << "NVM:" << true;
        QTest::newRow("Qualcomm") << 1 << "请选择正确的PIB和NVM文件"
                                  << "NVM:" << true;
        QTest::newRow("Broadcom") << 2 << "请选择正确的GGL文件"
                                  << "GGL:" << false;
    }
    void familyTextsAndRows() {
        QFETCH(int, family);
        QFETCH(QString, title);
        QFETCH(QString, first);
        QFETCH(bool, pibRow);
        // Null store and main window: the dialog is tested on its own, without the page.
        AppState app{settings_fake::Table(), nullptr, nullptr};
        CPLCUpgradeDLG dialog(family, app, nullptr, nullptr);
        dialog.show();
        QCOMPARE(dialog.size(), QSize(429, 279));
        QCOMPARE(dialog.title()->text(), title);
        QCOMPARE(dialog.firstLabel()->text(), first);
        QCOMPARE(dialog.pibLabel()->isVisible(), pibRow);
        QCOMPARE(dialog.pibEdit()->isVisible(), pibRow);
        QVERIFY(dialog.firstEdit()->isReadOnly());
        QVERIFY(!dialog.waitingText()->isVisible());
        QVERIFY(!dialog.animation()->isVisible());
        QCOMPARE(dialog.startButton()->geometry(), QRect(120, 235, 87, 21));
        // Cancel before a start: no library call at all.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QVERIFY(settings_fake::Calls().empty());
    }

    void filePickersUseTheFamilysFilters() {
        QStringList asked;
        // Every pick returns the same path, and the first-file field does not check it against the
        // family's suffix.
        QString answer = QStringLiteral("/tmp/new.NVM");
        for (int family : {1, 2}) {
            AppState app{settings_fake::Table(), nullptr, nullptr};
            CPLCUpgradeDLG dialog(family, app, nullptr, nullptr);
            // The picker replaces the file dialog and receives the filter and the default suffix,
            // recorded as "filter|suffix".
            dialog.SetFilePicker([&](const QString& filter, const QString& suffix) {
                asked << filter + QLatin1Char('|') + suffix;
                return answer;
            });
            dialog.ChooseFile(CPLCUpgradeDLG::kFirstFile);
            QCOMPARE(dialog.firstEdit()->text(), answer);
            if (family == 1) {
                dialog.ChooseFile(CPLCUpgradeDLG::kPibFile);
                QCOMPARE(dialog.pibEdit()->text(), answer);
                // The third recorded filter is this cancelled PIB pick, which leaves the earlier
                // path in place.
                answer.clear();  // the user cancels the file dialog: nothing changes
                dialog.ChooseFile(CPLCUpgradeDLG::kPibFile);
                QCOMPARE(dialog.pibEdit()->text(), QStringLiteral("/tmp/new.NVM"));
                answer = QStringLiteral("/tmp/new.NVM");
            }
        }
        // The filter names the kind of file in the program's language (here its Chinese).
        QCOMPARE(asked, QStringList({"NVM 文件 (*.NVM)|NVM", "PIB 文件 (*.PIB)|PIB",
                                     "PIB 文件 (*.PIB)|PIB", "GGL 文件 (*.GGL)|GGL"}));
    }

    // Limits traced from the rows: an NVM or GGL file of 1048577 bytes (1 MiB + 1) is refused,
    // while wholeFlow accepts 1048576. A PIB of 65537 is refused, while 65536 is accepted. Empty
    // files, a GGL file sent as NVM, and a GGL file without the tar magic are refused. An empty
    // path is asked for before any file is opened.
    void badFilesAreRefusedBeforeAnythingIsSent_data() {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("first");  // name:size, "missing", or empty
        QTest::addColumn<QString>("pib");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing chosen") << 1 << ""
                                        << ""
                                        << "请选择NVM文件";
        QTest::newRow("no PIB") << 1 << "a.NVM:100"
                                << ""
                                << "请选择PIB文件";
        QTest::newRow("no GGL") << 2 << ""
                                << ""
                                << "请选择GGL文件";
        QTest::newRow("NVM missing") << 1 << "missing.NVM"
                                     << "a.PIB:100"
                                     << "打开NVM文件失败";
        QTest::newRow("PIB missing") << 1 << "a.NVM:100"
                                     << "missing.PIB"
                                     << "打开PIB文件失败";
        QTest::newRow("GGL missing") << 2 << "missing.GGL"
                                     << ""
                                     << "打开GGL文件失败";
        QTest::newRow("NVM one byte too large") << 1 << "big.NVM:1048577"
                                                << "a.PIB:100"
                                                << "读取NVM文件失败";
        QTest::newRow("PIB one byte too large") << 1 << "a.NVM:100"
                                                << "big.PIB:65537"
                                                << "读取PIB文件失败";
        QTest::newRow("GGL too large") << 2 << "big.GGL:1048577"
                                       << ""
                                       << "读取GGL文件失败";
        QTest::newRow("empty NVM") << 1 << "empty.NVM:0"
                                   << "a.PIB:100"
                                   << "读取NVM文件失败";
        QTest::newRow("empty PIB") << 1 << "a.NVM:100"
                                   << "empty.PIB:0"
                                   << "读取PIB文件失败";
        QTest::newRow("NVM of another kind") << 1 << "a.GGL:100"
                                             << "a.PIB:100"
                                             << "读取NVM文件失败";
        QTest::newRow("GGL that is no archive") << 2 << "plain.GGL:600"
                                                << ""
                                                << "读取GGL文件失败";
    }
    void badFilesAreRefusedBeforeAnythingIsSent() {
        QFETCH(int, family);
        QFETCH(QString, first);
        QFETCH(QString, pib);
        QFETCH(QString, message);
        TestFiles files;
        // "name:size" makes a file of that size, "name" names a missing one, "" leaves it empty.
        auto make = [&files](const QString& described) {
            if (described.isEmpty()) {
                return QString();
            }
            const QStringList parts = described.split(QLatin1Char(':'));
            return parts.size() == 1 ? files.Missing(parts[0])
                                     : files.Make(parts[0], parts[1].toLongLong());
        };
        AppState app{settings_fake::Table(), nullptr, nullptr};
        CPLCUpgradeDLG dialog(family, app, nullptr, nullptr);
        dialog.firstEdit()->setText(make(first));
        dialog.pibEdit()->setText(make(pib));
        MessageCloser closer;
        // The spy shows upgradeStarted never fires, so the waiting view never appears.
        QSignalSpy started(&dialog, &CPLCUpgradeDLG::upgradeStarted);
        dialog.show();
        dialog.Start();
        // The check runs on a worker: the dialog waits for it and cannot be ended meanwhile.
        QVERIFY(dialog.checking());
        // reject() is ignored while the check runs, so the dialog stays visible.
        dialog.reject();
        QVERIFY(dialog.isVisible());
        // QTRY waits for the worker's message, which MessageCloser records and closes. After it
        // the dialog is idle again, with the start button back and no library call made.
        QTRY_COMPARE(closer.texts, QStringList{message});
        QVERIFY(!dialog.checking());
        QVERIFY(!dialog.running());
        QCOMPARE(started.count(), 0);  // the waiting view never showed
        QVERIFY(!dialog.waitingText()->isVisibleTo(&dialog));
        QVERIFY(dialog.startButton()->isVisibleTo(&dialog));
        QVERIFY(pages_test::Settle());
        QVERIFY(settings_fake::Calls().empty());
    }

    void workerSequences_data() {
        QTest::addColumn<int>("family");
        // plcTypes are answered one per GetPLCType in order. upgrade is the result for either
        // family's write, and resets are the successive ResetLocalDev results; the "never
        // confirmed" rows show the last one repeated. localResult answers the device waits.
        QTest::addColumn<QList<int>>("plcTypes");  // the worker's GetPLCType answers
        QTest::addColumn<int>("upgrade");
        QTest::addColumn<int>("localResult");
        QTest::addColumn<QList<int>>("resets");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("sleeps");
        QTest::addColumn<QStringList>("calls");
        // A wait that never succeeds leaves four 4000 ms pauses.
        const QList<int> tenFails = {4000, 4000, 4000, 4000};
        // A written firmware is told as an update (8), not as a setting (1).
        QTest::newRow("Qualcomm done")
            << 1 << QList<int>{1} << 1 << 1 << QList<int>{1} << 8 << QList<int>{2000, 5000, 4000}
            << QStringList{"GetPLCType", "UpGradeLocalDev", "ResetLocalDev"};
        // Trace: with localResult 0 the wait after the 2000 ms pause fails four times, then comes
        // 5000 ms. Reset results 0, 0, 1 give two 4000 ms pauses after the failures plus a final
        // 4000 ms.
        QTest::newRow("Qualcomm, device slow to come back and to restore")
            << 1 << QList<int>{1} << 1 << 0 << QList<int>{0, 0, 1} << 8
            << (QList<int>{2000} + tenFails + QList<int>{5000, 4000, 4000, 4000})
            << QStringList{"GetPLCType", "UpGradeLocalDev", "ResetLocalDev", "ResetLocalDev",
                           "ResetLocalDev"};
        // A reset that keeps failing is tried four times, with a 4000 ms pause after each failure
        // and one more at the end. Failing with 0 gives 9, and with −1 in the next row gives 2.
        QTest::newRow("Qualcomm, restore never confirmed")
            << 1 << QList<int>{1} << 1 << 0 << QList<int>{0} << 9
            << (QList<int>{2000} + tenFails + QList<int>{5000} + tenFails + QList<int>{4000})
            << QStringList{"GetPLCType",    "UpGradeLocalDev", "ResetLocalDev",
                           "ResetLocalDev", "ResetLocalDev",   "ResetLocalDev"};
        QTest::newRow("Qualcomm, restore finds no device")
            << 1 << QList<int>{1} << 1 << 1 << QList<int>{-1} << 2
            << (QList<int>{2000, 5000} + tenFails + QList<int>{4000})
            << QStringList{"GetPLCType",    "UpGradeLocalDev", "ResetLocalDev",
                           "ResetLocalDev", "ResetLocalDev",   "ResetLocalDev"};
        QTest::newRow("Qualcomm upgrade refused")
            << 1 << QList<int>{1} << 0 << 1 << QList<int>{1} << 9 << QList<int>{}
            << QStringList{"GetPLCType", "UpGradeLocalDev"};
        QTest::newRow("Qualcomm device gone")
            << 1 << QList<int>{1} << -1 << 1 << QList<int>{1} << 2 << QList<int>{}
            << QStringList{"GetPLCType", "UpGradeLocalDev"};
        QTest::newRow("files of no family sent to a Qualcomm device")
            << 0 << QList<int>{1} << 1 << 1 << QList<int>{1} << 8 << QList<int>{2000, 5000, 4000}
            << QStringList{"GetPLCType", "UpGradeLocalDev", "ResetLocalDev"};
        // After the write the device is polled with GetPLCType. The 0 answer costs one 4000 ms
        // pause, and the next answer of 2 ends the run with 8.
        QTest::newRow("Broadcom done, device back at the second ask")
            << 2 << QList<int>{2, 0, 2} << 1 << 1 << QList<int>{1} << 8 << QList<int>{4000}
            << QStringList{"GetPLCType", "BrcmUpgrade", "GetPLCType", "GetPLCType"};
        // Written, but the device must answer again before the upgrade counts as done.
        QTest::newRow("Broadcom written, device never back")
            << 2 << QList<int>{2, 0, 0, 0, 0} << 1 << 1 << QList<int>{1} << 2 << tenFails
            << QStringList{"GetPLCType", "BrcmUpgrade", "GetPLCType",
                           "GetPLCType", "GetPLCType",  "GetPLCType"};
        QTest::newRow("Broadcom written, a Qualcomm-family device answers")
            << 2 << QList<int>{2, 1, 1, 1, 1} << 1 << 1 << QList<int>{1} << 9 << tenFails
            << QStringList{"GetPLCType", "BrcmUpgrade", "GetPLCType",
                           "GetPLCType", "GetPLCType",  "GetPLCType"};
        // Even after −1 the device is polled four times, ending in 2.
        QTest::newRow("Broadcom device gone during the write")
            << 2 << QList<int>{2, 0, 0, 0, 0} << -1 << 1 << QList<int>{1} << 2 << tenFails
            << QStringList{"GetPLCType", "BrcmUpgrade", "GetPLCType",
                           "GetPLCType", "GetPLCType",  "GetPLCType"};
        QTest::newRow("Broadcom refused")
            << 2 << QList<int>{2} << 0 << 1 << QList<int>{1} << 9 << QList<int>{}
            << QStringList{"GetPLCType", "BrcmUpgrade"};
        // When the worker's first family answer differs from the dialog's family, nothing is
        // written and the result is 9.
        QTest::newRow("family changed to Broadcom since the dialog opened")
            << 1 << QList<int>{2} << 1 << 1 << QList<int>{1} << 9 << QList<int>{}
            << QStringList{"GetPLCType"};
        QTest::newRow("family changed to Qualcomm since the dialog opened")
            << 2 << QList<int>{1} << 1 << 1 << QList<int>{1} << 9 << QList<int>{}
            << QStringList{"GetPLCType"};
        // No local device returns 0 after a single 1000 ms pause.
        QTest::newRow("no local device") << 1 << QList<int>{0} << 1 << 1 << QList<int>{1} << 0
                                         << QList<int>{1000} << QStringList{"GetPLCType"};
    }
    void workerSequences() {
        QFETCH(int, family);
        QFETCH(QList<int>, plcTypes);
        QFETCH(int, upgrade);
        QFETCH(int, localResult);
        QFETCH(QList<int>, resets);
        QFETCH(int, code);
        QFETCH(QList<int>, sleeps);
        QFETCH(QStringList, calls);
        {
            std::lock_guard lock(settings_fake::script().mutex);
            settings_fake::Knobs& knobs = settings_fake::script().knobs;
            for (int type : plcTypes) {
                knobs.plcTypes.push_back(static_cast<unsigned char>(type));
            }
            knobs.upgradeResult = upgrade;
            knobs.brcmUpgradeResult = upgrade;
            knobs.resetLocalResults.assign(resets.begin(), resets.end());
        }
        // localResult is what the waits' GetLocalDevInfo queries see; 0 makes every such wait
        // fail.
        fake::script().localResult = localResult;
        RecordedSleeps recorded;
        // The files are built directly, without the dialog's checks. The sizes of 1000 and 100
        // bytes are compared with what UpGradeLocalDev received, and the path with a space must
        // reach BrcmUpgrade unchanged.
        UpgradeFiles files;
        files.firstPath = QStringLiteral("/tmp/firmware 1.GGL");
        files.firmware = QByteArray(1000, 'F');
        files.pib = QByteArray(100, 'P');
        // RunUpgrade runs on this thread and returns the code the page would show.
        QCOMPARE(RunUpgrade(settings_fake::Table(), family, files), code);
        const std::vector<int> seenSleeps = recorded.sleeps();
        QCOMPARE(QList<int>(seenSleeps.begin(), seenSleeps.end()), sleeps);
        // The waits for the device ask GetLocalDevInfo; they are counted by the pauses.
        QStringList seenCalls;
        for (const std::string& call : Without(settings_fake::Calls(), "GetLocalDevInfo")) {
            seenCalls << QString::fromStdString(call);
        }
        QCOMPARE(seenCalls, calls);
        std::lock_guard lock(settings_fake::script().mutex);
        const settings_fake::Seen& seen = settings_fake::script().seen;
        if (calls.contains(QStringLiteral("UpGradeLocalDev"))) {
            QCOMPARE(seen.upgradeFirmware.size(), size_t(1000));
            QCOMPARE(seen.upgradePib.size(), size_t(100));
        }
        if (calls.contains(QStringLiteral("BrcmUpgrade"))) {
            QCOMPARE(seen.brcmUpgradePath, std::string("/tmp/firmware 1.GGL"));
        }
    }

    void wholeFlowFromTheSystemPage_data() {
        // plcType is the family the page sees when opening the dialog, and workerType is the
        // worker's answer. A workerType of 0 means no device, notice 2, and no upgrade call.
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("workerType");
        QTest::addColumn<int>("notice");
        QTest::newRow("Qualcomm done") << 1 << 1 << 8;
        QTest::newRow("Broadcom done") << 2 << 2 << 8;
        QTest::newRow("device gone before the worker") << 1 << 0 << 2;
    }
    void wholeFlowFromTheSystemPage() {
        QFETCH(int, plcType);
        QFETCH(int, workerType);
        QFETCH(int, notice);
        fake::ScopedCurrentDir dir;
        ConfigStore store;
        store.LoadConfig();
        store.setNetworkName(QStringLiteral("Kitchen"));
        MainWindowStandIn main;
        AppState app{settings_fake::Table(), &store, &main};
        CSystemDlg page(app, &main);
        RecordedSleeps recorded;
        TestFiles files;
        // Sizes at the accepted maxima: NVM 1048576 and PIB 65536, plus a 4096-byte GGL with the
        // tar magic.
        const QString first = plcType == 2 ? files.Make(QStringLiteral("fw.GGL"), 4096, true)
                                           : files.Make(QStringLiteral("fw.NVM"), 1048576);
        const QString pib = files.Make(QStringLiteral("fw.PIB"), 65536);
        fake::script().knobs.plcType = static_cast<unsigned char>(plcType);
        {
            std::lock_guard lock(settings_fake::script().mutex);
            // The first queued answer serves the page's query on opening, the second the worker's.
            settings_fake::script().knobs.plcTypes = {static_cast<unsigned char>(plcType),
                                                      static_cast<unsigned char>(workerType)};
        }
        bool waitingView = false;
        bool escapeIgnored = false;
        QTimer poll;
        poll.setInterval(2);
        connect(&poll, &QTimer::timeout, this, [&] {
            CPLCUpgradeDLG* dialog = page.upgradeDialog();
            // Waits for a visible dialog that is not yet running. It then fills both paths and
            // presses Return to start the checks.
            if (dialog == nullptr || !dialog->isVisible() || dialog->running()) {
                return;
            }
            poll.stop();
            dialog->firstEdit()->setText(first);
            dialog->pibEdit()->setText(pib);
            // The files are checked on a worker; the waiting view shows once they passed.
            connect(dialog, &CPLCUpgradeDLG::upgradeStarted, dialog, [&, dialog] {
                // The whole bar of the animation shows, inside the dialog.
                // The bar fills with the countdown beside it; it does not loop.
                waitingView = dialog->waitingText()->isVisible() &&
                              dialog->animation()->isVisible() && !dialog->animation()->running() &&
                              !dialog->startButton()->isVisible() &&
                              dialog->animation()->size() == QSize(300, 14) &&
                              dialog->rect().contains(dialog->animation()->geometry());
                // Escape during the upgrade must leave the dialog open.
                QTest::keyClick(dialog, Qt::Key_Escape);
                escapeIgnored = dialog->isVisible();
            });
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        poll.start();
        page.OpenUpgrade();
        // The notice and the dialog's closing are waited for separately, up to 10 s each.
        QVERIFY(QTest::qWaitFor([&] { return !main.notices.empty(); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return page.upgradeDialog() == nullptr; }, 10000));
        QVERIFY(Settle());
        QVERIFY(waitingView);
        QVERIFY(escapeIgnored);
        QCOMPARE(main.notices, std::vector<int>{notice});
        // The name falls back to the default only after a completed upgrade (notice 8).
        QCOMPARE(store.networkName(),
                 notice == 8 ? QStringLiteral("HomePlugAV") : QStringLiteral("Kitchen"));
        QCOMPARE(settings_fake::Count(plcType == 2 ? "BrcmUpgrade" : "UpGradeLocalDev"),
                 workerType == 0 ? 0 : 1);
        // Every call ran inside one bracket per worker: the family query and the upgrade.
        QCOMPARE(fake::script().locks.load(), 2);
        QCOMPARE(fake::script().releases.load(), 2);
    }
};

QTEST_MAIN(UpgradeDialogTest)
#include "test_upgrade_dlg.moc"
