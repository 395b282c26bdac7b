/*
 * Shows either a still picture or a GIF's frames by composing them into picture_, which paintEvent
 * draws as it stands. Each load stops the timer and clears the old state, then Show and Prepare
 * size the widget to the picture and fill picture_ with the window colour. Start draws the still,
 * or draws the current frame and arms a single-shot timer whose timeout advances one frame and
 * re-arms it with that frame's delay. ShowFraction instead stops the timer and steps forward to a
 * fraction of the frames. The waiting animation is decoded once per process into a shared future,
 * which a prefetch may fill on another thread.
 */
#include "plc_picture.h"

#include <algorithm>

#include <QFile>
#include <QPainter>

#include <future>

namespace zentrivo {

namespace {

std::optional<GifAnimation> DecodeWaitAnimation() {
    QFile file(QStringLiteral(":/res/wait.gif"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return DecodeGifFrames(file.readAll());
}

// The waiting animation's frames, decoded once (on a thread of their own when prefetched).
std::shared_future<std::optional<GifAnimation>>& WaitAnimation() {
    // A function-local static, so every control shares one decode; a default-built future is not
    // valid, which means neither a prefetch nor a load has started yet.
    static std::shared_future<std::optional<GifAnimation>> animation;
    return animation;
}

}  // namespace

void CPLCPicture::PrefetchWaitAnimation() {
    // Only the first call starts a thread; a later call, or one made after a load already set up a
    // deferred decode, does nothing.
    if (!WaitAnimation().valid()) {
        WaitAnimation() = std::async(std::launch::async, DecodeWaitAnimation).share();
    }
}

CPLCPicture::CPLCPicture(QWidget* parent) : QWidget(parent) {
    timer_.setSingleShot(true);
    // Single-shot rather than repeating, because each frame carries its own delay and ScheduleNext
    // re-arms the timer with it.
    connect(&timer_, &QTimer::timeout, this, [this] {
        Advance();
        ScheduleNext();
    });
}

CPLCPicture::~CPLCPicture() {
    Stop();
}

bool CPLCPicture::LoadWaitAnimation() {
    if (!WaitAnimation().valid()) {  // not prefetched: decoded here, on first get()
        // A deferred task runs on the thread that first calls get(), just below. If a prefetch
        // thread is already decoding, get() waits for it instead.
        WaitAnimation() = std::async(std::launch::deferred, DecodeWaitAnimation).share();
    }
    Stop();
    Clear();
    // A reference into the shared result; Show takes the animation by value, so each control gets
    // its own copy of the frames.
    const std::optional<GifAnimation>& animation = WaitAnimation().get();
    if (!animation) {
        return false;
    }
    Show(*animation);
    return true;
}

void CPLCPicture::Show(GifAnimation animation) {
    // A one-frame GIF becomes a still, so Start draws it once and no timer runs; frameCount() then
    // stays 0.
    if (animation.frames.size() == 1) {
        still_ = animation.frames.front().image;
    } else {
        frames_ = std::move(animation.frames);
    }
    Prepare(animation.screen);
}

bool CPLCPicture::LoadFromData(const QByteArray& bytes) {
    Stop();
    Clear();
    // Only data with the GIF signature goes to the frame decoder; anything else goes to Qt's
    // readers, which give a null image when they fail.
    if (bytes.startsWith("GIF")) {
        std::optional<GifAnimation> animation = DecodeGifFrames(bytes);
        if (!animation) {
            return false;
        }
        Show(std::move(*animation));
        return true;
    }
    still_ = QImage::fromData(bytes);
    if (still_.isNull()) {
        return false;
    }
    Prepare(still_.size());
    return true;
}

void CPLCPicture::Clear() {
    frames_.clear();
    still_ = QImage();
    saved_ = QImage();
    current_ = 0;
}

void CPLCPicture::Prepare(QSize size) {
    resize(size);  // keeps the control's position
    picture_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    background_ = palette().color(QPalette::Button);
    picture_.fill(palette().color(QPalette::Window));
}

void CPLCPicture::Start() {
    if (!still_.isNull()) {
        QPainter painter(&picture_);
        painter.drawImage(0, 0, still_);
        update();
        return;
    }
    // With fewer than two frames there is nothing to play. An active timer means the animation is
    // already playing, so a second Start neither redraws nor reschedules.
    if (frames_.size() < 2 || timer_.isActive()) {
        return;
    }
    DisposeCurrent();
    DrawCurrent();
    ScheduleNext();
}

void CPLCPicture::Stop() {
    timer_.stop();
}

void CPLCPicture::ShowFraction(double done) {
    timer_.stop();
    if (frames_.size() < 2) {
        return;
    }
    // For example, with 10 frames, 0.35 gives frame 3, 1.0 gives 10 clamped to 9, and a negative
    // value gives 0.
    const int last = std::clamp(static_cast<int>(done * frameCount()), 0, frameCount() - 1);
    // Frames draw over the ones before them, so the picture can only be built forward; going back
    // restarts from frame 0.
    if (last < current_) {
        current_ = 0;  // a new countdown: from an empty bar
        picture_.fill(background_);
    }
    // Advance draws only the frame it moves to, so frame 0 has to be drawn here.
    if (current_ == 0) {
        DrawCurrent();
    }
    while (current_ < last) {
        Advance();
    }
    update();
}

void CPLCPicture::Advance() {
    if (frames_.empty()) {
        return;
    }
    DisposeCurrent();
    ++current_;
    // After the last frame (index 9 of 10) the index wraps to 0.
    if (current_ >= frameCount()) {
        current_ = 0;
        picture_.fill(background_);  // each round starts again from an empty picture
    }
    DrawCurrent();
}

void CPLCPicture::DrawCurrent() {
    const GifFrame& frame = frames_[static_cast<size_t>(current_)];
    if (frame.image.isNull()) {
        return;
    }
    // With disposal 3, the area under the frame is saved before drawing, so that DisposeCurrent
    // can put it back.
    if (frame.disposal == 3) {
        saved_ = picture_.copy(frame.rect);
    }
    QPainter painter(&picture_);
    painter.drawImage(frame.rect, frame.image);
    update();
}

void CPLCPicture::DisposeCurrent() {
    if (frames_.empty()) {
        return;
    }
    const GifFrame& frame = frames_[static_cast<size_t>(current_)];
    QPainter painter(&picture_);
    if (frame.disposal == 2) {
        painter.fillRect(frame.rect, background_);
    } else if (frame.disposal == 3 && !saved_.isNull()) {
        // Source mode makes the saved pixels, transparency included, replace what is there rather
        // than blend with it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(frame.rect.topLeft(), saved_);
        saved_ = QImage();
    }
}

void CPLCPicture::ScheduleNext() {
    if (frames_.size() < 2) {
        return;
    }
    // Uses the delay of the frame just drawn; when it runs out, the constructor's lambda advances
    // and calls this again.
    timer_.start(FrameDelayMs(frames_[static_cast<size_t>(current_)].delay));
}

void CPLCPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

}  // namespace zentrivo
