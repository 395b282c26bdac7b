#include "plc_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "resources.h"

namespace zentrivo {

const QPixmap& CPLCButton::LazyPicture::Get() {
    if (!name.isEmpty()) {
        picture = LoadPngResource(name);
        name.clear();
    }
    return picture;
}

CPLCButton::CPLCButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(HandCursor());
    // Reached with Tab like any other button; a click does not take the focus from a field.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);  // hover is tracked by enter/leave, not restyling
}

void CPLCButton::SetImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover) {
    normal_ = normal;
    pressed_ = {QString(), pressed};
    hover_ = {QString(), hover};
    update();
}

void CPLCButton::SetImageSet(const QString& prefix) {
    normal_ = LoadPngResource(prefix + QStringLiteral("_normal"));
    pressed_ = {prefix + QStringLiteral("_pressed"), QPixmap()};
    hover_ = {prefix + QStringLiteral("_hover"), QPixmap()};
    update();
}

void CPLCButton::SetSelected(int selected) {
    selected_ = selected;
    update();
}

void CPLCButton::CaptureBackground(const QPixmap& ownerPicture) {
    background_ = ownerPicture.copy(geometry());
    hasBackground_ = true;
    update();
}

QPixmap CPLCButton::CurrentImage() const {
    if (selected_ == 1) {
        return pressed_.Get();
    }
    switch (state_) {
        case kHover:
            return hover_.Get();
        case kPressed:
            return pressed_.Get();
        default:
            return normal_;
    }
}

QPoint CPLCButton::ImagePosition() const {
    const QPixmap image = CurrentImage();
    QPoint position((width() - image.width()) / 2, (height() - image.height()) / 2);
    if (state_ == kPressed) {
        position += QPoint(1, 1);
    }
    return position;
}

QSize CPLCButton::sizeHint() const {
    return normal_.isNull() ? QSize(16, 16) : normal_.size();
}

void CPLCButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (hasBackground_) {
        painter.drawPixmap(0, 0, background_);
    }
    const QPixmap image = CurrentImage();
    if (!image.isNull()) {
        // A button that cannot be used is drawn faded, so that it does not look clickable.
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        painter.drawPixmap(ImagePosition(), image);
        painter.setOpacity(1.0);
    }
    if (hasFocus()) {
        // Where the keyboard is: a dotted frame just inside the picture.
        QPen dotted(QColor(40, 40, 40), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(ImagePosition(), image.size()).adjusted(2, 2, -3, -3));
    }
}

void CPLCButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) {
            click();
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void CPLCButton::enterEvent(QEnterEvent* event) {
    if (hovering_ == 0) {
        hovering_ = 1;
        state_ = kHover;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CPLCButton::leaveEvent(QEvent* event) {
    if (hovering_ == 1) {
        hovering_ = 0;
        state_ = kNormal;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CPLCButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        state_ = kPressed;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CPLCButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (left) {
        state_ = kReleased;
    }
    QAbstractButton::mouseReleaseEvent(event);  // the click is reported first
    if (left) {
        update();
    }
}

}  // namespace zentrivo
