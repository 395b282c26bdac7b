// A label that draws a line of text on a baseline set by its own font's ascent. Qt lays a line
// out by the tallest font that lends it glyphs, so a Chinese caption (its glyphs from a CJK font
// with a taller ascent) would otherwise sit a few pixels below a Latin value beside it. Text
// that needs more than one line is laid out as QLabel lays it out.
#pragma once

#include <QLabel>

namespace zentrivo {

class CLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit CLineLabel(QWidget* parent = nullptr);
    CLineLabel(const QString& text, QWidget* parent);

    // Where the line's baseline lies, from the label's top: by the label's own font and its
    // vertical alignment.
    int baselineOffset() const;
    // Whether the text is drawn as one line (on baselineOffset()).
    bool drawnAsOneLine() const;

    // A one-line label whose text may be longer than its place (a name the user chose) ends
    // in an ellipsis instead of being cut mid-glyph, and its tool tip shows the whole text.
    void SetElided(bool elided);
    bool elides() const { return elides_; }
    // The text as drawn: the text itself, or its start and an ellipsis.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool elides_ = false;
};

// Moves the label up or down so that its baseline lies at this height of its parent: labels of
// different fonts placed on one baseline read as one line.
void PlaceOnBaseline(CLineLabel* label, int baseline);

}  // namespace zentrivo
