#include "network_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <memory>

#include "../controls/plc_button.h"
#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../controls/small_dialogs.h"
#include "../shell/capture_rights.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"
#include "device_text.h"
#include "map_view.h"
#include "plc_add_dev_dlg.h"
#include "plc_dev_dlg.h"

namespace zentrivo {

namespace {

// The add flow's waits: the new device needs time to appear before its address can be found.
constexpr int kQcaJoinSettleMs = 8000;
constexpr int kQcaMatchRetryMs = 4000;
constexpr int kQcaMatchTries = 4;
constexpr int kBrcmJoinSettleMs = 4000;
constexpr int kCheckNoticeDelayMs = 3000;
// What the add flow usually takes, from the Save button to the result.
constexpr int kQcaAddExpectedMs = 26000;
constexpr int kBrcmAddExpectedMs = 6000;

struct Header {
    const char* text;  // translated where shown
    int left, top, right, bottom;
};

constexpr std::array<Header, 6> kHeaders = {{
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "类型"), 12, 47, 57, 71},
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "名称"), 59, 47, 124, 71},
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "物理地址"), 132, 47, 232, 71},
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "密码"), 265, 47, 405, 71},
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "速率"), 483, 47, 528, 71},
    {QT_TRANSLATE_NOOP("zentrivo::CNetworkDlg", "选项"), 560, 47, 625, 71},
}};

QFont HeaderFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Passwords and names cross to the library as zero-filled 8-bit texts of a fixed size.
template <size_t N>
std::array<char, N> FieldOf(const QString& text) {
    std::array<char, N> field{};
    CopyTextToField(text, field.data(), N, true);
    return field;
}

}  // namespace

CNetworkDlg::CNetworkDlg(AppState& app, QWidget* parent)
    : CPageBase(QStringLiteral("CNetworkDlg"), app, kEntryPoints, parent) {
    connect(this, &CNetworkDlg::refreshComputed, this, &CNetworkDlg::ApplyRefresh,
            Qt::QueuedConnection);
    connect(this, &CNetworkDlg::workDone, this, &CNetworkDlg::OnWorkDone, Qt::QueuedConnection);
    shown = 1;  // the page on display at start
    BuildFace();
    LayoutRows();
    UpdateScrollBar();
}

CPLCDevDlg* CNetworkDlg::panel(int index) const {
    CPLCDevDlg*& built = panels_.at(static_cast<size_t>(index));
    if (built == nullptr) {
        auto* page = const_cast<CNetworkDlg*>(this);
        built = new CPLCDevDlg(page);
        built->hide();
        built->setEnabled(false);
        connect(built, &CPLCDevDlg::rowKey, page, &CNetworkDlg::OnRowKey);
        page->ChainRows();
    }
    return built;
}

void CNetworkDlg::ChainRows() {
    // The keyboard reads the list top to bottom, then the buttons under it left to right.
    // Panels are built when first needed, so the chain is laid again each time one is.
    std::vector<QWidget*> order;
    for (CPLCDevDlg* each : panels_) {
        if (each != nullptr) {
            order.push_back(each);
        }
    }
    order.insert(order.end(), {refresh_, map_, add_});
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

int CNetworkDlg::FocusedRow() const {
    // The window's focus widget: the row keeps it while the window is not the active one.
    const QWidget* focused = window()->focusWidget();
    for (int i = 0; i < rowCount_; ++i) {
        const CPLCDevDlg* each = panels_[static_cast<size_t>(i)];
        if (each != nullptr && focused != nullptr &&
            (focused == each || each->isAncestorOf(focused))) {
            return i;
        }
    }
    return -1;
}

void CNetworkDlg::FocusRow(int index) {
    if (rowCount_ <= 0) {
        return;
    }
    index = std::clamp(index, 0, rowCount_ - 1);
    // The least scroll that brings the row into view.
    if (index < firstRow_) {
        firstRow_ = index;
    } else if (index >= firstRow_ + kRowsInView) {
        firstRow_ = index - kRowsInView + 1;
    }
    UpdateScrollBar();
    LayoutRows();
    panel(index)->setFocus(Qt::OtherFocusReason);
}

void CNetworkDlg::OnRowKey(int index, int key) {
    switch (key) {
        case Qt::Key_Up:
            FocusRow(index - 1);
            break;
        case Qt::Key_Down:
            FocusRow(index + 1);
            break;
        case Qt::Key_PageUp:
            FocusRow(index - kRowsInView);
            break;
        case Qt::Key_PageDown:
            FocusRow(index + kRowsInView);
            break;
        case Qt::Key_Home:
            FocusRow(0);
            break;
        case Qt::Key_End:
            FocusRow(rowCount_ - 1);
            break;
        default:
            break;
    }
}

bool CNetworkDlg::focusNextPrevChild(bool next) {
    // Tab walks every row of the list, also those scrolled out of view (which Qt's own chain
    // skips, as they are hidden); past the last row it goes on to the buttons.
    // Only from a row in view: a row being hidden (the list emptied) lets Qt move on as usual.
    const int row = FocusedRow();
    const int target = row + (next ? 1 : -1);
    if (row >= 0 && panel(row)->isVisible() && target >= 0 && target < rowCount_) {
        FocusRow(target);
        return true;
    }
    return CPageBase::focusNextPrevChild(next);
}

void CNetworkDlg::wheelEvent(QWheelEvent* event) {
    // The wheel over the rows scrolls the list as the scroll bar does, a line per step.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ -= steps * QWheelEvent::DefaultDeltasPerStep;
    const int lines = QApplication::wheelScrollLines();
    for (int i = 0; i < std::abs(steps) * lines; ++i) {
        Scroll(steps > 0 ? kLineUp : kLineDown);
    }
    event->accept();
}

void CNetworkDlg::PrepareRowsInView() {
    for (int i = 0; i < kRowsInView; ++i) {
        panel(i);
    }
}

void CNetworkDlg::BuildFace() {
    resize(645, 346);
    background_ = PageBackground(QStringLiteral("page_network"), QSize(645, 348));
    title_ = AddPageTitle(this, tr("电力线设备："), HeaderFont(), RectFromEdges(10, 15, 200, 39));
    for (const Header& header : kHeaders) {
        auto* label = new QLabel(tr(header.text), this);
        label->setFont(HeaderFont());
        label->setGeometry(RectFromEdges(header.left, header.top, header.right, header.bottom));
    }
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setGeometry(RectFromEdges(620, 71, 640, 309));
    scrollBar_->setAccessibleName(tr("设备列表"));
    // A thumb that stands out from its groove, in the pages' blue.
    scrollBar_->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #e8eef6; width: 14px; margin: 0; border-radius: 4px; }"
        "QScrollBar::handle:vertical { background: #5d8fca; min-height: 24px; border-radius: 4px; }"
        "QScrollBar::handle:vertical:hover { background: #2e6ebd; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    connect(scrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        static const std::map<int, int> kRequests = {
            {QAbstractSlider::SliderSingleStepSub, kLineUp},
            {QAbstractSlider::SliderSingleStepAdd, kLineDown},
            {QAbstractSlider::SliderPageStepSub, kPageUp},
            {QAbstractSlider::SliderPageStepAdd, kPageDown},
            {QAbstractSlider::SliderMove, kThumbTrack},
            {QAbstractSlider::SliderToMinimum, kTop},
            {QAbstractSlider::SliderToMaximum, kBottom}};
        const auto request = kRequests.find(action);
        if (request != kRequests.end()) {
            Scroll(request->second, scrollBar_->sliderPosition());
        }
        scrollBar_->setSliderPosition(firstRow_);  // the page's own steps, not the bar's
    });
    refresh_ = new CPLCButton(this);
    refresh_->SetImageSet(QStringLiteral("button_refresh"));
    refresh_->setGeometry(RectFromEdges(7, 322, 106, 346));
    refresh_->CaptureBackground(background_);
    connect(refresh_, &QAbstractButton::clicked, this, &CNetworkDlg::RefreshNow);
    add_ = new CPLCButton(this);
    add_->SetImageSet(QStringLiteral("button_add"));
    add_->setGeometry(RectFromEdges(530, 322, 629, 346));
    add_->CaptureBackground(background_);
    connect(add_, &QAbstractButton::clicked, this, &CNetworkDlg::RunAddDialog);
    // Between the two, where the row of buttons has room.
    map_ = new CPLCButton(this);
    map_->setObjectName(QStringLiteral("mapButton"));
    const auto mapPictures = TextButtonPictures(tr("链路图"), QSize(87, 21));
    map_->SetImages(mapPictures[0], mapPictures[1], mapPictures[2]);
    map_->setGeometry(RectFromEdges(273, 322, 372, 346));
    map_->CaptureBackground(background_);
    map_->setVisible(library_.GetLinkMap != nullptr);
    map_->setAccessibleName(tr("链路图"));
    connect(map_, &QAbstractButton::clicked, this, &CNetworkDlg::OpenLinkMap);
    hint_ = new QLabel(this);
    hint_->setWordWrap(true);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setAlignment(Qt::AlignCenter);
    QFont hintFont(QStringLiteral("Arial"));
    hintFont.setPixelSize(14);
    hint_->setFont(hintFont);
    hint_->setGeometry(RectFromEdges(40, 120, 600, 260));
    hint_->hide();
    busy_ = new QLabel(AdapterBusyText(), this);
    busy_->setObjectName(QStringLiteral("busyHint"));
    busy_->setFont(hintFont);
    QPalette red = busy_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    busy_->setPalette(red);
    busy_->setGeometry(RectFromEdges(200, 15, 615, 39));
    busy_->hide();
    // Between the refresh and the map buttons, under the list it speaks of.
    notListed_ = new QLabel(this);
    notListed_->setObjectName(QStringLiteral("notListedHint"));
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(12);
    notListed_->setFont(small);
    notListed_->setWordWrap(true);
    notListed_->setAlignment(Qt::AlignCenter);
    notListed_->setGeometry(RectFromEdges(110, 318, 270, 346));
    notListed_->hide();
}

void CNetworkDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

// ---- refresh ----

void CNetworkDlg::OnActivate() {
    userRefresh = 1;
    repaint();
    StartRefresh();
    SetPageTimer(kNetworkRefreshTimer, kNetworkRefreshPeriodMs);
    SetPageTimer(kTrimTimer, kTrimPeriodMs);
}

void CNetworkDlg::OnPageTimer(int id) {
    userRefresh = 0;
    if (id == kTrimTimer) {
        TrimWorkingSet();
    } else if (id == kNetworkRefreshTimer && autoRefresh.load() == 1) {
        if (linkMap_ != nullptr && linkMap_->isVisible()) {
            linkMap_->StartRefresh();
        } else {
            StartRefresh();
        }
    }
}

QString CNetworkDlg::ShownName(const uint8_t mac[6]) const {
    // The names of the list, generated ones included, so that the map and the list agree.
    const QString text = MacText(mac);
    for (int i = 0; i < rowCount_; ++i) {
        if (panel(i)->macText() == text) {
            return panel(i)->nameText();
        }
    }
    QString name;
    if (app_.store != nullptr && app_.store->GetStoredName(mac, &name) == 1) {
        return name;
    }
    return {};
}

void CNetworkDlg::OpenLinkMap() {
    if (library_.GetLinkMap == nullptr) {
        return;
    }
    if (linkMap_ == nullptr) {
        // Kept for the program's life: a map worker may still post to it after it is closed.
        linkMap_ = new CLinkMapDlg(
            app_, [this](const uint8_t mac[6]) { return ShownName(mac); }, this);
        // The list was not refreshed while the map covered it.
        connect(linkMap_, &QDialog::finished, this, [this] { StartRefresh(); });
    }
    linkMap_->move(window()->geometry().center() - linkMap_->rect().center());
    linkMap_->open();
    linkMap_->StartRefresh();
}

void CNetworkDlg::RefreshNow() {
    userRefresh = 1;
    StartRefresh();
}

void CNetworkDlg::Refresh() {
    emit refreshComputed(ComputeRefresh());
}

void CNetworkDlg::PostPresence(DevicePresence presence) {
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_DEVICE_PRESENCE, 0, presence);
    }
}

void CNetworkDlg::PostNotice(int code) {
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_RESULT_NOTICE, 0, code);
    }
}

NetworkRefresh CNetworkDlg::ComputeRefresh() {
    NetworkRefresh refresh;
    const unsigned char type = library_.GetPLCType();
    if (type != 1 && type != 2) {
        if (AdapterWasBusy(library_)) {
            refresh.outcome = NetworkRefresh::kBusy;
            return refresh;
        }
        app_.brcmLocal = 0;
        refresh.outcome = NetworkRefresh::kNoDevice;
        refresh.mayCapture = MayCapture();
        PostPresence(refresh.mayCapture ? kDeviceAbsent : kDeviceAbsentNoRights);
        return refresh;
    }
    PostPresence(kDevicePresent);
    app_.brcmLocal = type == 2 ? 1 : 0;
    if (userRefresh.load() != 0 && app_.mainWindow != nullptr) {
        qintptr localType = 1;
        if (type == 1) {
            DeviceInfo local{};
            library_.GetLocalDevInfo(&local);
            localType = local.deviceId;
        }
        PostAppMessage(app_.mainWindow, WM_LOCAL_DEV_TYPE, 0, localType);
    }
    auto status = std::make_unique<NetworkStatus>();
    std::memset(status.get(), 0, sizeof *status);
    if (library_.AllNetworkStatus(status.get()) != 1) {
        refresh.outcome =
            AdapterWasBusy(library_) ? NetworkRefresh::kBusy : NetworkRefresh::kListFailed;
        return refresh;
    }
    refresh.outcome = NetworkRefresh::kListed;

    PanelFill local;
    local.kind = PanelFill::kLocal;
    if (app_.store == nullptr || app_.store->GetStoredName(status->localMac, &local.name) == 0) {
        local.name = QStringLiteral("LOCAL");
    }
    if (status->localType == 0x20) {
        library_.GetLocalDevInfo(&local.device);
    } else {
        local.device.deviceId = status->localType;
        std::memcpy(local.device.mac, status->localMac, sizeof local.device.mac);
        std::memcpy(local.device.devPassword, status->localPassword,
                    sizeof local.device.devPassword);
    }
    QStringList used = {local.name};
    refresh.fills.push_back(local);

    int generated = 0;
    const int qcaCount = std::min<int>(status->qcaCount, FERROVEX_MAX_STATIONS);
    for (int i = 0; i < qcaCount && refresh.fills.size() < kPanels; ++i) {
        PanelFill fill;
        fill.kind = PanelFill::kRemote;
        fill.device = status->qcaStations[i];
        if (fill.device.answered == 0) {
            continue;  // the local device's own entry
        }
        QString name;
        if (app_.store == nullptr || app_.store->FillDevFromStore(&fill.device, &name) == 0) {
            name = NextGeneratedName(generated, used);
        }
        CopyTextToField(name, fill.device.devName, sizeof fill.device.devName, false);
        used.append(name);
        fill.index = static_cast<int>(refresh.fills.size());
        refresh.fills.push_back(fill);
    }
    const int brcmCount = std::min<int>(status->brcmCount, FERROVEX_MAX_BRCM_STATIONS);
    for (int i = 0; i < brcmCount && refresh.fills.size() < kPanels; ++i) {
        PanelFill fill;
        fill.kind = PanelFill::kBrcm;
        fill.station = status->brcmStations[i];
        std::memset(fill.station.password, 0, sizeof fill.station.password);
        fill.station.passwordLength = 0;
        QString name;
        if (app_.store != nullptr && app_.store->FillStaFromStore(&fill.station, &name) == 1) {
            // The remembered password is shown for as long as it is.
            fill.station.passwordLength =
                static_cast<uint32_t>(strnlen(fill.station.password, sizeof fill.station.password));
        } else {
            name = NextGeneratedName(generated, used);
        }
        CopyTextToField(name, fill.station.devName, sizeof fill.station.devName, false);
        used.append(name);
        fill.index = static_cast<int>(refresh.fills.size());
        refresh.fills.push_back(fill);
    }
    // Every device the record names (the local one, the stations that answered, the Broadcom
    // stations) that found no row is counted, so the page can say that the list is not whole.
    const int named = 1 +
                      static_cast<int>(std::count_if(
                          status->qcaStations, status->qcaStations + qcaCount,
                          [](const DeviceInfo& station) { return station.answered != 0; })) +
                      brcmCount;
    refresh.notListed = std::max(0, named - static_cast<int>(refresh.fills.size()));
    return refresh;
}

void CNetworkDlg::ApplyRefresh(const NetworkRefresh& refresh) {
    busy_->setVisible(refresh.outcome == NetworkRefresh::kBusy);
    if (refresh.outcome == NetworkRefresh::kBusy) {
        emit refreshed();
        return;  // the rows keep what the last refresh showed, now marked as stale
    }
    if (refresh.outcome == NetworkRefresh::kNoDevice) {
        for (CPLCDevDlg* each : panels_) {
            if (each != nullptr) {
                each->hide();
                each->setEnabled(false);
            }
        }
        hint_->setText(NoDeviceHint(refresh.mayCapture));
        hint_->show();
        emit refreshed();
        return;  // rowCount, the scroll bar and firstRow stay as they were
    }
    hint_->hide();
    if (refresh.outcome == NetworkRefresh::kListFailed) {
        rowCount_ = 1;  // the local device's row keeps its last contents
    } else {
        for (const PanelFill& fill : refresh.fills) {
            CPLCDevDlg* target = panel(fill.index);
            switch (fill.kind) {
                case PanelFill::kLocal:
                    target->ShowLocalDev(fill.device, fill.name);
                    break;
                case PanelFill::kRemote:
                    target->ShowRmtDev(fill.device, fill.index, 1);
                    break;
                case PanelFill::kBrcm:
                    target->ShowBrcmDev(fill.station, fill.index);
                    break;
            }
        }
        rowCount_ = static_cast<int>(refresh.fills.size());
        notListed_->setText(tr("另有 %n 台设备未列出", nullptr, refresh.notListed));
        notListed_->setVisible(refresh.notListed > 0);
    }
    UpdateScrollBar();
    LayoutRows();
    update();
    emit refreshed();
}

// ---- rows and scrolling ----

void CNetworkDlg::LayoutRows() {
    auto inView = [this](int i) {
        return i >= firstRow_ && i < firstRow_ + kRowsInView && i < rowCount_;
    };
    // The rows in view are shown first, and a row about to be scrolled out of view hands the
    // keyboard to the nearest of them before it hides: hidden with the focus, it would hand it
    // to whatever follows it.
    for (int i = 0; i < kPanels; ++i) {
        if (inView(i)) {
            CPLCDevDlg* each = panel(i);
            each->setGeometry(10, kFirstRowTop + kRowHeight * (i - firstRow_), CPLCDevDlg::kWidth,
                              kRowHeight);
            each->setVisible(true);
            each->setEnabled(true);
        }
    }
    const int focusedRow = FocusedRow();
    if (focusedRow >= 0 && !inView(focusedRow) && rowCount_ > 0) {
        const int nearest =
            std::clamp(focusedRow, firstRow_, std::min(rowCount_, firstRow_ + kRowsInView) - 1);
        panel(nearest)->setFocus(Qt::OtherFocusReason);
    }
    for (int i = 0; i < kPanels; ++i) {
        CPLCDevDlg* each = panels_[static_cast<size_t>(i)];
        if (each != nullptr && !inView(i)) {
            each->setVisible(false);
            each->setEnabled(false);
        }
    }
}

void CNetworkDlg::UpdateScrollBar() {
    const int last = std::max(0, rowCount_ - kRowsInView);
    // A list that shrank below the scroll position starts at its last full page.
    firstRow_ = std::clamp(firstRow_, 0, last);
    QSignalBlocker quiet(scrollBar_);
    scrollBar_->setRange(0, last);
    scrollBar_->setPageStep(kRowsInView);
    scrollBar_->setSingleStep(1);
    scrollBar_->setValue(firstRow_);
}

void CNetworkDlg::Scroll(int request, int trackPosition) {
    if (rowCount_ <= kRowsInView) {
        return;
    }
    int position = firstRow_;
    switch (request) {
        case kLineUp:
            position -= 1;
            break;
        case kLineDown:
            position += 1;
            break;
        case kPageUp:
            position -= 3;
            break;
        case kPageDown:
            position += 3;
            break;
        case kThumbTrack:
            position = trackPosition;
            break;
        case kTop:
            position = 0;
            break;
        case kBottom:
            position = rowCount_ - kRowsInView;
            break;
        default:
            return;  // thumb position and end of scroll change nothing
    }
    firstRow_ = std::clamp(position, 0, rowCount_ - kRowsInView);
    QSignalBlocker quiet(scrollBar_);
    scrollBar_->setValue(firstRow_);
    LayoutRows();  // the rows follow the bar at once, not at the next refresh
}

// ---- device actions ----

void CNetworkDlg::RunAddDialog() {
    CPLCAddDevDLG dialog(this, window());
    dialog.mode = CPLCAddDevDLG::kAdd;
    dialog.waitingText = tr("正在添加设备，请稍候");
    // The pauses of the add flow of the local device's family, with their usual exchanges.
    dialog.expectedMs = app_.brcmLocal.load() == 1 ? kBrcmAddExpectedMs : kQcaAddExpectedMs;
    addDlg_ = &dialog;
    dialog.exec();
    addDlg_ = nullptr;
}

bool CNetworkDlg::event(QEvent* event) {
    auto* message = static_cast<AppMessage*>(event);
    if (IsAppMessage(event, WM_DEV_NAME_CHECK)) {
        message->result = app_.store != nullptr
                              ? app_.store->IsNameStored(*message->lParamAs<const QString>())
                              : 0;
        return true;
    }
    if (IsAppMessage(event, WM_DEV_RENAME) || IsAppMessage(event, WM_LOCAL_DEV_RENAME)) {
        if (app_.store != nullptr) {
            const DeviceEntry& entry = *message->lParamAs<const DeviceEntry>();
            if (IsAppMessage(event, WM_DEV_RENAME)) {
                app_.store->StoreDevice(entry);
            } else {
                app_.store->StoreDeviceName(entry);
            }
            // Written at once; a save that did not happen is told by the main window.
            const ConfigStore::SaveResult saved = app_.store->SaveConfig();
            if (saved != ConfigStore::SaveResult::kSaved && app_.mainWindow != nullptr) {
                PostAppMessage(app_.mainWindow, WM_CONFIG_NOT_SAVED, 0,
                               static_cast<qintptr>(saved));
            }
        }
        message->result = 0;
        return true;
    }
    if (IsAppMessage(event, WM_DEV_PWD_CHECK)) {
        autoRefresh = 0;
        StartCheckWorker(static_cast<int>(message->lParam));
        message->result = 0;
        return true;
    }
    if (IsAppMessage(event, WM_DEV_ADD)) {
        autoRefresh = 0;
        StartAddWorker(*message->lParamAs<const DeviceEntry>());
        message->result = 0;
        return true;
    }
    if (IsAppMessage(event, WM_DEV_EDITING)) {
        autoRefresh = message->lParam != 0 ? 1 : 0;
        message->result = 0;
        return true;
    }
    return CPageBase::event(event);
}

void CNetworkDlg::OnWorkDone(int checkIndex) {
    // The worker's dialog ends now, if the user has not closed it already.
    const CPLCDevDlg* checked = checkIndex >= 0 && checkIndex < kPanels
                                    ? panels_[static_cast<size_t>(checkIndex)]
                                    : nullptr;
    QWidget* dialog = checkIndex < 0       ? addDlg_.data()
                      : checked != nullptr ? checked->openDialog()
                                           : nullptr;
    if (dialog != nullptr) {
        dialog->close();
    }
}

void CNetworkDlg::StartAddWorker(const DeviceEntry& entry) {
    DeviceEntry pending;
    pending.name = entry.name;
    pending.password = entry.password;
    pending.verified = entry.verified;
    StartWorker([this, pending] {
        LibraryTurn turn(library_, LibraryTurn::kWithBracket);
        const int added = AddDevice(pending);
        PostNotice(added == 1 ? 6 : added == 0 ? 5 : 2);
        emit workDone(-1);
    });
}

int CNetworkDlg::AddDevice(DeviceEntry pending) {
    struct AutoRefreshBack {
        CNetworkDlg* page;
        ~AutoRefreshBack() { page->autoRefresh = 1; }
    } autoRefreshBack{this};
    const auto password = FieldOf<29>(pending.password);
    const auto name = FieldOf<24>(pending.name);
    const unsigned char type = library_.GetPLCType();
    int joined = 0;
    if (type == 0) {
        return -1;
    } else if (type == 1) {
        joined = library_.AddRmtDev(name.data(), password.data());
    } else if (type == 2) {
        joined = library_.BrcmAddRmtDev(name.data(), password.data());
    } else {
        return 0;
    }
    if (joined != 1) {
        return joined == -1 ? -1 : 0;
    }
    pending.verified = 1;
    uint8_t mac[6] = {};
    if (type == 1) {
        WorkerSleep(kQcaJoinSettleMs);
        int found = 0;
        for (int attempt = 0; attempt < kQcaMatchTries && found != 1; ++attempt) {
            DeviceInfo record{};
            found = library_.MatchAddDevDak(password.data(), &record);
            if (found == -1) {
                return -1;  // the local device is gone: nothing was found, nothing is stored
            }
            if (found == 1) {
                std::memcpy(mac, record.mac, sizeof mac);
            } else {
                WorkerSleep(kQcaMatchRetryMs);
            }
        }
        if (found != 1) {
            return 0;
        }
    } else {
        WorkerSleep(kBrcmJoinSettleMs);
        if (library_.BrcmMatchAddDevDak(password.data(), mac) != 1) {
            return 0;
        }
    }
    pending.macText = MacText(mac);
    if (app_.store != nullptr) {
        app_.store->StoreDevice(pending);
    }
    return 1;
}

void CNetworkDlg::StartCheckWorker(int panelIndex) {
    if (panelIndex < 0 || panelIndex >= kPanels) {
        autoRefresh = 1;
        return;
    }
    // Taken now, on this thread: the worker never reads the panel.
    const DeviceEntry panelEntry = panel(panelIndex)->entry;
    StartWorker([this, panelIndex, panelEntry] {
        LibraryTurn turn(library_, LibraryTurn::kWithBracket);
        const unsigned char type = library_.GetPLCType();
        autoRefresh = 1;
        int code = 2;  // no local device: say so rather than blame the password
        if (type == 1) {
            code = CheckDevicePassword(panelEntry) == 3 ? 4 : 3;
        } else if (type == 2) {
            code = CheckBrcmDevicePassword(panelEntry) == 3 ? 4 : 3;
        }
        WorkerSleep(kCheckNoticeDelayMs);
        PostNotice(code);
        emit workDone(panelIndex);
        Refresh();
    });
}

int CNetworkDlg::CheckDevicePassword(DeviceEntry panelEntry) {
    auto list = std::make_unique<DeviceList>();
    std::memset(list.get(), 0, sizeof *list);
    const int listed = library_.GetRmtDevInfo(list.get());
    if (listed == -1) {
        return 1;
    }
    if (listed == 0) {
        return 2;
    }
    const int count = std::min<int>(list->count, FERROVEX_MAX_STATIONS);
    for (int i = 0; i < count; ++i) {
        DeviceInfo& device = list->devices[i];
        if (device.answered != 0 && MacText(device.mac) == panelEntry.macText) {
            device.selected = 1;
            device.answered = 1;
            const auto password = FieldOf<64>(panelEntry.password);
            std::memcpy(device.devPassword, password.data(), sizeof device.devPassword);
            break;
        }
    }
    const int confirmed = library_.CheckAddDevKey(list.get());
    // Remembered with the typed password in every case; verified only on the device's word.
    panelEntry.verified = confirmed == 1 ? 1 : 0;
    if (app_.store != nullptr) {
        app_.store->StoreDevice(panelEntry);
    }
    return confirmed == 1 ? 3 : 4;
}

int CNetworkDlg::CheckBrcmDevicePassword(DeviceEntry panelEntry) {
    // The station that owns the password's key, if any, must be this panel's device.
    const auto password = FieldOf<29>(panelEntry.password);
    uint8_t owner[6] = {};
    const bool owns = library_.BrcmMatchAddDevDak(password.data(), owner) == 1 &&
                      MacText(owner) == panelEntry.macText;
    panelEntry.verified = owns ? 1 : 0;
    if (app_.store != nullptr) {
        app_.store->StoreDevice(panelEntry);
    }
    return owns ? 3 : 4;
}

}  // namespace zentrivo
