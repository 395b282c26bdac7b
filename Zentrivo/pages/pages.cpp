#include "pages.h"

#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "../shell/workers.h"

namespace zentrivo {

// ---- CPageBase ----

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

// ---- CStatusDlg ----

CStatusDlg::CStatusDlg(const EntryPoints& library, ConfigStore* store, QWidget* mainWindow,
                       QWidget* parent)
    : CPageBase(QStringLiteral("CStatusDlg"), library, kEntryPoints, parent),
      store_(store),
      mainWindow_(mainWindow) {
    WorkerSemaphore();  // the page that creates the workers' semaphore
}

void CStatusDlg::SetPageName(const QString& name) {
    pageName_ = name;
    if (store_ != nullptr) {
        store_->setNetworkName(name);
    }
}

void CStatusDlg::OnActivate() {
    StartRefresh();
    SetPageTimer(kStatusRefreshTimer, kStatusRefreshPeriodMs);
    SetPageTimer(kTrimTimer, kTrimPeriodMs);
}

void CStatusDlg::OnPageTimer(int id) {
    if (id == kTrimTimer) {
        TrimWorkingSet();
    } else if (id == kStatusRefreshTimer) {
        SendAppMessage(this, WM_ACTIVATE);
    }
}

// ---- CNetworkDlg ----

CNetworkDlg::CNetworkDlg(const EntryPoints& library, ConfigStore* store, QWidget* mainWindow,
                         QWidget* parent)
    : CPageBase(QStringLiteral("CNetworkDlg"), library, kEntryPoints, parent),
      store_(store),
      mainWindow_(mainWindow) {
    shown = 1;  // the page on display at start
}

void CNetworkDlg::OnActivate() {
    update();
    StartRefresh();
    SetPageTimer(kNetworkRefreshTimer, kNetworkRefreshPeriodMs);
    SetPageTimer(kTrimTimer, kTrimPeriodMs);
}

void CNetworkDlg::OnPageTimer(int id) {
    if (id == kTrimTimer) {
        TrimWorkingSet();
    } else if (id == kNetworkRefreshTimer && autoRefresh.load() == 1) {
        StartRefresh();
    }
}

// ---- CAdvanceDlg ----

CAdvanceDlg::CAdvanceDlg(const EntryPoints& library, QWidget* parent)
    : CPageBase(QStringLiteral("CAdvanceDlg"), library, kEntryPoints, parent) {}

void CAdvanceDlg::OnActivate() {
    StartRefresh();
}

// ---- CSystemDlg ----

CSystemDlg::CSystemDlg(const EntryPoints& library, QWidget* mainWindow, QWidget* parent)
    : CPageBase(QStringLiteral("CSystemDlg"), library, kEntryPoints, parent),
      mainWindow_(mainWindow) {}

void CSystemDlg::PrepareSystemPage() {
    if (!available()) {
        return;
    }
    ++preparations_;
}

}  // namespace zentrivo
