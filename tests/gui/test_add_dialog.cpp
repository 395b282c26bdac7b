// The add-device dialog: its validation codes and messages, what Save tells the owner, the
// password field's capitals and dashes, the waiting view and Esc.
#include <QtTest>

#include <QLabel>
#include <QLineEdit>

#include "controls/plc_picture.h"
#include "controls/resources.h"
#include "controls/time_left.h"
#include "page_helpers.h"
#include "pages/device_text.h"
#include "pages/plc_add_dev_dlg.h"
#include "shell/config_store.h"

using namespace zentrivo;

namespace {

// The dialog's owner: answers name checks and records every request.
class Owner : public QWidget {
public:
    // Names the owner answers as in use. A WM_DEV_NAME_CHECK for any of them gets result 1, and
    // that is what produces the name-in-use code 2 in the table below.
    QStringList takenNames;
    QStringList requests;  // "rename:NAME", "local:NAME", "check:NAME/PASSWORD", "add:..."

protected:
    // The event is cast to AppMessage before its kind is known, but its fields are read only after
    // IsAppMessage has matched one of the four kinds. Any other event goes on to QWidget::event
    // unchanged.
    bool event(QEvent* event) override {
        auto* message = static_cast<AppMessage*>(event);
        if (IsAppMessage(event, WM_DEV_NAME_CHECK)) {
            message->result = takenNames.contains(*message->lParamAs<const QString>()) ? 1 : 0;
            return true;
        }
        if (IsAppMessage(event, WM_DEV_RENAME) || IsAppMessage(event, WM_LOCAL_DEV_RENAME)) {
            const char* kind = IsAppMessage(event, WM_DEV_RENAME) ? "rename:" : "local:";
            requests.append(kind + *message->lParamAs<const QString>());
            return true;
        }
        // A check and an add both carry a DeviceEntry and are recorded as kind, name, password,
        // MAC text and verified flag. For example, adding 23 'n's with kPassword and an empty MAC
        // gives "add:nnn…n/ABCD-EFGH-IJKL-MNOP/0", because the empty MAC text leaves the flag's
        // digit right after the last slash.
        if (IsAppMessage(event, WM_DEV_PWD_CHECK) || IsAppMessage(event, WM_DEV_ADD)) {
            const auto& entry = *message->lParamAs<const DeviceEntry>();
            const char* kind = IsAppMessage(event, WM_DEV_ADD) ? "add:" : "check:";
            requests.append(kind + entry.name + u'/' + entry.password + u'/' + entry.macText +
                            QString::number(entry.verified));
            return true;
        }
        return QWidget::event(event);
    }
};

// Four groups of four capitals joined by dashes, the form IsDevicePassword accepts further down.
// It also differs from the dialog's opening password "OPEN-OPEN-OPEN-OPEN", so rows that use it
// count as a changed password.
const QString kPassword = QStringLiteral("ABCD-EFGH-IJKL-MNOP");

}  // namespace

class AddDialogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }

    // The result column is the outcome of Save. 0 means a check or an add went to the owner and
    // the dialog waits, 3 means it accepted after a rename only, and 1, 2 and 4 are the too-long
    // name, the name in use and the bad password.
    void validationAndSave_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("local");
        QTest::addColumn<int>("verified");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("waitingText");
        const int add = CPLCAddDevDLG::kAdd;
        const int modify = CPLCAddDevDLG::kModify;
        const QString check = QStringLiteral("正在校验密码");
        const QString empty;
        // The message says the limit.
        const QString tooLong =
            QStringLiteral("名字太长了。\n名称最多 23 个字节（一个汉字占 3 个字节）。");
        // 23 ASCII letters are 23 bytes, the largest name allowed. The next row's 24 letters are
        // one byte over, and so are the eight Chinese characters at 3 bytes each (8 × 3 = 24).
        QTest::newRow("add, name of 23 bytes")
            << add << 0 << 0 << QString(23, u'n') << kPassword << 0 << empty
            << "add:" + QString(23, u'n') + u'/' + kPassword + "/0" << check;
        QTest::newRow("name of 24 bytes")
            << add << 0 << 0 << QString(24, u'n') << kPassword << 1 << tooLong << empty << check;
        QTest::newRow("eight Chinese characters are 24 bytes")
            << add << 0 << 0 << QStringLiteral("客厅书房卧室厨房") << kPassword << 1 << tooLong
            << empty << check;
        QTest::newRow("name in use") << add << 0 << 0 << "taken" << kPassword << 2
                                     << "列表中存在同名设备，请选择其他名称。" << empty << check;
        QTest::newRow("add, empty password")
            << add << 0 << 0 << "new" << empty << 4 << "非法密码！" << empty << check;
        QTest::newRow("add, digit in the password")
            << add << 0 << 0 << "new"
            << "ABCD-EFGH-IJKL-MNO1" << 4 << "非法密码！" << empty << check;
        // With verified set, an emptied or unchanged password needs no new check: Save only asks
        // the owner to rename and accepts at once.
        QTest::newRow("modify, password emptied renames only")
            << modify << 0 << 1 << "renamed" << empty << 3 << empty << "rename:renamed" << check;
        QTest::newRow("modify, unchanged confirmed password renames only")
            << modify << 0 << 1 << "renamed"
            << "OPEN-OPEN-OPEN-OPEN" << 3 << empty << "rename:renamed" << check;
        // The same unchanged password with verified 0 is sent to be checked again, under the name
        // typed into the field.
        QTest::newRow("modify, unchanged unconfirmed password is checked again")
            << modify << 0 << 0 << "opening"
            << "OPEN-OPEN-OPEN-OPEN" << 0 << empty << "check:opening/OPEN-OPEN-OPEN-OPEN/0"
            << check;
        QTest::newRow("modify, name and password changed: no waiting text")
            << modify << 0 << 1 << "renamed" << kPassword << 0 << empty
            << "check:renamed/" + kPassword + "/0" << empty;
        QTest::newRow("local device renames")
            << modify << 1 << 0 << "desk"
            << "OPEN-OPEN-OPEN-OPEN" << 3 << empty << "local:desk" << check;
        // An empty name for the local device is sent as "LOCAL" rather than rejected as too short
        // or empty.
        QTest::newRow("local device with an empty name is LOCAL")
            << modify << 1 << 0 << empty << "OPEN-OPEN-OPEN-OPEN" << 3 << empty << "local:LOCAL"
            << check;
    }
    void validationAndSave() {
        QFETCH(int, mode);
        QFETCH(int, local);
        QFETCH(int, verified);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(QString, message);
        QFETCH(QString, request);
        QFETCH(QString, waitingText);
        Owner owner;
        owner.takenNames = {QStringLiteral("taken")};
        CPLCAddDevDLG dialog(&owner, &owner);
        dialog.mode = mode;
        dialog.local = local;
        dialog.verified = verified;
        dialog.openingName = QStringLiteral("opening");
        dialog.openingPassword = QStringLiteral("OPEN-OPEN-OPEN-OPEN");
        dialog.waitingText = QStringLiteral("正在校验密码");
        // Prepare runs after mode, local and the opening values are set, because it reads them:
        // the password field is read-only only for the local device.
        dialog.Prepare();
        QCOMPARE(dialog.passwordField()->isReadOnly(), local == 1);
        dialog.nameField()->setText(name);
        dialog.passwordField()->setText(password);

        // Save may open a modal message dialog. The closer's 2 ms timer fires inside that dialog's
        // own event loop, keeps its text and accepts it, so Save returns and the test does not
        // hang.
        pages_test::MessageCloser closer;
        dialog.Save();
        QCOMPARE(closer.texts, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(owner.requests, request.isEmpty() ? QStringList() : QStringList{request});
        QCOMPARE(dialog.waiting(), result == 0);
        // Only a rename-only save (code 3) ends the dialog as accepted. Waiting and every
        // validation error leave it rejected.
        QCOMPARE(dialog.result(), result == 3 ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (result == 0) {
            QCOMPARE(dialog.waitingLabel()->text(), waitingText);
            QVERIFY(dialog.picture()->running());
            QVERIFY(!dialog.saveButton()->isEnabled());
        }
        // The dialog checks the name with its owner at every Save, so a validation error
        // leaves everything as typed.
        if (result == 1 || result == 2 || result == 4) {
            QCOMPARE(dialog.nameField()->text(), name);
            QVERIFY(dialog.nameField()->isVisible() == dialog.isVisible());
        }
    }

    // The field formats as it is typed. After each fourth letter it adds a dash and puts the
    // cursor after it (position 5 after "abcd"), it turns lower case into capitals, and it stops
    // at 19 characters.
    void passwordFieldTypesCapitalsAndDashes() {
        Owner owner;
        CPLCAddDevDLG dialog(&owner, &owner);
        dialog.mode = CPLCAddDevDLG::kAdd;
        dialog.show();
        QLineEdit* field = dialog.passwordField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abcd"));
        QCOMPARE(field->text(), QStringLiteral("ABCD-"));
        QCOMPARE(field->cursorPosition(), 5);
        QTest::keyClicks(field, QStringLiteral("-"));  // a dash next to a dash goes again
        QCOMPARE(field->text(), QStringLiteral("ABCD-"));
        QTest::keyClick(field, Qt::Key_Backspace);  // deleting never reformats
        QCOMPARE(field->text(), QStringLiteral("ABCD"));
        QTest::keyClicks(field, QStringLiteral("-efghijklmnopq"));  // q is one too many
        QCOMPARE(field->text(), QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
        QVERIFY(IsDevicePassword(field->text()));
        // The whole password is in view, so the user can check it: the widest letters too.
        const int widest =
            field->fontMetrics().horizontalAdvance(QStringLiteral("WXYZ-MNOP-WXYZ-MNOP"));
        // An 8 px allowance is kept beyond the widest text, so that no letter of a full password
        // is cut off at the field's inner edge.
        QVERIFY2(widest < field->contentsRect().width() - 8,
                 qPrintable(QStringLiteral("%1 px in %2").arg(widest).arg(field->width())));
    }

    // expectedMs of 26000 should show as 26 seconds in the waiting view, since 26000 / 1000 = 26.
    // Enter acts as Save only while the Save button is enabled.
    void enterSavesAndEscapeEndsTheWaitingView() {
        Owner owner;
        auto* dialog = new CPLCAddDevDLG(&owner, &owner);
        dialog->mode = CPLCAddDevDLG::kAdd;
        dialog->expectedMs = 26000;
        dialog->show();
        dialog->nameField()->setText(QStringLiteral("new"));
        dialog->passwordField()->setText(kPassword);
        QVERIFY(!dialog->timeLeft()->isVisible());
        QTest::keyClick(dialog, Qt::Key_Return);  // Enter saves
        QVERIFY(dialog->waiting());
        QCOMPARE(owner.requests.size(), 1);
        // The waiting view says how long the add usually still takes.
        QVERIFY(dialog->timeLeft()->isVisible());
        QCOMPARE(dialog->timeLeft()->text(), QStringLiteral("预计还需约 26 秒"));
        QTest::keyClick(dialog, Qt::Key_Return);  // Save is disabled in the waiting view
        QCOMPARE(owner.requests.size(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        delete dialog;
    }
};

// QTEST_MAIN creates a full QApplication, which the dialogs and widgets here need.
QTEST_MAIN(AddDialogTest)
#include "test_add_dialog.moc"
