#include "small_dialogs.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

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

CPLCMsgDlg::CPLCMsgDlg(QWidget* parent) : SkinDialog(QStringLiteral("dialog_msg"), parent) {
    setObjectName(QStringLiteral("CPLCMsgDlg"));
    text_ = AddLabel(QString(), 80, 80, 310, 140);
    confirm_ = AddButton(QStringLiteral("button_confirm"), 120, 150, 208, 172);
    connect(confirm_, &QAbstractButton::clicked, this, &QDialog::accept);
}

void CPLCMsgDlg::SetText(const QString& text) {
    text_->setText(text);
}

void CPLCMsgDlg::SetDetail(const QStringList& lines) {
    if (detail_ == nullptr) {
        text_->setGeometry(RectFromEdges(80, 44, 310, 84));
        detail_ = new QPlainTextEdit(this);
        detail_->setObjectName(QStringLiteral("detail"));
        detail_->setReadOnly(true);
        detail_->setGeometry(RectFromEdges(80, 86, 310, 144));
        QFont small(QStringLiteral("Arial"));
        small.setPixelSize(13);
        detail_->setFont(small);
        detail_->setFocusPolicy(Qt::NoFocus);  // Enter stays with the dialog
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

CCloseDlg::CCloseDlg(QWidget* owner, std::function<void(Choice)> choose)
    : SkinDialog(QStringLiteral("dialog_msg"), owner), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("CCloseDlg"));
    SetIcon(NoticeIcon::kInfo, RectFromEdges(27, 70, 72, 110));

    minimise_ = new QRadioButton(tr("最小化到托盘"), this);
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
        choice->setFocusPolicy(Qt::NoFocus);  // keys stay with the dialog
    }
    minimise_->setChecked(true);
    ok_ = AddButton(QStringLiteral("button_confirm"), 70, 150, 157, 171);
    cancel_ = AddButton(QStringLiteral("button_cancel"), 170, 150, 257, 171);
    connect(ok_, &QAbstractButton::clicked, this, &CCloseDlg::Confirm);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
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
    AddLabel(QStringLiteral("V 2.0 Build 20140604"), 130, 90, 350, 114);
    AddLabel(RightsNotice(), 130, 130, 420, 164);
    link_ = new CPLCStatic(kWebAddress, this);
    link_->setGeometry(RectFromEdges(130, 170, 330, 214));
    link_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    link_->fontDescription.setPixelSize(14);
    link_->fontDescription.setWeight(QFont::Normal);
    link_->RebuildFont();
    link_->SetLink(true);
    link_->setCursor(HandCursor());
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
