// The Network page: every adapter of the powerline network, the local device first, one device
// panel per adapter with seven in view and a scroll bar; a refresh every four seconds while the
// page is shown; and the three actions that change what Zentrivo remembers about a device
// (rename, password check, add by device password).
//
// Workers never touch the page's widgets: a refresh builds the panels' fills from the library's
// records and posts them back, and the check and add workers post their outcome; the page
// applies both on the user-interface thread. What a worker needs from a widget is taken before
// it starts.
#pragma once

#include <QPixmap>
#include <QPointer>

#include <array>
#include <vector>

#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "page_base.h"
#include "plc_add_dev_dlg.h"

class QLabel;
class QScrollBar;

namespace zentrivo {

class CLinkMapDlg;
class CPLCAddDevDLG;
class CPLCButton;
class CPLCDevDlg;
class CPLCStatic;

// One panel's fill, computed by a refresh on its worker.
struct PanelFill {
    enum Kind { kLocal, kRemote, kBrcm };
    Kind kind = kLocal;
    DeviceInfo device{};
    BrcmStation station{};
    QString name;  // the local device's name (the others carry theirs in the record)
    int index = 0;
};

struct NetworkRefresh {
    // kBusy: another program holds the adapter; the list on screen is kept as it is.
    enum Outcome { kNoDevice, kListFailed, kListed, kBusy };
    Outcome outcome = kNoDevice;
    bool mayCapture = true;  // with kNoDevice: whether the process may open adapters at all
    std::vector<PanelFill> fills;
    int notListed = 0;  // devices the network has beyond the page's 32 rows
};

class CNetworkDlg : public CPageBase {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 9> kEntryPoints = {
        "GetLocalDevInfo", "GetRmtDevInfo",      "AddRmtDev",  "CheckAddDevKey",  "MatchAddDevDak",
        "BrcmAddRmtDev",   "BrcmMatchAddDevDak", "GetPLCType", "AllNetworkStatus"};
    static constexpr int kPanels = 32;
    static constexpr int kRowsInView = 7;
    static constexpr int kRowHeight = 35;
    static constexpr int kFirstRowTop = 71;

    // Scroll requests, as the scroll bar sends them.
    enum ScrollRequest {
        kLineUp,
        kLineDown,
        kPageUp,
        kPageDown,
        kThumbTrack,
        kTop,
        kBottom,
        kThumbPosition,
        kEndScroll
    };

    CNetworkDlg(AppState& app, QWidget* parent);

    std::atomic<unsigned char> autoRefresh{1};
    std::atomic<unsigned char> userRefresh{0};

    // The refresh button.
    void RefreshNow();
    // The add button: runs the add dialog.
    void RunAddDialog();
    void Scroll(int request, int trackPosition = 0);

    // Builds the fills of one refresh from the library (worker thread); exposed for tests.
    NetworkRefresh ComputeRefresh();
    // Shows a refresh's outcome (user-interface thread).
    void ApplyRefresh(const NetworkRefresh& refresh);

    int rowCount() const { return rowCount_; }
    int firstRow() const { return firstRow_; }
    // The panel of a row; panels are built when a row first needs one (or is asked for).
    CPLCDevDlg* panel(int index) const;
    // Builds the panels of the rows in view, so that the first list finds them ready.
    void PrepareRowsInView();
    QScrollBar* scrollBar() const { return scrollBar_; }
    CPLCButton* refreshButton() const { return refresh_; }
    CPLCButton* addButton() const { return add_; }
    // Opens the link map; the button is there only when the library can draw one.
    CPLCButton* mapButton() const { return map_; }
    void OpenLinkMap();
    // The name the list shows a device by, else its remembered name; empty when it has neither.
    QString ShownName(const uint8_t mac[6]) const;
    // The map window, once it has been opened; while it is open the page's timer refreshes
    // the map instead of the list it covers.
    CLinkMapDlg* linkMap() const { return linkMap_; }
    CPLCAddDevDLG* addDialog() const { return addDlg_.data(); }
    // The explanation shown instead of the list when no local device answers.
    QLabel* noDeviceHint() const { return hint_; }
    // Says that the list is stale because another program holds the adapter.
    QLabel* busyHint() const { return busy_; }
    // Says how many devices the list could not hold; hidden while it holds them all.
    QLabel* notListedHint() const { return notListed_; }
    // The keyboard on the list: the row that has it (-1: none), and moving it to a row, which
    // scrolls into view.
    int FocusedRow() const;
    void FocusRow(int index);

signals:
    // A refresh's outcome is on the page (the demo and benchmarks wait for it).
    void refreshed();
    // Queued from the page's workers to the page itself: a refresh's outcome, and the end of
    // the add worker (-1) or of a panel's check worker (its index).
    void refreshComputed(zentrivo::NetworkRefresh refresh);
    void workDone(int checkIndex);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void OnActivate() override;
    void OnPageTimer(int id) override;
    void Refresh() override;
    bool focusNextPrevChild(bool next) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OnRowKey(int index, int key);
    void ChainRows();
    void BuildFace();
    void LayoutRows();
    void UpdateScrollBar();
    void OnWorkDone(int checkIndex);
    void StartCheckWorker(int panelIndex);
    void StartAddWorker(const DeviceEntry& entry);
    // The add worker's body; 1 added, 0 failed, -1 no local device.
    int AddDevice(DeviceEntry pending);
    // The check worker's body for a Qualcomm-family local device: 3 the device confirmed the
    // password, 4 it did not, 1 or 2 the remote list could not be read.
    int CheckDevicePassword(DeviceEntry panelEntry);
    // The same for a Broadcom-family local device: asks which station owns the password.
    int CheckBrcmDevicePassword(DeviceEntry panelEntry);
    void PostNotice(int code);
    void PostPresence(DevicePresence presence);

    QPixmap background_;
    // Built on demand, also by the const panel(): which panels exist is no part of the page's
    // state that anyone sees.
    mutable std::array<CPLCDevDlg*, kPanels> panels_{};
    QScrollBar* scrollBar_;
    CPLCButton* refresh_;
    CPLCButton* add_;
    CPLCButton* map_;
    CLinkMapDlg* linkMap_ = nullptr;
    CPLCStatic* title_;
    QLabel* hint_;
    QLabel* busy_;
    QLabel* notListed_;
    int rowCount_ = 0;
    int firstRow_ = 0;
    int wheelRemainder_ = 0;
    QPointer<CPLCAddDevDLG> addDlg_;
};

}  // namespace zentrivo
