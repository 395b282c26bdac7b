#include "page_base.h"

#include "../shell/messages.h"
#include "../shell/workers.h"

namespace zentrivo {

CPageBase::CPageBase(const QString& name, const EntryPoints& library,
                     std::span<const char* const> entryPoints, QWidget* parent)
    : QWidget(parent), library_(library), available_(library.HasAll(entryPoints)) {
    setObjectName(name);
}

void CPageBase::SetPageTimer(int id, int periodMs) {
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
    StartRescanWorker(library_, [this] { Refresh(); });
}

}  // namespace zentrivo
