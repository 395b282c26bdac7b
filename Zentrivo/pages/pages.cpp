#include "pages.h"

namespace zentrivo {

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
