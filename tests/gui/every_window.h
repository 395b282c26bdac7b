// Every window a user meets: the main window's pages and each dialog, with its longest texts
// in place, for the tests that hold a rule over all of them (texts shown whole, every control
// named).
#pragma once

#include <QDir>
#include <QtTest>

#include <QtTest>
#include <cstring>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/zentrivo_dlg.h"
#include "controls/small_dialogs.h"
#include "pages/link_history.h"
#include "pages/map_view.h"
#include "pages/pages.h"
#include "pages/plc_add_dev_dlg.h"
#include "pages/status_dlg.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "shell/config_store.h"
#include "shell/language.h"

namespace every_window {

using namespace zentrivo;

// The dialogs a user meets, each with its longest texts in place.
using DialogMaker = std::function<std::unique_ptr<QWidget>(CZentrivoDlg*)>;

// Each entry pairs a label for failure messages with a maker that builds the dialog as a child of
// the given window. Nothing is built until the maker runs, so the caller decides when each dialog
// exists.
inline std::vector<std::pair<const char*, DialogMaker>> Dialogs() {
    std::vector<std::pair<const char*, DialogMaker>> dialogs;
    // One maker per notice code, from 1 through kNoticeAdapterBusy. The code is captured by value,
    // so each maker sets its own notice's text and not the last value of the loop.
    for (int code = 1; code <= kNoticeAdapterBusy; ++code) {
        dialogs.emplace_back("notice", [code](CZentrivoDlg* window) {
            auto dialog = std::make_unique<CPLCMsgDlg>(window);
            dialog->SetText(CZentrivoDlg::NoticeText(code));
            return dialog;
        });
    }
    // Notice 10 again, this time with two device lines in its detail area, so the detail is laid
    // out under the main text.
    dialogs.emplace_back("notice with devices", [](CZentrivoDlg* window) {
        auto dialog = std::make_unique<CPLCMsgDlg>(window);
        dialog->SetText(CZentrivoDlg::NoticeText(10));
        dialog->SetDetail(
            {QStringLiteral("00:1F:84:00:02:05"), QStringLiteral("00:1F:84:00:02:06")});
        return dialog;
    });
    // The language-change notice, in the language of now and in the chosen one, both ways.
    for (const auto& [now, chosen] :
         {std::pair{kEnglish, kChinese}, std::pair{kChinese, kEnglish}}) {
        // Two makers, one for each ordering of the pair. TextIn looks up the same source text
        // under the "zentrivo::CZentrivoDlg" context in each language, and the newline stacks both
        // translations in one dialog.
        dialogs.emplace_back("language notice", [now, chosen](CZentrivoDlg* window) {
            const char* text = "下次启动 Zentrivo 时将使用所选语言。";
            auto dialog = std::make_unique<CPLCMsgDlg>(window);
            dialog->SetText(TextIn(QString::fromLatin1(now), "zentrivo::CZentrivoDlg", text) +
                            u'\n' +
                            TextIn(QString::fromLatin1(chosen), "zentrivo::CZentrivoDlg", text));
            return dialog;
        });
    }
    dialogs.emplace_back("notice with three devices", [](CZentrivoDlg* window) {
        auto dialog = std::make_unique<CPLCMsgDlg>(window);
        dialog->SetText(CZentrivoDlg::NoticeText(7));
        // The header's %1 is filled with 3 to match the three device lines that follow it.
        dialog->SetDetail(
            {QCoreApplication::translate("zentrivo::CZentrivoDlg", "未完成的设备（%1 台）：")
                 .arg(3),
             QStringLiteral("Living room (00:B0:52:00:00:31)：no answer"),
             QStringLiteral("00:1F:84:00:02:05：no answer"),
             QStringLiteral("00:1F:84:00:02:06：no answer")});
        return dialog;
    });
    dialogs.emplace_back("config refused", [](CZentrivoDlg* window) {
        auto dialog = std::make_unique<CPLCMsgDlg>(window);
        dialog->SetText(ConfigStore::SaveNotice(ConfigStore::SaveResult::kRefused));
        return dialog;
    });
    dialogs.emplace_back("restore all", [](CZentrivoDlg* window) {
        auto dialog = std::make_unique<CPLCAffirmDlg>(window);
        dialog->SetQuestion(QCoreApplication::translate(
            "zentrivo::CSystemDlg", "确定设置网络名称吗？这样会与未正确输入密码的设备断开连接。"));
        // Four addresses are handed to LeftAloneLine under kRestoreAll, so the affirm dialog
        // carries its question and a listed second line together.
        dialog->SetSecondLine(LeftAloneLine(
            CSystemDlg::kRestoreAll,
            {QStringLiteral("00:B0:52:00:00:33"), QStringLiteral("00:B0:52:00:00:35"),
             QStringLiteral("00:B0:52:00:00:37"), QStringLiteral("00:B0:52:00:00:39")}));
        return dialog;
    });
    dialogs.emplace_back("rename", [](CZentrivoDlg* window) {
        auto dialog = std::make_unique<CPLCAffirmDlg>(window);
        dialog->SetQuestion(
            QCoreApplication::translate("zentrivo::CStatusDlg", "确定设置网络名称吗？"));
        dialog->SetSecondLine(CStatusDlg::RenameDropsOthers());
        return dialog;
    });
    dialogs.emplace_back("close", [](CZentrivoDlg* window) {
        // An empty callback is passed because no choice is ever made on this dialog; it is only
        // shown and inspected.
        return std::make_unique<CCloseDlg>(window, std::function<void(CCloseDlg::Choice)>{});
    });
    dialogs.emplace_back(
        "about", [](CZentrivoDlg* window) { return std::make_unique<CPLCAboutDlg>(window); });
    dialogs.emplace_back("add device", [](CZentrivoDlg* window) {
        // The dialog is bound to the window's Network page, and its mode is chosen before Prepare
        // is called on it.
        auto dialog = std::make_unique<CPLCAddDevDLG>(window->networkPage(), window);
        dialog->mode = CPLCAddDevDLG::kAdd;
        dialog->Prepare();
        return dialog;
    });
    // Four upgrade makers: families 1 and 2, each in its first view and in its waiting view.
    for (int family : {1, 2}) {
        for (bool waiting : {false, true}) {
            dialogs.emplace_back("upgrade", [family, waiting](CZentrivoDlg* window) {
                auto dialog = std::make_unique<CPLCUpgradeDLG>(family, window->appState(),
                                                               window->systemPage(), window);
                if (waiting) {
                    dialog->ShowWaitingView();
                }
                return dialog;
            });
        }
    }
    dialogs.emplace_back("link map", [](CZentrivoDlg* window) {
        return std::make_unique<CLinkMapDlg>(window->appState(), CLinkMapDlg::NameOf{}, window);
    });
    dialogs.emplace_back("link history", [](CZentrivoDlg* window) {
        MapNode local{{0x00, 0xB0, 0x52, 0x00, 0x00, 0x30}, FERROVEX_FAMILY_QCA, true, true, {}};
        MapNode study{{0x00, 0xB0, 0x52, 0x00, 0x00, 0x31},
                      FERROVEX_FAMILY_QCA,
                      false,
                      true,
                      QStringLiteral("Study")};
        // No history recorded: the notice that says how to record one.
        return std::make_unique<CLinkHistoryDlg>(
            local, study, QDir::current().filePath(QStringLiteral("none.sqlite")), window);
    });
    // Makers are returned in the order they were added, which is the order VisitEveryWindow opens
    // them.
    return dialogs;
}

// The Network page's list at its fullest: 32 devices (the local one first), every name as long
// as a name can be (23 bytes; Latin or Chinese), every password not yet confirmed.
inline NetworkRefresh LongestList() {
    // The outcome kListed is set so that ApplyRefresh treats the fills as a device list.
    NetworkRefresh refresh;
    refresh.outcome = NetworkRefresh::kListed;
    for (int i = 0; i < CNetworkDlg::kPanels; ++i) {
        PanelFill fill;
        // Only panel 0 is the local device; the other kPanels - 1 panels are remote.
        fill.kind = i == 0 ? PanelFill::kLocal : PanelFill::kRemote;
        fill.index = i;
        // The last address byte is 0x30 + i, so each panel gets a distinct address; for example, i
        // = 31 gives 0x4F.
        const uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, static_cast<uint8_t>(0x30 + i)};
        std::memcpy(fill.device.mac, mac, sizeof mac);
        fill.device.deviceId = 0x20;
        fill.device.txRate = 1520;  // a four-digit rate
        fill.device.answered = 1;
        CopyTextToField(QStringLiteral("WXYZ-WXYZ-WXYZ-WXYZ"), fill.device.devPassword,
                        sizeof fill.device.devPassword, false);
        // Even panels get 23 Latin W's. Odd panels get seven CJK characters at three UTF-8 bytes
        // each plus two W's, which in UTF-8 is also 23 bytes, so both scripts fill the same
        // length.
        const QString name = i % 2 == 0 ? QString(23, u'W') : QStringLiteral("客厅书房卧室厨WW");
        CopyTextToField(name, fill.device.devName, sizeof fill.device.devName, false);
        // The QString name is kept next to the byte field, so the panel has the text form as well
        // as the stored bytes.
        fill.name = name;
        refresh.fills.push_back(fill);
    }
    return refresh;
}

// Puts every page of the window on display in turn (with the fullest list on the Network page)
// and every dialog on screen, and hands each to visit with a name for failure messages.
inline void VisitEveryWindow(CZentrivoDlg* window,
                             const std::function<void(const QString&, QWidget*)>& visit) {
    // The main window is visited first, while it still shows whichever page was current on entry.
    visit(QStringLiteral("main window"), window);
    // Pages are visited in numeric order from kStatusPage to kSystemPage, so every page id between
    // the two must be a valid page.
    for (int page = CZentrivoDlg::kStatusPage; page <= CZentrivoDlg::kSystemPage; ++page) {
        window->SwitchPage(page);
        // Pending events run after the switch, so the page is laid out before it is filled or
        // inspected.
        QCoreApplication::processEvents();
        if (page == CZentrivoDlg::kNetworkPage) {
            // The longest list is applied only after the Network page is current and settled, and
            // before it is visited.
            window->networkPage()->ApplyRefresh(LongestList());
        }
        visit(QStringLiteral("page %1").arg(page), window->page(page));
    }
    // The dialogs are opened over the Network page, which at this point holds the longest list.
    window->SwitchPage(CZentrivoDlg::kNetworkPage);
    for (const auto& [name, make] : Dialogs()) {
        // The unique_ptr owns the dialog and destroys it at the end of each turn of the loop, so
        // only one dialog is open at a time.
        std::unique_ptr<QWidget> dialog = make(window);
        // The dialog is shown and events are processed, so its layout has run before visit looks
        // at its texts and controls.
        dialog->show();
        QCoreApplication::processEvents();
        visit(QString::fromLatin1(name), dialog.get());
    }
}

}  // namespace every_window
