// The Status page: the local device's address, network name, device password and firmware, for
// either chip family, and the one place where the user sets the local device's network name (or
// returns it to the default network). Refreshes run on rescan workers; an apply runs on a worker
// of its own. Workers hand back what the page shows as a posted result and never touch a widget.
#pragma once

#include <QPixmap>
#include <QPointer>

#include <array>
#include <optional>

#include "../controls/small_dialogs.h"
#include "../shell/messages.h"
#include "page_base.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zentrivo {

class CPLCAffirmDlg;
class CPLCButton;
class CPLCStatic;
class ConfigStore;

// What one refresh found, computed on its worker.
struct StatusRefresh {
    // kBusy: another program holds the adapter; the page keeps what it shows.
    enum Outcome { kNoDevice, kShown, kBusy };
    Outcome outcome = kNoDevice;
    bool mayCapture = true;
    QString address, password, firmware;
    QString pageName;  // networkName as the refresh read it
    QString editText;
    bool editEnabled = true;
    bool defaultChecked = false;
    std::optional<QString> networkName;  // the remembered name changes to this
};

class CStatusDlg : public CPageBase {
    Q_OBJECT
public:
    // The warning under the rename confirmation.
    static QString RenameDropsOthers();
    static constexpr std::array<const char*, 10> kEntryPoints = {
        "GetLocalDevInfo", "SetLocalDevNetworkName", "MatchNwkName",   "BrcmDiscovery",
        "BrcmGetAvlnHfid", "BrcmSetAvlnHfid",        "BrcmGetStaInfo", "GetPLCType",
        "HandleLock",      "HandleRelease"};
    static constexpr const char* kDefaultName = "HomePlugAV";
    static constexpr const char* kUnknownName = "Unknown";
    // Network names are 4 to 23 bytes of the program's 8-bit encoding (UTF-8).
    static constexpr int kMinNameBytes = 4;
    static constexpr int kMaxNameBytes = 23;

    CStatusDlg(AppState& app, QWidget* parent);

    // Page name, networkName and the edit field all take the name.
    void SetPageName(const QString& name);
    QString pageName() const { return pageName_; }

    // The apply button (or Enter): checks the name's length, then asks for confirmation.
    void Apply();
    // The refresh button.
    void RefreshNow();

    // One refresh's findings from the library (worker thread); exposed for tests.
    StatusRefresh ComputeRefresh();
    void ApplyRefresh(const StatusRefresh& refresh);

    QLineEdit* nameEdit() const { return nameEdit_; }
    QCheckBox* defaultBox() const { return defaultBox_; }
    QLabel* addressValue() const { return address_; }
    QLabel* passwordValue() const { return password_; }
    QLabel* firmwareValue() const { return firmware_; }
    QLabel* noDeviceHint() const { return hint_; }
    CPLCButton* applyButton() const { return apply_; }
    CPLCAffirmDlg* affirmDialog() const { return affirm_.data(); }

signals:
    // A refresh's outcome is on the page (the demo and benchmarks wait for it).
    void refreshed();
    // Queued from the page's workers to the page itself: a refresh's outcome, the name the
    // local device took, and the end of the apply worker.
    void refreshComputed(zentrivo::StatusRefresh refresh);
    void nameApplied(QString name);
    void applyDone();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void OnActivate() override;
    void OnPageTimer(int id) override;
    void Refresh() override;

private:
    void BuildFace();
    void OnDefaultToggled(bool checked);
    void StartApplyWorker(const QString& name);
    // The Broadcom-family body of a refresh; false when the Qualcomm-family body should follow.
    bool ComputeBrcmRefresh(StatusRefresh& refresh);
    void PostNotice(int code);
    // Whether the refresh found the local device.
    void PostPresence(DevicePresence presence);
    QString StoredNetworkName() const;

    QString pageName_;
    QPixmap background_;
    CPLCStatic* title_;
    QLabel* address_;
    QLabel* password_;
    QLabel* firmware_;
    QLabel* hint_;
    QLineEdit* nameEdit_;
    QCheckBox* defaultBox_;
    CPLCButton* apply_;
    CPLCButton* refresh_;
    QPointer<CPLCAffirmDlg> affirm_;
};

}  // namespace zentrivo
