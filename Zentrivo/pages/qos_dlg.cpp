/*
 * Reads the adapter's quality-of-service setting on the page's rescan worker, shows it either as a
 * quick-mode preset or as advanced per-priority CAP lists, and writes it back on a save worker.
 * Results leave the workers through queued signals (readingComputed, saveDone, adapterBusy), so
 * the controls change only on the user-interface thread. last_ holds the last reading for both
 * chip families and supplies every field the page does not show. block_ holds a Qualcomm-family
 * parameter block with the address of the device it came from; a Qualcomm-family save writes
 * through it, so EnsureKeptBlock reads it again when it is not whole or belongs to another device.
 */
#include "qos_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>

#include <algorithm>
#include <cstring>

#include "../controls/plc_button.h"
#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../controls/small_dialogs.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"

namespace zentrivo {

namespace {

const QColor kTitleColour(93, 143, 202);
// The base priorities every Qualcomm-family preset writes; MatchQosPreset gives no preset for a
// reading with any other values.
constexpr uint8_t kBasePriority[4] = {1, 1, 3, 2};
// A Qualcomm-family CAP the library leaves as the block has it.
constexpr uint8_t kUnsetCap = 0xFF;
constexpr int kCapCount = 4;

QFont Arial(int pixelSize, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void PaintBlackOnWhite(QWidget* widget) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::Window, Qt::white);
    widget->setPalette(colours);
}

// True when the field's N bytes equal values, in order.
template <size_t N>
bool Equal(const uint8_t (&field)[N], const std::array<uint8_t, N>& values) {
    return std::equal(values.begin(), values.end(), field);
}

bool AllZero(const uint8_t (&field)[8]) {
    return std::all_of(field, field + 8, [](uint8_t cap) { return cap == 0; });
}

// The preset whose VLAN (and, for the Qualcomm family, TOS) CAPs these are.
int MatchCaps(const uint8_t (&vlan)[8], const uint8_t (&tos)[8]) {
    // The Internet preset is the reading whose VLAN and TOS CAPs are all zero.
    if (AllZero(vlan) && AllZero(tos)) {
        return kInternet;
    }
    // Every other preset's pattern is PresetPattern(preset - 1); for preset 3, for example, both
    // tables must equal {2,0,0,1,2,2,3,3}.
    for (int preset = kOnlineGame; preset <= kVoip; ++preset) {
        const auto pattern = PresetPattern(static_cast<uint8_t>(preset - 1));
        if (Equal(vlan, pattern) && Equal(tos, pattern)) {
            return preset;
        }
    }
    // Any other table has no preset and is shown in advanced mode.
    return kNoPreset;
}

void SelectCap(QComboBox* list, uint8_t cap) {
    // Values 0 to 3 select CAP0 to CAP3; anything else, such as the unset 0xFF, leaves the list
    // with no selection.
    list->setCurrentIndex(cap < kCapCount ? cap : -1);
}

// The CAP a list shows; a list without a selection keeps the value read last.
uint8_t CapOf(const QComboBox* list, uint8_t kept) {
    const int index = list->currentIndex();
    // So an unset CAP goes back unchanged in a save from advanced mode.
    return index >= 0 && index < kCapCount ? static_cast<uint8_t>(index) : kept;
}

}  // namespace

std::array<uint8_t, 8> PresetPattern(uint8_t p) {
    // Only the first entry depends on the preset; priorities 1 to 7 are the same in every pattern.
    return {p, 0, 0, 1, 2, 2, 3, 3};
}

QosData PresetQosData(int preset) {
    // Value-initialised, so every field not set below is zero.
    QosData qos{};
    std::memcpy(qos.basePriority, kBasePriority, sizeof kBasePriority);
    qos.vlanEnable = 1;
    // The TOS CAPs are written below but TOS stays off; MatchQosPreset asks for exactly this
    // combination.
    qos.tosEnable = 0;
    // The Internet preset, and any lower value, keeps every CAP at zero.
    if (preset > kInternet) {
        const auto pattern = PresetPattern(static_cast<uint8_t>(preset - 1));
        std::copy(pattern.begin(), pattern.end(), qos.vlanCap);
        std::copy(pattern.begin(), pattern.end(), qos.tosCap);
    }
    return qos;
}

BrcmQos PresetBrcmQos(int preset) {
    BrcmQos qos{};
    // Both flags are on but only the VLAN CAPs get the pattern; the TOS CAPs stay zero, as
    // MatchBrcmPreset expects.
    qos.tosFlag = 1;
    qos.vlanFlag = 1;
    if (preset > kInternet) {
        const auto pattern = PresetPattern(static_cast<uint8_t>(preset - 1));
        std::copy(pattern.begin(), pattern.end(), qos.vlanCap);
    }
    return qos;
}

int MatchQosPreset(const QosData& qos) {
    // A reading matches a preset only when its base priorities and both switches are what
    // PresetQosData writes.
    if (!std::equal(kBasePriority, kBasePriority + 4, qos.basePriority) || qos.vlanEnable != 1 ||
        qos.tosEnable != 0) {
        return kNoPreset;
    }
    return MatchCaps(qos.vlanCap, qos.tosCap);
}

int MatchBrcmPreset(const BrcmQos& qos) {
    if (qos.tosFlag != 1 || qos.vlanFlag != 1 || !AllZero(qos.tosCap)) {
        return kNoPreset;
    }
    // The Broadcom presets keep every TOS CAP at 0: match the VLAN CAPs against themselves.
    const uint8_t(&vlan)[8] = qos.vlanCap;
    if (AllZero(vlan)) {
        return kInternet;
    }
    for (int preset = kOnlineGame; preset <= kVoip; ++preset) {
        if (Equal(vlan, PresetPattern(static_cast<uint8_t>(preset - 1)))) {
            return preset;
        }
    }
    return kNoPreset;
}

CAdvanceDlg::CAdvanceDlg(AppState& app, QWidget* parent)
    : CPageBase(QStringLiteral("CAdvanceDlg"), app, kEntryPoints, parent) {
    // Queued, so these slots run on the page's own thread although the signals are emitted from
    // workers.
    connect(this, &CAdvanceDlg::readingComputed, this, &CAdvanceDlg::OnReadingComputed,
            Qt::QueuedConnection);
    connect(this, &CAdvanceDlg::saveDone, this, &CAdvanceDlg::OnSaveDone, Qt::QueuedConnection);
    connect(
        this, &CAdvanceDlg::adapterBusy, this, [this](bool busy) { busy_->setVisible(busy); },
        Qt::QueuedConnection);
    // The Qualcomm-family CAPs start unset, so a save made before any reading leaves them as the
    // block has them.
    std::memset(last_.qca.vlanCap, kUnsetCap, sizeof last_.qca.vlanCap);
    std::memset(last_.qca.tosCap, kUnsetCap, sizeof last_.qca.tosCap);
    BuildFace();
}

void CAdvanceDlg::BuildFace() {
    resize(645, 346);
    background_ = PageBackground(QStringLiteral("page_qos"), QSize(645, 346));
    title_ = new CPLCStatic(tr("服务质量设置："), this);
    title_->setObjectName(QStringLiteral("60001"));
    title_->fontDescription = Arial(16, true);
    title_->RebuildFont();
    title_->SetTextColour(kTitleColour);
    title_->setGeometry(RectFromEdges(5, 3, 205, 25));
    auto* heading = new QLabel(tr("优先级"), this);
    heading->setFont(Arial(15, false));
    heading->setGeometry(RectFromEdges(330, 55, 380, 79));

    auto radio = [this](const QString& text, int left, int top, int right, int bottom) {
        auto* button = new QRadioButton(text, this);
        button->setAutoExclusive(false);  // the page sets every check itself
        button->setGeometry(RectFromEdges(left, top, right, bottom));
        PaintBlackOnWhite(button);
        return button;
    };
    quick_ = radio(tr("快速设置"), 15, 30, 215, 54);
    quick_->setFont(Arial(15, false));
    advanced_ = radio(tr("高级设置"), 295, 30, 495, 54);
    advanced_->setFont(Arial(15, false));
    const std::array<QString, 4> presetTexts = {tr("互联网"), tr("在线游戏"), tr("音频或视频"),
                                                tr("IP电话")};
    for (int i = 0; i < 4; ++i) {
        presets_[i] = radio(presetTexts[i], 70, 80 + 50 * i, 220, 104 + 50 * i);
        // A preset click only sets the checks; the presets are enabled only in quick mode.
        connect(presets_[i], &QAbstractButton::clicked, this, [this, i] { ChoosePreset(i + 1); });
    }
    connect(quick_, &QAbstractButton::clicked, this, &CAdvanceDlg::SetQuickMode);
    connect(advanced_, &QAbstractButton::clicked, this, &CAdvanceDlg::SetAdvancedMode);

    vlanSwitch_ = new QCheckBox(tr("VLAN标签"), this);
    vlanSwitch_->setGeometry(RectFromEdges(420, 50, 520, 74));
    tosSwitch_ = new QCheckBox(tr("TOS字段"), this);
    tosSwitch_->setGeometry(RectFromEdges(540, 50, 620, 74));
    for (QCheckBox* box : {vlanSwitch_, tosSwitch_}) {
        PaintBlackOnWhite(box);
    }
    for (int k = 0; k < 8; ++k) {
        auto* row = new QLabel(QString::number(k), this);
        row->setGeometry(RectFromEdges(343, 77 + 29 * k, 393, 101 + 29 * k));
        PaintBlackOnWhite(row);
        for (auto* lists : {&vlanLists_, &tosLists_}) {
            auto* list = new QComboBox(this);
            list->addItems({QStringLiteral("CAP0"), QStringLiteral("CAP1"), QStringLiteral("CAP2"),
                            QStringLiteral("CAP3")});
            // The lists show no selection until a reading arrives.
            list->setCurrentIndex(-1);
            list->setAccessibleName(lists == &vlanLists_ ? tr("VLAN 优先级 %1").arg(k)
                                                         : tr("TOS 优先级 %1").arg(k));
            const int left = lists == &vlanLists_ ? 420 : 540;
            list->setGeometry(RectFromEdges(left, 75 + 30 * k, left + 80, 99 + 30 * k));
            (*lists)[k] = list;
        }
    }
    // A switch enables or disables its column of lists at once; SetAdvancedMode applies the same
    // rule when the mode changes.
    connect(vlanSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        for (QComboBox* list : vlanLists_) {
            list->setEnabled(on);
        }
    });
    connect(tosSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
        for (QComboBox* list : tosLists_) {
            list->setEnabled(on);
        }
    });

    save_ = new CPLCButton(this);
    save_->SetImageSet(QStringLiteral("button_save"));
    save_->setGeometry(RectFromEdges(530, 322, 629, 346));
    save_->CaptureBackground(background_);
    connect(save_, &QAbstractButton::clicked, this, &CAdvanceDlg::SaveQos);
    // The busy hint is hidden until a read reports a busy adapter.
    busy_ = new QLabel(AdapterBusyText(), this);
    busy_->setObjectName(QStringLiteral("busyHint"));
    busy_->setFont(Arial(13, false));
    busy_->setWordWrap(true);
    QPalette red = busy_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    busy_->setPalette(red);
    busy_->setGeometry(RectFromEdges(15, 296, 520, 340));
    busy_->hide();

    // The keyboard reads the page as the eye does: quick mode and its presets, then advanced
    // mode, its two switches and the lists row by row, then Save.
    std::vector<QWidget*> order = {quick_,      presets_[0], presets_[1], presets_[2],
                                   presets_[3], advanced_,   vlanSwitch_, tosSwitch_};
    for (int k = 0; k < 8; ++k) {
        order.push_back(vlanLists_[k]);
        order.push_back(tosLists_[k]);
    }
    order.push_back(save_);
    // Each widget is chained after the one before it, so Tab follows the list's order.
    for (size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

void CAdvanceDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

// ---- modes and presets ----

void CAdvanceDlg::ChoosePreset(int preset) {
    quick_->setChecked(true);
    for (int i = 0; i < 4; ++i) {
        presets_[i]->setChecked(i + 1 == preset);
    }
    // The chosen preset is kept for SetQuickMode and the Fill methods.
    presetState_ = preset;
}

void CAdvanceDlg::SetQuickMode() {
    quick_->setChecked(true);
    advanced_->setChecked(false);
    for (QRadioButton* preset : presets_) {
        preset->setEnabled(true);
    }
    vlanSwitch_->setEnabled(false);
    tosSwitch_->setEnabled(false);
    for (int k = 0; k < 8; ++k) {
        vlanLists_[k]->setEnabled(false);
        tosLists_[k]->setEnabled(false);
    }
    // Returning to quick mode restores the last preset, or Internet when there is none; after
    // reading a table that matches no preset, a click on quick mode selects Internet.
    ChoosePreset(presetState_ >= kInternet && presetState_ <= kVoip ? presetState_ : kInternet);
}

void CAdvanceDlg::SetAdvancedMode() {
    quick_->setChecked(false);
    advanced_->setChecked(true);
    for (QRadioButton* preset : presets_) {
        // In advanced mode no preset stays checked and none can be clicked.
        preset->setChecked(false);
        preset->setEnabled(false);
    }
    vlanSwitch_->setEnabled(true);
    tosSwitch_->setEnabled(true);
    for (int k = 0; k < 8; ++k) {
        // Each column is enabled only while its switch is checked.
        vlanLists_[k]->setEnabled(vlanSwitch_->isChecked());
        tosLists_[k]->setEnabled(tosSwitch_->isChecked());
    }
}

void CAdvanceDlg::ShowReading(const QosReading& reading) {
    // last_ is replaced whole, so a later save keeps every field of this reading.
    last_ = reading;
    // Cleared before matching, so a preset from an earlier reading cannot outlive it.
    presetState_ = kNoPreset;
    // A Broadcom reading fills the lists from its own record, any other from the Qualcomm-family
    // record.
    const uint8_t* vlan = reading.brcm ? reading.broadcom.vlanCap : reading.qca.vlanCap;
    const uint8_t* tos = reading.brcm ? reading.broadcom.tosCap : reading.qca.tosCap;
    for (int k = 0; k < 8; ++k) {
        SelectCap(vlanLists_[k], vlan[k]);
        SelectCap(tosLists_[k], tos[k]);
    }
    vlanSwitch_->setChecked(reading.brcm ? reading.broadcom.vlanFlag == 1
                                         : reading.qca.vlanEnable == 1);
    tosSwitch_->setChecked(reading.brcm ? reading.broadcom.tosFlag == 1
                                        : reading.qca.tosEnable == 1);
    const int preset =
        reading.brcm ? MatchBrcmPreset(reading.broadcom) : MatchQosPreset(reading.qca);
    // A matched reading opens in quick mode with its preset, any other in advanced mode with the
    // lists just filled.
    if (preset != kNoPreset) {
        presetState_ = preset;
        SetQuickMode();
    } else {
        SetAdvancedMode();
    }
}

// ---- records from the controls ----

QosData CAdvanceDlg::FillQosData() const {
    if (quick_->isChecked()) {
        // In quick mode the chosen preset gives a fresh record; without one the last reading goes
        // back as it was.
        return presetState_ != kNoPreset ? PresetQosData(presetState_) : last_.qca;
    }
    if (!advanced_->isChecked()) {
        return last_.qca;
    }
    // Advanced mode starts from the last reading, so fields outside the page keep their read
    // values; only the base priorities are forced to the preset ones.
    QosData qos = last_.qca;
    std::memcpy(qos.basePriority, kBasePriority, sizeof kBasePriority);
    qos.vlanEnable = vlanSwitch_->isChecked() ? 1 : 0;
    qos.tosEnable = tosSwitch_->isChecked() ? 1 : 0;
    for (int k = 0; k < 8; ++k) {
        // A list with no selection keeps the CAP that was read.
        qos.vlanCap[k] = CapOf(vlanLists_[k], last_.qca.vlanCap[k]);
        qos.tosCap[k] = CapOf(tosLists_[k], last_.qca.tosCap[k]);
    }
    return qos;
}

BrcmQos CAdvanceDlg::FillBrcmQos() const {
    if (quick_->isChecked()) {
        return presetState_ != kNoPreset ? PresetBrcmQos(presetState_) : last_.broadcom;
    }
    if (!advanced_->isChecked()) {
        return last_.broadcom;
    }
    // Everything read is kept except the two flags and the CAPs.
    BrcmQos qos = last_.broadcom;
    qos.vlanFlag = vlanSwitch_->isChecked() ? 1 : 0;
    qos.tosFlag = tosSwitch_->isChecked() ? 1 : 0;
    for (int k = 0; k < 8; ++k) {
        qos.vlanCap[k] = CapOf(vlanLists_[k], last_.broadcom.vlanCap[k]);
        qos.tosCap[k] = CapOf(tosLists_[k], last_.broadcom.tosCap[k]);
    }
    return qos;
}

// ---- refresh ----

void CAdvanceDlg::OnActivate() {
    // The page is repainted at once, then a rescan worker reads the setting.
    repaint();
    StartRefresh();
}

void CAdvanceDlg::PostNotice(int code) {
    // Notices are posted only once a main window is known.
    if (app_.mainWindow != nullptr) {
        PostAppMessage(app_.mainWindow, WM_RESULT_NOTICE, 0, code);
    }
}

void CAdvanceDlg::Refresh() {
    // Runs on the rescan worker; the queued readingComputed takes the result to the user-interface
    // thread.
    emit readingComputed(ReadSetting());
}

std::optional<QosReading> CAdvanceDlg::ReadSetting() {
    QosReading reading;
    const unsigned char type = library_.GetPLCType();
    // A busy adapter is checked for only when no chip type was found.
    const bool busy = type == 0 && AdapterWasBusy(library_);
    // Emitted on every read, so the hint disappears once the adapter is free again.
    emit adapterBusy(busy);
    if (busy) {
        return std::nullopt;  // the controls keep what they show, marked as not updated
    }
    // No type and an idle adapter: notice 2 goes to the main window.
    if (type == 0) {
        PostNotice(2);
        return std::nullopt;
    }
    if (type == 2) {
        reading.brcm = true;
        const int result = library_.BrcmGetQos(&reading.broadcom);
        // Only -1 posts the notice; any result other than 1 leaves the controls as they are.
        if (result == -1) {
            PostNotice(2);
        }
        return result == 1 ? std::optional(reading) : std::nullopt;
    }
    // The Qualcomm-family path needs the local device's address to tag the block it reads.
    DeviceInfo local{};
    if (library_.GetLocalDevInfo(&local) != 1) {
        PostNotice(2);
        return std::nullopt;
    }
    // Marked incomplete before the read, so a failed read never leaves an old block passing as
    // whole.
    block_.whole = false;
    const int result =
        library_.GetQosDataAndPIB(&reading.qca, block_.bytes.data(), FERROVEX_PIB_BUFFER);
    // This failure posts no notice.
    if (result != 1) {
        return std::nullopt;  // the controls keep what they show
    }
    block_.whole = true;
    // The block is tied to the device it came from; EnsureKeptBlock compares this address before a
    // save.
    std::memcpy(block_.mac, local.mac, sizeof block_.mac);
    return reading;
}

// ---- save ----

void CAdvanceDlg::SaveQos() {
    // Neither mode is checked only before any reading and any click; ShowSaveResult(0) shows the
    // general failure message.
    if (!quick_->isChecked() && !advanced_->isChecked()) {
        ShowSaveResult(0);  // nothing was read and nothing chosen: there is nothing to save
        return;
    }
    // OnSaveDone enables it again.
    save_->setEnabled(false);  // one save at a time
    // Both records are built here from the controls and copied into the worker, which never
    // touches a control.
    const QosData qca = FillQosData();
    const BrcmQos broadcom = FillBrcmQos();
    StartWorker([this, qca, broadcom] {
        int result = 0;
        {
            // The library turn is held for the whole save and ends at the brace, before the result
            // is emitted.
            LibraryTurn turn(library_, LibraryTurn::kWithBracket);
            result = SaveOnWorker(qca, broadcom);
        }
        // Queued to OnSaveDone on the user-interface thread.
        emit saveDone(result);
    });
}

bool CAdvanceDlg::EnsureKeptBlock(int& result) {
    DeviceInfo local{};
    const int found = library_.GetLocalDevInfo(&local);
    if (found != 1) {
        // A -1 from the library means no local device and passes through; any other failure
        // becomes 0, the general failure.
        result = found == -1 ? -1 : 0;
        return false;
    }
    // The kept block is reused only when it was read whole from this same address.
    if (block_.whole && std::memcmp(block_.mac, local.mac, sizeof local.mac) == 0) {
        return true;
    }
    // The kept block is not this device's (or none was read whole): read it now rather than
    // replace the device's block with one that is not its own.
    QosData scratch{};
    // The QoS record read alongside is discarded; only the block is kept, and the record to write
    // comes from the page.
    const int read = library_.GetQosDataAndPIB(&scratch, block_.bytes.data(), FERROVEX_PIB_BUFFER);
    if (read != 1) {
        // A failed read leaves the block marked not whole, so the next save tries again.
        block_.whole = false;
        result = read == -1 ? -1 : 0;
        return false;
    }
    block_.whole = true;
    std::memcpy(block_.mac, local.mac, sizeof block_.mac);
    return true;
}

int CAdvanceDlg::SaveOnWorker(const QosData& qca, const BrcmQos& broadcom) {
    const unsigned char type = library_.GetPLCType();
    if (type == 0) {
        // No chip type: kSaveBusy when the adapter was busy, otherwise -1 for no local device.
        return AdapterWasBusy(library_) ? kSaveBusy : -1;
    }
    if (type == 2) {
        // Copied because BrcmSetQos is given a pointer to a record it can change.
        BrcmQos record = broadcom;
        return library_.BrcmSetQos(&record);
    }
    int result = 0;
    if (!EnsureKeptBlock(result)) {
        return result;
    }
    QosData record = qca;
    // The library result is returned as it is; 1 means success.
    result = library_.SetQosDataFromPIB(&record, block_.bytes.data());
    // The device's block has changed (or may have): the next save reads it again.
    block_.whole = false;
    return result;
}

void CAdvanceDlg::ShowSaveResult(int result) {
    CPLCMsgDlg message(this);
    // The result decides the message: 1 is success, kSaveBusy the busy notice, -1 the local device
    // not connected, anything else a failure.
    if (result == 1) {
        message.SetPicture(NoticeIcon::kInfo);
        message.SetText(tr("设置服务质量成功。"));
    } else {
        message.SetPicture(NoticeIcon::kError);
        message.SetText(result == kSaveBusy ? AdapterBusyNotice()
                        : result == -1 ? tr("本地设备尚未连接，请先连接本地设备。")
                                       : tr("设置服务质量失败。"));
    }
    message.exec();
}

void CAdvanceDlg::OnReadingComputed(const std::optional<QosReading>& reading) {
    // With no reading the controls keep what they showed.
    if (reading) {
        ShowReading(*reading);
    }
    // refreshed is emitted whether or not a reading arrived.
    emit refreshed();
}

void CAdvanceDlg::OnSaveDone(int result) {
    // Save is enabled again before the result message opens.
    save_->setEnabled(true);
    ShowSaveResult(result);
}

}  // namespace zentrivo
