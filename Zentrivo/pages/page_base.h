// What every page of the main window shares: the `shown` flag that only the main window writes
// (a page's timers do nothing while it is 0), the page timers, the activation notice, and the
// page's rescan worker.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <map>
#include <span>

#include "../shell/app_state.h"
#include "../shell/binding.h"

namespace zentrivo {

class CPageBase : public QWidget {
    Q_OBJECT
public:
    // entryPoints: every export the page, its panels and its dialogs call.
    CPageBase(const QString& name, AppState& app, std::span<const char* const> entryPoints,
              QWidget* parent);

    // 1 while the page is on display; read by the page's timers and workers.
    std::atomic<unsigned char> shown{0};

    // False when the library lacks an export the page calls: the main window then shows the
    // page disabled, and its activation does nothing, so it never calls through an empty slot.
    bool available() const { return available_; }

    // (Re)starts the page timer with this id; a timer is never stopped.
    void SetPageTimer(int id, int periodMs);
    bool HasPageTimer(int id) const { return timers_.count(id) != 0; }
    // Runs what the timer's expiry does, after the `shown` check.
    void FirePageTimer(int id);

    int activations() const { return activations_; }

protected:
    bool event(QEvent* event) override;
    // The main window put the page on display (WM_ACTIVATE).
    virtual void OnActivate() {}
    // A page timer expired while the page is shown.
    virtual void OnPageTimer(int id) { (void)id; }
    // Starts a rescan worker for this page's refresh.
    void StartRefresh();
    // The refresh operation run by this page's rescan worker.
    virtual void Refresh() {}

    AppState& app_;
    const EntryPoints& library_;  // app_.library

private:
    std::map<int, QTimer*> timers_;
    int activations_ = 0;
    bool available_;
};

// A page's face: its background picture on white at this size, composed once and shared.
QPixmap PageBackground(const QString& pictureName, QSize size);
// A page's title, in the pages' blue.
class CPLCStatic;
CPLCStatic* AddPageTitle(QWidget* page, const QString& text, const QFont& font, const QRect& rect);

// Page timer ids and periods.
constexpr int kStatusRefreshTimer = 2;
constexpr int kStatusRefreshPeriodMs = 60000;
constexpr int kNetworkRefreshTimer = 3;
constexpr int kNetworkRefreshPeriodMs = 4000;
constexpr int kTrimTimer = 4;
constexpr int kTrimPeriodMs = 30000;

}  // namespace zentrivo
