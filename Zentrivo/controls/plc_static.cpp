/*
 * A CLineLabel with its own colour and an editable font description that RebuildFont applies.
 * SetLink turns it into a link: it takes the keyboard focus, opens its own text as a URL when
 * pressed or on Enter, Return or Space, underlines while hovered, and paints the shared focus ring
 * while focused.
 */
#include "plc_static.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>

#include "plc_button.h"

namespace zentrivo {

CPLCStatic::CPLCStatic(QWidget* parent) : CPLCStatic(QString(), parent) {}

CPLCStatic::CPLCStatic(const QString& text, QWidget* parent) : CLineLabel(text, parent) {
    // Taken from the palette, so textColour() reports a colour even before SetTextColour is
    // called.
    textColour_ = palette().color(QPalette::WindowText);
    fontDescription = QFont(QStringLiteral("Arial"));
    fontDescription.setPixelSize(15);
    fontDescription.setWeight(QFont::Bold);
    setAutoFillBackground(false);
    RebuildFont();
}

void CPLCStatic::SetTextColour(const QColor& colour) {
    // Also sets the palette's WindowText role, so the new colour is the one the label is painted
    // with.
    textColour_ = colour;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, colour);
    setPalette(colours);
}

void CPLCStatic::RebuildFont() {
    setFont(fontDescription);
    update();
}

void CPLCStatic::SetLink(bool link) {
    link_ = link;
    // StrongFocus lets both Tab and a click reach a link; a plain label takes no focus at all.
    setFocusPolicy(link ? Qt::StrongFocus : Qt::NoFocus);
}

void CPLCStatic::OpenLink() {
    // Exactly the text the label shows; it is the program's own text, never user input.
    QDesktopServices::openUrl(QUrl(text()));
}

void CPLCStatic::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (link_ && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        OpenLink();
        event->accept();
        return;
    }
    CLineLabel::keyPressEvent(event);
}

void CPLCStatic::paintEvent(QPaintEvent* event) {
    CLineLabel::paintEvent(event);
    if (link_ && hasFocus()) {
        QPainter painter(this);
        // The ring is the text's advance plus 6 px, capped at the widget's width (text 100 px wide
        // in an 80 px label gives 80), and the text height plus 4.
        const int width = fontMetrics().horizontalAdvance(text()) + 6;
        PaintFocusRing(painter,
                       QRect(0, 0, std::min(width, this->width()), fontMetrics().height() + 4));
    }
}

void CPLCStatic::enterEvent(QEnterEvent* event) {
    // hovering_ keeps a repeated enter from rebuilding the font again.
    if (link_ && hovering_ == 0) {
        hovering_ = 1;
        fontDescription.setUnderline(true);
        fontDescription.setWeight(QFont::Bold);
        RebuildFont();
    }
    CLineLabel::enterEvent(event);
}

void CPLCStatic::leaveEvent(QEvent* event) {
    if (link_ && hovering_ == 1) {
        hovering_ = 0;
        // Leaving undoes the hover look by turning the underline off and setting the weight to
        // Normal.
        fontDescription.setWeight(QFont::Normal);
        fontDescription.setUnderline(false);
        RebuildFont();
    }
    CLineLabel::leaveEvent(event);
}

void CPLCStatic::mousePressEvent(QMouseEvent* event) {
    // The link opens on the press itself, not the release, and the event is still passed on to the
    // label.
    if (link_ && event->button() == Qt::LeftButton) {
        OpenLink();
    }
    CLineLabel::mousePressEvent(event);
}

}  // namespace zentrivo
