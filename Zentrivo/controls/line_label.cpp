/*
 * Draws a plain-text, single-line label itself, placing its baseline by the label's own font
 * metrics and alignment, and optionally ending the text in an ellipsis. Rich text, pixmaps and
 * text that wraps or holds a newline go to QLabel's own painting. The tool tip then shows the
 * whole text whenever the ellipsis hid part of it.
 */
#include "line_label.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace zentrivo {

CLineLabel::CLineLabel(QWidget* parent) : CLineLabel(QString(), parent) {}

CLineLabel::CLineLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);  // the label shows its text as it is, never as markup
}

int CLineLabel::baselineOffset() const {
    const QFontMetrics metrics(font());
    const QRect area = contentsRect();
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical & Qt::AlignTop) {
        return area.top() + metrics.ascent();
    }
    if (vertical & Qt::AlignBottom) {
        return area.bottom() + 1 - metrics.descent();
    }
    // Centred: with a height of 20, an ascent of 12 and a descent of 4, the baseline lies at top +
    // 2 + 12 = top + 14.
    return area.top() + (area.height() - metrics.ascent() - metrics.descent()) / 2 +
           metrics.ascent();
}

bool CLineLabel::drawnAsOneLine() const {
    const QString shown = text();
    if (shown.contains(QLatin1Char('\n'))) {
        return false;
    }
    // A wrapping label counts as one line only while the whole text fits the width.
    return !wordWrap() || QFontMetrics(font()).horizontalAdvance(shown) <= contentsRect().width();
}

void CLineLabel::SetElided(bool elided) {
    elides_ = elided;
    update();
}

QString CLineLabel::shownText() const {
    if (!elides_ || !drawnAsOneLine()) {
        return text();
    }
    return QFontMetrics(font()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool CLineLabel::event(QEvent* event) {
    // Only when no tool tip of its own is set and the ellipsis actually cut the text.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void CLineLabel::paintEvent(QPaintEvent* event) {
    if (textFormat() != Qt::PlainText || !pixmap().isNull() || !drawnAsOneLine()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.setClipRect(area);
    const QString shown = shownText();
    const int width = QFontMetrics(font()).horizontalAdvance(shown);
    // visualAlignment turns leading and trailing into left and right for right-to-left layouts.
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    int left = area.left();
    if (horizontal & Qt::AlignRight) {
        // For example, a width of 100 starting at 0 and text 40 wide gives left = 60.
        left = area.right() + 1 - width;
    } else if (horizontal & Qt::AlignHCenter) {
        left = area.left() + (area.width() - width) / 2;
    }
    painter.drawText(QPoint(left, baselineOffset()), shown);
}

void PlaceOnBaseline(CLineLabel* label, int baseline) {
    // For a baseline at 30 and an offset of 14, the label's top moves to 16. The x position stays
    // unchanged.
    label->move(label->x(), baseline - label->baselineOffset());
}

}  // namespace zentrivo
