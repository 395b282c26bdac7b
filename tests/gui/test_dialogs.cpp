// The small dialogs' ways out and what each leaves behind: flags, messages, settings.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

#include "controls/plc_picture.h"
#include "controls/plc_static.h"
#include "controls/resources.h"
#include "controls/small_dialogs.h"
#include "fake_entry_points.h"
#include "shell/config_store.h"
#include "shell/messages.h"
#include "shell/workers.h"

using namespace zentrivo;

namespace {

class AffirmOwner : public QObject {
public:
    int affirmations = 0;

protected:
    bool event(QEvent* event) override {
        if (IsAppMessage(event, WM_AFFIRM_OK)) {
            ++affirmations;
            return true;
        }
        return QObject::event(event);
    }
};

enum class Exit { kConfirmButton, kEnter, kEscape };

void Leave(QDialog& dialog, CPLCButton* confirm, Exit how) {
    switch (how) {
        case Exit::kConfirmButton:
            QTest::mouseClick(confirm, Qt::LeftButton);
            break;
        case Exit::kEnter:
            QTest::keyClick(&dialog, Qt::Key_Return);
            break;
        case Exit::kEscape:
            QTest::keyClick(&dialog, Qt::Key_Escape);
            break;
    }
}

void AddExitRows() {
    QTest::addColumn<int>("how");
    QTest::newRow("confirm button") << int(Exit::kConfirmButton);
    QTest::newRow("Enter") << int(Exit::kEnter);
    QTest::newRow("Esc") << int(Exit::kEscape);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }

    void noticeClearsNoDeviceFlagOnEveryWayOut_data() { AddExitRows(); }
    void noticeClearsNoDeviceFlagOnEveryWayOut() {
        QFETCH(int, how);
        noDeviceNoticeOpen = 1;
        CPLCMsgDlg dialog;
        dialog.SetText(QStringLiteral("本地设备尚未连接，请先连接本地设备。"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Leave(dialog, dialog.confirmButton(), static_cast<Exit>(how));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(noDeviceNoticeOpen.load(), 0);
    }

    void aboutClearsItsFlagOnEveryWayOut_data() { AddExitRows(); }
    void aboutClearsItsFlagOnEveryWayOut() {
        QFETCH(int, how);
        aboutOpen = 1;
        CPLCAboutDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Leave(dialog, dialog.confirmButton(), static_cast<Exit>(how));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(aboutOpen.load(), 0);
        QCOMPARE(dialog.link()->text(), CPLCAboutDlg::kWebAddress);
        QVERIFY(dialog.link()->link());
    }

    void affirmSendsOnceThenWaitsUntilItsOwnerClosesIt() {
        AffirmOwner owner;
        CPLCAffirmDlg dialog(&owner, nullptr);
        dialog.SetQuestion(QStringLiteral("确定要恢复出厂设置吗？"));
        dialog.SetSecondLine(QStringLiteral("所有设置将丢失"));
        dialog.SetWaitingText(QStringLiteral("正在恢复，请稍候……"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.secondLineLabel() != nullptr);

        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(owner.affirmations, 1);
        QVERIFY(dialog.waiting());
        QVERIFY(dialog.isVisible());  // accepting does not end it
        QVERIFY(!dialog.okButton()->isVisible());
        QVERIFY(!dialog.cancelButton()->isVisible());
        QVERIFY(!dialog.secondLineLabel()->isVisible());
        QCOMPARE(dialog.questionLabel()->text(), QStringLiteral("正在恢复，请稍候……"));
        QVERIFY(dialog.animation() != nullptr && dialog.animation()->running());

        QTest::keyClick(&dialog, Qt::Key_Return);  // a second Enter sends nothing
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        QCOMPARE(owner.affirmations, 1);

        PostClose(&dialog);  // what the owner's worker does when it is done
        QTRY_VERIFY(!dialog.isVisible());
    }

    void affirmWithoutSecondLineAndEscInEveryView_data() {
        QTest::addColumn<bool>("acceptFirst");
        QTest::newRow("question view") << false;
        QTest::newRow("waiting view") << true;
    }
    void affirmWithoutSecondLineAndEscInEveryView() {
        QFETCH(bool, acceptFirst);
        AffirmOwner owner;
        CPLCAffirmDlg dialog(&owner, nullptr);
        dialog.SetQuestion(QStringLiteral("确定吗？"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.secondLineLabel() == nullptr);
        if (acceptFirst) {
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
            QCOMPARE(owner.affirmations, 1);
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(owner.affirmations, acceptFirst ? 1 : 0);
    }

    // The close dialog's answers: what is remembered, saved, hidden or ended.
    void closeDialogChoices_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("chooseClose");
        QTest::addColumn<bool>("tickNotAskAgain");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<int>("notAskAgain");
        QTest::addColumn<int>("isClosed");
        QTest::addColumn<int>("hides");
        QTest::addColumn<int>("ends");
        QTest::addColumn<bool>("saved");
        // Start values: notAskAgain 0, isClosed 5 (so that "unchanged" is visible).
        QTest::newRow("Esc is discarded")
            << "esc" << true << true << true << 0 << 5 << 0 << 0 << false;
        QTest::newRow("Cancel changes nothing")
            << "cancel" << true << true << false << 0 << 5 << 0 << 0 << false;
        QTest::newRow("OK with minimise hides, not saved")
            << "ok" << false << false << false << 0 << 0 << 1 << 0 << false;
        QTest::newRow("Enter acts as OK")
            << "enter" << false << true << false << 1 << 0 << 1 << 0 << false;
        QTest::newRow("close with not-ask-again saves both and ends")
            << "ok" << true << true << false << 1 << 1 << 0 << 1 << true;
    }
    void closeDialogChoices() {
        QFETCH(QString, action);
        QFETCH(bool, chooseClose);
        QFETCH(bool, tickNotAskAgain);
        QFETCH(bool, stillOpen);
        QFETCH(int, notAskAgain);
        QFETCH(int, isClosed);
        QFETCH(int, hides);
        QFETCH(int, ends);
        QFETCH(bool, saved);
        fake::ScopedCurrentDir dir;
        ConfigStore store;
        store.LoadConfig();
        store.setIsClosed(5);
        int hideCalls = 0;
        int endCalls = 0;
        CCloseDlg dialog(
            &store, nullptr, [&] { ++hideCalls; }, [&] { ++endCalls; });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.minimiseChoice()->isChecked());  // preselected
        if (chooseClose) {
            dialog.closeChoice()->setChecked(true);
        }
        dialog.notAskAgainBox()->setChecked(tickNotAskAgain);
        if (action == "esc") {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else if (action == "enter") {
            QTest::keyClick(&dialog, Qt::Key_Return);
        } else if (action == "cancel") {
            QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        }
        QCOMPARE(dialog.isVisible(), stillOpen);
        QCOMPARE(store.notAskAgain(), notAskAgain);
        QCOMPARE(store.isClosed(), isClosed);
        QCOMPARE(hideCalls, hides);
        QCOMPARE(endCalls, ends);
        QFile file(dir.file(QStringLiteral("config.ini")));
        QCOMPARE(file.exists(), saved);
        if (saved) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QVERIFY(content.contains("notAskAgain=1\n"));
            QVERIFY(content.contains("isClosed=1\n"));
        }
    }
};

QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
