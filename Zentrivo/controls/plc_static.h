// A text label with its own colour and font description, drawn on its own font's baseline; as a
// link it opens its own text.
#pragma once

#include <QColor>
#include <QFont>

#include "line_label.h"

namespace zentrivo {

class CPLCStatic : public CLineLabel {
    Q_OBJECT
public:
    explicit CPLCStatic(QWidget* parent = nullptr);
    CPLCStatic(const QString& text, QWidget* parent);

    void SetTextColour(const QColor& colour);
    QColor textColour() const { return textColour_; }

    // The font description owners change before RebuildFont(): starts as Arial, 15 pixels,
    // bold.
    QFont fontDescription;
    void RebuildFont();

    // A link underlines and turns bold while the pointer is over it and opens its text when
    // pressed, or with Enter or Space once Tab has reached it.
    void SetLink(bool link);
    void OpenLink();
    bool link() const { return link_; }
    int hovering() const { return hovering_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor textColour_;
    bool link_ = false;
    int hovering_ = 0;
};

}  // namespace zentrivo
