#include "small_dialogs.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>

#include <QFontMetrics>

#include <algorithm>
#include <tuple>

#include "plc_picture.h"
#include "plc_static.h"
#include "resources.h"

namespace zentrivo {

namespace {

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void PaintOn(QWidget* widget, const QColor& background, const QColor& text) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Button, background);  // the role buttons fill with
    colours.setColor(QPalette::WindowText, text);
    colours.setColor(QPalette::ButtonText, text);
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
}

}  // namespace

// ---- CPLCMsgDlg ----

namespace {

// The notice's text keeps its place (80, 80, 310, 140) while it fits there; a longer one grows
// upward and down to the confirm button, and only then takes a smaller type. With a detail box
// the text stands above the box.
constexpr int kTextLeft = 80, kTextRight = 310, kTextTop = 80, kTextBottom = 140;
constexpr int kHighestTop = 24, kLowestBottom = 146;
constexpr int kDetailTop = 66;
constexpr int kLargestType = 16, kSmallestType = 12;

// The height text needs at width in font, with room for a line of a taller fallback face (a
// Chinese line is taller than the Latin face's metrics say).
int NeededHeight(const QFont& font, int width, const QString& text) {
    const QFontMetrics metrics(font);
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, width, 1 << 16), Qt::TextWordWrap | Qt::AlignLeft, text);
    const int lines = std::max(1, (needed.height() + metrics.height() / 2) / metrics.height());
    return lines * std::max(metrics.lineSpacing(), font.pixelSize() * 5 / 4 + 1);
}

}  // namespace

CPLCMsgDlg::CPLCMsgDlg(QWidget* parent) : SkinDialog(QStringLiteral("dialog_msg"), parent) {
    setObjectName(QStringLiteral("CPLCMsgDlg"));
    text_ = AddLabel(QString(), kTextLeft, kTextTop, kTextRight, kTextBottom);
    confirm_ = AddButton(QStringLiteral("button_confirm"), 120, 150, 208, 172);
    connect(confirm_, &QAbstractButton::clicked, this, &QDialog::accept);
}

void CPLCMsgDlg::SetText(const QString& text) {
    text_->setText(text);
    setAccessibleDescription(text);  // what a screen reader says when the notice opens
    PlaceText();
}

void CPLCMsgDlg::PlaceText() {
    const int width = kTextRight - kTextLeft;
    const int lowest = detail_ != nullptr ? kDetailTop - 2 : kLowestBottom;
    QFont font = text_->font();
    for (int size = kLargestType; size >= kSmallestType; --size) {
        font.setPixelSize(size);
        const int needed = NeededHeight(font, width, text_->text());
        if (needed <= lowest - kHighestTop || size == kSmallestType) {
            const int top = detail_ != nullptr || needed > kTextBottom - kTextTop
                                ? std::max(kHighestTop, lowest - needed)
                                : kTextTop;
            const int bottom = detail_ != nullptr ? lowest : std::max(kTextBottom, top + needed);
            text_->setFont(font);
            text_->setGeometry(RectFromEdges(kTextLeft, top, kTextRight, bottom));
            return;
        }
    }
}

void CPLCMsgDlg::SetDetail(const QStringList& lines) {
    if (detail_ == nullptr) {
        detail_ = new QPlainTextEdit(this);
        detail_->setObjectName(QStringLiteral("detail"));
        detail_->setReadOnly(true);
        detail_->setGeometry(RectFromEdges(kTextLeft, kDetailTop, kTextRight, kLowestBottom));
        QFont small(QStringLiteral("Arial"));
        small.setPixelSize(13);
        detail_->setFont(small);
        // Reached by Tab, so that a keyboard user can scroll a long list; Enter still ends
        // the notice (a read-only box leaves it to the dialog).
        detail_->setFocusPolicy(Qt::TabFocus);
        detail_->setTabChangesFocus(true);
        detail_->setAccessibleName(tr("未完成的设备"));
        detail_->verticalScrollBar()->setAccessibleName(tr("未完成的设备"));
        detail_->horizontalScrollBar()->setAccessibleName(tr("未完成的设备"));
        PlaceText();
    }
    detail_->setPlainText(lines.join(u'\n'));
}

QString CPLCMsgDlg::text() const {
    return text_->text();
}

void CPLCMsgDlg::SetPicture(NoticeIcon icon) {
    icon_ = icon;
    SetIcon(icon, RectFromEdges(27, 70, 72, 110));
}

void CPLCMsgDlg::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    confirm_->setFocus();
}

void CPLCMsgDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        accept();
        return;
    }
    SkinDialog::keyPressEvent(event);  // Esc rejects
}

// ---- CPLCAffirmDlg ----

CPLCAffirmDlg::CPLCAffirmDlg(QWidget* parent)
    : SkinDialog(QStringLiteral("dialog_affirm"), parent) {
    setObjectName(QStringLiteral("CPLCAffirmDlg"));
    ok_ = AddButton(QStringLiteral("button_confirm"), 90, 206, 178, 228);
    cancel_ = AddButton(QStringLiteral("button_cancel"), 190, 206, 278, 228);
    connect(ok_, &QAbstractButton::clicked, this, &CPLCAffirmDlg::Accept);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void CPLCAffirmDlg::BuildQuestionView() {
    if (built_) {
        return;
    }
    built_ = true;
    questionLabel_ = AddLabel(question_, 50, 110, 350, 175);
    PaintOn(questionLabel_, Qt::white, Qt::black);
    setAccessibleDescription(secondLine_.isEmpty() ? question_ : question_ + u'\n' + secondLine_);
    questionLabel_->show();  // built while the dialog may be on screen already
    if (!secondLine_.isEmpty()) {
        // A question of two lines and a warning of up to three: the question moves up so that
        // neither covers the other nor runs under the buttons.
        questionLabel_->setGeometry(RectFromEdges(50, 55, 350, 105));
        secondLineLabel_ = AddLabel(secondLine_, 50, 110, 350, 200);
        PaintOn(secondLineLabel_, Qt::white, QColor(255, 0, 0));
        secondLineLabel_->show();
    }
}

void CPLCAffirmDlg::showEvent(QShowEvent* event) {
    BuildQuestionView();
    SkinDialog::showEvent(event);
    (focusOnCancel_ ? cancel_ : ok_)->setFocus();
}

void CPLCAffirmDlg::Accept() {
    if (!ok_->isEnabled() || waiting_) {
        return;  // the question was answered already
    }
    BuildQuestionView();
    waiting_ = true;
    ok_->setEnabled(false);
    cancel_->setEnabled(false);
    emit affirmed();
    ok_->hide();
    cancel_->hide();
    questionLabel_->setText(waitingText_);
    if (secondLineLabel_ != nullptr) {
        secondLineLabel_->hide();
    }
    animation_ = new CPLCPicture(this);
    animation_->LoadWaitAnimation();
    animation_->move(50, 150);
    animation_->show();
    animation_->Start();
}

void CPLCAffirmDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();  // in every view
        return;
    }
    if (IsEnter(event)) {
        if (ok_->isEnabled()) {
            Accept();
        }
        return;  // Enter never ends the dialog by itself
    }
    SkinDialog::keyPressEvent(event);
}

// ---- CCloseDlg ----

CCloseDlg::CCloseDlg(QWidget* owner, std::function<void(Choice)> choose, bool trayAvailable)
    : SkinDialog(QStringLiteral("dialog_msg"), owner), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("CCloseDlg"));
    SetIcon(NoticeIcon::kInfo, RectFromEdges(27, 70, 72, 110));

    // Without a tray the window can only go to the task bar, and the choice says so.
    minimise_ = new QRadioButton(trayAvailable ? tr("最小化到托盘") : tr("最小化到任务栏"), this);
    minimise_->setGeometry(RectFromEdges(100, 47, 280, 62));
    close_ = new QRadioButton(tr("关闭"), this);
    close_->setGeometry(RectFromEdges(100, 71, 250, 95));
    notAskAgain_ = new QCheckBox(tr("不再提示"), this);
    notAskAgain_->setGeometry(RectFromEdges(100, 99, 300, 123));
    for (QWidget* choice : {static_cast<QWidget*>(minimise_), static_cast<QWidget*>(close_),
                            static_cast<QWidget*>(notAskAgain_)}) {
        // No fill of their own: the dialog's picture shows around the text, without patches.
        QPalette text = choice->palette();
        text.setColor(QPalette::WindowText, Qt::black);
        choice->setPalette(text);
        choice->setAutoFillBackground(false);
        // Reached by Tab; the arrows move between the two choices, Space ticks the box, and
        // Enter (which the choices leave to the dialog) confirms from any of them.
        choice->setFocusPolicy(Qt::StrongFocus);
    }
    minimise_->setChecked(true);
    ok_ = AddButton(QStringLiteral("button_confirm"), 70, 150, 157, 171);
    cancel_ = AddButton(QStringLiteral("button_cancel"), 170, 150, 257, 171);
    connect(ok_, &QAbstractButton::clicked, this, &CCloseDlg::Confirm);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void CCloseDlg::showEvent(QShowEvent* event) {
    SkinDialog::showEvent(event);
    (close_->isChecked() ? close_ : minimise_)->setFocus();
}

void CCloseDlg::Confirm() {
    const Choice choice{minimise_->isChecked(), notAskAgain_->isChecked()};
    accept();
    if (choose_) {
        choose_(choice);
    }
}

void CCloseDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        return;  // discarded: only Cancel leaves without a choice
    }
    if (IsEnter(event)) {
        Confirm();
        return;
    }
    SkinDialog::keyPressEvent(event);
}

// ---- CPLCAboutDlg ----

QString CPLCAboutDlg::VersionText() {
    // One version everywhere: the package's, given by the build.
    return QStringLiteral("V " ZENTRIVO_VERSION);
}

QString CPLCAboutDlg::RightsNotice() {
    return tr("© Corvane 版权所有");
}
const QString CPLCAboutDlg::kWebAddress = QStringLiteral("https://zentrivo.example/");

CPLCAboutDlg::CPLCAboutDlg(QWidget* parent) : SkinDialog(QStringLiteral("dialog_about"), parent) {
    setObjectName(QStringLiteral("CPLCAboutDlg"));
    AddLabel(QStringLiteral("Zentrivo"), 150, 50, 400, 74, 16, true);
    // The captions end where their values begin; a caption longer than its place (English)
    // reaches further left instead of under its value.
    for (const auto& [text, top, right, bottom] :
         {std::tuple{tr("版本："), 90, 120, 114}, std::tuple{tr("版权："), 130, 125, 164},
          std::tuple{tr("官网："), 170, 125, 214}}) {
        QLabel* caption = AddLabel(text, 60, top, right, bottom);
        const int left = std::min(60, right - caption->sizeHint().width());
        caption->setGeometry(RectFromEdges(left, top, right, bottom));
    }
    AddLabel(VersionText(), 130, 90, 350, 114);
    AddLabel(RightsNotice(), 130, 130, 420, 164);
    link_ = new CPLCStatic(kWebAddress, this);
    link_->setGeometry(RectFromEdges(130, 170, 330, 214));
    link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link_->fontDescription.setPixelSize(14);
    link_->fontDescription.setWeight(QFont::Normal);
    link_->RebuildFont();
    link_->SetLink(true);
    link_->setCursor(HandCursor());
    link_->setAccessibleName(tr("官网"));
    PaintOn(link_, Qt::white, QColor(0, 0, 238));
    confirm_ = AddButton(QStringLiteral("button_confirm"), 170, 240, 261, 262);
    connect(confirm_, &QAbstractButton::clicked, this, &QDialog::accept);
}

void CPLCAboutDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        accept();
        return;
    }
    SkinDialog::keyPressEvent(event);  // Esc rejects
}

}  // namespace zentrivo
