// The four pages of the main window. Each is a child widget with a `shown` flag that only the
// main window writes; a page's timers do nothing while its flag is 0. What the pages show and
// do inside their refresh is built on top of these classes.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <map>
#include <span>

#include "../shell/binding.h"

namespace zentrivo {

class ConfigStore;

class CPageBase : public QWidget {
    Q_OBJECT
public:
    // entryPoints: every export the page, its panels and its dialogs call.
    CPageBase(const QString& name, const EntryPoints& library,
              std::span<const char* const> entryPoints, QWidget* parent);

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

    const EntryPoints library_;

private:
    std::map<int, QTimer*> timers_;
    int activations_ = 0;
    bool available_;
};

class CStatusDlg : public CPageBase {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 10> kEntryPoints = {
        "GetLocalDevInfo", "SetLocalDevNetworkName", "MatchNwkName",   "BrcmDiscovery",
        "BrcmGetAvlnHfid", "BrcmSetAvlnHfid",        "BrcmGetStaInfo", "GetPLCType",
        "HandleLock",      "HandleRelease"};
    CStatusDlg(const EntryPoints& library, ConfigStore* store, QWidget* mainWindow,
               QWidget* parent);
    // The remembered network name at start: page name and networkName both take it.
    void SetPageName(const QString& name);
    QString pageName() const { return pageName_; }

protected:
    void OnActivate() override;
    void OnPageTimer(int id) override;

private:
    ConfigStore* store_;
    QWidget* mainWindow_;
    QString pageName_;
};

class CNetworkDlg : public CPageBase {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 9> kEntryPoints = {
        "GetLocalDevInfo", "GetRmtDevInfo",      "AddRmtDev",  "CheckAddDevKey",  "MatchAddDevDak",
        "BrcmAddRmtDev",   "BrcmMatchAddDevDak", "GetPLCType", "AllNetworkStatus"};
    CNetworkDlg(const EntryPoints& library, ConfigStore* store, QWidget* mainWindow,
                QWidget* parent);
    std::atomic<unsigned char> autoRefresh{1};

protected:
    void OnActivate() override;
    void OnPageTimer(int id) override;

private:
    ConfigStore* store_;
    QWidget* mainWindow_;
};

class CAdvanceDlg : public CPageBase {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 6> kEntryPoints = {
        "GetLocalDevInfo", "SetQosDataFromPIB", "GetQosDataAndPIB",
        "BrcmGetQos",      "BrcmSetQos",        "GetPLCType"};
    CAdvanceDlg(const EntryPoints& library, QWidget* parent);

protected:
    void OnActivate() override;
};

class CSystemDlg : public CPageBase {
    Q_OBJECT
public:
    // The System page and its upgrade dialog.
    static constexpr std::array<const char*, 12> kEntryPoints = {
        "GetLocalDevInfo",  "SetLocalDevNetworkName", "ResetLocalDev",      "AddRmtDev",
        "BrcmLocalReset",   "BrcmAllReset",           "BrcmSetAllAvlnHfid", "GetPLCType",
        "AllNetworkStatus", "ResetExceptLocal",       "UpGradeLocalDev",    "BrcmUpgrade"};
    CSystemDlg(const EntryPoints& library, QWidget* mainWindow, QWidget* parent);
    // Called by the main window each time it switches to this page.
    void PrepareSystemPage();
    int preparations() const { return preparations_; }

private:
    QWidget* mainWindow_;
    int preparations_ = 0;
};

static_assert(AreExportNames(CStatusDlg::kEntryPoints) &&
              AreExportNames(CNetworkDlg::kEntryPoints) &&
              AreExportNames(CAdvanceDlg::kEntryPoints) &&
              AreExportNames(CSystemDlg::kEntryPoints));

// Page timer ids and periods.
constexpr int kStatusRefreshTimer = 2;
constexpr int kStatusRefreshPeriodMs = 60000;
constexpr int kNetworkRefreshTimer = 3;
constexpr int kNetworkRefreshPeriodMs = 4000;
constexpr int kTrimTimer = 4;
constexpr int kTrimPeriodMs = 30000;

}  // namespace zentrivo
