#include "plc_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "resources.h"

namespace zentrivo {

namespace {

const QColor kInk(43, 62, 92);
const QColor kBlue(46, 110, 189);
const QColor kWhite(255, 255, 255);
constexpr int kSmallestCaption = 9;  // pixels; below this a caption would not be read

// Where a caption stands on its picture (relative to its top-left) and in which colours.
struct CaptionStyle {
    QRect area;
    QColor ink, activeInk;
    int pixelSize;
};
// Tabs: under the glyph, blue while hovered or selected.
const CaptionStyle kTab{QRect(0, 42, 105, 21), kInk, kBlue, 14};
// Text buttons: white on the blue faces, ink on the grey ones.
const CaptionStyle kPrimary{QRect(0, 0, 87, 21), kWhite, kWhite, 13};
const CaptionStyle kPlain{QRect(0, 0, 87, 21), kInk, kInk, 13};
const CaptionStyle kPlainSmall{QRect(0, 0, 63, 21), kInk, kInk, 13};
// The System page's buttons: right of their glyph.
const CaptionStyle kSettings{QRect(20, 0, 107, 23), kWhite, kWhite, 13};

// The picture sets that have a caption; the texts are translated where a button takes them.
struct CaptionPlace {
    const char* imageSet;
    const char* text;
    const CaptionStyle& style;
};

const CaptionPlace kCaptions[] = {
    {"tab_status", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "状态"), kTab},
    {"tab_network", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "网络"), kTab},
    {"tab_advanced", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "高级"), kTab},
    {"tab_system", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "系统"), kTab},
    {"button_confirm", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "确认"), kPrimary},
    {"button_cancel", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "取消"), kPlain},
    {"button_save", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "保存"), kPrimary},
    {"button_refresh", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "刷新"), kPlain},
    {"button_add", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "添加设备"), kPrimary},
    {"button_apply", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "应用"), kPrimary},
    {"button_modify", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "修改"), kPlainSmall},
    {"button_upgrade", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "更新固件"), kSettings},
    {"button_restore_local", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "恢复本地设备"), kSettings},
    {"button_restore_all", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "恢复所有设备"), kSettings},
    {"button_set_all", QT_TRANSLATE_NOOP("zentrivo::CPLCButton", "设置所有设备"), kSettings},
};

}  // namespace

void PaintFocusRing(QPainter& painter, const QRect& area) {
    // Where the keyboard is: a dark ring with a light one inside it, so that it shows on the
    // blue faces, the grey ones and the white page alike.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kFocusRing, 2));
    painter.drawRect(area.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(area.adjusted(2, 2, -3, -3));
    painter.restore();
}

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
    caption_ = {};
    for (const CaptionPlace& place : kCaptions) {
        if (prefix == QLatin1String(place.imageSet)) {
            const CaptionStyle& style = place.style;
            caption_ = {tr(place.text), style.area, style.ink, style.activeInk, style.pixelSize};
        }
    }
    // A screen reader reads the caption drawn on the picture; a button without one (the
    // window's minimise and close) is named by its owner.
    if (!caption_.text.isEmpty()) {
        setAccessibleName(caption_.text);
    }
    update();
}

QFont CPLCButton::CaptionFont() const {
    QFont font = this->font();
    font.setBold(true);
    for (int size = caption_.pixelSize; size >= kSmallestCaption; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(caption_.text) <= caption_.area.width() - 4) {
            break;
        }
    }
    return font;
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
        if (!caption_.text.isEmpty()) {
            const bool active = selected_ == 1 || state_ == kHover || state_ == kPressed;
            painter.setPen(active ? caption_.activeInk : caption_.ink);
            painter.setFont(CaptionFont());
            painter.drawText(caption_.area.translated(ImagePosition()), Qt::AlignCenter,
                             caption_.text);
        }
        painter.setOpacity(1.0);
    }
    if (hasFocus() && !image.isNull()) {
        PaintFocusRing(painter, QRect(ImagePosition(), image.size()));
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
