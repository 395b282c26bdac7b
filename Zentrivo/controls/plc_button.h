// An image button: normal, hover and pressed pictures, drawn centred over a copy of the parent's
// painting under the button so that it never flickers and round corners show the skin behind.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>

class QPainter;

namespace zentrivo {

// Where the keyboard focus is, drawn just inside area: every skinned control that takes the
// focus shows it the same way.
inline const QColor kFocusRing(214, 96, 0);
void PaintFocusRing(QPainter& painter, const QRect& area);

class CPLCButton : public QAbstractButton {
    Q_OBJECT
public:
    enum State { kNormal = 0, kHover = 1, kPressed = 2, kReleased = 3 };

    explicit CPLCButton(QWidget* parent = nullptr);

    // Sets the three pictures (any may be null: then that state draws nothing).
    void SetImages(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover);
    // Loads res/<prefix>_normal.png, _pressed.png and _hover.png; the last two when first drawn,
    // since most buttons are neither pressed nor hovered before the window is on screen. The
    // pictures carry no lettering: a set that has a caption (tabs, text buttons) gets it here,
    // in the program's language.
    void SetImageSet(const QString& prefix);

    // The caption drawn over the picture, centred in area (relative to the picture's
    // top-left), in ink, or in activeInk while hovered, pressed or selected. A caption wider
    // than area is drawn in a smaller type until it fits.
    struct Caption {
        QString text;
        QRect area;
        QColor ink;
        QColor activeInk;
        int pixelSize = 13;
    };
    const Caption& caption() const { return caption_; }
    // The type the caption is drawn in (already made smaller where it must fit).
    QFont CaptionFont() const;

    // With selected 1 the pressed picture shows whatever the state (tab buttons).
    void SetSelected(int selected);
    int selected() const { return selected_; }
    int state() const { return state_; }
    int hovering() const { return hovering_; }

    // Copies the part of the owner's painting that lies under this button.
    void CaptureBackground(const QPixmap& ownerPicture);

    // The picture the current state draws (null when nothing is drawn).
    QPixmap CurrentImage() const;
    // Top-left corner where that picture is drawn: centred, one pixel lower and to the right
    // while pressed.
    QPoint ImagePosition() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Enter or Return on a button that has the keyboard focus clicks it (Space does already).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A picture named now and decoded when first asked for.
    struct LazyPicture {
        QString name;
        QPixmap picture;
        const QPixmap& Get();
    };

    Caption caption_;
    QPixmap normal_;
    mutable LazyPicture pressed_, hover_;
    QPixmap background_;
    bool hasBackground_ = false;
    int selected_ = 0;
    int state_ = kNormal;
    int hovering_ = 0;
};

}  // namespace zentrivo
