/*
 * Runs the System page: factory restore of the local device or of every device with a confirmed
 * password, one network name for all those devices, and the firmware upgrade. Each action is
 * confirmed on the page's thread. Restore-all and set-all first survey the network on a worker so
 * the confirmation can name the stations they leave alone. The chosen action then runs on a worker
 * inside a LibraryTurn bracket, and the queued signals surveyed, workDone and familyRead carry the
 * results back to slots that close dialogs and post notices to the main window. systemMode_ and
 * surveyMode_ allow only one confirmation at a time, and shortLayout_ (set by PrepareSystemPage)
 * moves the controls and hides the name controls.
 */
#include "system_dlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <cstring>

#include "../controls/plc_button.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../controls/small_dialogs.h"
#include "../shell/messages.h"
#include "../shell/workers.h"
#include "device_text.h"
#include "status_dlg.h"
#include "upgrade_dlg.h"

namespace zentrivo {

namespace {

// Pauses that give restored or re-keyed devices time to come back.
constexpr int kAfterRestoreMs = 4000;
// Slept in SetNameOnWorker after the local device is renamed and before stations are re-added; it
// runs even when an earlier step failed.
constexpr int kAfterNameMs = 6000;
// Slept in RunAction only after a set-all whose result was 1, before the local device's network
// name is stored.
constexpr int kAfterRejoinMs = 4000;
// The family read for the upgrade dialog when another program held the adapter.
constexpr int kFamilyBusy = -1;

// tr() in Confirm translates these strings in the class context, so the QT_TRANSLATE_NOOP context
// here must stay "zentrivo::CSystemDlg" to match.
struct Confirmation {
    // Translated where shown.
    const char* question;
    const char* waiting;
};
// Confirm indexes this array directly by Mode value (0 restore local, 1 restore all, 2 set name),
// so the entries must stay in the order of those values.
constexpr std::array<Confirmation, 3> kConfirmations = {{
    {QT_TRANSLATE_NOOP("zentrivo::CSystemDlg", "确定恢复本地设备出厂设置吗？"),
     QT_TRANSLATE_NOOP("zentrivo::CSystemDlg", "正在恢复本地设备出厂设置，请稍候。")},
    {QT_TRANSLATE_NOOP("zentrivo::CSystemDlg", "确定恢复所有已正确输入密码的设备出厂设置吗？"),
     QT_TRANSLATE_NOOP("zentrivo::CSystemDlg", "正在恢复所有设备出厂设置，请稍候。")},
    {QT_TRANSLATE_NOOP("zentrivo::CSystemDlg",
                       "确定设置网络名称吗？这样会与未正确输入密码的设备断开连接。"),
     QT_TRANSLATE_NOOP("zentrivo::CSystemDlg", "正在设置设备的网络名称，请稍候。")},
}};

// Places of the controls in the normal and the short layout (left, top, right, bottom).
struct Place {
    int left, top, right, bottom;
    QRect rect() const { return RectFromEdges(left, top, right, bottom); }
};
// Only the upgrade and restore controls move between layouts; the name controls keep the geometry
// BuildFace gives them and are hidden in the short layout.
struct Layout {
    Place upgradeTitle, upgradeButton, restoreTitle, restoreLocal, restoreAll;
};
constexpr Layout kNormalLayout = {{15, 37, 230, 61},
                                  {480, 67, 607, 90},
                                  {15, 103, 315, 127},
                                  {35, 150, 162, 173},
                                  {480, 150, 607, 173}};
// Compared with the normal layout, the upgrade button moves down 10 pixels and the restore row
// moves down 35 pixels (for example restoreLocal's top goes from 150 to 185), filling the space
// the hidden name controls leave.
constexpr Layout kShortLayout = {{15, 37, 230, 61},
                                 {480, 77, 607, 100},
                                 {15, 138, 315, 162},
                                 {35, 185, 162, 208},
                                 {480, 185, 607, 208}};

// Returns the first remembered entry whose address text matches and whose verified flag is 1, else
// nullptr. The pointer points into remembered, so it is only valid while that vector lives.
const DeviceEntry* FindVerified(const uint8_t mac[6], const std::vector<DeviceEntry>& remembered) {
    const QString text = MacText(mac);
    for (const DeviceEntry& entry : remembered) {
        if (entry.verified == 1 && entry.macText == text) {
            return &entry;
        }
    }
    return nullptr;
}

// "Name (address)" of a remembered device, else its address alone.
QString NamedAddress(const uint8_t mac[6], const std::vector<DeviceEntry>& remembered) {
    // An entry with the right address but an empty name is skipped, so a later entry with the same
    // address can still supply the name.
    const QString text = MacText(mac);
    for (const DeviceEntry& entry : remembered) {
        if (entry.macText == text && !entry.name.isEmpty()) {
            return QStringLiteral("%1 (%2)").arg(entry.name, text);
        }
    }
    return text;
}

// A long list of stations left alone is cut in the confirmation; the whole of it is the line's
// tool tip.
constexpr int kNamesInConfirmation = 2;

// Maps an action result to a notice code: 1 becomes 1, -1 becomes 2, and anything else (such as 0)
// becomes 10. NoticeOfName does the same but uses 7 as its fallback.
int NoticeOfRestore(int result) {
    return result == 1 ? 1 : result == -1 ? 2 : 10;
}

int NoticeOfName(int result) {
    return result == 1 ? 1 : result == -1 ? 2 : 7;
}

}  // namespace

// An empty list gives an empty string, so the confirmation shows no second line. The first
// kNamesInConfirmation names are joined, and a longer list gets a suffix with the full count; with
// five stations, two names appear and the suffix carries 5. kRestoreAll gets its own sentence, and
// every other mode gets the set-name sentence.
QString LeftAloneLine(int mode, const QStringList& leftAlone) {
    if (leftAlone.isEmpty()) {
        return {};
    }
    //: Between the names of a list in a sentence.
    const QString separator = QCoreApplication::translate("zentrivo::CSystemDlg", "、");
    QString names = leftAlone.mid(0, kNamesInConfirmation).join(separator);
    if (leftAlone.size() > kNamesInConfirmation) {
        names +=
            QCoreApplication::translate("zentrivo::CSystemDlg", " 等 %1 台").arg(leftAlone.size());
    }
    return mode == CSystemDlg::kRestoreAll
               ? QCoreApplication::translate("zentrivo::CSystemDlg",
                                             "未输入正确密码、不会恢复并将断开连接：%1")
                     .arg(names)
               : QCoreApplication::translate("zentrivo::CSystemDlg",
                                             "未输入正确密码、将断开连接：%1")
                     .arg(names);
}

// The loop count is clamped to FERROVEX_MAX_STATIONS, and selected.count only grows for verified
// devices, so it never exceeds the clamped count. Each kept device is copied whole, its password
// is overwritten from the remembered entry, and it is marked selected.
DeviceList SelectVerifiedDevices(const DeviceList& devices,
                                 const std::vector<DeviceEntry>& remembered) {
    DeviceList selected{};
    const int count = std::min<int>(devices.count, FERROVEX_MAX_STATIONS);
    for (int i = 0; i < count; ++i) {
        const DeviceEntry* entry = FindVerified(devices.devices[i].mac, remembered);
        if (entry == nullptr) {
            continue;
        }
        DeviceInfo& device = selected.devices[selected.count++];
        device = devices.devices[i];
        CopyTextToField(entry->password, device.devPassword, sizeof device.devPassword, false);
        device.selected = 1;
    }
    return selected;
}

ActionTargets SelectTargets(const NetworkStatus& network,
                            const std::vector<DeviceEntry>& remembered) {
    DeviceList qca{};
    // The whole station arrays are copied whatever the counts; only the counts are clamped. The
    // Qualcomm table is filtered by verification, while the Broadcom list is passed on unfiltered.
    qca.count = std::min<uint8_t>(network.qcaCount, FERROVEX_MAX_STATIONS);
    std::memcpy(qca.devices, network.qcaStations, sizeof qca.devices);
    ActionTargets targets;
    targets.qca = SelectVerifiedDevices(qca, remembered);
    targets.brcm.count = std::min<uint8_t>(network.brcmCount, FERROVEX_MAX_BRCM_STATIONS);
    std::memcpy(targets.brcm.stations, network.brcmStations, sizeof targets.brcm.stations);
    return targets;
}

// Skips the local device's own address and every station with a verified remembered entry. Each
// remaining station is listed as "name (address)", or as its address alone when no name is
// remembered.
QStringList LeftAloneStations(const NetworkStatus& network,
                              const std::vector<DeviceEntry>& remembered) {
    QStringList names;
    const int count = std::min<int>(network.qcaCount, FERROVEX_MAX_STATIONS);
    for (int i = 0; i < count; ++i) {
        const uint8_t* mac = network.qcaStations[i].mac;
        if (std::memcmp(mac, network.localMac, 6) == 0 || FindVerified(mac, remembered)) {
            continue;
        }
        names.append(NamedAddress(mac, remembered));
    }
    return names;
}

// The three connections are queued because the signals are emitted on worker threads, so their
// slots and the lambda run on the page's thread. The lambda re-enables the upgrade button that
// OpenUpgrade disabled, then either reports a busy adapter or opens the upgrade dialog.
CSystemDlg::CSystemDlg(AppState& app, QWidget* parent)
    : CPageBase(QStringLiteral("CSystemDlg"), app, kEntryPoints, parent) {
    CPLCUpgradeDLG::PrefetchFace();
    BuildFace();
    connect(this, &CSystemDlg::surveyed, this, &CSystemDlg::OnSurveyed, Qt::QueuedConnection);
    connect(this, &CSystemDlg::workDone, this, &CSystemDlg::OnWorkDone, Qt::QueuedConnection);
    connect(
        this, &CSystemDlg::familyRead, this,
        [this](int family) {
            upgradeButton_->setEnabled(true);
            if (family == kFamilyBusy) {
                PostNotice(kNoticeAdapterBusy);  // no upgrade while another program holds it
                return;
            }
            RunUpgradeDialog(family);
        },
        Qt::QueuedConnection);
}

void CSystemDlg::BuildFace() {
    // The fixed size matches the size PlaceControls asks PageBackground for.
    resize(645, 346);
    auto title = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont arial(QStringLiteral("Arial"));
        arial.setPixelSize(18);
        arial.setWeight(QFont::Bold);
        label->setFont(arial);
        return label;
    };
    upgradeTitle_ = title(tr("更新固件："));
    restoreTitle_ = title(tr("恢复出厂设置："));
    nameTitle_ = title(tr("设置所有设备网络名称："));
    nameTitle_->setGeometry(RectFromEdges(15, 215, 315, 259));
    nameEdit_ = new QLineEdit(this);
    nameEdit_->setGeometry(RectFromEdges(35, 260, 185, 284));
    nameEdit_->setAccessibleName(tr("所有设备的网络名称"));
    defaultBox_ = new QCheckBox(tr("使用默认(HomePlugAV)"), this);
    defaultBox_->setGeometry(RectFromEdges(215, 260, 466, 285));
    QPalette white = defaultBox_->palette();
    white.setColor(QPalette::Window, Qt::white);
    defaultBox_->setPalette(white);
    connect(defaultBox_, &QCheckBox::clicked, this, &CSystemDlg::OnDefaultToggled);
    upgradeButton_ = new CPLCButton(this);
    restoreLocal_ = new CPLCButton(this);
    restoreAll_ = new CPLCButton(this);
    setName_ = new CPLCButton(this);
    setName_->setGeometry(RectFromEdges(480, 260, 607, 283));
    connect(upgradeButton_, &QAbstractButton::clicked, this, &CSystemDlg::OpenUpgrade);
    connect(restoreLocal_, &QAbstractButton::clicked, this, &CSystemDlg::RestoreLocal);
    connect(restoreAll_, &QAbstractButton::clicked, this, &CSystemDlg::RestoreAll);
    connect(setName_, &QAbstractButton::clicked, this, &CSystemDlg::ApplyNameToAll);
    // The keyboard reads the page top to bottom: upgrade, the two restores, then the name.
    const std::array<QWidget*, 6> order = {upgradeButton_, restoreLocal_, restoreAll_,
                                           nameEdit_,      defaultBox_,   setName_};
    // Links each widget to the next, so Tab walks the six widgets in array order.
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    PlaceControls();
}

void CSystemDlg::PlaceControls() {
    // Rebuilds background_ for the current layout and hands it to every button again, so the
    // buttons receive the new pixmap after each layout switch. It also repositions the controls
    // that move.
    const Layout& layout = shortLayout_ ? kShortLayout : kNormalLayout;
    background_ = PageBackground(
        shortLayout_ ? QStringLiteral("page_system_short") : QStringLiteral("page_system"),
        QSize(645, 346));
    upgradeTitle_->setGeometry(layout.upgradeTitle.rect());
    restoreTitle_->setGeometry(layout.restoreTitle.rect());
    upgradeButton_->setGeometry(layout.upgradeButton.rect());
    restoreLocal_->setGeometry(layout.restoreLocal.rect());
    restoreAll_->setGeometry(layout.restoreAll.rect());
    const std::array<std::pair<CPLCButton*, const char*>, 4> images = {
        {{upgradeButton_, "button_upgrade"},
         {restoreLocal_, "button_restore_local"},
         {restoreAll_, "button_restore_all"},
         {setName_, "button_set_all"}}};
    for (const auto& [button, imageSet] : images) {
        button->SetImageSet(QString::fromLatin1(imageSet));
        button->CaptureBackground(background_);
    }
    // Hiding the name controls is not enough to block them on its own; ApplyNameToAll also returns
    // early in the short layout, which covers the Enter key.
    for (QWidget* part :
         std::initializer_list<QWidget*>{nameTitle_, nameEdit_, defaultBox_, setName_}) {
        part->setVisible(!shortLayout_);
    }
    update();
}

void CSystemDlg::PrepareSystemPage() {
    // Does nothing while the page is not available, and preparations_ counts only the calls that
    // get past this check. brcmLocal is set to 1 by RunAction when GetPLCType returns 2.
    if (!available()) {
        return;
    }
    ++preparations_;
    shortLayout_ = app_.brcmLocal.load() == 1;
    PlaceControls();
}

void CSystemDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

void CSystemDlg::PostNotice(int code) {
    // The notice is dropped when there is no main window.
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_RESULT_NOTICE, 0, code);
    }
}

// ---- the actions ----

void CSystemDlg::OnDefaultToggled(bool checked) {
    // Checking the box fills in the default name and locks the edit field; unchecking it clears
    // the field and unlocks it for typing.
    nameEdit_->setText(checked ? QString::fromLatin1(kDefaultName) : QString());
    nameEdit_->setEnabled(!checked);
    defaultBox_->setFocus();
}

void CSystemDlg::RestoreLocal() {
    Confirm(kRestoreLocal);
}

void CSystemDlg::RestoreAll() {
    SurveyThenConfirm(kRestoreAll);
}

void CSystemDlg::ApplyNameToAll() {
    if (shortLayout_) {
        // With a Broadcom-family local device the name of all devices is not offered: a name
        // change would re-key the stations but not the local device and split the network.
        return;
    }
    // Lengths are counted in bytes and must lie between 4 and 23 inclusive: a 3-byte or a 24-byte
    // name shows the modal error and starts no survey.
    const int bytes = TextBytes(nameEdit_->text());
    // The same rule as the local device's name on the Status page.
    if (bytes < CStatusDlg::kMinNameBytes || bytes > CStatusDlg::kMaxNameBytes) {
        CPLCMsgDlg message(window());
        message.SetPicture(NoticeIcon::kError);
        message.SetText(tr("网络名称长度应为4-23个字节"));
        message.exec();
        return;
    }
    SurveyThenConfirm(kSetNameAll);
}

void CSystemDlg::SurveyThenConfirm(int mode) {
    // surveyMode_ is set before the worker starts, so a second click while the survey runs is
    // refused. OnSurveyed clears it again.
    if (systemMode_ != kNoMode || surveyMode_ != kNoMode) {
        return;  // a confirmation of this page is open or about to open
    }
    surveyMode_ = mode;
    // The remembered devices are copied by value on the page's thread, so the worker only touches
    // library_. The busy check runs only when no family was read, and leftAlone stays empty unless
    // AllNetworkStatus returns 1.
    StartWorker([this, remembered = RememberedDevices()] {
        NetworkSurvey survey;
        {
            LibraryTurn turn(library_, LibraryTurn::kWithBracket);
            survey.plcType = library_.GetPLCType();
            survey.busy = survey.plcType == 0 && AdapterWasBusy(library_);
            auto network = std::make_unique<NetworkStatus>();
            if (survey.plcType != 0 && library_.AllNetworkStatus(network.get()) == 1) {
                survey.leftAlone = LeftAloneStations(*network, remembered);
            }
        }
        emit surveyed(survey);
    });
}

// surveyMode_ is cleared before Confirm because Confirm blocks in exec. With no family, the notice
// is either the busy code or 2.
void CSystemDlg::OnSurveyed(const NetworkSurvey& survey) {
    const int mode = surveyMode_;
    surveyMode_ = kNoMode;
    if (survey.plcType == 0) {
        // Nothing to confirm without a local device, or while another program holds it.
        PostNotice(survey.busy ? kNoticeAdapterBusy : 2);
        return;
    }
    Confirm(mode, survey.leftAlone);
}

// The dialog lives on the stack and exec runs a nested event loop. affirmed starts the worker
// while exec is still running, so systemMode_ still holds the mode when StartSystemWorker reads
// it. affirm_ lets OnWorkDone close the dialog. The full left-alone list becomes the tool tip
// because the second line shows at most two names; that label may be null.
void CSystemDlg::Confirm(int mode, const QStringList& leftAlone) {
    if (systemMode_ != kNoMode) {
        return;  // a confirmation of this page is open already
    }
    CPLCAffirmDlg dialog(window());
    connect(&dialog, &CPLCAffirmDlg::affirmed, this, &CSystemDlg::StartSystemWorker);
    dialog.SetQuestion(tr(kConfirmations[mode].question));
    dialog.SetWaitingText(tr(kConfirmations[mode].waiting));
    dialog.SetSecondLine(LeftAloneLine(mode, leftAlone));
    // A factory reset cannot be undone: the keyboard starts on Cancel.
    dialog.SetFocusOnCancel(mode == kRestoreLocal || mode == kRestoreAll);
    dialog.BuildQuestionView();
    if (QLabel* second = dialog.secondLineLabel()) {
        second->setToolTip(leftAlone.join(u'\n'));
    }
    affirm_ = &dialog;
    systemMode_ = mode;
    dialog.exec();
    affirm_ = nullptr;
    systemMode_ = kNoMode;
}

// Returns an empty list when there is no store; otherwise it copies every slot in order.
std::vector<DeviceEntry> CSystemDlg::RememberedDevices() const {
    std::vector<DeviceEntry> devices;
    if (app_.store == nullptr) {
        return devices;
    }
    const int count = app_.store->DeviceCount();
    for (int slot = 0; slot < count; ++slot) {
        devices.push_back(app_.store->Device(slot));
    }
    return devices;
}

// The mode, the edit field's text and the remembered devices are read here on the page's thread,
// because the worker must not touch widgets. The vector is then moved into the lambda.
void CSystemDlg::StartSystemWorker() {
    // The worker's inputs are taken here, on the page's thread, before it starts.
    const int mode = systemMode_;
    const QString name = nameEdit_->text();
    std::vector<DeviceEntry> remembered = RememberedDevices();
    StartWorker([this, mode, name, remembered = std::move(remembered)] {
        SystemOutcome outcome;
        {
            LibraryTurn turn(library_, LibraryTurn::kWithBracket);
            outcome = RunAction(mode, name, remembered);
        }
        emit workDone(outcome);
    });
}

// affirm_ is a QPointer, so it is null if the confirmation is already gone. With no unreached
// devices a plain notice is posted; otherwise each unreached device becomes one line of a
// DeviceNotice.
void CSystemDlg::OnWorkDone(const SystemOutcome& outcome) {
    if (affirm_ != nullptr) {
        affirm_->close();
    }
    if (outcome.unreached.empty()) {
        PostNotice(outcome.code);
        return;
    }
    DeviceNotice notice{outcome.code, {}};
    for (const DeviceOutcome& device : outcome.unreached) {
        notice.devices.append(DeviceLine(device));
    }
    if (app_.mainWindow != nullptr) {
        PostResult(app_.mainWindow, WM_RESULT_DEVICES, notice);
    }
}

// The local device is labelled with its address. Every other device is looked up by name, which
// reads the store again for each line.
QString CSystemDlg::DeviceLine(const DeviceOutcome& outcome) const {
    const QString who = outcome.local != 0 ? tr("本地设备 (%1)").arg(MacText(outcome.mac))
                                           : NamedAddress(outcome.mac, RememberedDevices());
    return tr("%1：%2").arg(who, OutcomeReason(outcome));
}

// With no family, the result is the busy code or 2. Set-all is refused with 7 for family 2. For
// set-all, the store takes the new name whenever the local device was renamed, even if some
// stations failed, and a result of 1 with unreached devices becomes 0 (notice 7). Restore-local
// goes straight to the local reset. Restore-all resets the stations first and resets the local
// device only if they succeeded. For example, a restore-all whose local reset succeeded but with
// one unreached station gives result 0 and notice 10.
SystemOutcome CSystemDlg::RunAction(int mode, const QString& name,
                                    const std::vector<DeviceEntry>& remembered) {
    const unsigned char type = library_.GetPLCType();
    if (type == 0) {
        return {AdapterWasBusy(library_) ? kNoticeAdapterBusy : 2, {}};
    }
    app_.brcmLocal = type == 2 ? 1 : 0;
    OutcomeLog log;
    if (mode == kSetNameAll) {
        if (type == 2) {
            return {7, {}};  // the local device would keep its key: refuse rather than split
        }
        bool localRenamed = false;
        int result = SetNameOnWorker(name, remembered, log, localRenamed);
        if (result == 1) {
            WorkerSleep(kAfterRejoinMs);
        }
        // The local device's network carries the new name from now on, whoever else followed.
        if (localRenamed && app_.store != nullptr) {
            app_.store->setNetworkName(name);
        }
        // A device that did not take the new name has dropped off: not a success.
        if (result == 1 && !log.Unreached().empty()) {
            result = 0;
        }
        return {NoticeOfName(result), log.Unreached()};
    }
    int result = 1;
    if (mode == kRestoreAll) {
        result = RestoreAllOnWorker(remembered, log);
    }
    if (result == 1) {
        result = type == 2 ? library_.BrcmLocalReset() : library_.ResetLocalDev();
        log.Take(library_);
    }
    if (result == 1) {
        // The local device is back to the default name whatever the stations did.
        if (app_.store != nullptr) {
            app_.store->setNetworkName(QString::fromLatin1(kDefaultName));
        }
        WorkerSleep(kAfterRestoreMs);
        if (!log.Unreached().empty()) {
            result = 0;
        }
    }
    return {NoticeOfRestore(result), log.Unreached()};
}

// A status of -1 is passed on as -1, and any other status that is not 1 becomes 0. Broadcom
// stations are reset before Qualcomm stations, with the library's outcomes collected after each
// call. On failure, every selected Qualcomm station and the local device are logged as not
// attempted, and RunAction then skips the local reset.
int CSystemDlg::RestoreAllOnWorker(const std::vector<DeviceEntry>& remembered, OutcomeLog& log) {
    auto network = std::make_unique<NetworkStatus>();
    const int status = library_.AllNetworkStatus(network.get());
    if (status != 1) {
        return status == -1 ? -1 : 0;
    }
    ActionTargets targets = SelectTargets(*network, remembered);
    int result = library_.BrcmAllReset(&targets.brcm) == 1 ? 1 : 0;
    log.Take(library_);
    if (result == 1) {
        result = library_.ResetExceptLocal(&targets.qca) == 1 ? 1 : 0;
        log.Take(library_);
    }
    if (result != 1) {
        // What comes after a failed step is not tried; the user hears which devices those are.
        for (int i = 0; i < targets.qca.count; ++i) {
            log.NotAttempted(targets.qca.devices[i].mac, false);
        }
        log.NotAttempted(network->localMac, true);
    }
    return result;
}

// The 24-byte field starts zeroed and takes the name only when it is under 24 bytes, so a 23-byte
// name still ends in a zero. Broadcom stations are renamed first, then the local device, then each
// Qualcomm station rejoins by its password. If the network read fails, targets stays empty and the
// rejoin loop does nothing. Each AddRmtDev result feeds the next iteration, so after the first
// failure the remaining stations are logged as not attempted. The password buffer is one byte
// longer and zeroed, so it always ends in a zero.
int CSystemDlg::SetNameOnWorker(const QString& name, const std::vector<DeviceEntry>& remembered,
                                OutcomeLog& log, bool& localRenamed) {
    std::array<char, 24> field{};
    if (TextBytes(name) < static_cast<int>(field.size())) {
        CopyTextToField(name, field.data(), field.size(), true);
    }
    auto network = std::make_unique<NetworkStatus>();
    int result = library_.AllNetworkStatus(network.get());
    ActionTargets targets;
    if (result == 1) {
        targets = SelectTargets(*network, remembered);
        result = library_.BrcmSetAllAvlnHfid(field.data(), &targets.brcm) == 1 ? 1 : 0;
        log.Take(library_);
        if (result == 1) {
            result = library_.SetLocalDevNetworkName(field.data());
            log.Take(library_);
            localRenamed = result == 1;
        } else {
            log.NotAttempted(network->localMac, true);
        }
    } else if (result != -1) {
        result = 0;
    }
    WorkerSleep(kAfterNameMs);
    // The devices whose password is known join the new network by their password.
    for (int i = 0; i < targets.qca.count; ++i) {
        const DeviceInfo& device = targets.qca.devices[i];
        if (result != 1) {
            log.NotAttempted(device.mac, false);
            continue;
        }
        char password[sizeof device.devPassword + 1] = {};
        std::memcpy(password, device.devPassword, sizeof device.devPassword);
        result = library_.AddRmtDev(field.data(), password);
        log.Take(library_);
    }
    return result;
}

// ---- the upgrade ----

void CSystemDlg::OpenUpgrade() {
    // The disabled button marks a family read that is still pending, and upgrade_ marks a dialog
    // that is already open; either refuses a second start.
    if (!upgradeButton_->isEnabled() || upgrade_ != nullptr) {
        return;
    }
    // The family decides which files the dialog asks for; it is read on a worker like every
    // other library call, and the dialog opens when it is known.
    upgradeButton_->setEnabled(false);
    StartWorker([this] {
        int family = 0;
        {
            LibraryTurn turn(library_, LibraryTurn::kWithBracket);
            family = library_.GetPLCType();
            if (family == 0 && AdapterWasBusy(library_)) {
                family = kFamilyBusy;
            }
        }
        emit familyRead(family);
    });
}

// upgrade_ points at the stack dialog only while exec runs.
void CSystemDlg::RunUpgradeDialog(int familyCode) {
    CPLCUpgradeDLG dialog(familyCode, app_, this, window());
    upgrade_ = &dialog;
    dialog.exec();
    upgrade_ = nullptr;
}

// A relay is forwarded synchronously as a result notice carrying the same lParam, and it is
// consumed even when there is no main window.
bool CSystemDlg::event(QEvent* event) {
    if (IsAppMessage(event, WM_RESULT_RELAY)) {
        if (app_.mainWindow != nullptr) {
            SendAppMessage(app_.mainWindow, WM_RESULT_NOTICE, 0,
                           static_cast<AppMessage*>(event)->lParam);
        }
        return true;
    }
    return CPageBase::event(event);
}

// Enter applies the name to all devices when the key reaches the page, and Escape is swallowed so
// CPageBase never receives it.
void CSystemDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ApplyNameToAll();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        return;  // ignored
    }
    CPageBase::keyPressEvent(event);
}

}  // namespace zentrivo
