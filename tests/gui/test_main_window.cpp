// The main window over a scripted entry-point table: the tab row the local device allows, page
// switching, notices, the close rule and the tray menu.
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

#include "app/zentrivo_dlg.h"
#include "controls/plc_button.h"
#include "controls/resources.h"
#include "controls/small_dialogs.h"
#include "fake_entry_points.h"
#include "pages/pages.h"
#include "shell/messages.h"
#include "shell/workers.h"
#include "window_helpers.h"

using namespace zentrivo;

namespace {

using window_test::MakeWindow;
using window_test::WriteConfig;

// Runs check once the next modal dialog is open, then ends that dialog.
void WhenModalOpens(const std::function<void(QDialog*)>& check) {
    // The check is queued rather than run, so it fires only once the caller's next blocking call
    // has started the modal dialog's own event loop; call this before that call. If no modal
    // widget is active, QVERIFY records a failure and returns from the lambda only, so neither
    // check nor reject runs.
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        check(dialog);
        // Rejecting ends the dialog's modal loop, which lets the caller's blocking call return;
        // without it the test would wait for input forever.
        dialog->reject();
    });
}

// The tray menu's entry of a command.
QAction* MenuAction(CZentrivoDlg& window, int command) {
    // Entries are matched on the command stored in their data, not on their text. The result is
    // nullptr when no entry carries the command, and several callers trigger the result directly.
    for (QAction* action : window.trayMenu()->actions()) {
        if (action->data().toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

// Each slot builds its own window inside a scoped current directory, and init resets the fake
// script, so counters such as localQueries start from zero in every test.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() { fake::Reset(); }
    void cleanup() {
        // QTRY_COMPARE keeps processing events while it polls, so a worker still running from this
        // test finishes before the next test resets the script it reports to.
        QTRY_COMPARE(LiveWorkers(), 0);  // page refreshes end before their pages go
    }

    void initialisesFaceAndPages() {
        fake::ScopedCurrentDir dir;
        fake::script().knobs.plcType = 2;  // the page's refresh asks no Qualcomm local query
        auto window = MakeWindow();
        QVERIFY(window);
        // The same 665 x 483 size is the one Placement centres in the rows of
        // windowFitsTheFreeScreen.
        QCOMPARE(window->size(), QSize(665, 483));
        QCOMPARE(window->windowTitle(), QStringLiteral("Zentrivo"));
        QVERIFY(window->isVisible());
        const QStringList names = {"CStatusDlg", "CNetworkDlg", "CAdvanceDlg", "CSystemDlg"};
        for (int i = 0; i < 4; ++i) {
            CPageBase* page = window->page(i);
            QCOMPARE(page->objectName(), names[i]);
            // Every page shares one rectangle under the tab row. Only the current page, Network at
            // start, is both visible and enabled, and only it has its atomic shown flag set.
            QCOMPARE(page->geometry(), QRect(10, 125, 645, 346));
            const bool current = i == CZentrivoDlg::kNetworkPage;
            QCOMPARE(page->isVisible(), current);
            QCOMPARE(page->isEnabled(), current);
            QCOMPARE(int(page->shown.load()), current ? 1 : 0);
        }
        QCOMPARE(window->networkPage()->activations(), 1);
        QCOMPARE(window->button(CZentrivoDlg::kNetworkTab)->selected(), 1);
        QCOMPARE(window->button(CZentrivoDlg::kMinimise)->geometry(), QRect(600, 3, 27, 18));
        QCOMPARE(window->button(CZentrivoDlg::kClose)->geometry(), QRect(630, 3, 27, 18));
        // Starting the window makes exactly one local-device query.
        QCOMPARE(fake::script().localQueries.load(), 1);
    }

    // The window fits the free part of the screen and keeps the pages' buttons on it: 1366 x
    // 768 at 1.5 times is a screen of 911 x 512 whose top bar leaves 480 pixels.
    void windowFitsTheFreeScreen_data() {
        // Worked rows: 1920 x 1040 gives x = (1920 - 665) / 2 = 627 and y = (1040 - 483) / 2 =
        // 278, both rounded down. Height 480 is below 483, so the height is clamped to 480, y is
        // the available top 32 and x = (911 - 665) / 2 = 123. With a left panel, x = 64 + (1216 -
        // 665) / 2 = 339.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("1920 x 1080, panel below")
            << QRect(0, 0, 1920, 1040) << QRect(627, 278, 665, 483);
        QTest::newRow("1366 x 768 at 1.5 times")
            << QRect(0, 32, 911, 480) << QRect(123, 32, 665, 480);
        QTest::newRow("panel on the left") << QRect(64, 0, 1216, 800) << QRect(339, 158, 665, 483);
    }
    void windowFitsTheFreeScreen() {
        QFETCH(QRect, available);
        QFETCH(QRect, placed);
        QCOMPARE(CZentrivoDlg::Placement(available), placed);
        QVERIFY(available.contains(placed));
        // Even a clamped height must reach the bottom of the pages. In the second row that means
        // 480 >= kPagesBottom.
        QVERIFY(placed.height() >= CZentrivoDlg::kPagesBottom);
    }

    void tabRowFollowsTheLocalDevice_data() {
        QTest::addColumn<int>("localResult");
        QTest::addColumn<int>("deviceId");
        QTest::addColumn<int>("layout");
        // Device-IDs 5 and 33 give layout 3 and 0x20 gives layout 4. A failed local query, -1 for
        // no device or 0 for a failed exchange, gives layout 0 whatever the ID.
        QTest::newRow("device-ID 5") << 1 << 5 << 3;
        QTest::newRow("device-ID 33") << 1 << 33 << 3;
        QTest::newRow("device-ID 0x20") << 1 << 0x20 << 4;
        QTest::newRow("no local device") << -1 << 5 << 0;
        QTest::newRow("exchange failed") << 0 << 0x20 << 0;
    }
    void tabRowFollowsTheLocalDevice() {
        QFETCH(int, localResult);
        QFETCH(int, deviceId);
        QFETCH(int, layout);
        fake::ScopedCurrentDir dir;
        fake::script().localResult = localResult;
        fake::script().localDeviceId = static_cast<uint32_t>(deviceId);
        auto window = MakeWindow();
        QVERIFY(window);
        QCOMPARE(window->chipLayout(), layout);
        // Only layout 4 shows the Advanced tab, and the System tab moves from x 216 to 320 to make
        // room for it.
        const bool advanced = layout == 4;
        QCOMPARE(window->button(CZentrivoDlg::kAdvancedTab)->isVisible(), advanced);
        QCOMPARE(window->button(CZentrivoDlg::kSystemTab)->geometry(),
                 advanced ? QRect(320, 56, 107, 70) : QRect(216, 56, 107, 70));
    }

    void laterDeviceTypeMovesTheTabs_data() {
        QTest::addColumn<int>("typeCode");
        QTest::addColumn<bool>("advanced");
        // Type codes 1 and 255 both switch to the Advanced layout 4, while 33 gives layout 3,
        // starting from layout 0.
        QTest::newRow("Broadcom from the Network page") << 1 << true;
        QTest::newRow("Broadcom from the Status page") << 255 << true;
        QTest::newRow("Qualcomm device-ID 33") << 33 << false;
    }
    void laterDeviceTypeMovesTheTabs() {
        QFETCH(int, typeCode);
        QFETCH(bool, advanced);
        fake::ScopedCurrentDir dir;
        fake::script().localResult = -1;  // layout 0 at start
        auto window = MakeWindow();
        QVERIFY(window);
        // The Network page's first refresh reports a device type of its own: let it land first,
        // so that only the message below decides the tabs.
        QVERIFY(WaitForWorkers(5000));
        // Delivers whatever the finished worker posted, so its type report lands before the
        // message below.
        QCoreApplication::processEvents();
        // The message is queued, so QTRY_COMPARE processes events until the layout changes or it
        // times out.
        PostAppMessage(window.get(), WM_LOCAL_DEV_TYPE, 0, typeCode);
        QTRY_COMPARE(window->chipLayout(), advanced ? 4 : 3);
        QCOMPARE(window->button(CZentrivoDlg::kAdvancedTab)->isVisible(), advanced);
        QCOMPARE(window->button(CZentrivoDlg::kSystemTab)->geometry().left(), advanced ? 320 : 216);
    }

    void switchingPagesMovesShownFlagsAndActivatesOnce() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QTest::mouseClick(window->button(CZentrivoDlg::kStatusTab), Qt::LeftButton);
        QCOMPARE(window->currentPageIndex(), 0);
        // Switching moves the shown flag; the old page loses it in the same step as the new page
        // gains it.
        QCOMPARE(int(window->statusPage()->shown.load()), 1);
        QCOMPARE(int(window->networkPage()->shown.load()), 0);
        QVERIFY(window->statusPage()->isVisible());
        QVERIFY(!window->networkPage()->isVisible());
        QCOMPARE(window->button(CZentrivoDlg::kStatusTab)->selected(), 1);
        QCOMPARE(window->button(CZentrivoDlg::kNetworkTab)->selected(), 0);
        QCOMPARE(window->statusPage()->activations(), 1);

        // The tab of the page on display does nothing.
        QTest::mouseClick(window->button(CZentrivoDlg::kStatusTab), Qt::LeftButton);
        QCOMPARE(window->statusPage()->activations(), 1);

        QTest::mouseClick(window->button(CZentrivoDlg::kSystemTab), Qt::LeftButton);
        QCOMPARE(window->currentPageIndex(), 3);
        // The System page counts its preparations apart from activations; the first visit prepares
        // it once.
        QCOMPARE(window->systemPage()->preparations(), 1);
        QVERIFY(window->systemPage()->isEnabled());
        // Leaving a page disables it, so only the page on display takes input.
        QVERIFY(!window->statusPage()->isEnabled());
    }

    // Refreshes report the device every few seconds; the user hears of a loss once, not on
    // every refresh, and not at all when the cause is the missing right to capture.
    void noDeviceNoticeOncePerLoss() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QVERIFY(WaitForWorkers(5000));
        QCoreApplication::processEvents();
        int shown = 0;
        bool answerWithPresence = false;
        bool closedByPresence = false;
        // Polls every 2 ms. A notice runs a modal loop inside the message handling below, and this
        // timer fires inside that loop to count the notice and close it.
        QTimer watcher;
        watcher.setInterval(2);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            CPLCMsgDlg* notice = window->openNotice();
            if (notice == nullptr || !notice->isVisible()) {
                return;
            }
            ++shown;
            if (answerWithPresence) {
                // The device came back while the notice is open: it closes by itself.
                SendAppMessage(window.get(), WM_DEVICE_PRESENCE, 0, kDevicePresent);
                // The notice counts as closed by presence if the window has forgotten it or it is
                // no longer visible.
                closedByPresence = window->openNotice() == nullptr || !notice->isVisible();
                if (!closedByPresence) {
                    notice->reject();
                }
            } else {
                notice->reject();
            }
        });
        watcher.start();
        // Each pair is a presence report and the number of notices it should open. A first absence
        // shows one and a repeated absence none. Presence re-arms the notice, while absence for
        // lack of rights never shows one, even right after presence.
        const std::vector<std::pair<int, int>> steps = {
            {kDeviceAbsent, 1},         {kDeviceAbsent, 0},  {kDevicePresent, 0},
            {kDeviceAbsent, 1},         {kDevicePresent, 0}, {kDeviceAbsentNoRights, 0},
            {kDeviceAbsentNoRights, 0}, {kDevicePresent, 0}};
        for (size_t i = 0; i < steps.size(); ++i) {
            shown = 0;
            SendAppMessage(window.get(), WM_DEVICE_PRESENCE, 0, steps[i].first);
            QCoreApplication::processEvents();
            QVERIFY2(shown == steps[i].second, qPrintable(QString::number(i)));
        }
        // This absence follows the presence of the last step, so it opens one notice, which the
        // watcher now answers with presence instead of closing it.
        answerWithPresence = true;
        SendAppMessage(window.get(), WM_DEVICE_PRESENCE, 0, kDeviceAbsent);
        QCOMPARE(shown, 1);
        QVERIFY(closedByPresence);
    }

    void secondNoticeWhileOneIsOpenIsDropped() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        // The Network page's first refresh has been shown: a refresh that finds the device
        // would close the no-device notice this test opens.
        QVERIFY(WaitForWorkers(5000));
        QCoreApplication::processEvents();
        QStringList shown;
        std::function<void()> record = [&] {
            if (CPLCMsgDlg* notice = window->openNotice()) {
                shown.append(notice->text());
                notice->reject();
            }
        };
        // While the first notice is open, a second arrives; then the first is closed.
        QTimer::singleShot(0, [&] {
            PostAppMessage(window.get(), WM_RESULT_NOTICE, 0, 3);
            QTimer::singleShot(20, record);
        });
        SendAppMessage(window.get(), WM_RESULT_NOTICE, 0, 2);
        QTest::qWait(50);  // nothing queued shows up later
        // Only notice 2's text was seen; notice 3, which arrived while notice 2 was open, never
        // appeared.
        QCOMPARE(shown, QStringList{QStringLiteral("本地设备尚未连接，请先连接本地设备。")});
        QVERIFY(window->openNotice() == nullptr);
    }

    void noticeIsShownWhileTheAboutDialogIsOpen() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QString noticeText;
        bool aboutWasOpen = false;
        // The outer callback runs inside the About dialog's modal loop and sends notice 6. The
        // inner one runs inside the notice's loop, accepts the notice, and then rejects the About
        // dialog, which is again the active modal widget.
        QTimer::singleShot(0, [&] {
            aboutWasOpen = window->aboutDialog() != nullptr;
            QTimer::singleShot(0, [&] {
                if (CPLCMsgDlg* notice = window->openNotice()) {
                    noticeText = notice->text();
                    notice->accept();
                }
                if (auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    about->reject();
                }
            });
            SendAppMessage(window.get(), WM_RESULT_NOTICE, 0, 6);
        });
        window->RunMenuCommand(CZentrivoDlg::kMenuAbout);
        QVERIFY(aboutWasOpen);
        QCOMPARE(noticeText, QStringLiteral("设备已添加到网络。"));
        // The window's pointer to the About dialog is cleared once the dialog closes.
        QVERIFY(window->aboutDialog() == nullptr);
    }

    void aboutTwiceFromTheTrayOpensOneDialog() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        int aboutDialogs = 0;
        QTimer::singleShot(0, [&] {
            // A second About request while one is open must not add a dialog; the loop counts the
            // visible About dialogs among all top-level widgets.
            MenuAction(*window, CZentrivoDlg::kMenuAbout)->trigger();  // 关于 again, while open
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                aboutDialogs += widget->isVisible() && qobject_cast<CPLCAboutDlg*>(widget) ? 1 : 0;
            }
            // Closing the About dialog ends the first trigger's modal loop so that the call below
            // returns.
            QApplication::activeModalWidget()->close();
        });
        MenuAction(*window, CZentrivoDlg::kMenuAbout)->trigger();
        QCOMPARE(aboutDialogs, 1);
        QVERIFY(window->aboutDialog() == nullptr);
        // Closed with Esc (or any way), it opens again later.
        WhenModalOpens([](QDialog* dialog) { QVERIFY(qobject_cast<CPLCAboutDlg*>(dialog)); });
        window->RunMenuCommand(CZentrivoDlg::kMenuAbout);
    }

    void noticeTextsAndIcons_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        const int info = int(NoticeIcon::kInfo);
        const int error = int(NoticeIcon::kError);
        QTest::newRow("1") << 1 << "设置成功" << info;
        QTest::newRow("3") << 3 << "密码错误！" << error;
        QTest::newRow("4") << 4 << "密码正确。" << info;
        QTest::newRow("5") << 5 << "设备添加失败！" << error;
        QTest::newRow("7") << 7 << "设置设备网络名称失败！" << error;
        QTest::newRow("8") << 8 << "更新成功" << info;
        QTest::newRow("9") << 9 << "更新失败" << error;
        QTest::newRow("10") << 10 << "恢复设备出厂设置失败！" << error;
        QTest::newRow("adapter busy")
            << kNoticeAdapterBusy << "网卡正被其他程序使用（如固件升级），请稍后再试。" << error;
        // A code outside the table still opens a notice, as WhenModalOpens requires, but with
        // empty text and no icon.
        QTest::newRow("outside the table") << 12 << "" << int(NoticeIcon::kNone);
    }
    void noticeTextsAndIcons() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, icon);
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        WhenModalOpens([&](QDialog* dialog) {
            auto* notice = qobject_cast<CPLCMsgDlg*>(dialog);
            QVERIFY(notice != nullptr);
            QCOMPARE(notice->text(), text);
            QCOMPARE(int(notice->picture()), icon);
        });
        // ShowNotice blocks in the notice's modal loop until the queued check rejects it.
        window->ShowNotice(code);
    }

    // The close button's three branches.
    void closeRule_data() {
        // The globals are appended after "[GLOBAL]" and "deviceNum=0". With notAskAgain=1,
        // isClosed=0 hides the window or minimises it and isClosed=1 exits; with notAskAgain=0 the
        // close dialog asks.
        QTest::addColumn<QByteArray>("globals");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("remembered minimise hides to the tray")
            << QByteArray("notAskAgain=1\nisClosed=0\n") << true << "hidden";
        QTest::newRow("without a tray it minimises instead")
            << QByteArray("notAskAgain=1\nisClosed=0\n") << false << "minimised";
        QTest::newRow("remembered close ends the program")
            << QByteArray("notAskAgain=1\nisClosed=1\n") << true << "exit";
        QTest::newRow("otherwise the close dialog asks")
            << QByteArray("notAskAgain=0\nisClosed=1\n") << true << "asked";
    }
    void closeRule() {
        QFETCH(QByteArray, globals);
        QFETCH(bool, tray);
        QFETCH(QString, outcome);
        fake::ScopedCurrentDir dir;
        WriteConfig(dir, "[GLOBAL]\ndeviceNum=0\n" + globals);
        auto window = MakeWindow(tray);
        QVERIFY(window);
        QSignalSpy exits(window.get(), &CZentrivoDlg::exitRequested);
        bool asked = false;
        // Only the asked and minimised rows expect a modal dialog. The other rows arm no check, so
        // any dialog that opened there would block the click.
        if (outcome == "asked") {
            WhenModalOpens([&](QDialog* dialog) { asked = qobject_cast<CCloseDlg*>(dialog); });
        }
        bool toldWhy = false;
        if (outcome == "minimised") {
            WhenModalOpens([&](QDialog* dialog) {
                auto* notice = qobject_cast<CPLCMsgDlg*>(dialog);
                toldWhy = notice != nullptr && notice->text().contains(QStringLiteral("托盘"));
            });
        }
        QTest::mouseClick(window->button(CZentrivoDlg::kClose), Qt::LeftButton);
        QCOMPARE(asked, outcome == "asked");
        QCOMPARE(exits.count(), outcome == "exit" ? 1 : 0);
        // A minimised window still counts as visible; only the tray row hides it.
        QCOMPARE(window->isVisible(), outcome != "hidden");
        QCOMPARE(window->isMinimized(), outcome == "minimised");
        QCOMPARE(toldWhy, outcome == "minimised");
        if (outcome == "minimised") {
            // Told once: the next close minimises without a word.
            window->showNormal();
            bool modalAgain = false;
            QTimer watch;  // ends with this scope, so it never fires into a later row
            watch.setSingleShot(true);
            connect(&watch, &QTimer::timeout, [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    modalAgain = true;
                    dialog->reject();
                }
            });
            // An interval of zero fires inside any modal loop the click below opens, or otherwise
            // at the processEvents call after it.
            watch.start(0);
            QTest::mouseClick(window->button(CZentrivoDlg::kClose), Qt::LeftButton);
            QCoreApplication::processEvents();
            QVERIFY(!modalAgain);
            QVERIFY(window->isMinimized());
        }
        if (outcome == "hidden") {
            // A left click on the tray icon brings it back with the same page.
            PostAppMessage(window.get(), WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftButtonUp);
            QTRY_VERIFY(window->isVisible());
            QCOMPARE(window->currentPageIndex(), int(CZentrivoDlg::kNetworkPage));
        }
    }

    void exitFromTheTraySavesAndAsksTheLoopToEnd() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        // Exiting must write this changed name, so the test reads it back from the file.
        window->store().setNetworkName(QStringLiteral("新网络"));
        QSignalSpy exits(window.get(), &CZentrivoDlg::exitRequested);
        MenuAction(*window, CZentrivoDlg::kMenuExit)->trigger();
        QCOMPARE(exits.count(), 1);
        QFile file(dir.file(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The saved key is NetWorkName, with the value in double quotes.
        QVERIFY(
            QString::fromUtf8(file.readAll()).contains(QStringLiteral("NetWorkName=\"新网络\"")));
    }

    // "Close, do not ask again" can be taken back from the tray menu: the close button asks
    // again, and the file says so at once.
    void trayMenuUndoesNotAskingOnClose() {
        fake::ScopedCurrentDir dir;
        WriteConfig(dir, "[GLOBAL]\ndeviceNum=0\nnotAskAgain=1\nisClosed=1\n");
        auto window = MakeWindow();
        QVERIFY(window);
        QAction* askAgain = MenuAction(*window, CZentrivoDlg::kMenuAskOnClose);
        // The entry is offered only while closing is set not to ask.
        QVERIFY(askAgain != nullptr && askAgain->isVisible());
        askAgain->trigger();
        QCOMPARE(window->store().notAskAgain(), 0);
        QFile file(dir.file(QStringLiteral("config.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Triggering rewrites config.ini at once, not only on exit.
        QVERIFY(file.readAll().contains("notAskAgain=0\n"));
        bool asked = false;
        WhenModalOpens([&](QDialog* dialog) { asked = qobject_cast<CCloseDlg*>(dialog); });
        QSignalSpy exits(window.get(), &CZentrivoDlg::exitRequested);
        QTest::mouseClick(window->button(CZentrivoDlg::kClose), Qt::LeftButton);
        QVERIFY(asked);
        QCOMPARE(exits.count(), 0);
        // The menu updates its entries when it is about to show; emitting the signal runs that
        // update without opening the menu.
        emit window->trayMenu()->aboutToShow();
        QVERIFY(!askAgain->isVisible());  // nothing to take back any more
    }

    void trayNotifyForAnotherIconIsNotOurs() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        window->hide();
        // A notification with another icon ID returns 1 and leaves the window hidden. A
        // double-click on this icon returns 0 and shows it.
        QCOMPARE(SendAppMessage(window.get(), WM_TRAY_NOTIFY, 5, kTrayLeftButtonUp), qintptr{1});
        QVERIFY(!window->isVisible());
        QCOMPARE(SendAppMessage(window.get(), WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick),
                 qintptr{0});
        QVERIFY(window->isVisible());
    }

    void handOverShowsTheWindowAndActivatesItsOpenDialog() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        window->hide();
        bool noticeInFront = false;
        bool windowVisible = false;
        QTimer::singleShot(0, [&] {
            // This runs inside the notice's modal loop. The hand-over must show the hidden window
            // while keeping the open notice as the active modal widget.
            window->HandOverFromSecondStart();
            windowVisible = window->isVisible();
            CPLCMsgDlg* notice = window->openNotice();
            noticeInFront = notice != nullptr && QApplication::activeModalWidget() == notice &&
                            notice->isVisible();
            notice->reject();
        });
        // The notice opened here is the open dialog that the hand-over must bring to the front.
        window->ShowNotice(1);
        QVERIFY(windowVisible);
        QVERIFY(noticeInFront);
    }

    void enterAndEscDoNotCloseTheWindow() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QSignalSpy exits(window.get(), &CZentrivoDlg::exitRequested);
        // Neither key may close the window or request an exit.
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QVERIFY(window->isVisible());
        QCOMPARE(exits.count(), 0);
    }

    // Without the library, or without an export the window calls itself, nothing is shown.
    void bindingTheWindowCannotRunWithStopsBeforeAnyWindow_data() {
        QTest::addColumn<int>("row");
        QTest::newRow("library not loaded") << 0;
        QTest::newRow("HandleLock missing") << 1;
        QTest::newRow("GetLocalDevInfo missing") << 2;
    }
    void bindingTheWindowCannotRunWithStopsBeforeAnyWindow() {
        QFETCH(int, row);
        fake::ScopedCurrentDir dir;
        // The binder returns a BindResult with no library loaded, or one with HandleLock or
        // GetLocalDevInfo missing. Initialise must then fail before it builds any page or queries
        // the device.
        CZentrivoDlg window(ShellOptions{[row] {
                                             BindResult result = fake::BoundTable();
                                             if (row == 0) {
                                                 result = BindResult{};
                                                 result.loadError = QStringLiteral("no such file");
                                             } else if (row == 1) {
                                                 result.table.HandleLock = nullptr;
                                                 result.missing = QStringList{"HandleLock"};
                                             } else {
                                                 result.table.GetLocalDevInfo = nullptr;
                                                 result.missing = QStringList{"GetLocalDevInfo"};
                                             }
                                             return result;
                                         },
                                         true});
        QVERIFY(!window.Initialise());
        QVERIFY(!window.isVisible());
        QVERIFY(window.findChildren<CPageBase*>().isEmpty());
        // No local query means the stop came before the window touched the library.
        QCOMPARE(fake::script().localQueries.load(), 0);
    }

    // A library without the quality-of-service exports: the window comes up with a warning,
    // the Advanced page stays disabled and inert, the others work.
    void pageThatCallsAMissingExportStaysDisabled() {
        fake::ScopedCurrentDir dir;
        // Only the two quality-of-service exports are missing, so Initialise succeeds and the
        // warning names them and the page that needs them.
        CZentrivoDlg window(
            ShellOptions{[] {
                             BindResult result = fake::BoundTable();
                             result.table.BrcmGetQos = nullptr;
                             result.table.BrcmSetQos = nullptr;
                             result.missing = QStringList{"BrcmGetQos", "BrcmSetQos"};
                             return result;
                         },
                         true});
        QVERIFY(window.Initialise());
        QVERIFY(window.isVisible());
        QMessageBox* warning = window.missingEntryPointsWarning();
        QVERIFY(warning != nullptr);
        QVERIFY(warning->isVisible());
        QVERIFY(warning->text().contains(QStringLiteral("BrcmGetQos, BrcmSetQos")));
        // The warning ends by naming the pages that stay unavailable, here only Advanced.
        QVERIFY(warning->text().endsWith(QStringLiteral("需要它们的页面暂不可用：高级。")));

        CPageBase* advanced = window.page(CZentrivoDlg::kAdvancedPage);
        QVERIFY(!advanced->available());
        // An unavailable page is still shown when switched to, but it stays disabled and is never
        // activated.
        window.SwitchPage(CZentrivoDlg::kAdvancedPage);
        QVERIFY(advanced->isVisible());
        QVERIFY(!advanced->isEnabled());
        QCOMPARE(advanced->activations(), 0);

        window.SwitchPage(CZentrivoDlg::kSystemPage);
        QVERIFY(window.systemPage()->isEnabled());
        QCOMPARE(window.systemPage()->preparations(), 1);
        QCOMPARE(window.systemPage()->activations(), 1);
        warning->accept();
        // The warning's pointer clears only after the accept has been processed, so the check
        // polls.
        QTRY_VERIFY(window.missingEntryPointsWarning() == nullptr);
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
