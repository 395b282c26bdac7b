// The four pages of the main window. The Status and Network pages have files of their own;
// the Advanced and System pages are built on top of these classes later.
#pragma once

#include "network_dlg.h"
#include "page_base.h"
#include "status_dlg.h"

namespace zentrivo {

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

}  // namespace zentrivo
