// Splits an animated GIF into its frames: each frame is rebuilt as a GIF of its own (header,
// global colour table, the frame's blocks, trailer) and decoded once by Qt's image reader, with
// its place, delay and disposal method taken from the file's own blocks.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace zentrivo {

struct GifFrame {
    QImage image;
    QRect rect;        // place on the logical screen
    int delay = 0;     // hundredths of a second, as stored
    int disposal = 0;  // 0/1 keep, 2 restore background, 3 restore previous
};

struct GifAnimation {
    QSize screen;
    std::vector<GifFrame> frames;
};

// The frames of a GIF; nullopt when the data is not a GIF, is cut short, or no frame decodes.
std::optional<GifAnimation> DecodeGifFrames(const QByteArray& data);

// How long a frame stays: delays of 4 hundredths or less play as 100 ms.
int FrameDelayMs(int delay);

}  // namespace zentrivo
