/*
 * Gives the pages their shared parts: a background picture composed under a key of its name and
 * size, a styled title label, and a base widget. The base widget records whether the library has
 * all of a page's entry points, runs numbered timers that act only while the page is shown, and
 * turns the activation message into OnActivate. StartRefresh hands the page's Refresh to a rescan
 * worker.
 */
#include "page_base.h"

#include <QPainter>

#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../shell/messages.h"
#include "../shell/workers.h"

namespace zentrivo {

QPixmap PageBackground(const QString& pictureName, QSize size) {
    const QPixmap picture = LoadPngResource(pictureName);
    // The picture is returned as it is only when it already has the page's size and no
    // transparency. Otherwise it is drawn at the top left over white, under a key such as
    // "page:<name>:640x480".
    if (picture.size() == size && !picture.hasAlphaChannel()) {
        return picture;  // the picture is the face already: nothing to draw
    }
    const QString key =
        QStringLiteral("page:%1:%2x%3").arg(pictureName).arg(size.width()).arg(size.height());
    return ComposedPicture(key, [&picture, size] {
        QPixmap background(size);
        background.fill(Qt::white);
        QPainter painter(&background);
        painter.drawPixmap(0, 0, picture);
        return background;
    });
}

CPLCStatic* AddPageTitle(QWidget* page, const QString& text, const QFont& font, const QRect& rect) {
    auto* title = new CPLCStatic(text, page);
    title->fontDescription = font;
    title->RebuildFont();
    title->SetTextColour(QColor(93, 143, 202));
    title->setGeometry(rect);
    return title;
}

CPageBase::CPageBase(const QString& name, AppState& app, std::span<const char* const> entryPoints,
                     QWidget* parent)
    : QWidget(parent),
      app_(app),
      library_(app.library),
      available_(app.library.HasAll(entryPoints)) {
    setObjectName(name);
}

void CPageBase::SetPageTimer(int id, int periodMs) {
    // Each id keeps one timer, made on first use. Calling again restarts that timer with the new
    // period.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { FirePageTimer(id); });
    }
    timer->start(periodMs);
}

void CPageBase::FirePageTimer(int id) {
    if (shown.load() == 0) {
        return;  // a page not on display does nothing, even with the window in the tray
    }
    OnPageTimer(id);
}

bool CPageBase::event(QEvent* event) {
    if (IsAppMessage(event, WM_ACTIVATE)) {
        // The activation is consumed even when entry points are missing, so such a page never
        // counts it or runs OnActivate.
        if (!available_) {
            return true;
        }
        ++activations_;
        OnActivate();
        return true;
    }
    return QWidget::event(event);
}

void CPageBase::StartRefresh() {
    StartRescanWorker(app_, [this] { Refresh(); });
}

}  // namespace zentrivo
