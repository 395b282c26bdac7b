/*
 * Drives a screenshot tour of the running window. StartDemoTourAfterFirstPaint waits for the
 * window's first paint, and StartDemoTour then walks a fixed chain: Network page, link map, Status
 * page, add dialog, Advanced and System pages, upgrade dialog, then the notices. Each step
 * schedules the next from a refresh signal or a timer, so the event loop keeps running between
 * shots. Every lambda captures the shared Tour, which keeps the window pointer, directory and note
 * callback alive across steps. Each picture is saved as a PNG named after its step, each
 * successful save is reported through note, and the final step notes tour-done.
 */
#include "demo_tour.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

#include "../app/zentrivo_dlg.h"
#include "../controls/small_dialogs.h"
#include "../pages/map_view.h"
#include "../pages/network_dlg.h"
#include "../pages/pages.h"
#include "../pages/plc_add_dev_dlg.h"
#include "../pages/status_dlg.h"
#include "../pages/system_dlg.h"
#include "../pages/upgrade_dlg.h"
#include "../shell/workers.h"

namespace zentrivo {

namespace {

constexpr int kSettleMs = 400;         // let labels and the animation draw
constexpr int kRefreshWaitMs = 60000;  // a page that never reports is shot as it is

// State shared by every step: the window to grab, the output directory and the callback told of
// each saved picture.
struct Tour {
    CZentrivoDlg* window;
    QDir directory;
    std::function<void(const QString&)> note;

    // The name "network" gives network.png in the directory; a failed save sends no note, and the
    // tour goes on regardless.
    void Save(const QImage& picture, const QString& name) {
        const QString path = directory.filePath(name + QStringLiteral(".png"));
        if (picture.save(path)) {
            note(QStringLiteral("shot %1 %2").arg(name, path));
        }
    }
};

// Runs next once the page has reported a refresh (or the wait ran out), after a short settle.
template <class Page>
void AfterRefresh(Page* page, std::function<void()> next) {
    // Shared by both triggers, so whichever comes first, the refresh signal or the long wait, runs
    // next once and the other does nothing; without it the chain would run twice.
    auto done = std::make_shared<bool>(false);
    auto proceed = [done, next] {
        if (!*done) {
            *done = true;
            QTimer::singleShot(kSettleMs, next);
        }
    };
    // The connection drops after the first refresh and, having page as context, also when the page
    // is destroyed.
    QObject::connect(page, &Page::refreshed, page, proceed, Qt::SingleShotConnection);
    QTimer::singleShot(kRefreshWaitMs, page, proceed);
}

// The window with a dialog drawn over it where the dialog stands.
QImage WithDialog(CZentrivoDlg* window, QWidget* dialog) {
    // The dialog is placed at the difference of the two frame corners: a dialog framed at (300,
    // 200) over a window framed at (100, 100) is drawn at (200, 100) in the grab.
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    painter.drawPixmap(dialog->frameGeometry().topLeft() - window->frameGeometry().topLeft(),
                       dialog->grab());
    return picture;
}

// Shoots each dialog in turn over the window, closes it, then runs next.
void ShootDialogs(const std::shared_ptr<Tour>& tour,
                  std::vector<std::pair<QString, QPointer<QDialog>>> dialogs,
                  std::function<void()> next) {
    // An empty list ends this part of the chain by running next exactly once.
    if (dialogs.empty()) {
        next();
        return;
    }
    // The front entry is copied out and removed, so each call passes on a list one shorter.
    auto [name, dialog] = dialogs.front();
    dialogs.erase(dialogs.begin());
    // A QPointer turns null when its dialog was deleted before its turn; that entry is skipped
    // with no shot and no settle delay.
    if (dialog == nullptr) {
        ShootDialogs(tour, std::move(dialogs), std::move(next));
        return;
    }
    // With this attribute set, done() below also deletes the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // show rather than exec, so no nested event loop blocks the timer chain.
    dialog->show();
    QTimer::singleShot(kSettleMs, tour->window,
                       [tour, name, dialog, dialogs = std::move(dialogs), next]() mutable {
                           // Checked again because the dialog may have closed during the settle.
                           if (dialog != nullptr) {
                               tour->Save(WithDialog(tour->window, dialog), name);
                               // Ending as rejected bypasses the accept paths, so no affirmed
                               // signal or close choice is produced.
                               dialog->done(QDialog::Rejected);
                           }
                           // Continues even when the dialog vanished, so the later dialogs and
                           // next still run.
                           ShootDialogs(tour, std::move(dialogs), std::move(next));
                       });
}

// The confirmations and notices that tell who drops off or was not reached, the close
// question, and the upgrade's waiting view, each over the window as the user sees it.
void ShootNotices(const std::shared_ptr<Tour>& tour, std::function<void()> next) {
    CZentrivoDlg* window = tour->window;
    // The texts are the program's own (same contexts), the device names the demo's.
    const QString livingRoom = QCoreApplication::translate("zentrivo::DemoTour", "客厅");
    const QString study = QCoreApplication::translate("zentrivo::DemoTour", "书房");
    const QString named = QStringLiteral("%1 (%2)");
    // All dialogs are built up front but not shown; ShootDialogs shows them one at a time.
    auto* restoreAll = new CPLCAffirmDlg(window);
    restoreAll->SetQuestion(QCoreApplication::translate(
        "zentrivo::CSystemDlg", "确定恢复所有已正确输入密码的设备出厂设置吗？"));
    // The warning line comes from LeftAloneLine for the restore-all action and four sample
    // devices, two in the "name (address)" form and two as bare addresses.
    restoreAll->SetSecondLine(LeftAloneLine(
        CSystemDlg::kRestoreAll,
        {named.arg(livingRoom, QStringLiteral("00:B0:52:00:00:32")),
         QStringLiteral("00:B0:52:00:00:33"), named.arg(study, QStringLiteral("00:B0:52:00:00:34")),
         QStringLiteral("00:B0:52:00:00:35")}));
    auto* rename = new CPLCAffirmDlg(window);
    rename->SetQuestion(
        QCoreApplication::translate("zentrivo::CStatusDlg", "确定设置网络名称吗？"));
    rename->SetSecondLine(CStatusDlg::RenameDropsOthers());
    auto* result = new CPLCMsgDlg(window);
    result->SetPicture(NoticeIcon::kError);
    // SetDetail comes after SetText; creating the detail box re-places the text above the box.
    result->SetText(CZentrivoDlg::NoticeText(10));
    const QString line = QCoreApplication::translate("zentrivo::CSystemDlg", "%1：%2");
    const QString notRun = QCoreApplication::translate("zentrivo::Outcomes", "前一步失败，未执行");
    result->SetDetail(
        {QCoreApplication::translate("zentrivo::CZentrivoDlg", "未完成的设备（%1 台）：").arg(3),
         line.arg(QStringLiteral("00:1F:84:00:02:05"),
                  QCoreApplication::translate("zentrivo::Outcomes", "无应答")),
         line.arg(named.arg(study, QStringLiteral("00:B0:52:00:00:31")), notRun),
         line.arg(QCoreApplication::translate("zentrivo::CSystemDlg", "本地设备 (%1)")
                      .arg(QStringLiteral("00:B0:52:00:00:30")),
                  notRun)});
    // An empty choose callback: Confirm tests it before calling, and the tour rejects the dialog
    // anyway.
    auto* close = new CCloseDlg(window, {});
    // Family 2 when brcmLocal holds 1, else family 1, the same rule ShootUpgradeDialog uses; the
    // waiting view is set before the shot.
    auto* upgrade = new CPLCUpgradeDLG(window->appState().brcmLocal.load() == 1 ? 2 : 1,
                                       window->appState(), window->systemPage(), window);
    upgrade->ShowWaitingView();
    auto* about = new CPLCAboutDlg(window);
    // This order is the shot order, and each name becomes its picture's file name.
    ShootDialogs(tour,
                 {{QStringLiteral("restore-all-confirm"), QPointer<QDialog>(restoreAll)},
                  {QStringLiteral("status-rename-confirm"), QPointer<QDialog>(rename)},
                  {QStringLiteral("result-not-reached"), QPointer<QDialog>(result)},
                  {QStringLiteral("close-dialog"), QPointer<QDialog>(close)},
                  {QStringLiteral("upgrade-waiting"), QPointer<QDialog>(upgrade)},
                  {QStringLiteral("about"), QPointer<QDialog>(about)}},
                 std::move(next));
}

// The upgrade dialog of the local device's family, a file chosen, over the System page.
void ShootUpgradeDialog(const std::shared_ptr<Tour>& tour) {
    CZentrivoDlg* window = tour->window;
    const int family = window->appState().brcmLocal.load() == 1 ? 2 : 1;
    auto* dialog = new CPLCUpgradeDLG(family, window->appState(), window->systemPage(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Sample paths only; the first field's file differs by family.
    dialog->firstEdit()->setText(family == 2 ? QStringLiteral("/home/user/firmware/v2.1.GGL")
                                             : QStringLiteral("/home/user/firmware/v2.1.NVM"));
    dialog->pibEdit()->setText(QStringLiteral("/home/user/firmware/v2.1.PIB"));
    dialog->show();
    // Captured as a QPointer so a dialog already gone is not touched; close() deletes it through
    // WA_DeleteOnClose.
    QTimer::singleShot(kSettleMs, window, [tour, dialog = QPointer<CPLCUpgradeDLG>(dialog)] {
        if (dialog != nullptr) {
            tour->Save(WithDialog(tour->window, dialog), QStringLiteral("upgrade-dialog"));
            dialog->close();
        }
        // The notices follow whether or not this shot was taken, and their end marks the end of
        // the tour.
        ShootNotices(tour, [tour] { tour->note(QStringLiteral("tour-done")); });
    });
}

// The Advanced page after its refresh, then the System page and its upgrade dialog.
void ShootSettingsPages(const std::shared_ptr<Tour>& tour) {
    tour->window->SwitchPage(CZentrivoDlg::kAdvancedPage);
    // The page is cast to CAdvanceDlg for its refreshed signal; the shot waits for that signal or
    // the long wait.
    AfterRefresh(static_cast<CAdvanceDlg*>(tour->window->page(CZentrivoDlg::kAdvancedPage)),
                 [tour] {
                     tour->Save(tour->window->grab().toImage(), QStringLiteral("qos"));
                     tour->window->SwitchPage(CZentrivoDlg::kSystemPage);
                     // The System page gets only a fixed settle, not a refresh wait, before its
                     // shot.
                     QTimer::singleShot(kSettleMs, tour->window, [tour] {
                         tour->Save(tour->window->grab().toImage(), QStringLiteral("system"));
                         ShootUpgradeDialog(tour);
                     });
                 });
}

// The add dialog in add mode over the Network page, with a sample name and password filled, then
// the settings pages.
void ShootAddDialog(const std::shared_ptr<Tour>& tour) {
    CZentrivoDlg* window = tour->window;
    window->SwitchPage(CZentrivoDlg::kNetworkPage);
    auto* dialog = new CPLCAddDevDLG(window->networkPage(), window);
    dialog->mode = CPLCAddDevDLG::kAdd;
    dialog->waitingText =
        QCoreApplication::translate("zentrivo::CNetworkDlg", "正在添加设备，请稍候");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Prepare();
    dialog->nameField()->setText(QCoreApplication::translate("zentrivo::DemoTour", "书房"));
    dialog->passwordField()->setText(QStringLiteral("ABCD-EFGH-"));
    dialog->show();
    QTimer::singleShot(kSettleMs, window, [tour, dialog = QPointer<CPLCAddDevDLG>(dialog)] {
        // The window is grabbed in any case, so add-dialog is saved even when the dialog closed
        // early, just without it drawn on top.
        QImage picture = tour->window->grab().toImage();
        if (dialog != nullptr) {
            QPainter painter(&picture);
            painter.drawPixmap(
                dialog->frameGeometry().topLeft() - tour->window->frameGeometry().topLeft(),
                dialog->grab());
            // Painting is finished before the dialog closes and the image is saved.
            painter.end();
            dialog->close();
        }
        tour->Save(picture, QStringLiteral("add-dialog"));
        ShootSettingsPages(tour);
    });
}

// The link map over the Network page once it has drawn the network, then the history of the
// local device's first link over it; skipped when the library cannot draw a map.
void ShootLinkMap(const std::shared_ptr<Tour>& tour, std::function<void()> next) {
    CNetworkDlg* page = tour->window->networkPage();
    // A hidden map button means no map can be drawn, so the tour moves straight on.
    if (page->mapButton()->isHidden()) {
        next();
        return;
    }
    page->OpenLinkMap();
    CLinkMapDlg* map = page->linkMap();
    AfterRefresh(map, [tour, map, next] {
        QImage picture = WithDialog(tour->window, map);
        tour->Save(picture, QStringLiteral("link-map"));
        map->OpenHistory(0);
        QTimer::singleShot(kSettleMs, tour->window, [tour, map, next] {
            // historyDialog may give null; then only the map is closed.
            if (QDialog* history = map->historyDialog()) {
                QImage withHistory = WithDialog(tour->window, map);
                QPainter painter(&withHistory);
                painter.drawPixmap(
                    history->frameGeometry().topLeft() - tour->window->frameGeometry().topLeft(),
                    history->grab());
                painter.end();
                tour->Save(withHistory, QStringLiteral("link-history"));
                history->close();
            }
            // The map is rejected whether or not the history was shot, and the tour continues.
            map->reject();
            next();
        });
    });
}

}  // namespace

void StartDemoTour(CZentrivoDlg* window, const QString& directory,
                   std::function<void(const QString&)> note) {
    // One Tour for the whole chain; mkpath(".") creates the directory itself, with any missing
    // parents.
    auto tour = std::make_shared<Tour>(Tour{window, QDir(directory), std::move(note)});
    tour->directory.mkpath(QStringLiteral("."));
    // The first shot waits for the Network page to report a refresh.
    AfterRefresh(window->networkPage(), [tour] {
        tour->Save(tour->window->grab().toImage(), QStringLiteral("network"));
        ShootLinkMap(tour, [tour] {
            tour->window->SwitchPage(CZentrivoDlg::kStatusPage);
            AfterRefresh(tour->window->statusPage(), [tour] {
                tour->Save(tour->window->grab().toImage(), QStringLiteral("status"));
                ShootAddDialog(tour);
            });
        });
    });
}

// The single-shot connection starts the tour at most once, however often firstPainted fires.
void StartDemoTourAfterFirstPaint(CZentrivoDlg* window, const QString& directory,
                                  std::function<void(const QString&)> note) {
    // Connected before the window exists on screen: the first refresh may come quickly.
    QObject::connect(
        window, &CZentrivoDlg::firstPainted, window,
        [window, directory, note = std::move(note)] { StartDemoTour(window, directory, note); },
        Qt::SingleShotConnection);
}

}  // namespace zentrivo
