// Zentrivo's only top-level window: the skin of three bands, six image buttons, four pages of
// which one is on display, the tray icon, and the one place where workers' results become
// notices.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "../shell/app_state.h"
#include "../shell/binding.h"
#include "../shell/config_store.h"

class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace zentrivo {

class CPLCButton;
class CPLCAboutDlg;
class CPLCMsgDlg;
class CPageBase;
class CStatusDlg;
class CNetworkDlg;
class CAdvanceDlg;
class CSystemDlg;

struct ShellOptions {
    // Produces the entry-point table; the program binds libferrovex.so, tests hand in tables.
    std::function<BindResult()> bind;
    // Whether the desktop offers a tray; unset: ask the desktop.
    std::optional<bool> trayAvailable;
};

class CZentrivoDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 665;
    static constexpr int kHeight = 483;
    // Where the pages end: below it only the skin's margin.
    static constexpr int kPagesBottom = 471;
    enum PageIndex { kStatusPage = 0, kNetworkPage = 1, kAdvancedPage = 2, kSystemPage = 3 };
    enum ChipLayout { kLayoutUndecided = 0, kLayoutNoAdvanced = 3, kLayoutWithAdvanced = 4 };
    enum ButtonId {
        kStatusTab = 1000,
        kSystemTab = 1001,
        kNetworkTab = 1002,
        kMinimise = 1003,
        kAdvancedTab = 1004,
        kClose = 1005
    };
    // kMenuAskOnClose undoes a stored "close, do not ask again" (shown only while it is set).
    enum MenuCommand {
        kMenuExit = 32774,
        kMenuOpen = 32775,
        kMenuAbout = 32776,
        kMenuAskOnClose = 32777
    };

    explicit CZentrivoDlg(ShellOptions options, QWidget* parent = nullptr);
    ~CZentrivoDlg() override;

    // Loads the configuration, binds the library, builds the face, pages and tray, asks for the
    // local device, centres and shows the window. False when the library or an export the
    // window itself calls is missing: the window is not shown and bindResult() says why. When
    // only exports some pages call are missing, the window opens a warning over itself.
    bool Initialise();
    const BindResult& bindResult() const { return bind_; }

    // The window's place and size on a screen whose free area (without panels) is available.
    static QRect Placement(const QRect& available);

    void SwitchPage(int index);
    void SetChipLayout(int layout);
    // WM_RESULT_NOTICE: shows the notice of the code unless a notice is open already;
    // WM_RESULT_DEVICES adds the devices the action did not reach.
    void ShowNotice(int code, const QStringList& devices = {});
    // WM_DEVICE_PRESENCE from the pages' refreshes: the no-device notice is shown once per
    // loss of the device (never when the cause is the missing right to capture, which the
    // pages' hints name), and closed when the device is back.
    void OnDevicePresence(int presence);
    // The close button.
    void CloseRule();
    // Removes the tray icon, saves the configuration and asks the program to end.
    void ExitProgram();
    // SIGTERM or SIGINT: as ExitProgram, but a save that did not happen is said on standard
    // error, never in a dialog that would wait for a click.
    void EndOnSignal();
    // Saves the configuration; a save that did not happen is told in a notice.
    void SaveOrTell();
    // WM_CONFIG_NOT_SAVED: tells the user why a save did not happen.
    void TellNotSaved(ConfigStore::SaveResult result);
    // The tray's Open: back from the tray or the task bar, in front and active.
    void ShowFromTray();
    // A second start asked for the window: as Open, then the open modal dialog to the front.
    void HandOverFromSecondStart();
    // The tray menu's About.
    void OpenAbout();
    // Hides the window to the tray, or minimises it where the desktop has no tray.
    void HideToTray();
    // Runs one of the tray menu's commands.
    void RunMenuCommand(int command);
    // The close button asks again from now on.
    void AskOnCloseAgain();
    // The menus' choice of language, remembered in config.ini for the next start.
    void AddLanguageMenu(QMenu* menu, QAction* before);
    void ChooseLanguageFromMenu(const QString& language);

    int currentPageIndex() const { return currentIndex_; }
    int chipLayout() const { return chipLayout_; }
    bool trayAvailable();
    CPLCButton* button(int id) const;
    // The pages not on display at start are built when first asked for.
    CPageBase* page(int index);
    CStatusDlg* statusPage();
    CNetworkDlg* networkPage();
    CSystemDlg* systemPage();
    ConfigStore& store() { return store_; }
    const EntryPoints& library() const { return bind_.table; }
    // What the pages and dialogs share; made once the library is bound.
    AppState& appState() { return *app_; }
    // The notice on screen, or null.
    CPLCMsgDlg* openNotice() const;
    // The About dialog while it is open.
    CPLCAboutDlg* aboutDialog() const { return about_.data(); }
    // How long the initial local-device query took, and when it returned (ms since the epoch).
    qint64 localQueryMs() const { return localQueryMs_; }
    qint64 localQueryEndEpochMs() const { return localQueryEndEpochMs_; }
    QMenu* trayMenu();
    QSystemTrayIcon* trayIcon();
    // The window's own menu (About, language, Exit), opened by the menu button in the top band.
    CPLCButton* menuButton() const { return menuButton_; }
    QMenu* windowMenu();
    void OpenWindowMenu();
    // The warning of missing exports, while it is open.
    QMessageBox* missingEntryPointsWarning() const;

    // Where a notice text and icon come from: the codes 1-10 and kNoticeAdapterBusy.
    static QString NoticeText(int code);
    static bool NoticeIsSuccess(int code);

signals:
    // The program's message loop should end.
    void exitRequested();
    // The window painted itself for the first time.
    void firstPainted();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildSkin();
    void BuildButtons();
    void BuildPages();
    CPageBase* BuildPage(int index);
    bool PageAvailable(int index) const;
    // The tray is set up after the first paint, or earlier when something needs it.
    void EnsureTray();
    // The commands of the tray's menu and the window's (the window's has no Open).
    void FillMenu(QMenu* menu, bool withOpen);
    // What waits until the window is on screen.
    void AfterFirstPaint();
    void DecideInitialLayout();
    void CentreAndShow();
    void ActivatePage(CPageBase* page);
    void HandleTrayNotify(qintptr mouseMessage);
    void RemoveTray();
    void WarnOfMissingEntryPoints();

    ShellOptions options_;
    ConfigStore store_;
    BindResult bind_;
    std::unique_ptr<AppState> app_;
    QPixmap skin_;
    std::array<CPLCButton*, 6> buttons_{};  // by id - 1000
    std::array<CPageBase*, 4> pages_{};
    CPLCButton* selectedTab_ = nullptr;
    int currentIndex_ = kNetworkPage;
    int chipLayout_ = kLayoutUndecided;
    bool trayAvailable_ = false;
    bool initialised_ = false;
    bool painted_ = false;
    bool noticeGuard_ = false;
    int noticeCode_ = 0;        // the code of the notice on screen
    bool lossNoticed_ = false;  // the current absence of the device was told already
    bool noTrayTold_ = false;   // the user was told once why closing minimises
    bool exiting_ = false;
    qint64 localQueryMs_ = 0;
    qint64 localQueryEndEpochMs_ = 0;
    QPointer<CPLCMsgDlg> notice_;
    QPointer<CPLCAboutDlg> about_;
    QPointer<QMessageBox> missingWarning_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    CPLCButton* menuButton_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    QPoint dragOffset_;
};

}  // namespace zentrivo
