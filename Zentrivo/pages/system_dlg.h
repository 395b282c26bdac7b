// The System page: the firmware upgrade, restoring factory settings of the local device or of
// every device whose password the user entered correctly, and one network name for all those
// devices. Each action is confirmed first and then runs on a worker that takes the worker
// semaphore and the library's call bracket like every other page's worker.
#pragma once

#include <QPixmap>
#include <QPointer>

#include <array>
#include <vector>

#include "../controls/small_dialogs.h"
#include "../shell/config_store.h"
#include "../shell/outcomes.h"
#include "page_base.h"
#include "upgrade_dlg.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zentrivo {

class CPLCButton;

// The devices of a Qualcomm-family table whose remembered password was confirmed, each with
// that password (its first 19 bytes) and selected.
DeviceList SelectVerifiedDevices(const DeviceList& devices,
                                 const std::vector<DeviceEntry>& remembered);

// What restore-all and set-all address besides the local device: the Qualcomm-family stations
// whose remembered password was confirmed (they are reached by that password), and every
// Broadcom-family station, known password or not (those are reached by address alone).
struct ActionTargets {
    DeviceList qca{};
    BrcmStationList brcm{};
};
ActionTargets SelectTargets(const NetworkStatus& network,
                            const std::vector<DeviceEntry>& remembered);

// The Qualcomm-family stations of a network that restore-all and set-all leave alone (no
// confirmed password), each by its remembered name and address.
QStringList LeftAloneStations(const NetworkStatus& network,
                              const std::vector<DeviceEntry>& remembered);

// The line under a restore-all (kRestoreAll) or set-all question that names the stations left
// alone; empty when there are none.
QString LeftAloneLine(int mode, const QStringList& leftAlone);

// What the page learns of the network before it asks to restore or re-key every device.
struct NetworkSurvey {
    int plcType = 0;
    bool busy = false;  // no family because another program held the adapter
    QStringList leftAlone;
};

// The outcome of one of the page's actions: the notice code and the devices not reached.
struct SystemOutcome {
    int code = 0;
    std::vector<DeviceOutcome> unreached;
};

class CSystemDlg : public CPageBase {
    Q_OBJECT
public:
    // The System page and its upgrade dialog.
    static constexpr std::array<const char*, 13> kEntryPoints = {
        "GetLocalDevInfo",  "SetLocalDevNetworkName", "ResetLocalDev",      "AddRmtDev",
        "BrcmLocalReset",   "BrcmAllReset",           "BrcmSetAllAvlnHfid", "GetPLCType",
        "AllNetworkStatus", "ResetExceptLocal",       "UpGradeLocalDev",    "BrcmUpgrade",
        "GetLastOutcomes"};
    enum Mode { kNoMode = -1, kRestoreLocal = 0, kRestoreAll = 1, kSetNameAll = 2 };
    static constexpr const char* kDefaultName = "HomePlugAV";

    CSystemDlg(AppState& app, QWidget* parent);

    // Called by the main window each time it switches to this page: the layout of the local
    // device's family.
    void PrepareSystemPage();
    int preparations() const { return preparations_; }
    bool shortLayout() const { return shortLayout_; }

    // The page's actions: buttons 1038, 1041, 1040 (and Enter), 1039.
    void RestoreLocal();
    void RestoreAll();
    void ApplyNameToAll();
    void OpenUpgrade();

    int systemMode() const { return systemMode_; }
    // The mode whose network survey runs before its confirmation opens, else kNoMode.
    int surveyingMode() const { return surveyMode_; }
    CPLCAffirmDlg* affirmDialog() const { return affirm_.data(); }
    CPLCUpgradeDLG* upgradeDialog() const { return upgrade_.data(); }
    QLineEdit* nameEdit() const { return nameEdit_; }
    QCheckBox* defaultBox() const { return defaultBox_; }
    CPLCButton* upgradeButton() const { return upgradeButton_; }
    CPLCButton* restoreLocalButton() const { return restoreLocal_; }
    CPLCButton* restoreAllButton() const { return restoreAll_; }
    CPLCButton* setNameButton() const { return setName_; }
    QLabel* nameTitle() const { return nameTitle_; }

signals:
    // Queued from the page's workers to the page itself.
    void surveyed(zentrivo::NetworkSurvey survey);
    void workDone(zentrivo::SystemOutcome outcome);
    // The chip family the upgrade dialog is opened for.
    void familyRead(int family);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildFace();
    void PlaceControls();
    void Confirm(int mode, const QStringList& leftAlone = {});
    // Restore-all and set-all first look at the network, so that their confirmation can name
    // the stations they leave alone.
    void SurveyThenConfirm(int mode);
    void OnSurveyed(const NetworkSurvey& survey);
    void OnWorkDone(const SystemOutcome& outcome);
    void OnDefaultToggled(bool checked);
    void StartSystemWorker();
    // The worker's body.
    SystemOutcome RunAction(int mode, const QString& name,
                            const std::vector<DeviceEntry>& remembered);
    int RestoreAllOnWorker(const std::vector<DeviceEntry>& remembered, OutcomeLog& log);
    // localRenamed: whether the local device took the name.
    int SetNameOnWorker(const QString& name, const std::vector<DeviceEntry>& remembered,
                        OutcomeLog& log, bool& localRenamed);
    QString DeviceLine(const DeviceOutcome& outcome) const;
    std::vector<DeviceEntry> RememberedDevices() const;
    void RunUpgradeDialog(int familyCode);
    void PostNotice(int code);

    int preparations_ = 0;
    bool shortLayout_ = false;
    int systemMode_ = kNoMode;
    int surveyMode_ = kNoMode;
    QPixmap background_;
    QLabel* upgradeTitle_;
    QLabel* restoreTitle_;
    QLabel* nameTitle_;
    QLineEdit* nameEdit_;
    QCheckBox* defaultBox_;
    CPLCButton* upgradeButton_;
    CPLCButton* restoreLocal_;
    CPLCButton* restoreAll_;
    CPLCButton* setName_;
    QPointer<CPLCAffirmDlg> affirm_;
    QPointer<CPLCUpgradeDLG> upgrade_;
};

}  // namespace zentrivo
