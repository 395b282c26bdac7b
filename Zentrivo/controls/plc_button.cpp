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
    setFocusPolicy(Qt::NoFocus);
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
        painter.drawPixmap(ImagePosition(), image);
    }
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
