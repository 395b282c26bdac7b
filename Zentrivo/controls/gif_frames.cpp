/*
 * Checks the header, reads the logical screen size and the global colour table's size, then walks
 * the blocks after that table to find where each frame's blocks lie. A file with one frame is
 * decoded whole. A file with more frames is cut into one small GIF per frame, each decoded on its
 * own. Frames that fail to decode are dropped, and nullopt comes back only when none is left. The
 * Walker holds a reference to the caller's data, so that data must outlive every walk.
 */
#include "gif_frames.h"

#include <QBuffer>
#include <QImageReader>

namespace zentrivo {

namespace {

constexpr char kExtension = 0x21;
constexpr char kImageDescriptor = 0x2C;
constexpr char kTrailer = 0x3B;
constexpr unsigned char kGraphicControl = 0xF9;
constexpr qsizetype kHeaderSize = 6;
constexpr qsizetype kScreenDescriptorSize = 7;

// Bounds-checked walk over the file; any read past the end marks the walk as failed.
class Walker {
public:
    explicit Walker(const QByteArray& data) : data_(data) {}

    qsizetype pos = 0;
    bool failed = false;

    unsigned char Byte() {
        if (pos >= data_.size()) {
            failed = true;
            return 0;
        }
        return static_cast<unsigned char>(data_.at(pos++));
    }
    // Little-endian: the bytes 0x10, 0x01 give 0x0110 = 272. After a failed read the missing byte
    // counts as 0.
    int Word() {
        const int low = Byte();
        return low | (Byte() << 8);
    }
    void Skip(qsizetype count) {
        // Compared against what is left, so that pos + count can never overflow. A skip that is
        // too long leaves pos at the end, and every later Byte() then fails.
        if (count > data_.size() - pos) {
            failed = true;
            pos = data_.size();
            return;
        }
        pos += count;
    }
    // Data sub-blocks up to and including the zero-length terminator.
    void SkipSubBlocks() {
        // A size byte of 0 ends the loop, and so does a failed read, which also returns 0.
        for (unsigned char size = Byte(); size != 0 && !failed; size = Byte()) {
            Skip(size);
        }
    }

private:
    const QByteArray& data_;
};

// A table is present only when the high bit is set; the low three bits n give 2^(n+1) entries of 3
// bytes each. For example, 0x87 gives 3 * 256 = 768 bytes, and 0x02 gives 0.
qsizetype ColourTableSize(unsigned char packed) {
    return (packed & 0x80) != 0 ? 3 * (qsizetype{1} << ((packed & 7) + 1)) : 0;
}

// Where one frame's blocks lie in the file, from its graphic control extension (or its image
// descriptor when it has none) to the end of its image data.
struct FrameBlocks {
    qsizetype start = 0;
    qsizetype descriptor = 0;
    qsizetype end = 0;
    QRect rect;
    int delay = 0;
    int disposal = 0;
};

void PutWord(QByteArray& bytes, qsizetype at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

QImage DecodeImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    return reader.read();
}

// A complete GIF holding only this frame, its screen the frame's own size at (0, 0).
QByteArray SingleFrameGif(const QByteArray& data, qsizetype globalTableEnd,
                          const FrameBlocks& frame) {
    // Keeps the header, the screen descriptor and the global table, so the frame decodes with the
    // file's own palette.
    QByteArray gif = data.left(globalTableEnd);
    PutWord(gif, kHeaderSize, frame.rect.width());
    PutWord(gif, kHeaderSize + 2, frame.rect.height());
    gif += data.mid(frame.start, frame.end - frame.start);
    // The descriptor's offset inside the copy. With tableEnd 781, start 800 and descriptor 808, it
    // lies at 789, and the left and top words at 790 and 792 are set to 0.
    const qsizetype descriptor = globalTableEnd + (frame.descriptor - frame.start);
    PutWord(gif, descriptor + 1, 0);
    PutWord(gif, descriptor + 3, 0);
    gif += kTrailer;
    return gif;
}

// Walks the block structure and lists the frames; nullopt when the structure is broken
// before the first frame.
std::optional<std::vector<FrameBlocks>> ListFrames(const QByteArray& data, qsizetype tableEnd) {
    Walker walker(data);
    walker.pos = tableEnd;
    std::vector<FrameBlocks> frames;
    FrameBlocks next;
    qsizetype controlStart = -1;
    while (!walker.failed) {
        const qsizetype blockStart = walker.pos;
        const char introducer = static_cast<char>(walker.Byte());
        if (walker.failed || introducer == kTrailer) {
            break;
        }
        if (introducer == kExtension) {
            // Only a graphic control extension is read. Any other extension is skipped whole by
            // SkipSubBlocks below.
            if (walker.Byte() == kGraphicControl) {
                controlStart = blockStart;
                const unsigned char size = walker.Byte();
                const unsigned char packed = walker.Byte();
                // Bits 2 to 4 of the packed byte hold the disposal method.
                next.disposal = (packed >> 2) & 7;
                next.delay = walker.Word();
                // The packed byte and the delay word account for 3 bytes of the stated size. The
                // rest is skipped, and the zero terminator is then read by SkipSubBlocks.
                walker.Skip(size > 3 ? size - 3 : 0);
            }
            walker.SkipSubBlocks();
        } else if (introducer == kImageDescriptor) {
            const int left = walker.Word();
            const int top = walker.Word();
            const int width = walker.Word();
            const int height = walker.Word();
            walker.Skip(ColourTableSize(walker.Byte()) + 1);  // local table, LZW code size
            walker.SkipSubBlocks();
            if (walker.failed) {
                break;
            }
            // The frame starts at its own control extension when one came before it. The control
            // is then reset, so that it never carries over to a later frame.
            next.start = controlStart >= 0 ? controlStart : blockStart;
            next.descriptor = blockStart;
            next.end = walker.pos;
            next.rect = QRect(left, top, width, height);
            frames.push_back(next);
            next = FrameBlocks{};
            controlStart = -1;
        } else {
            break;  // unknown block: keep the frames found so far
        }
    }
    if (frames.empty()) {
        return std::nullopt;
    }
    return frames;
}

}  // namespace

// Delays of 0 to 4 hundredths play as 100 ms; 5 plays as 50 ms.
int FrameDelayMs(int delay) {
    return delay >= 5 ? delay * 10 : 100;
}

std::optional<GifAnimation> DecodeGifFrames(const QByteArray& data) {
    if (!data.startsWith("GIF") || data.size() < kHeaderSize + kScreenDescriptorSize) {
        return std::nullopt;
    }
    Walker header(data);
    // The width and height words come at offsets 6 and 8, and the screen descriptor's packed byte
    // at offset 10.
    header.pos = kHeaderSize;
    GifAnimation animation;
    const int screenWidth = header.Word();
    const int screenHeight = header.Word();
    animation.screen = QSize(screenWidth, screenHeight);
    const qsizetype tableEnd = kHeaderSize + kScreenDescriptorSize + ColourTableSize(header.Byte());
    const std::optional<std::vector<FrameBlocks>> blocks = ListFrames(data, tableEnd);
    if (!blocks || tableEnd > data.size()) {
        return std::nullopt;
    }
    if (blocks->size() == 1) {
        // Decoded straight from the whole file: it covers the whole screen, with a delay of 0 and
        // disposal 0.
        GifFrame still{DecodeImage(data), QRect(QPoint(0, 0), animation.screen), 0, 0};
        if (still.image.isNull()) {
            return std::nullopt;
        }
        animation.frames.push_back(still);
        return animation;
    }
    for (const FrameBlocks& frame : *blocks) {
        QImage image = DecodeImage(SingleFrameGif(data, tableEnd, frame));
        if (image.isNull()) {
            continue;  // a frame that does not decode is skipped
        }
        animation.frames.push_back({image, frame.rect, frame.delay, frame.disposal});
    }
    if (animation.frames.empty()) {
        return std::nullopt;
    }
    return animation;
}

}  // namespace zentrivo
