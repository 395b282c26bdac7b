// Zentrivo for everyone: every control a screen reader can name, in both languages; the whole
// list and every dialog by keyboard; About, the language and Exit without a tray; and a busy
// adapter never shown as an absent device.
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <set>

#include "app/zentrivo_dlg.h"
#include "controls/plc_button.h"
#include "controls/resources.h"
#include "controls/small_dialogs.h"
#include "every_window.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/pages.h"
#include "pages/plc_dev_dlg.h"
#include "pages/upgrade_dlg.h"
#include "shell/language.h"
#include "shell/messages.h"
#include "shell/outcomes.h"
#include "shell/workers.h"
#include "window_helpers.h"

using namespace zentrivo;

namespace {

using window_test::MakeWindow;
using window_test::WriteConfig;

// What a user operates: buttons, fields, lists, sliders, scrolled views, and anything else the
// keyboard can reach.
bool IsControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractScrollArea*>(widget) != nullptr ||
           (widget->focusPolicy() & Qt::TabFocus) != 0;
}

// The visible controls under top that a screen reader would announce without a name.
QStringList Unnamed(QWidget* top) {
    QStringList unnamed;
    const auto widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top) || !IsControl(widget)) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        const QString name =
            accessible != nullptr ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty()) {
            unnamed.append(QStringLiteral("%1 '%2' at %3,%4")
                               .arg(QString::fromLatin1(widget->metaObject()->className()),
                                    widget->objectName())
                               .arg(widget->x())
                               .arg(widget->y()));
        }
    }
    return unnamed;
}

// The device panel that has the keyboard, or null.
CPLCDevDlg* FocusedPanel(QWidget* window) {
    return qobject_cast<CPLCDevDlg*>(window->focusWidget());
}

// A Network page list of the local device and 31 stations.
NetworkStatus ThirtyTwoDevices() {
    NetworkStatus network{};
    network.localType = 0x21;
    const uint8_t local[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
    std::memcpy(network.localMac, local, sizeof local);
    network.qcaCount = 31;
    for (int i = 0; i < 31; ++i) {
        DeviceInfo& station = network.qcaStations[i];
        const uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x00, 0x01, static_cast<uint8_t>(i)};
        std::memcpy(station.mac, mac, sizeof mac);
        station.answered = 1;
        station.deviceId = 0x20;
        station.txRate = 100;
    }
    return network;
}

// Runs check once the next modal dialog is open (the dialog is left to check to end).
void WhenModalOpens(const std::function<void(QWidget*)>& check) {
    QTimer::singleShot(0, [check] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog != nullptr);
        check(dialog);
    });
}

}  // namespace

class ForEveryoneTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() { fake::Reset(); }
    void cleanup() { QTRY_COMPARE(LiveWorkers(), 0); }

    void everyControlHasAName_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QString::fromLatin1(kChinese);
        QTest::newRow("en") << QString::fromLatin1(kEnglish);
    }
    void everyControlHasAName() {
        QFETCH(QString, language);
        fake::ScopedCurrentDir dir;
        WriteConfig(dir, "[GLOBAL]\nLanguage=" + language.toLatin1() + "\n");
        auto window = MakeWindow();
        QVERIFY(window);
        QStringList unnamed;
        every_window::VisitEveryWindow(window.get(), [&unnamed](const QString& name, QWidget* top) {
            for (const QString& control : Unnamed(top)) {
                unnamed.append(name + QStringLiteral(": ") + control);
            }
        });
        // The rows of the list say what they show, not only a name.
        CPLCDevDlg* row = window->networkPage()->panel(3);
        QVERIFY(row->accessibleDescription().contains(row->macText()));
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // Tab reaches every row of the fullest list, also those scrolled out of view; the arrows,
    // Page keys, Home and End move through it; the row with the keyboard is always in view; the
    // wheel over the rows scrolls them.
    void everyRowIsReachableByKeyboard() {
        fake::ScopedCurrentDir dir;
        fake::script().knobs.network = ThirtyTwoDevices();
        auto window = MakeWindow();
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        CNetworkDlg* page = window->networkPage();
        QTRY_COMPARE(page->rowCount(), 32);

        window->button(CZentrivoDlg::kNetworkTab)->setFocus(Qt::TabFocusReason);
        std::set<int> reached;
        for (int press = 0; press < 80 && reached.size() < 32; ++press) {
            QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
            if (CPLCDevDlg* row = FocusedPanel(window.get())) {
                QVERIFY2(row->isVisible(), qPrintable(QString::number(row->index())));
                reached.insert(row->index());
            }
        }
        QCOMPARE(int(reached.size()), 32);
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab);  // past the last row: the buttons
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(page->refreshButton()));
        QTest::keyClick(window->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(FocusedPanel(window.get())->index(), 31);

        struct Step {
            Qt::Key key;
            int row;
        };
        for (const Step& step :
             {Step{Qt::Key_Home, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_PageDown, 8},
              Step{Qt::Key_End, 31}, Step{Qt::Key_PageUp, 24}, Step{Qt::Key_Up, 23}}) {
            QTest::keyClick(window->focusWidget(), step.key);
            CPLCDevDlg* row = FocusedPanel(window.get());
            QVERIFY(row != nullptr);
            QCOMPARE(row->index(), step.row);
            QVERIFY(row->isVisible());
            QVERIFY(page->firstRow() <= step.row && step.row < page->firstRow() + 7);
        }

        const int before = page->firstRow();
        QWheelEvent down(QPointF(20, 10), page->mapToGlobal(QPointF(20, 100)), QPoint(),
                         QPoint(0, -QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        // A row leaves the wheel to the list (Qt passes it on to the page); sent to the page here,
        // as a test's event is not passed on.
        QApplication::sendEvent(page, &down);
        QVERIFY(page->firstRow() > before);
        QVERIFY(FocusedPanel(window.get())->isVisible());  // the keyboard stays in view
    }

    // A keyboard user can leave the program: the close dialog's Exit and its box by keys.
    void closeDialogExitsByKeyboard() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QSignalSpy exits(window.get(), &CZentrivoDlg::exitRequested);
        bool seen = false;
        WhenModalOpens([&seen](QWidget* top) {
            auto* dialog = qobject_cast<CCloseDlg*>(top);
            QVERIFY(dialog != nullptr);
            dialog->activateWindow();  // the arrows move between the choices of the active window
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->minimiseChoice()));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Down);
            QVERIFY(dialog->closeChoice()->isChecked());
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->notAskAgainBox()));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Space);
            QVERIFY(dialog->notAskAgainBox()->isChecked());
            seen = true;
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        });
        window->CloseRule();
        QVERIFY(seen);
        QCOMPARE(exits.count(), 1);
        QCOMPARE(window->store().notAskAgain(), 1);
        QCOMPARE(window->store().isClosed(), 1);
    }

    // A confirmation that cannot be undone starts on Cancel: Enter there cancels.
    void factoryResetStartsOnCancel() {
        fake::ScopedCurrentDir dir;
        pages_test::MainWindowStandIn main;
        AppState app{fake::Table(), nullptr, &main};
        CSystemDlg page(app, &main);
        bool cancelled = false;
        WhenModalOpens([&cancelled](QWidget* top) {
            auto* dialog = qobject_cast<CPLCAffirmDlg*>(top);
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(dialog->cancelButton()));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
            cancelled = !dialog->isVisible() && !dialog->waiting();
        });
        page.RestoreLocal();
        QVERIFY(cancelled);
        QVERIFY(pages_test::Settle());
        QVERIFY(main.notices.empty());
    }

    // Without a tray the window's own menu offers About, the language and Exit, and the close
    // dialog offers the task bar, never the tray.
    void withoutATrayNothingIsOutOfReach() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow(false);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(window->menuButton()->isVisible());
        // Reached from the keyboard like every button of the top band.
        window->button(CZentrivoDlg::kStatusTab)->setFocus(Qt::TabFocusReason);
        for (int press = 0; press < 6 && window->focusWidget() != window->menuButton(); ++press) {
            QTest::keyClick(window->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        }
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(window->menuButton()));
        QTest::keyClick(window->menuButton(), Qt::Key_Return);
        QMenu* menu = window->windowMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList entries;
        QMenu* languages = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isVisible()) {
                entries.append(action->text());
            }
            if (action->menu() != nullptr) {
                languages = action->menu();
            }
        }
        menu->close();
        QVERIFY2(entries.contains(QStringLiteral("关于")), qPrintable(entries.join(u',')));
        QVERIFY(entries.contains(QStringLiteral("退出")));
        QVERIFY(languages != nullptr);
        QCOMPARE(languages->actions().size(), 2);

        bool aboutShown = false;
        WhenModalOpens([&aboutShown](QWidget* top) {
            aboutShown = qobject_cast<CPLCAboutDlg*>(top) != nullptr;
            QTest::keyClick(top, Qt::Key_Escape);
        });
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == CZentrivoDlg::kMenuAbout) {
                action->trigger();
            }
        }
        QVERIFY(aboutShown);

        QString firstChoice;
        WhenModalOpens([&firstChoice](QWidget* top) {
            auto* dialog = qobject_cast<CCloseDlg*>(top);
            QVERIFY(dialog != nullptr);
            firstChoice = dialog->minimiseChoice()->text();
            dialog->cancelButton()->click();
        });
        window->CloseRule();
        QCOMPARE(firstChoice, QStringLiteral("最小化到任务栏"));
    }

    // A call refused because another program held the adapter says so; it never says that the
    // local device is not connected.
    void busyIsNeverShownAsAbsent_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("busy");
        for (const char* where : {"status", "advanced", "system", "upgrade"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, busy").arg(QLatin1String(where))))
                << QString::fromLatin1(where) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, absent").arg(QLatin1String(where))))
                << QString::fromLatin1(where) << false;
        }
    }
    void busyIsNeverShownAsAbsent() {
        QFETCH(QString, where);
        QFETCH(bool, busy);
        fake::ScopedCurrentDir dir;
        fake::script().knobs.plcType = 0;
        fake::script().localResult = 0;
        if (busy) {
            const uint8_t local[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
            fake::script().knobs.outcomes["GetPLCType"] = {
                fake::Outcome(local, FERROVEX_OUTCOME_BUSY, 1)};
        }
        pages_test::MainWindowStandIn main;
        AppState app{fake::Table(), nullptr, &main};
        pages_test::MessageCloser closer;
        // Said on the page (its hint, kept contents) or in a notice.
        bool toldBusy = false;
        if (where == QLatin1String("status")) {
            CStatusDlg page(app, &main);
            page.show();
            SendAppMessage(&page, WM_ACTIVATE);
            QVERIFY(pages_test::Settle());
            toldBusy = page.noDeviceHint()->text() == AdapterBusyText();
        } else if (where == QLatin1String("advanced")) {
            CAdvanceDlg page(app, &main);
            page.show();
            SendAppMessage(&page, WM_ACTIVATE);
            QVERIFY(pages_test::Settle());
            toldBusy = page.busyHint()->isVisibleTo(&page);
        } else if (where == QLatin1String("system")) {
            CSystemDlg page(app, &main);
            page.RestoreAll();
            QVERIFY(pages_test::Settle());
            toldBusy = main.notices == std::vector<int>{kNoticeAdapterBusy};
        } else {
            pages_test::RecordedSleeps sleeps;
            const int code = RunUpgrade(fake::Table(), 1, UpgradeFiles{});
            toldBusy = code == kNoticeAdapterBusy;
            if (!busy) {
                QCOMPARE(code, 0);  // the caller then tells notice 2
            }
        }
        QCOMPARE(toldBusy, busy);
        const bool toldAbsent =
            std::find(main.notices.begin(), main.notices.end(), 2) != main.notices.end() ||
            main.presences.contains(kDeviceAbsent);
        QCOMPARE(toldAbsent, !busy && where != QLatin1String("upgrade"));
    }
};

QTEST_MAIN(ForEveryoneTest)
#include "test_for_everyone.moc"
