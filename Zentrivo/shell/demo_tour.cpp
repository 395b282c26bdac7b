#include "demo_tour.h"

#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "../pages/network_dlg.h"
#include "../pages/plc_add_dev_dlg.h"
#include "../pages/status_dlg.h"
#include "zentrivo_dlg.h"

namespace zentrivo {

namespace {

constexpr int kSettleMs = 400;         // let labels and the animation draw
constexpr int kRefreshWaitMs = 60000;  // a page that never reports is shot as it is

struct Tour {
    CZentrivoDlg* window;
    QDir directory;
    std::function<void(const QString&)> note;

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
    auto done = std::make_shared<bool>(false);
    auto proceed = [done, next] {
        if (!*done) {
            *done = true;
            QTimer::singleShot(kSettleMs, next);
        }
    };
    QObject::connect(page, &Page::refreshed, page, proceed, Qt::SingleShotConnection);
    QTimer::singleShot(kRefreshWaitMs, page, proceed);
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
        tour->note(QStringLiteral("tour-done"));
    });
}

}  // namespace

void StartDemoTour(CZentrivoDlg* window, const QString& directory,
                   std::function<void(const QString&)> note) {
    auto tour = std::make_shared<Tour>(Tour{window, QDir(directory), std::move(note)});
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
