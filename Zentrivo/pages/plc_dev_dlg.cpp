/*
 * Draws one device row and fills it from a local, remote or Broadcom record: every fill starts in
 * BeginFill, which sets the row index and recomposes the face only when the badge changes, and
 * ends in DescribeRow for screen readers. The face, keyed by hover state, badge and size, is
 * painted whole and lent to the Modify button as its background. Modify runs the add-device dialog
 * modally with this panel as its owner and brackets the run with WM_DEV_EDITING to the page.
 * event() relays the dialog's name check, renames and password check to the page, keeping entry
 * current for that check.
 */
#include "plc_dev_dlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include "../controls/plc_button.h"
#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../shell/messages.h"
#include "plc_add_dev_dlg.h"

namespace zentrivo {

namespace {

// Every panel has the same size, so they share one mask.
QRegion RoundedPanelMask(QSize size) {
    // The mask is cached in statics keyed by size, so it is rebuilt only when a panel of a
    // different size asks for it.
    static QSize maskSize;
    static QRegion mask;
    if (size != maskSize) {
        mask = RoundedMask(size);
        maskSize = size;
    }
    return mask;
}

CPLCStatic* MakeLabel(QWidget* parent, int left, int top, int right, int bottom) {
    auto* label = new CPLCStatic(parent);
    // Every label uses 13-pixel normal black text at the top left; RebuildFont applies the changed
    // description.
    label->fontDescription.setPixelSize(13);
    label->fontDescription.setWeight(QFont::Normal);
    label->RebuildFont();
    label->SetTextColour(Qt::black);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(RectFromEdges(left, top, right, bottom));
    // The labels let the mouse through, so hover, enter and clicks reach the panel itself.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QString FieldMacText(const uint8_t* mac) {
    return MacText(mac);
}

}  // namespace

CPLCDevDlg::CPLCDevDlg(QWidget* page) : QWidget(page), page_(page) {
    setObjectName(QStringLiteral("CPLCDevDlg"));
    normalBackground_ = LoadPngResource(QStringLiteral("panel_normal"));
    hoverBackground_ = LoadPngResource(QStringLiteral("panel_hover"));
    for (size_t i = 0; i < badges_.size(); ++i) {
        // Pictures are loaded in Badge order, so badges_[i] is the picture for Badge i.
        badges_[i] = LoadPngResource(BadgeResourceName(static_cast<Badge>(i)));
    }
    // Without the normal picture the panel takes the default size; either way it is two pixels
    // taller than its background.
    const QSize background =
        normalBackground_.isNull() ? QSize(kWidth, kHeight - 2) : normalBackground_.size();
    resize(background.width(), background.height() + 2);
    name_ = MakeLabel(this, 50, 8, 122, 24);
    name_->SetElided(true);  // a long name ends in an ellipsis; its tool tip shows it whole
    mac_ = MakeLabel(this, 125, 8, 245, 60);
    password_ = MakeLabel(this, 253, 8, 463, 60);
    rate_ = MakeLabel(this, 480, 8, 550, 60);
    modify_ = new CPLCButton(this);
    modify_->SetImageSet(QStringLiteral("button_modify"));
    modify_->setGeometry(RectFromEdges(546, 5, 612, 26));
    connect(modify_, &QAbstractButton::clicked, this, &CPLCDevDlg::Modify);
    // The row is the keyboard's stop: Enter or Space on it modifies, so the button is not a
    // second stop on every row.
    modify_->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    // The mask is set after the resize so it fits the final size.
    setMask(RoundedPanelMask(size()));
    ComposeFace();
}

QString CPLCDevDlg::nameText() const {
    return name_->text();
}
QString CPLCDevDlg::macText() const {
    return mac_->text();
}
QString CPLCDevDlg::passwordText() const {
    return password_->text();
}
QString CPLCDevDlg::rateText() const {
    return rate_->text();
}

void CPLCDevDlg::BeginFill(int index, std::optional<Badge> badge) {
    index_ = index;
    // A chip key the table does not know keeps the last badge. The face is drawn again only
    // when the badge changed: a refresh of an unchanged list repaints nothing.
    if (badge && *badge != badge_) {
        badge_ = *badge;
        ComposeFace();
    }
}

void CPLCDevDlg::ShowLocalDev(const DeviceInfo& device, const QString& name) {
    // The local device always gets index 0; its rate label holds kLocalRate, which Modify later
    // reads to recognise the local row.
    BeginFill(0, DeviceBadge(device, true));
    name_->setText(name);
    // The local password is shown as read, with no verification marking.
    password_->setText(FieldText(device.devPassword, sizeof device.devPassword));
    rate_->setText(QString::fromLatin1(kLocalRate));
    // Unlike the remote and Broadcom fills, this one leaves entry.macText as it was.
    mac_->setText(FieldMacText(device.mac));
    modify_->show();
    DescribeRow();
}

void CPLCDevDlg::ShowRmtDev(const DeviceInfo& device, int index, int modifiable) {
    BeginFill(index, DeviceBadge(device, false));
    name_->setText(FieldText(device.devName, sizeof device.devName));
    password_->setText(PasswordText(FieldText(device.devPassword, sizeof device.devPassword),
                                    device.selected != 0));
    mac_->setText(FieldMacText(device.mac));
    rate_->setText(RateText(device.txRate));
    entry.macText = mac_->text();
    // Modify is offered only when modifiable is exactly 1; a hidden button also turns off Enter
    // and Space on the row.
    modify_->setVisible(modifiable == 1);
    DescribeRow();
}

void CPLCDevDlg::ShowBrcmDev(const BrcmStation& station, int index) {
    BeginFill(index, ChipKeyBadge(BrcmChipKey(station)));
    name_->setText(FieldText(station.devName, sizeof station.devName));
    // The station's own length is clamped to the field, so a length larger than the field reads
    // the whole field and no further.
    const uint32_t length = std::min<uint32_t>(station.passwordLength, sizeof station.password);
    password_->setText(PasswordText(FieldText(station.password, length), station.flag != 0));
    mac_->setText(FieldMacText(station.mac));
    rate_->setText(BrcmRateText(station));
    entry.macText = mac_->text();
    modify_->show();
    DescribeRow();
}

void CPLCDevDlg::DescribeRow() {
    const QString password = PlainPassword();
    // Three states are told apart: no password, a verified one, and one marked as not verified.
    const QString passwordState = password.isEmpty()   ? tr("无密码")
                                  : PasswordVerified() ? tr("密码 %1").arg(password)
                                                       : tr("密码 %1（未验证）").arg(password);
    setAccessibleName(name_->text());
    setAccessibleDescription(
        tr("%1，物理地址 %2，%3，速率 %4")
            .arg(name_->text(), mac_->text(), passwordState, rate_->text().trimmed()));
    modify_->setAccessibleDescription(tr("修改 %1").arg(name_->text()));
}

QString CPLCDevDlg::PlainPassword() const {
    const QString text = password_->text();
    // When the prefix appears anywhere, the first four characters are dropped, so the prefix is
    // expected at the start.
    return text.contains(QLatin1String(kNotVerifiedPrefix)) ? text.mid(4) : text;
}

bool CPLCDevDlg::PasswordVerified() const {
    const QString text = password_->text();
    // An empty label counts as not verified.
    return !text.isEmpty() && !text.contains(QLatin1String(kNotVerifiedPrefix));
}

void CPLCDevDlg::Modify() {
    // The page is told that editing starts (lParam 0) and, after the dialog is gone, that it ends
    // (lParam 1).
    SendAppMessage(page_, WM_DEV_EDITING, 0, 0);
    {
        // With this panel as owner, the dialog's requests arrive in event() below; the top-level
        // window is its parent.
        CPLCAddDevDLG dialog(this, this->window());
        dialog.openingName = name_->text();
        dialog.openingPassword = PlainPassword();
        dialog.verified = PasswordVerified() ? 1 : 0;
        dialog.mode = CPLCAddDevDLG::kModify;
        dialog.waitingText = tr("正在校验密码");
        // The local row is recognised by its rate label alone.
        dialog.local = rate_->text() == QLatin1String(kLocalRate) ? 1 : 0;
        // openDialog_ points at this stack dialog only while exec runs and is cleared before the
        // dialog is destroyed at the closing brace.
        openDialog_ = &dialog;
        dialog.exec();
        openDialog_ = nullptr;
    }
    SendAppMessage(page_, WM_DEV_EDITING, 0, 1);
}

bool CPLCDevDlg::event(QEvent* event) {
    // The cast is used only after IsAppMessage confirms the message kind.
    auto* message = static_cast<AppMessage*>(event);
    if (IsAppMessage(event, WM_DEV_NAME_CHECK)) {
        const QString& name = *message->lParamAs<const QString>();
        // Keeping one's own name is allowed without asking the page.
        message->result = name == name_->text()
                              ? 0
                              : SendAppMessage(page_, WM_DEV_NAME_CHECK, 0, message->lParam);
        return true;
    }
    if (IsAppMessage(event, WM_DEV_RENAME)) {
        // The row's label changes before the page is told, so the record sent and the row agree.
        name_->setText(*message->lParamAs<const QString>());
        DeviceEntry renamed;
        renamed.name = name_->text();
        // The page gets the password without its prefix, with the verified flag read from the
        // label.
        renamed.password = PlainPassword();
        renamed.macText = mac_->text();
        renamed.verified = PasswordVerified() ? 1 : 0;
        message->result =
            SendAppMessage(page_, WM_DEV_RENAME, 0, reinterpret_cast<qintptr>(&renamed));
        return true;
    }
    if (IsAppMessage(event, WM_LOCAL_DEV_RENAME)) {
        name_->setText(*message->lParamAs<const QString>());
        DeviceEntry renamed;
        renamed.name = name_->text();
        // A local rename sends only the name and the address.
        renamed.macText = mac_->text();
        message->result =
            SendAppMessage(page_, WM_LOCAL_DEV_RENAME, 0, reinterpret_cast<qintptr>(&renamed));
        return true;
    }
    if (IsAppMessage(event, WM_DEV_PWD_CHECK)) {
        const DeviceEntry& typed = *message->lParamAs<const DeviceEntry>();
        // What was typed is kept in entry; the page is given only the row index.
        entry.name = typed.name;
        entry.password = typed.password;
        entry.verified = typed.verified;
        SendAppMessage(page_, WM_DEV_PWD_CHECK, 0, index_);
        // Save does not read this result; the dialog stays in its waiting view.
        message->result = 0;
        return true;
    }
    return QWidget::event(event);
}

void CPLCDevDlg::ComposeFace() {
    // Panels share their faces: one per hover state and badge, not one per panel and refresh.
    const QString key = QStringLiteral("panel:%1:%2:%3x%4")
                            .arg(hovering_)
                            .arg(static_cast<int>(badge_))
                            .arg(width())
                            .arg(height());
    // ComposedPicture gets the key and a builder; the builder fills white, stretches the
    // background two pixels taller than its picture and puts the badge at (5,5).
    face_ = ComposedPicture(key, [this] {
        const QPixmap& background = hovering_ != 0 ? hoverBackground_ : normalBackground_;
        QPixmap face(size());
        face.fill(Qt::white);
        QPainter painter(&face);
        if (!background.isNull()) {
            painter.drawPixmap(QRect(0, 0, background.width(), background.height() + 2),
                               background);
        }
        painter.drawPixmap(5, 5, badges_[static_cast<size_t>(badge_)]);
        return face;
    });
    // The Modify button copies its background from the new face, so it matches after every hover
    // or badge change.
    modify_->CaptureBackground(face_);
    update();
}

void CPLCDevDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, face_);
    // The focus ring stops one pixel short of the bottom edge.
    if (hasFocus()) {
        PaintFocusRing(painter, rect().adjusted(0, 0, 0, -1));
    }
}

void CPLCDevDlg::focusInEvent(QFocusEvent* event) {
    // The ring appears or disappears with focus, so both focus changes schedule a repaint.
    update();
    QWidget::focusInEvent(event);
}

void CPLCDevDlg::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void CPLCDevDlg::SetHover(bool hover) {
    hovering_ = hover ? 1 : 0;
    ComposeFace();
    // repaint draws at once rather than waiting for the event loop, so the hover face shows
    // immediately.
    repaint();
}

void CPLCDevDlg::enterEvent(QEnterEvent* event) {
    // The row takes focus on hover only when no widget in the application has it, so hovering
    // never takes focus from another widget.
    if (QApplication::focusWidget() == nullptr) {
        setFocus();
    }
    if (hovering_ == 0) {
        SetHover(true);
    }
    QWidget::enterEvent(event);
}

// Qt sends no leave event when the pointer moves onto the panel's own Modify button, only when
// it leaves the panel, so the panel keeps its hover face over its children.
void CPLCDevDlg::leaveEvent(QEvent* event) {
    if (hovering_ != 0) {
        SetHover(false);
    }
    QWidget::leaveEvent(event);
}

void CPLCDevDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A row whose Modify button is hidden ignores Enter and Space.
            if (modify_->isVisible()) {
                Modify();
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // The page, not the row, moves the keyboard to the next row.
            emit rowKey(index_, event->key());
            break;
        default:
            break;
    }
    event->accept();  // Esc and the rest never end the panel
}

}  // namespace zentrivo
