/*
 * Walks the main window through a fixed series of pages and dialogs, saving a PNG of each:
 * Network, Status, the add-device dialog, Advanced, System and the upgrade dialog. Each step
 * starts the next from a timer or from a page's refreshed signal, so StartDemoTour returns at once
 * and the tour runs on the event loop. Every pending lambda captures the shared Tour, which keeps
 * it alive until the last step. note receives a line for each saved picture, and "tour-done" at
 * the end.
 */
#include "demo_tour.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "../pages/network_dlg.h"
#include "../pages/pages.h"
#include "../pages/plc_add_dev_dlg.h"
#include "../pages/status_dlg.h"
#include "workers.h"
#include "zentrivo_dlg.h"

namespace zentrivo {

namespace {

constexpr int kSettleMs = 400;         // let labels and the animation draw
constexpr int kRefreshWaitMs = 60000;  // a page that never reports is shot as it is

struct Tour {
    CZentrivoDlg* window;
    QDir directory;
    std::function<void(const QString&)> note;

    // A failed save is passed over: no note, and the tour goes on.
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
    // Whichever of the refreshed signal and the timeout comes first schedules next; the shared
    // flag turns the later one into a no-op.
    auto done = std::make_shared<bool>(false);
    auto proceed = [done, next] {
        if (!*done) {
            *done = true;
            QTimer::singleShot(kSettleMs, next);
        }
    };
    // Both the connection and the timer use the page as context, so neither fires once the page is
    // destroyed.
    QObject::connect(page, &Page::refreshed, page, proceed, Qt::SingleShotConnection);
    QTimer::singleShot(kRefreshWaitMs, page, proceed);
}

// The window with a dialog drawn over it where the dialog stands.
QImage WithDialog(CZentrivoDlg* window, QWidget* dialog) {
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    // The offset is the dialog's frame position relative to the window's: a dialog at (300, 200)
    // over a window at (100, 50) is drawn at (200, 150).
    painter.drawPixmap(dialog->frameGeometry().topLeft() - window->frameGeometry().topLeft(),
                       dialog->grab());
    return picture;
}

// The upgrade dialog of the local device's family, a file chosen, over the System page.
void ShootUpgradeDialog(const std::shared_ptr<Tour>& tour) {
    CZentrivoDlg* window = tour->window;
    // Family 2 when brcmLocal reads 1, otherwise 1; this also picks the first file name filled in
    // below.
    const int family = brcmLocal.load() == 1 ? 2 : 1;
    auto* dialog = new CPLCUpgradeDLG(family, window->library(), window->systemPage(), window,
                                      &window->store(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->firstEdit()->setText(family == 2 ? QStringLiteral("/home/user/firmware/v2.1.GGL")
                                             : QStringLiteral("/home/user/firmware/v2.1.NVM"));
    dialog->pibEdit()->setText(QStringLiteral("/home/user/firmware/v2.1.PIB"));
    dialog->show();
    // The QPointer becomes null if the dialog, deleted on close, was closed during the settle;
    // then nothing is saved, but "tour-done" is still noted.
    QTimer::singleShot(kSettleMs, window, [tour, dialog = QPointer<CPLCUpgradeDLG>(dialog)] {
        if (dialog != nullptr) {
            tour->Save(WithDialog(tour->window, dialog), QStringLiteral("upgrade-dialog"));
            dialog->close();
        }
        tour->note(QStringLiteral("tour-done"));
    });
}

// The Advanced page after its refresh, then the System page and its upgrade dialog.
void ShootSettingsPages(const std::shared_ptr<Tour>& tour) {
    tour->window->SwitchPage(CZentrivoDlg::kAdvancedPage);
    AfterRefresh(static_cast<CAdvanceDlg*>(tour->window->page(CZentrivoDlg::kAdvancedPage)),
                 [tour] {
                     tour->Save(tour->window->grab().toImage(), QStringLiteral("qos"));
                     tour->window->SwitchPage(CZentrivoDlg::kSystemPage);
                     QTimer::singleShot(kSettleMs, tour->window, [tour] {
                         tour->Save(tour->window->grab().toImage(), QStringLiteral("system"));
                         ShootUpgradeDialog(tour);
                     });
                 });
}

void ShootAddDialog(const std::shared_ptr<Tour>& tour) {
    CZentrivoDlg* window = tour->window;
    window->SwitchPage(CZentrivoDlg::kNetworkPage);
    auto* dialog = new CPLCAddDevDLG(window->networkPage(), window);
    dialog->mode = CPLCAddDevDLG::kAdd;
    dialog->waitingText = QStringLiteral("正在添加设备，请稍候");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->Prepare();
    dialog->nameField()->setText(QStringLiteral("书房"));
    dialog->passwordField()->setText(QStringLiteral("ABCD-EFGH-"));
    dialog->show();
    // If the dialog is gone, the window alone is saved under the same name and the tour continues.
    QTimer::singleShot(kSettleMs, window, [tour, dialog = QPointer<CPLCAddDevDLG>(dialog)] {
        QImage picture = tour->window->grab().toImage();
        if (dialog != nullptr) {
            QPainter painter(&picture);
            painter.drawPixmap(
                dialog->frameGeometry().topLeft() - tour->window->frameGeometry().topLeft(),
                dialog->grab());
            painter.end();
            dialog->close();
        }
        tour->Save(picture, QStringLiteral("add-dialog"));
        ShootSettingsPages(tour);
    });
}

}  // namespace

void StartDemoTour(CZentrivoDlg* window, const QString& directory,
                   std::function<void(const QString&)> note) {
    auto tour = std::make_shared<Tour>(Tour{window, QDir(directory), std::move(note)});
    // Creates the directory and any missing parents; the result is not checked, and a directory
    // that could not be made simply yields no shot notes.
    tour->directory.mkpath(QStringLiteral("."));
    AfterRefresh(window->networkPage(), [tour] {
        tour->Save(tour->window->grab().toImage(), QStringLiteral("network"));
        tour->window->SwitchPage(CZentrivoDlg::kStatusPage);
        AfterRefresh(tour->window->statusPage(), [tour] {
            tour->Save(tour->window->grab().toImage(), QStringLiteral("status"));
            ShootAddDialog(tour);
        });
    });
}

}  // namespace zentrivo
