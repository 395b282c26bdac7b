#include "status_dlg.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "../controls/line_label.h"
#include "../controls/plc_button.h"
#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../controls/small_dialogs.h"
#include "../shell/capture_rights.h"
#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"
#include "device_text.h"

namespace zentrivo {

namespace {

constexpr int kNameAppliedSettleMs = 4000;
// The refresh hands the remembered name to the library in a buffer of this size.
constexpr int kMatchNameBuffer = 50;
// An HFID buffer the library did not write still holds this filler.
constexpr unsigned char kUntouched = 0xFF;

QFont Arial(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

CLineLabel* MakeText(QWidget* parent, const QString& text, int left, int top, int right, int bottom,
                     bool caption) {
    auto* label = new CLineLabel(text, parent);
    label->setFont(Arial(caption ? 18 : 16, caption));
    label->setGeometry(RectFromEdges(left, top, right, bottom));
    return label;
}

// A row of a caption and its value: the caption stands on the value's baseline.
CLineLabel* MakeRow(QWidget* parent, const QString& caption, int top, int valueRight) {
    constexpr int kRowHeight = 24;
    CLineLabel* value = MakeText(parent, QString(), 240, top, valueRight, top + kRowHeight, false);
    PlaceOnBaseline(MakeText(parent, caption, 100, top, 260, top + kRowHeight, true),
                    value->y() + value->baselineOffset());
    return value;
}

// The name as the library takes it: a zero-filled 8-bit text of size bytes.
template <size_t N>
std::array<char, N> NameField(const QString& text) {
    std::array<char, N> field{};
    CopyTextToField(text, field.data(), N, true);
    return field;
}

// The remembered name shows as it is; the match answer decides the check box.
void ShowNameByAnswer(StatusRefresh& refresh, int answer) {
    refresh.editEnabled = true;
    refresh.defaultChecked = false;
    switch (answer) {
        case 1:  // the default network
            refresh.editText = QString::fromLatin1(CStatusDlg::kDefaultName);
            refresh.editEnabled = false;
            refresh.defaultChecked = true;
            refresh.networkName = refresh.editText;
            break;
        case 3:  // another network than the remembered name's
            refresh.editText = QString::fromLatin1(CStatusDlg::kUnknownName);
            refresh.networkName = refresh.editText;
            break;
        default:  // 2: the remembered name's network; anything else: the key could not be read
            refresh.editText = refresh.pageName;
            break;
    }
}

}  // namespace

CStatusDlg::CStatusDlg(AppState& app, QWidget* parent)
    : CPageBase(QStringLiteral("CStatusDlg"), app, kEntryPoints, parent) {
    connect(this, &CStatusDlg::refreshComputed, this, &CStatusDlg::ApplyRefresh,
            Qt::QueuedConnection);
    connect(this, &CStatusDlg::nameApplied, this, &CStatusDlg::SetPageName, Qt::QueuedConnection);
    connect(
        this, &CStatusDlg::applyDone, this,
        [this] {
            if (affirm_ != nullptr) {
                affirm_->close();
            }
        },
        Qt::QueuedConnection);
    WorkerSemaphore();  // the page that creates the workers' semaphore
    BuildFace();
}

QString CStatusDlg::RenameDropsOthers() {
    return tr("其他设备将与本设备断开连接。如需全部改名，请使用“系统”页的“设置所有设备网络名称”。");
}

void CStatusDlg::BuildFace() {
    resize(645, 346);
    background_ = PageBackground(QStringLiteral("page_status"), QSize(645, 346));
    title_ = AddPageTitle(this, tr("本地设备："), Arial(18, true), RectFromEdges(10, 20, 410, 44));
    address_ = MakeRow(this, tr("物理地址："), 85, 560);
    MakeText(this, tr("网络名称："), 100, 125, 260, 149, true);
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setGeometry(RectFromEdges(240, 125, 380, 149));
    nameEdit_->setAccessibleName(tr("网络名称"));
    defaultBox_ = new QCheckBox(tr("使用默认(HomePlugAV)"), this);
    defaultBox_->setGeometry(RectFromEdges(240, 165, 460, 189));
    defaultBox_->setAutoFillBackground(false);  // the white card behind it shows through
    connect(defaultBox_, &QCheckBox::clicked, this, &CStatusDlg::OnDefaultToggled);
    apply_ = new CPLCButton(this);
    apply_->SetImageSet(QStringLiteral("button_apply"));
    apply_->setGeometry(RectFromEdges(460, 165, 549, 187));
    apply_->CaptureBackground(background_);
    connect(apply_, &QAbstractButton::clicked, this, &CStatusDlg::Apply);
    password_ = MakeRow(this, tr("密码："), 205, 560);
    firmware_ = MakeRow(this, tr("固件："), 245, 700);
    // Under the rows, down to the page's foot beside the refresh button: room for four lines.
    hint_ = MakeText(this, QString(), 110, 272, 640, 346, false);
    hint_->setFont(Arial(13, false));
    hint_->setWordWrap(true);
    QPalette red = hint_->palette();
    red.setColor(QPalette::WindowText, QColor(200, 30, 30));
    hint_->setPalette(red);
    hint_->hide();
    refresh_ = new CPLCButton(this);
    refresh_->SetImageSet(QStringLiteral("button_refresh"));
    refresh_->setGeometry(RectFromEdges(7, 322, 106, 346));
    refresh_->CaptureBackground(background_);
    connect(refresh_, &QAbstractButton::clicked, this, &CStatusDlg::RefreshNow);
}

void CStatusDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

QString CStatusDlg::StoredNetworkName() const {
    return app_.store != nullptr ? app_.store->networkName() : pageName_;
}

void CStatusDlg::SetPageName(const QString& name) {
    pageName_ = name;
    if (app_.store != nullptr) {
        app_.store->setNetworkName(name);
    }
    nameEdit_->setText(name);
}

void CStatusDlg::PostPresence(DevicePresence presence) {
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_DEVICE_PRESENCE, 0, presence);
    }
}

void CStatusDlg::PostNotice(int code) {
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_RESULT_NOTICE, 0, code);
    }
}

// ---- refresh ----

void CStatusDlg::OnActivate() {
    repaint();
    StartRefresh();
    SetPageTimer(kStatusRefreshTimer, kStatusRefreshPeriodMs);
    SetPageTimer(kTrimTimer, kTrimPeriodMs);
}

void CStatusDlg::OnPageTimer(int id) {
    if (id == kTrimTimer) {
        TrimWorkingSet();
    } else if (id == kStatusRefreshTimer) {
        SendAppMessage(this, WM_ACTIVATE);
    }
}

void CStatusDlg::RefreshNow() {
    StartRefresh();
}

void CStatusDlg::Refresh() {
    emit refreshComputed(ComputeRefresh());
}

StatusRefresh CStatusDlg::ComputeRefresh() {
    StatusRefresh refresh;
    refresh.pageName = StoredNetworkName();
    const unsigned char type = library_.GetPLCType();
    if (type == 2) {
        app_.brcmLocal = 1;
        if (ComputeBrcmRefresh(refresh)) {
            PostPresence(kDevicePresent);
            return refresh;
        }
    } else if (type == 1) {
        app_.brcmLocal = 0;
    } else {
        if (AdapterWasBusy(library_)) {
            refresh.outcome = StatusRefresh::kBusy;
            return refresh;
        }
        app_.brcmLocal = 0;
        refresh.mayCapture = MayCapture();
        PostPresence(refresh.mayCapture ? kDeviceAbsent : kDeviceAbsentNoRights);
        return refresh;
    }
    DeviceInfo device{};
    if (library_.GetLocalDevInfo(&device) != 1) {
        if (AdapterWasBusy(library_)) {
            refresh.outcome = StatusRefresh::kBusy;
            return refresh;
        }
        refresh.mayCapture = MayCapture();
        PostPresence(refresh.mayCapture ? kDeviceAbsent : kDeviceAbsentNoRights);
        return refresh;
    }
    PostPresence(kDevicePresent);
    // A remembered name too long for the library's buffer matches nothing.
    const bool nameFits = TextBytes(refresh.pageName) < kMatchNameBuffer;
    const auto name = NameField<kMatchNameBuffer>(refresh.pageName);
    std::array<char, 64> hfid;
    hfid.fill(static_cast<char>(kUntouched));
    int answer = library_.MatchNwkName(name.data(), &device, hfid.data());
    const bool hfidRead =
        std::any_of(hfid.begin(), hfid.end(), [](char c) { return c != char(kUntouched); });
    if (answer == 3 && !hfidRead) {
        answer = 0;  // the parameter block could not be read: keep the remembered name
    } else if (answer == 2 && !nameFits) {
        answer = 3;
    }
    if (!hfidRead) {
        hfid.fill(0);
    }
    ShowNameByAnswer(refresh, answer);
    refresh.firmware = QcaFirmwareText(device, hfid.data());
    refresh.address = MacText(device.mac);
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_LOCAL_DEV_TYPE, 0, device.deviceId);
    }
    refresh.password = FieldText(device.devPassword, sizeof device.devPassword);
    refresh.outcome = StatusRefresh::kShown;
    return refresh;
}

bool CStatusDlg::ComputeBrcmRefresh(StatusRefresh& refresh) {
    BrcmDevInfo discovered{};
    const unsigned char anyAddress[6] = {};
    if (library_.BrcmDiscovery(&discovered, 1, anyAddress) != 1) {
        app_.brcmLocal = 0;
        return false;
    }
    app_.brcmLocal = 1;
    // Station information is read on the adapter the discovery left open, so it comes right
    // after the discovery: outside a call bracket the network-name read would close that
    // adapter when it returns (it finds the device again by itself).
    BrcmStaInfo info{};
    if (library_.BrcmGetStaInfo(discovered.mac, &info) != 1) {
        return false;
    }
    auto name = NameField<kMatchNameBuffer>(refresh.pageName);
    const int answer = library_.BrcmGetAvlnHfid(name.data());
    // -1: the key could not be read this time; the remembered name stays.
    ShowNameByAnswer(refresh, answer);
    refresh.firmware = BrcmFirmwareText(info, discovered);
    refresh.address = MacText(discovered.mac);
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_LOCAL_DEV_TYPE, 0, 255);
    }
    refresh.password = FieldText(discovered.password, sizeof discovered.password);
    refresh.outcome = StatusRefresh::kShown;
    return true;
}

void CStatusDlg::ApplyRefresh(const StatusRefresh& refresh) {
    if (refresh.outcome == StatusRefresh::kBusy) {
        // What the page shows stays, marked as not updated, as the Network page does it.
        hint_->setText(AdapterBusyText());
        hint_->show();
        emit refreshed();
        return;
    }
    if (refresh.outcome == StatusRefresh::kNoDevice) {
        for (QLabel* value : {address_, password_, firmware_}) {
            value->clear();
        }
        hint_->setText(NoDeviceHint(refresh.mayCapture));
        hint_->show();
        emit refreshed();
        return;
    }
    hint_->hide();
    pageName_ = refresh.pageName;
    if (refresh.networkName) {
        pageName_ = *refresh.networkName;
        if (app_.store != nullptr) {
            app_.store->setNetworkName(*refresh.networkName);
        }
    }
    nameEdit_->setText(refresh.editText);
    nameEdit_->setEnabled(refresh.editEnabled);
    defaultBox_->setChecked(refresh.defaultChecked);
    address_->setText(refresh.address);
    password_->setText(refresh.password);
    firmware_->setText(refresh.firmware);
    update();
    emit refreshed();
}

// ---- the network name ----

void CStatusDlg::OnDefaultToggled(bool checked) {
    nameEdit_->setText(checked ? QString::fromLatin1(kDefaultName) : QString());
    nameEdit_->setEnabled(!checked);
    nameEdit_->setFocus();
}

void CStatusDlg::Apply() {
    const QString name = nameEdit_->text();
    const int bytes = TextBytes(name);
    if (bytes < kMinNameBytes || bytes > kMaxNameBytes) {
        CPLCMsgDlg message(window());
        message.SetText(tr("网络名称长度应为4-23个字节"));
        message.SetPicture(NoticeIcon::kError);
        message.exec();
        return;
    }
    CPLCAffirmDlg dialog(window());
    // The name is taken when the question is accepted, on the page's thread.
    connect(&dialog, &CPLCAffirmDlg::affirmed, this,
            [this] { StartApplyWorker(nameEdit_->text()); });
    dialog.SetQuestion(tr("确定设置网络名称吗？"));
    dialog.SetWaitingText(tr("正在设置设备的网络名称，请稍候。"));
    // Only the local device takes the name: every other adapter keeps the old key and drops
    // off.
    dialog.SetSecondLine(RenameDropsOthers());
    affirm_ = &dialog;
    dialog.exec();
    affirm_ = nullptr;
}

void CStatusDlg::StartApplyWorker(const QString& name) {
    StartWorker([this, name] {
        LibraryTurn turn(library_, LibraryTurn::kWithBracket);
        const auto field = NameField<24>(name);
        const unsigned char type = library_.GetPLCType();
        int result = 0;
        int code = 7;
        if (type == 1 || type == 2) {
            result = type == 1 ? library_.SetLocalDevNetworkName(field.data())
                               : library_.BrcmSetAvlnHfid(field.data());
            code = result == 1 ? 1 : result == -1 ? 2 : 7;
        } else if (type == 0) {
            // No local device, or another program holds the adapter: say which.
            code = AdapterWasBusy(library_) ? kNoticeAdapterBusy : 2;
        }
        if (result == 1) {
            emit nameApplied(name);
            WorkerSleep(kNameAppliedSettleMs);
        }
        PostNotice(code);
        emit applyDone();
    });
}

void CStatusDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Apply();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        return;  // swallowed
    }
    CPageBase::keyPressEvent(event);
}

}  // namespace zentrivo
