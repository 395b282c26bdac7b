// The four pages of the main window, each in a file of its own.
#pragma once

#include "network_dlg.h"
#include "page_base.h"
#include "qos_dlg.h"
#include "status_dlg.h"
#include "system_dlg.h"

namespace zentrivo {

static_assert(AreExportNames(CStatusDlg::kEntryPoints) &&
              AreExportNames(CNetworkDlg::kEntryPoints) &&
              AreExportNames(CAdvanceDlg::kEntryPoints) &&
              AreExportNames(CSystemDlg::kEntryPoints));

}  // namespace zentrivo
