// A picture control that shows a still picture or plays an animated GIF (the waiting
// animation). Frames are decoded once when the picture is loaded; playing only composes them
// into an off-screen picture on the user-interface thread's timer.
#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "gif_frames.h"

namespace zentrivo {

class CPLCPicture : public QWidget {
    Q_OBJECT
public:
    explicit CPLCPicture(QWidget* parent = nullptr);
    ~CPLCPicture() override;

    // Starts decoding the waiting animation on a thread of its own, so that the window about to
    // show it does not decode it on the user-interface thread. User-interface thread only.
    static void PrefetchWaitAnimation();
    // Loads the waiting animation (decoded once per process); false when it cannot be decoded.
    bool LoadWaitAnimation();
    // Loads a GIF (still or animated) or any other picture Qt can read. Stops first.
    bool LoadFromData(const QByteArray& bytes);

    void Start();
    void Stop();
    // Beside a countdown the bar does not loop: it stops and shows as many of its frames as
    // the part done (0 to 1) says, so that it fills once over the expected time.
    void ShowFraction(double done);
    bool running() const { return timer_.isActive(); }

    int frameCount() const { return static_cast<int>(frames_.size()); }
    int currentFrame() const { return current_; }
    const std::vector<GifFrame>& frames() const { return frames_; }
    // What the control shows.
    const QImage& picture() const { return picture_; }
    QColor backgroundColour() const { return background_; }

    // One step of the animation: dispose of the current frame, move to the next (after the last,
    // back to the first over an empty picture) and draw it. The timer calls it after each
    // frame's delay.
    void Advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Clear();
    void Show(GifAnimation animation);
    void Prepare(QSize size);
    void DrawCurrent();
    void DisposeCurrent();
    void ScheduleNext();

    std::vector<GifFrame> frames_;
    QImage still_;
    QImage picture_;
    QImage saved_;  // the area under a frame with disposal 3
    QColor background_;
    int current_ = 0;
    QTimer timer_;
};

}  // namespace zentrivo
