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

// Counts how often a question was accepted.
struct AffirmOwner {
    int affirmations = 0;
    void Watch(CPLCAffirmDlg& dialog) {
        QObject::connect(&dialog, &CPLCAffirmDlg::affirmed, [this] { ++affirmations; });
    }
};

// The exits are kept as int in the data rows and cast back in each test.
enum class Exit { kConfirmButton, kEnter, kEscape };

// Confirm clicks the given button, while Enter and Esc are key clicks sent to the dialog widget
// itself.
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

// Each test that uses these rows runs three times, once per exit. The enum is stored as a plain
// int column.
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
    // Resources are loaded once before any dialog is built; the patch test reads the dialog_msg
    // picture from them.
    void initTestCase() { InitResources(); }

    void noticeEndsOnEveryWayOut_data() { AddExitRows(); }
    void noticeEndsOnEveryWayOut() {
        QFETCH(int, how);
        CPLCMsgDlg dialog;
        dialog.SetText(QStringLiteral("本地设备尚未连接，请先连接本地设备。"));
        dialog.show();
        // Waiting for exposure makes sure the clicks and keys below reach a window that is really
        // shown.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Leave(dialog, dialog.confirmButton(), static_cast<Exit>(how));
        QVERIFY(!dialog.isVisible());
    }

    void aboutEndsOnEveryWayOut_data() { AddExitRows(); }
    void aboutEndsOnEveryWayOut() {
        QFETCH(int, how);
        CPLCAboutDlg dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Leave(dialog, dialog.confirmButton(), static_cast<Exit>(how));
        QVERIFY(!dialog.isVisible());
        // The link is read after the dialog has closed: it must show kWebAddress and report true
        // from link().
        QCOMPARE(dialog.link()->text(), CPLCAboutDlg::kWebAddress);
        QVERIFY(dialog.link()->link());
    }

    // The owner is declared before the dialog, so the dialog is destroyed first and the lambda's
    // captured owner pointer never outlives it.
    void affirmSendsOnceThenWaitsUntilItsOwnerClosesIt() {
        AffirmOwner owner;
        CPLCAffirmDlg dialog(nullptr);
        owner.Watch(dialog);
        dialog.SetQuestion(QStringLiteral("确定要恢复出厂设置吗？"));
        dialog.SetSecondLine(QStringLiteral("所有设置将丢失"));
        dialog.SetWaitingText(QStringLiteral("正在恢复，请稍候……"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.secondLineLabel() != nullptr);

        // The first Enter sends affirmed once and switches to the waiting view. Buttons and second
        // line hide, the question label shows the waiting text, and the animation runs.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(owner.affirmations, 1);
        QVERIFY(dialog.waiting());
        QVERIFY(dialog.isVisible());  // accepting does not end it
        QVERIFY(!dialog.okButton()->isVisible());
        QVERIFY(!dialog.cancelButton()->isVisible());
        QVERIFY(!dialog.secondLineLabel()->isVisible());
        QCOMPARE(dialog.questionLabel()->text(), QStringLiteral("正在恢复，请稍候……"));
        QVERIFY(dialog.animation() != nullptr && dialog.animation()->running());

        // In the waiting view neither Enter nor a click on the hidden OK sends affirmed again, so
        // the count stays at 1.
        QTest::keyClick(&dialog, Qt::Key_Return);  // a second Enter sends nothing
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        QCOMPARE(owner.affirmations, 1);

        // PostClose goes through the event queue, so QTRY_VERIFY polls until the close has been
        // processed instead of checking at once.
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
        CPLCAffirmDlg dialog(nullptr);
        owner.Watch(dialog);
        dialog.SetQuestion(QStringLiteral("确定吗？"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Without SetSecondLine no second-line label exists at all.
        QVERIFY(dialog.secondLineLabel() == nullptr);
        if (acceptFirst) {
            QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
            QCOMPARE(owner.affirmations, 1);
        }
        // Esc ends either view as Rejected and never counts as an affirmation. The count is 1 only
        // when OK was clicked first.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(owner.affirmations, acceptFirst ? 1 : 0);
    }

    // The choices sit on the dialog's own picture: no patch of another colour around them.
    void closeDialogChoicesHaveNoPatches() {
        // An empty callback: this test only looks at pixels.
        CCloseDlg dialog(nullptr, {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Both images are converted to RGB32 so that pixelColor compares like with like whatever
        // format the grab or the PNG had.
        const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage picture = LoadPngResource(QStringLiteral("dialog_msg"))
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGB32);
        for (QWidget* choice : {static_cast<QWidget*>(dialog.minimiseChoice()),
                                static_cast<QWidget*>(dialog.closeChoice()),
                                static_cast<QWidget*>(dialog.notAskAgainBox())}) {
            // The right end of each choice's rectangle lies past its text.
            const QPoint beyondText = choice->geometry().topRight() + QPoint(-2, 2);
            QCOMPARE(shown.pixelColor(beyondText), picture.pixelColor(beyondText));
        }
    }

    // The close dialog's answers: which choice reaches its owner, and when none does.
    void closeDialogChoices_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("chooseClose");
        QTest::addColumn<bool>("tickNotAskAgain");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<QString>("chosen");  // "tray" or "end", "+" when not to ask again
        // chosen holds the callback's report. For example "Enter acts as OK" leaves minimise
        // checked and ticks the box, giving "tray+"; an empty string means the callback never ran.
        QTest::newRow("Esc is discarded") << "esc" << true << true << true << "";
        QTest::newRow("Cancel chooses nothing") << "cancel" << true << true << false << "";
        QTest::newRow("OK with minimise") << "ok" << false << false << false << "tray";
        QTest::newRow("Enter acts as OK") << "enter" << false << true << false << "tray+";
        QTest::newRow("close, not asking again") << "ok" << true << true << false << "end+";
    }
    void closeDialogChoices() {
        QFETCH(QString, action);
        QFETCH(bool, chooseClose);
        QFETCH(bool, tickNotAskAgain);
        QFETCH(bool, stillOpen);
        QFETCH(QString, chosen);
        QStringList choices;
        // It starts true so that rows where the callback never runs still pass. The callback
        // overwrites it with whether the dialog was already hidden.
        bool endedFirst = true;
        // The lambda is built before the dialog exists, so it reaches the dialog through this
        // pointer, set just after construction.
        CCloseDlg* open = nullptr;
        CCloseDlg dialog(nullptr, [&](CCloseDlg::Choice choice) {
            endedFirst = !open->isVisible();
            choices.append(QString::fromLatin1(choice.toTray ? "tray" : "end") +
                           (choice.notAskAgain ? "+" : ""));
        });
        open = &dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Minimise is preselected, so rows that leave chooseClose false report "tray".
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
        // An empty chosen means no choice may reach the owner; otherwise exactly one, matching the
        // expected string.
        QCOMPARE(choices, chosen.isEmpty() ? QStringList{} : QStringList{chosen});
        QVERIFY(endedFirst);  // the owner hides or ends after the dialog is gone
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot.
QTEST_MAIN(DialogsTest)
#include "test_dialogs.moc"
