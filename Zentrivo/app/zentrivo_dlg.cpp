#include "zentrivo_dlg.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <vector>

#include "../controls/plc_button.h"
#include "../controls/resources.h"
#include "../controls/small_dialogs.h"
#include "../pages/pages.h"
#include "../shell/language.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"

namespace zentrivo {

namespace {

constexpr int kTopBandHeight = 56;
constexpr int kWorkerGraceMs = 5000;
constexpr int kTabBandBottom = 125;
const QRect kSystemTabBeside(216, 56, 107, 70);  // in place of the hidden Advanced tab
const QRect kSystemTabAfter(320, 56, 107, 70);   // after the Advanced tab

struct ButtonPlace {
    int id;
    const char* images;
    QRect rect;  // left, top, width, height
};

const std::array<ButtonPlace, 6> kButtons = {{
    {CZentrivoDlg::kStatusTab, "tab_status", QRect(6, 56, 107, 70)},
    {CZentrivoDlg::kSystemTab, "tab_system", kSystemTabBeside},
    {CZentrivoDlg::kNetworkTab, "tab_network", QRect(111, 56, 107, 70)},
    {CZentrivoDlg::kMinimise, "button_min", QRect(600, 3, 27, 18)},
    {CZentrivoDlg::kAdvancedTab, "tab_advanced", kSystemTabBeside},
    {CZentrivoDlg::kClose, "button_close", QRect(630, 3, 27, 18)},
}};

// Tab button of each page index.
constexpr std::array<int, 4> kTabOfPage = {CZentrivoDlg::kStatusTab, CZentrivoDlg::kNetworkTab,
                                           CZentrivoDlg::kAdvancedTab, CZentrivoDlg::kSystemTab};

struct Notice {
    const char* text;  // translated where shown
    bool success;
};

const std::array<Notice, 10> kNotices = {{
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "设置成功"), true},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "本地设备尚未连接，请先连接本地设备。"), false},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "密码错误！"), false},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "密码正确。"), true},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "设备添加失败！"), false},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "设备已添加到网络。"), true},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "设置设备网络名称失败！"), false},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "更新成功"), true},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "更新失败"), false},
    {QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "恢复设备出厂设置失败！"), false},
}};

// Left of the minimise button, in the top band.
const QRect kMenuButtonRect(570, 3, 27, 18);

// The menu button's normal, pressed and hover pictures: three bars, in the window buttons' look
// (white on the band, a light backdrop while hovered, a dark one while pressed).
std::array<QPixmap, 3> MenuButtonPictures() {
    std::array<QPixmap, 3> pictures;
    const std::array<QColor, 3> backdrops = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 70),
                                             QColor(255, 255, 255, 60)};
    for (size_t i = 0; i < pictures.size(); ++i) {
        QPixmap picture(27, 16);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(backdrops[i]);
        painter.drawRoundedRect(QRectF(0, 0, 27, 16), 3, 3);
        painter.setPen(QPen(Qt::white, 2));
        for (int y : {4, 8, 12}) {
            painter.drawLine(QPointF(8, y), QPointF(19, y));
        }
        pictures[i] = picture;
    }
    return pictures;
}

bool IsNoAdvancedDevice(qintptr deviceId) {
    return deviceId == 5 || deviceId == 33;
}

}  // namespace

CZentrivoDlg::CZentrivoDlg(ShellOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
    setObjectName(QStringLiteral("CZentrivoDlg"));
    setFixedSize(kWidth, kHeight);
    // The skin covers every pixel, so the window's background is not filled before it is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CZentrivoDlg::~CZentrivoDlg() {
    // Page workers use their pages until they end; let a running exchange finish first.
    WaitForWorkers(kWorkerGraceMs);
    RemoveTray();
    if (initialised_) {
        // Every way out leaves the configuration saved; with no window left, a refusal can only
        // be said on standard error.
        const QString why = ConfigStore::SaveNotice(store_.SaveConfig());
        if (!why.isEmpty()) {
            std::fprintf(stderr, "zentrivo: %s\n", why.toUtf8().constData());
        }
    }
    // The pages and their dialogs hold the application state: they go before it does.
    for (CPageBase*& page : pages_) {
        delete page;
        page = nullptr;
    }
}

QString CZentrivoDlg::NoticeText(int code) {
    if (code == kNoticeAdapterBusy) {
        return AdapterBusyNotice();
    }
    if (code < 1 || code > static_cast<int>(kNotices.size())) {
        return {};
    }
    return tr(kNotices[static_cast<size_t>(code - 1)].text);
}

bool CZentrivoDlg::NoticeIsSuccess(int code) {
    return code >= 1 && code <= static_cast<int>(kNotices.size()) &&
           kNotices[static_cast<size_t>(code - 1)].success;
}

bool CZentrivoDlg::Initialise() {
    store_.LoadConfig();
    // Before anything shows a text: every face below is built in the chosen language.
    InstallLanguage(ChooseLanguage(store_.language(), QLocale::system().uiLanguages()));
    // The program's faces (Arial, and the default one of Qt's own controls) take their Han
    // glyphs from a Simplified Chinese face, also under an English locale.
    PreferSimplifiedChineseGlyphs({QStringLiteral("Arial"), QApplication::font().family()});
    // The face needs no library: it is built while libferrovex.so may still be loading.
    BuildSkin();
    BuildButtons();
    bind_ = options_.bind ? options_.bind() : BindResult{};
    if (!bind_.shellCanRun()) {
        return false;
    }
    app_ = std::make_unique<AppState>(bind_.table, &store_, this);
    BuildPages();
    setWindowTitle(QStringLiteral("Zentrivo"));
    DecideInitialLayout();
    CentreAndShow();
    ActivatePage(pages_[static_cast<size_t>(currentIndex_)]);
    initialised_ = true;
    if (!bind_.complete()) {
        WarnOfMissingEntryPoints();
    }
    return true;
}

void CZentrivoDlg::WarnOfMissingEntryPoints() {
    static constexpr std::array<const char*, 4> kPageTitles = {
        QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "状态"),
        QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "网络"),
        QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "高级"),
        QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "系统")};
    QStringList disabled;
    for (int i = kStatusPage; i <= kSystemPage; ++i) {
        if (!PageAvailable(i)) {
            disabled.append(tr(kPageTitles[static_cast<size_t>(i)]));
        }
    }
    const QString text =
        DescribeMissingEntryPoints(bind_, QCoreApplication::applicationDirPath(), disabled);
    std::fprintf(stderr, "zentrivo: %s\n", text.toUtf8().constData());
    // Opened, not run: the window is up and working behind it, its other pages included.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zentrivo"), text,
                                QMessageBox::Ok, this);
    box->button(QMessageBox::Ok)->setText(tr("确定"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    missingWarning_ = box;
    box->open();
}

void CZentrivoDlg::BuildSkin() {
    skin_ = QPixmap(kWidth, kHeight);
    skin_.fill(Qt::white);
    QPainter painter(&skin_);
    painter.drawPixmap(QRect(0, 0, kWidth, kTopBandHeight), LoadPngResource("band_top"));
    painter.drawPixmap(QRect(0, kTopBandHeight, kWidth, kTabBandBottom - kTopBandHeight),
                       LoadPngResource("band_tab"));
    const QPixmap pageBand = LoadPngResource("band_page");
    painter.drawPixmap(QRect(0, kTabBandBottom, kWidth, kHeight - kTabBandBottom), pageBand);
    // The build's version in the margin under the pages, over whatever the picture carries
    // there: one version everywhere, the package's.
    const QRect versionRect(520, kPagesBottom - 1, kWidth - 13 - 520, 12);
    const QColor margin = pageBand.isNull()
                              ? QColor(Qt::white)
                              : pageBand.toImage().pixelColor(5, kHeight - kTabBandBottom - 8);
    painter.fillRect(versionRect.adjusted(0, 0, 12, 0), margin);
    QFont small = font();
    small.setPixelSize(9);
    painter.setFont(small);
    painter.setPen(QColor(150, 165, 190));
    painter.drawText(versionRect, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Zentrivo  ") + CPLCAboutDlg::VersionText());
    // The subtitle beside the product's name, in the program's language.
    QFont subtitle = font();
    subtitle.setPixelSize(13);
    painter.setFont(subtitle);
    painter.setPen(QColor(200, 220, 245));
    painter.drawText(QRect(168, 20, kWidth - 168 - 80, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("电力线网络管理"));
}

void CZentrivoDlg::BuildButtons() {
    for (const ButtonPlace& place : kButtons) {
        auto* button = new CPLCButton(this);
        button->setObjectName(QString::fromLatin1(place.images));
        button->SetImageSet(QString::fromLatin1(place.images));
        button->setGeometry(place.rect);
        button->CaptureBackground(skin_);
        buttons_[static_cast<size_t>(place.id - kStatusTab)] = button;
    }
    button(kAdvancedTab)->hide();
    connect(button(kStatusTab), &QAbstractButton::clicked, this, [this] { SwitchPage(0); });
    connect(button(kNetworkTab), &QAbstractButton::clicked, this, [this] { SwitchPage(1); });
    connect(button(kAdvancedTab), &QAbstractButton::clicked, this, [this] { SwitchPage(2); });
    connect(button(kSystemTab), &QAbstractButton::clicked, this, [this] { SwitchPage(3); });
    connect(button(kMinimise), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(button(kClose), &QAbstractButton::clicked, this, &CZentrivoDlg::CloseRule);
    selectedTab_ = button(kNetworkTab);
    selectedTab_->SetSelected(1);
    // The two window buttons carry a glyph, no caption: named and explained here.
    button(kMinimise)->setAccessibleName(tr("最小化"));
    button(kMinimise)->setToolTip(tr("最小化"));
    button(kClose)->setAccessibleName(tr("关闭"));
    button(kClose)->setToolTip(tr("关闭"));

    // The program's menu in the window itself: About, the language and Exit are reached the
    // same way whether or not the desktop has a tray.
    menuButton_ = new CPLCButton(this);
    menuButton_->setObjectName(QStringLiteral("menuButton"));
    const std::array<QPixmap, 3> pictures = MenuButtonPictures();
    menuButton_->SetImages(pictures[0], pictures[1], pictures[2]);
    menuButton_->setGeometry(kMenuButtonRect);
    menuButton_->CaptureBackground(skin_);
    menuButton_->setAccessibleName(tr("菜单"));
    menuButton_->setToolTip(tr("菜单"));
    connect(menuButton_, &QAbstractButton::clicked, this, &CZentrivoDlg::OpenWindowMenu);

    // The keyboard goes through the window as it reads: the buttons of the top band, the tabs
    // left to right, then the page on display.
    const std::array<QWidget*, 7> order = {
        menuButton_,         button(kMinimise),    button(kClose),    button(kStatusTab),
        button(kNetworkTab), button(kAdvancedTab), button(kSystemTab)};
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

QMenu* CZentrivoDlg::windowMenu() {
    if (windowMenu_ == nullptr) {
        windowMenu_ = new QMenu(this);
        windowMenu_->setObjectName(QStringLiteral("windowMenu"));
        FillMenu(windowMenu_, false);
    }
    return windowMenu_;
}

void CZentrivoDlg::OpenWindowMenu() {
    QMenu* menu = windowMenu();
    // Under the button; from the keyboard the menu takes the focus and its first entry.
    menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    if (!menu->actions().isEmpty()) {
        menu->setActiveAction(menu->actions().front());
    }
}

void CZentrivoDlg::BuildPages() {
    // Only the Network page is on display at start; building the other three before the first
    // paint cost more than the rest of the window together. The semaphore their workers share
    // exists from the start all the same.
    WorkerSemaphore();
    currentIndex_ = kNetworkPage;
    BuildPage(kNetworkPage);
}

CPageBase* CZentrivoDlg::BuildPage(int index) {
    CPageBase*& built = pages_.at(static_cast<size_t>(index));
    if (built != nullptr) {
        return built;
    }
    switch (index) {
        case kStatusPage: {
            auto* status = new CStatusDlg(*app_, this);
            status->SetPageName(store_.networkName());
            built = status;
            break;
        }
        case kNetworkPage:
            built = new CNetworkDlg(*app_, this);
            break;
        case kAdvancedPage:
            built = new CAdvanceDlg(*app_, this);
            break;
        default:
            built = new CSystemDlg(*app_, this);
            break;
    }
    built->hide();
    built->setEnabled(false);
    built->setGeometry(10, kTabBandBottom, kWidth - 20, kHeight - kTabBandBottom - 12);
    built->shown = index == currentIndex_ ? 1 : 0;
    return built;
}

bool CZentrivoDlg::PageAvailable(int index) const {
    switch (index) {
        case kStatusPage:
            return bind_.table.HasAll(CStatusDlg::kEntryPoints);
        case kNetworkPage:
            return bind_.table.HasAll(CNetworkDlg::kEntryPoints);
        case kAdvancedPage:
            return bind_.table.HasAll(CAdvanceDlg::kEntryPoints);
        default:
            return bind_.table.HasAll(CSystemDlg::kEntryPoints);
    }
}

void CZentrivoDlg::AfterFirstPaint() {
    EnsureTray();
    QIcon icon;
    for (const char* size : {"16", "32", "48"}) {
        icon.addPixmap(LoadPngResource(QStringLiteral("icon_") + QString::fromLatin1(size)));
    }
    setWindowIcon(icon);
    // The rows in view, ready before the first refresh's list arrives.
    networkPage()->PrepareRowsInView();
}

void CZentrivoDlg::EnsureTray() {
    if (tray_ != nullptr) {
        return;
    }
    // Asking the desktop whether it offers a tray goes out to the display server (and the
    // session bus): after the first paint, or when the tray is needed before it.
    trayAvailable_ = options_.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    trayMenu_ = new QMenu(this);
    FillMenu(trayMenu_, true);
    tray_ = new QSystemTrayIcon(this);
    tray_->setIcon(LoadPngResource(QStringLiteral("icon_32")));
    tray_->setToolTip(QStringLiteral("Zentrivo"));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                qintptr mouse = 0;
                if (reason == QSystemTrayIcon::Trigger) {
                    mouse = kTrayLeftButtonUp;
                } else if (reason == QSystemTrayIcon::DoubleClick) {
                    mouse = kTrayLeftDoubleClick;
                } else if (reason == QSystemTrayIcon::Context) {
                    mouse = kTrayRightButtonUp;
                }
                PostAppMessage(this, WM_TRAY_NOTIFY, kTrayIconId, mouse);
            });
    if (trayAvailable_) {
        tray_->show();
    }
}

void CZentrivoDlg::FillMenu(QMenu* menu, bool withOpen) {
    std::vector<std::pair<const char*, int>> items;
    if (withOpen) {
        items.emplace_back(QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "打开"), kMenuOpen);
    }
    items.emplace_back(QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "关于"), kMenuAbout);
    items.emplace_back(QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "退出"), kMenuExit);
    for (const auto& [text, command] : items) {
        QAction* action = menu->addAction(tr(text));
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, id = command] { RunMenuCommand(id); });
    }
    if (withOpen) {
        menu->setDefaultAction(menu->actions().front());
    }
    QAction* askAgain = new QAction(tr("关闭时询问"), menu);
    askAgain->setData(int(kMenuAskOnClose));
    menu->insertAction(menu->actions().back(), askAgain);
    connect(askAgain, &QAction::triggered, this, [this] { RunMenuCommand(kMenuAskOnClose); });
    // Offered only while the close button does not ask.
    auto offerAskAgain = [this, askAgain] { askAgain->setVisible(store_.notAskAgain() == 1); };
    offerAskAgain();
    connect(menu, &QMenu::aboutToShow, this, offerAskAgain);
    AddLanguageMenu(menu, menu->actions().back());
}

void CZentrivoDlg::DecideInitialLayout() {
    // Blocks the user-interface thread while the library looks for the local device.
    DeviceInfo local{};
    QElapsedTimer clock;
    clock.start();
    const int found = bind_.table.GetLocalDevInfo(&local);
    localQueryMs_ = clock.elapsed();
    localQueryEndEpochMs_ = QDateTime::currentMSecsSinceEpoch();
    if (found == 1) {
        SetChipLayout(IsNoAdvancedDevice(local.deviceId) ? kLayoutNoAdvanced : kLayoutWithAdvanced);
    }
}

QRect CZentrivoDlg::Placement(const QRect& available) {
    // Centred in the part of the screen that panels leave free. Where that is shorter than the
    // window (1366 x 768 at 1.5 times leaves about 480 pixels), the window loses its bottom
    // margin first, so that the pages' buttons stay on screen; it never starts above the
    // free area.
    const int height = std::clamp(available.height(), kPagesBottom, kHeight);
    const int x = available.left() + std::max(0, (available.width() - kWidth) / 2);
    const int y = available.top() + std::max(0, (available.height() - height) / 2);
    return QRect(x, y, kWidth, height);
}

void CZentrivoDlg::CentreAndShow() {
    const QRect placed = Placement(screen()->availableGeometry());
    setFixedSize(placed.size());
    move(placed.topLeft());
    show();
    showNormal();
}

void CZentrivoDlg::ActivatePage(CPageBase* shownPage) {
    shownPage->hide();
    shownPage->setEnabled(false);
    shownPage->show();
    shownPage->setEnabled(shownPage->available());
    SendAppMessage(shownPage, WM_ACTIVATE);
}

CPLCButton* CZentrivoDlg::button(int id) const {
    return buttons_.at(static_cast<size_t>(id - kStatusTab));
}

QMessageBox* CZentrivoDlg::missingEntryPointsWarning() const {
    return missingWarning_.data();
}

CPLCMsgDlg* CZentrivoDlg::openNotice() const {
    return notice_.data();
}

CPageBase* CZentrivoDlg::page(int index) {
    return BuildPage(index);
}

CStatusDlg* CZentrivoDlg::statusPage() {
    return static_cast<CStatusDlg*>(BuildPage(kStatusPage));
}

CNetworkDlg* CZentrivoDlg::networkPage() {
    return static_cast<CNetworkDlg*>(BuildPage(kNetworkPage));
}

CSystemDlg* CZentrivoDlg::systemPage() {
    return static_cast<CSystemDlg*>(BuildPage(kSystemPage));
}

bool CZentrivoDlg::trayAvailable() {
    EnsureTray();
    return trayAvailable_;
}

QMenu* CZentrivoDlg::trayMenu() {
    EnsureTray();
    return trayMenu_;
}

QSystemTrayIcon* CZentrivoDlg::trayIcon() {
    EnsureTray();
    return tray_;
}

void CZentrivoDlg::SwitchPage(int index) {
    if (index == currentIndex_ || index < 0 || index > kSystemPage) {
        return;
    }
    CPLCButton* tab = button(kTabOfPage[static_cast<size_t>(index)]);
    tab->SetSelected(1);
    if (selectedTab_ != nullptr && selectedTab_ != tab) {
        selectedTab_->SetSelected(0);
    }
    selectedTab_ = tab;
    CPageBase* next = BuildPage(index);
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i] != nullptr) {
            pages_[i]->shown = static_cast<int>(i) == index ? 1 : 0;
        }
    }
    CPageBase* previous = pages_[static_cast<size_t>(currentIndex_)];
    currentIndex_ = index;
    if (index == kSystemPage) {
        systemPage()->PrepareSystemPage();
    }
    previous->hide();
    previous->setEnabled(false);
    next->show();
    next->setEnabled(next->available());
    SendAppMessage(next, WM_ACTIVATE);
}

void CZentrivoDlg::SetChipLayout(int layout) {
    if (layout == chipLayout_ || (layout != kLayoutNoAdvanced && layout != kLayoutWithAdvanced)) {
        return;
    }
    chipLayout_ = layout;
    CPLCButton* advanced = button(kAdvancedTab);
    CPLCButton* system = button(kSystemTab);
    advanced->setVisible(layout == kLayoutWithAdvanced);
    system->setGeometry(layout == kLayoutWithAdvanced ? kSystemTabAfter : kSystemTabBeside);
    system->CaptureBackground(skin_);  // the skin under the tab changed with its place
}

void CZentrivoDlg::ShowNotice(int code, const QStringList& devices) {
    if (noticeGuard_) {
        return;  // dropped, not queued
    }
    noticeGuard_ = true;
    CPLCMsgDlg dialog(this);
    notice_ = &dialog;
    const QString text = NoticeText(code);
    if (!text.isEmpty()) {
        dialog.SetText(text);
        dialog.SetPicture(NoticeIsSuccess(code) ? NoticeIcon::kInfo : NoticeIcon::kError);
    }
    if (!devices.isEmpty()) {
        dialog.SetDetail(QStringList{tr("未完成的设备（%1 台）：").arg(devices.size())} + devices);
    }
    noticeCode_ = code;
    dialog.exec();
    noticeCode_ = 0;
    notice_ = nullptr;
    noticeGuard_ = false;
}

void CZentrivoDlg::OnDevicePresence(int presence) {
    if (presence == kDevicePresent) {
        lossNoticed_ = false;
        if (notice_ != nullptr && noticeCode_ == 2) {
            notice_->close();
        }
        return;
    }
    if (lossNoticed_) {
        return;
    }
    lossNoticed_ = true;
    if (presence == kDeviceAbsent) {
        ShowNotice(2);
    }
}

void CZentrivoDlg::CloseRule() {
    const int notAskAgain = store_.notAskAgain();
    const int isClosed = store_.isClosed();
    if (notAskAgain == 1 && isClosed == 0) {
        HideToTray();
    } else if (notAskAgain == 1) {
        ExitProgram();
    } else {
        CCloseDlg dialog(
            this,
            [this](CCloseDlg::Choice choice) {
                store_.setNotAskAgain(choice.notAskAgain ? 1 : 0);
                // Hiding is not saved at once: the choice reaches the file at its next save. Ending
                // saves it on the way out.
                store_.setIsClosed(choice.toTray ? 0 : 1);
                if (choice.toTray) {
                    HideToTray();
                } else {
                    ExitProgram();
                }
            },
            trayAvailable());
        if (!trayAvailable()) {
            noTrayTold_ = true;  // the dialog itself offered the task bar
        }
        dialog.exec();
    }
}

void CZentrivoDlg::HideToTray() {
    if (trayAvailable()) {
        hide();
        return;
    }
    // Without a tray a hidden window could never be found again: it goes to the task bar
    // instead, and the first time the user is told why.
    if (!noTrayTold_) {
        noTrayTold_ = true;
        CPLCMsgDlg dialog(this);
        dialog.SetPicture(NoticeIcon::kInfo);
        dialog.SetText(tr("桌面没有托盘区，窗口将最小化到任务栏。"));
        dialog.exec();
    }
    showMinimized();
}

void CZentrivoDlg::ExitProgram() {
    exiting_ = true;
    RemoveTray();
    SaveOrTell();
    emit exitRequested();
}

void CZentrivoDlg::EndOnSignal() {
    // The session is ending (logout, kill): no dialog may wait for a click now. What could not
    // be saved is said on standard error.
    exiting_ = true;
    RemoveTray();
    const QString why = ConfigStore::SaveNotice(store_.SaveConfig());
    if (!why.isEmpty()) {
        std::fprintf(stderr, "zentrivo: %s\n", why.toUtf8().constData());
    }
    emit exitRequested();
}

void CZentrivoDlg::SaveOrTell() {
    TellNotSaved(store_.SaveConfig());
}

void CZentrivoDlg::TellNotSaved(ConfigStore::SaveResult result) {
    const QString why = ConfigStore::SaveNotice(result);
    if (why.isEmpty()) {
        return;
    }
    std::fprintf(stderr, "zentrivo: %s\n", why.toUtf8().constData());
    CPLCMsgDlg dialog(this);
    dialog.SetPicture(NoticeIcon::kError);
    dialog.SetText(why);
    dialog.exec();
}

void CZentrivoDlg::RemoveTray() {
    if (tray_ != nullptr) {
        tray_->hide();
    }
}

void CZentrivoDlg::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void CZentrivoDlg::HandOverFromSecondStart() {
    ShowFromTray();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void CZentrivoDlg::OpenAbout() {
    if (about_ != nullptr) {
        return;  // one About at a time
    }
    CPLCAboutDlg dialog(this);
    about_ = &dialog;
    dialog.exec();
    about_ = nullptr;
}

void CZentrivoDlg::RunMenuCommand(int command) {
    switch (command) {
        case kMenuOpen:
            ShowFromTray();
            break;
        case kMenuAbout:
            OpenAbout();
            break;
        case kMenuExit:
            ExitProgram();
            break;
        case kMenuAskOnClose:
            AskOnCloseAgain();
            break;
        default:
            break;
    }
}

void CZentrivoDlg::AddLanguageMenu(QMenu* parentMenu, QAction* before) {
    // Not translated: named in both languages, so that a user who reads only one finds it.
    auto* menu = new QMenu(QStringLiteral("语言 / Language"), parentMenu);
    auto* group = new QActionGroup(menu);
    using Language = std::pair<const char*, const char16_t*>;
    // Not translated: each language by its own name, whatever the program speaks now.
    const std::array<Language, 2> languages = {{{kChinese, u"中文"}, {kEnglish, u"English"}}};
    for (const auto& [code, name] : languages) {
        QAction* action = menu->addAction(QString::fromUtf16(name));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(code));
        group->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, language = QString::fromLatin1(code)] { ChooseLanguageFromMenu(language); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, group] {
        const QString chosen = store_.language().isEmpty() ? CurrentLanguage() : store_.language();
        for (QAction* action : group->actions()) {
            action->setChecked(action->data().toString() == chosen);
        }
    });
    parentMenu->insertMenu(before, menu);
}

void CZentrivoDlg::ChooseLanguageFromMenu(const QString& language) {
    const QString before = store_.language().isEmpty() ? CurrentLanguage() : store_.language();
    store_.setLanguage(language);
    SaveOrTell();
    if (language == before) {
        return;
    }
    // The pages were built in the language of this start: the choice shows from the next one,
    // and the notice says so in the language of now and in the chosen one.
    static const char* const kNextStart =
        QT_TRANSLATE_NOOP("zentrivo::CZentrivoDlg", "下次启动 Zentrivo 时将使用所选语言。");
    const QString now = tr(kNextStart);
    const QString chosen = TextIn(language, "zentrivo::CZentrivoDlg", kNextStart);
    CPLCMsgDlg dialog(this);
    dialog.SetPicture(NoticeIcon::kInfo);
    dialog.SetText(now == chosen ? now : now + u'\n' + chosen);
    dialog.exec();
}

void CZentrivoDlg::AskOnCloseAgain() {
    store_.setNotAskAgain(0);
    SaveOrTell();
}

void CZentrivoDlg::HandleTrayNotify(qintptr mouseMessage) {
    if (mouseMessage == kTrayLeftButtonUp || mouseMessage == kTrayLeftDoubleClick) {
        ShowFromTray();
    } else if (mouseMessage == kTrayRightButtonUp) {
        raise();
        trayMenu()->popup(QCursor::pos());
    }
}

bool CZentrivoDlg::event(QEvent* event) {
    if (IsAppMessage(event, WM_LOCAL_DEV_TYPE)) {
        auto* message = static_cast<AppMessage*>(event);
        SetChipLayout(IsNoAdvancedDevice(message->lParam) ? kLayoutNoAdvanced
                                                          : kLayoutWithAdvanced);
        message->result = 0;
        return true;
    }
    if (IsAppMessage(event, WM_TRAY_NOTIFY)) {
        auto* message = static_cast<AppMessage*>(event);
        if (message->wParam != kTrayIconId) {
            message->result = 1;
            return true;
        }
        HandleTrayNotify(message->lParam);
        message->result = 0;
        return true;
    }
    if (IsAppMessage(event, WM_RESULT_DEVICES)) {
        const DeviceNotice& notice = static_cast<ResultMessage<DeviceNotice>*>(event)->payload;
        ShowNotice(notice.code, notice.devices);
        return true;
    }
    if (IsAppMessage(event, WM_DEVICE_PRESENCE)) {
        OnDevicePresence(static_cast<int>(static_cast<AppMessage*>(event)->lParam));
        return true;
    }
    if (IsAppMessage(event, WM_CONFIG_NOT_SAVED)) {
        TellNotSaved(static_cast<ConfigStore::SaveResult>(static_cast<AppMessage*>(event)->lParam));
        return true;
    }
    if (IsAppMessage(event, WM_RESULT_NOTICE)) {
        auto* message = static_cast<AppMessage*>(event);
        ShowNotice(static_cast<int>(message->lParam));
        message->result = 0;
        return true;
    }
    return QWidget::event(event);
}

void CZentrivoDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, skin_);
    if (!painted_) {
        painted_ = true;
        QTimer::singleShot(0, this, &CZentrivoDlg::AfterFirstPaint);
        emit firstPainted();
    }
}

void CZentrivoDlg::mousePressEvent(QMouseEvent* event) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void CZentrivoDlg::mouseMoveEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    const bool onDragBand =
        (y >= 0 && y <= kTopBandHeight) || (y >= kTabBandBottom && y <= height());
    if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && onDragBand) {
        const bool systemMove = windowHandle() != nullptr && windowHandle()->startSystemMove();
        if (!systemMove) {
            move(event->globalPosition().toPoint() - dragOffset_);
        }
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void CZentrivoDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();  // neither ends the program's window
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void CZentrivoDlg::closeEvent(QCloseEvent* event) {
    if (exiting_ || !initialised_) {
        event->accept();
        return;
    }
    // A close request from the desktop follows the close button's rule; the window itself
    // is never destroyed by it.
    event->ignore();
    CloseRule();
}

}  // namespace zentrivo
