/*
 * A frameless modal dialog whose face is a background picture. It takes that picture's size (322 x
 * 193 when the picture is missing) and is masked to rounded corners. Labels and image buttons are
 * placed by their edges, and each button copies the part of the background under it. Dragging
 * anywhere moves the window, and each showing centres it on the owner's window or the screen.
 */
#include "skin_dialog.h"

#include <QBitmap>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include "line_label.h"
#include "resources.h"

namespace zentrivo {

QRect RectFromEdges(int left, int top, int right, int bottom) {
    // Right and bottom are exclusive: edges 10, 20, 110, 50 give a 100 x 30 rectangle at 10, 20.
    return QRect(left, top, right - left, bottom - top);
}

QRegion RoundedMask(QSize size) {
    QBitmap mask(size);
    // color0 pixels fall outside the mask and color1 pixels stay; a 1.5 px radius clips only the
    // corner pixels.
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setBrush(Qt::color1);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(QPoint(0, 0), size), 1.5, 1.5);
    painter.end();
    return QRegion(mask);
}

SkinDialog::SkinDialog(const QString& backgroundName, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    background_ = LoadPngResource(backgroundName);
    // The size is fixed because the mask below is built once, for this size only.
    setFixedSize(background_.isNull() ? QSize(322, 193) : background_.size());
    setMask(RoundedMask(size()));
    setModal(true);
    // What a screen reader names the window by.
    setWindowTitle(QStringLiteral("Zentrivo"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(16);
    setFont(arial);
}

QLabel* SkinDialog::AddLabel(const QString& text, int left, int top, int right, int bottom,
                             int pixelSize, bool bold) {
    auto* label = new CLineLabel(text, this);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(pixelSize);
    arial.setBold(bold);
    label->setFont(arial);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(RectFromEdges(left, top, right, bottom));
    return label;
}

CPLCButton* SkinDialog::AddButton(const QString& imageSet, int left, int top, int right,
                                  int bottom) {
    auto* button = new CPLCButton(this);
    button->SetImageSet(imageSet);
    button->setGeometry(RectFromEdges(left, top, right, bottom));
    // Must follow setGeometry, since the copy is taken at the button's geometry within the dialog.
    button->CaptureBackground(background_);
    return button;
}

// Only the rectangle's top-left is used; the icon is drawn at its own size.
void SkinDialog::SetIcon(NoticeIcon icon, const QRect& rect) {
    iconRect_ = rect;
    switch (icon) {
        case NoticeIcon::kError:
            icon_ = LoadPngResource(QStringLiteral("notice_error"));
            break;
        case NoticeIcon::kInfo:
            icon_ = LoadPngResource(QStringLiteral("notice_info"));
            break;
        case NoticeIcon::kNone:
            icon_ = QPixmap();
            break;
    }
    update();
}

void SkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
    if (!icon_.isNull()) {
        painter.drawPixmap(iconRect_.topLeft(), icon_);
    }
}

void SkinDialog::mousePressEvent(QMouseEvent* event) {
    // The offset from the frame's corner to the pointer, kept for the fallback move in
    // mouseMoveEvent.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(event);
}

void SkinDialog::mouseMoveEvent(QMouseEvent* event) {
    // Only with exactly the left button held and no key.
    if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        // Asks the platform to move the window. When there is no native window or the platform
        // refuses, the dialog moves itself, keeping the pointer at the same offset. Returning
        // skips the base handling.
        const bool systemMove = windowHandle() != nullptr && windowHandle()->startSystemMove();
        if (!systemMove) {
            move(event->globalPosition().toPoint() - dragOffset_);
        }
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void SkinDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the owner's window (a page's own rectangle is relative to that window), or on
    // the screen when the owner is hidden in the tray.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    const QRect area = owner != nullptr && owner->isVisible() && !owner->isMinimized()
                           ? owner->frameGeometry()
                           : screen()->geometry();
    // For example, an owner frame at 100, 100 of 800 x 600 has its centre at 499, 399; the centre
    // of a 322 x 193 dialog is 160, 96, so it moves to 339, 303.
    move(area.center() - rect().center());
}

}  // namespace zentrivo
