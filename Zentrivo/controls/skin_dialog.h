// The look the small dialogs share: a borderless window the size of its background picture,
// clipped to a rounded rectangle, Arial labels, image buttons, dragged by any point with the
// left button.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRegion>

#include "plc_button.h"

class QLabel;

namespace zentrivo {

enum class NoticeIcon { kNone, kError, kInfo };

class SkinDialog : public QDialog {
    Q_OBJECT
public:
    SkinDialog(const QString& backgroundName, QWidget* parent);

protected:
    // A plain label at a rectangle given as left, top, right, bottom.
    QLabel* AddLabel(const QString& text, int left, int top, int right, int bottom,
                     int pixelSize = 16, bool bold = false);
    // An image button from res/<imageSet>_{normal,pressed,hover}.png at a rectangle.
    CPLCButton* AddButton(const QString& imageSet, int left, int top, int right, int bottom);
    void SetIcon(NoticeIcon icon, const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPixmap background_;
    QPixmap icon_;
    QRect iconRect_;
    QPoint dragOffset_;
};

QRect RectFromEdges(int left, int top, int right, int bottom);
// The clip of a skinned window or panel: a rounded rectangle with 3 x 3 corner ellipses.
QRegion RoundedMask(QSize size);

}  // namespace zentrivo
