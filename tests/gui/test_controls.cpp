// The skinned controls as they render: picture decoding, the button's picture choice and press
// offset, the link label, and the GIF frame decoding and playing of the waiting animation.
#include <QDesktopServices>
#include <QFile>
#include <QPainter>
#include <QtTest>

#include <QLineEdit>

#include "controls/gif_frames.h"
#include "controls/plc_button.h"
#include "controls/plc_picture.h"
#include "controls/plc_static.h"
#include "controls/resources.h"
#include "controls/time_left.h"

using namespace zentrivo;

namespace {

// A pixmap of one flat colour, so a rendering can be searched for that colour to find exactly
// where a picture landed.
QPixmap Solid(QSize size, QColor colour) {
    QPixmap pixmap(size);
    pixmap.fill(colour);
    return pixmap;
}

// Top-left corner of the first pixel of colour in the button's rendering, or (-1, -1).
QPoint FindColour(const QImage& image, QColor colour) {
    // Rows are scanned top to bottom and each row left to right, so for a solid rectangle the
    // first match is its top-left corner.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return {x, y};
            }
        }
    }
    return {-1, -1};
}

// The grab covers only the widget's own area, in its own coordinates; converting to RGB32 makes
// every pixel opaque, so pixelColor compares equal to plain Qt colours.
QImage Render(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Serves both Qt resource paths and real files such as /proc/self/maps; a file that cannot be
// opened gives an empty array, which the callers treat as a failed read.
QByteArray ResourceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands in for the desktop's URL opener so a test can see which links were opened without
// starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to open, in the order received.
    QList<QUrl> opened;
    // Called by QDesktopServices in place of the desktop's browser.
    Q_INVOKABLE void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the first test function, so every test below runs after
    // InitResources.
    void initTestCase() { InitResources(); }

    // First, before anything else in this process reads a picture: decoding ours must not load
    // the system's image-format plugins (a dozen libraries) just to learn that PNG is PNG.
    void picturesDecodeWithoutLoadingImagePlugins() {
        // band_top is read after the prefetch, while tab_status_hover is decoded on demand; both
        // paths must give a picture, and an unknown name gives a null pixmap instead of an error.
        PrefetchPictures();
        const QPixmap prefetched = LoadPngResource(QStringLiteral("band_top"));
        const QPixmap onDemand = LoadPngResource(QStringLiteral("tab_status_hover"));
        QCOMPARE(prefetched.size(), QSize(665, 56));
        QVERIFY(!onDemand.isNull());
        QVERIFY(LoadPngResource(QStringLiteral("no_such_picture")).isNull());
        // /proc/self/maps lists every file mapped into this process, so a loaded plugin library
        // would appear as a path containing /imageformats/; the non-empty check keeps the test
        // from passing when the file cannot be read.
        const QByteArray maps = ResourceBytes(QStringLiteral("/proc/self/maps"));
        QVERIFY(!maps.isEmpty());
        QVERIFY2(!maps.contains("/imageformats/"), "an image-format plugin was loaded");
    }

    // The button is 30x20 and each image 20x10, so the centred image starts at ((30-20)/2,
    // (20-10)/2) = (5, 5) in the button's own coordinates; while pressed it moves one pixel right
    // and down, to (6, 6).
    void buttonDrawsCentredAndOnePixelLowerRightWhilePressed() {
        QWidget owner;
        owner.resize(100, 60);
        CPLCButton button(&owner);
        button.setGeometry(10, 10, 30, 20);
        button.SetImages(Solid({20, 10}, Qt::red), Solid({20, 10}, Qt::blue),
                         Solid({20, 10}, Qt::green));
        // The white background matches none of the three image colours, so FindColour can only hit
        // the image itself.
        button.CaptureBackground(Solid({100, 60}, Qt::white));
        owner.show();
        // Grabbing before the window is exposed could render before the first real paint.
        QVERIFY(QTest::qWaitForWindowExposed(&owner));

        QCOMPARE(FindColour(Render(button), Qt::red), QPoint(5, 5));
        // (15, 10) is the centre of the 30x20 button.
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(15, 10));
        QCOMPARE(button.state(), int(CPLCButton::kPressed));
        QCOMPARE(FindColour(Render(button), Qt::blue), QPoint(6, 6));
        // The pressed picture replaces the normal one rather than being drawn over it, so no red
        // remains.
        QCOMPARE(FindColour(Render(button), Qt::red), QPoint(-1, -1));

        // Created after the press, so the spy counts only what the release emits.
        QSignalSpy clicks(&button, &QAbstractButton::clicked);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(15, 10));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(button.state(), int(CPLCButton::kReleased));
        QCOMPARE(FindColour(Render(button), Qt::red), QPoint(5, 5));  // released draws normal
    }

    // Tab reaches the buttons, Enter and Space click the focused one, and a disabled button
    // is drawn faded and cannot be clicked from the keyboard either.
    void buttonsWorkFromTheKeyboardAndLookDisabled() {
        QWidget owner;
        owner.resize(100, 60);
        // The line edit is created first and takes focus first, so one Tab moves focus to the next
        // widget in creation order, the first button.
        auto* field = new QLineEdit(&owner);
        field->setGeometry(0, 40, 50, 20);
        CPLCButton first(&owner);
        CPLCButton second(&owner);
        for (CPLCButton* button : {&first, &second}) {
            button->SetImages(Solid({20, 10}, Qt::red), Solid({20, 10}, Qt::blue), QPixmap());
            button->CaptureBackground(Solid({100, 60}, Qt::white));
        }
        first.setGeometry(10, 10, 30, 20);
        second.setGeometry(50, 10, 30, 20);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // Key events reach the focused widget only once its window is active, which a test run
        // does not get on its own.
        QApplication::setActiveWindow(&owner);
        field->setFocus();
        QSignalSpy firstClicks(&first, &QAbstractButton::clicked);
        QSignalSpy secondClicks(&second, &QAbstractButton::clicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(first.hasFocus());
        QTest::keyClick(&first, Qt::Key_Return);
        QTest::keyClick(&first, Qt::Key_Tab);
        QTRY_VERIFY(second.hasFocus());
        QTest::keyClick(&second, Qt::Key_Space);
        QCOMPARE(firstClicks.count(), 1);
        QCOMPARE(secondClicks.count(), 1);

        // (15, 9) lies inside the centred 20x10 image, which spans x 5..24 and y 5..14.
        const QColor enabled = Render(first).pixelColor(15, 9);
        first.setEnabled(false);
        // A disabled button ignores Return, so the click count must stay at 1.
        QTest::keyClick(&first, Qt::Key_Return);
        QCOMPARE(firstClicks.count(), 1);
        const QColor faded = Render(first).pixelColor(15, 9);
        QCOMPARE(enabled, QColor(Qt::red));
        // The faded red must keep full red while green rises above 100, that is, be blended toward
        // the white background instead of being left unchanged or turned grey.
        QVERIFY2(faded.red() == 255 && faded.green() > 100, qPrintable(faded.name()));
    }

    // With a 26000 ms total, elapsed 10500 leaves 15500 ms, which rounds up to 16 s; elapsed 25200
    // leaves 800 ms, under one second, so the second text replaces the count, as it does once
    // elapsed passes the total.
    void timeLeftCountsDownThenSaysNearlyDone_data() {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0 << "预计还需约 26 秒";
        QTest::newRow("part of a second left rounds up") << 10500 << "预计还需约 16 秒";
        QTest::newRow("last second") << 25200 << "即将完成，请稍候……";
        QTest::newRow("over time") << 40000 << "即将完成，请稍候……";
    }
    void timeLeftCountsDownThenSaysNearlyDone() {
        QFETCH(int, elapsed);
        QFETCH(QString, text);
        QCOMPARE(CTimeLeft::Text(elapsed, 26000), text);
    }

    void nullImageDrawsOnlyTheCapturedBackground() {
        QWidget owner;
        owner.resize(50, 50);
        CPLCButton button(&owner);
        button.setGeometry(5, 5, 20, 20);
        button.SetImages(QPixmap(), Solid({10, 10}, Qt::blue), QPixmap());
        QPixmap background = Solid({50, 50}, Qt::white);
        {
            QPainter painter(&background);
            // The yellow square lies exactly under the button's 20x20 geometry at (5, 5), while
            // the rest of the capture stays white.
            painter.fillRect(5, 5, 20, 20, Qt::yellow);  // what lies under the button
        }
        button.CaptureBackground(background);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // Every pixel must be yellow: the button draws the part of the owner-sized capture under
        // its own rectangle and, with a null normal image, nothing on top.
        const QImage image = Render(button);
        QCOMPARE(image.size(), QSize(20, 20));
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::yellow));
            }
        }
    }

    void selectedTabKeepsPressedImageWhileHovered() {
        // No parent and never shown: image choice and position are checked directly, without
        // rendering.
        CPLCButton button;
        const QPixmap pressed = Solid({4, 4}, Qt::blue);
        button.SetImages(Solid({4, 4}, Qt::red), pressed, Solid({4, 4}, Qt::green));
        button.resize(10, 10);
        button.SetSelected(1);
        // Local, scene and global positions are all (2, 2); sendEvent delivers it synchronously,
        // so hovering is set before the next line.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(button.hovering(), 1);
        // Comparing cache keys checks that the very pixmap passed in is returned, not merely one
        // with the same colours.
        QCOMPARE(button.CurrentImage().cacheKey(), pressed.cacheKey());
        // (10 - 4) / 2 = 3 in each direction, with no press offset added.
        QCOMPARE(button.ImagePosition(), QPoint(3, 3));  // not offset: it is not pressed
    }

    void linkOpensExactlyItsOwnText() {
        UrlCatcher catcher;
        // QDesktopServices will call catcher.open for every https URL; the method is found by
        // name, which is why open is Q_INVOKABLE.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        CPLCStatic link(QStringLiteral("https://zentrivo.example/a?b=1"), nullptr);
        link.resize(200, 20);
        QTest::mouseClick(&link, Qt::LeftButton);
        QCOMPARE(catcher.opened.size(), 0);  // a plain label is no link

        link.SetLink(true);
        QTest::mouseClick(&link, Qt::LeftButton);
        // Removed before the checks, so a failing QCOMPARE cannot leave the handler pointing at
        // the catcher after it is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened.size(), 1);
        // An exact string match: the query is kept and nothing is added or encoded differently.
        QCOMPARE(catcher.opened.front().toString(),
                 QStringLiteral("https://zentrivo.example/a?b=1"));
    }

    void frameDelayRule_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("milliseconds");
        // GIF delays count hundredths of a second; the rows expect values under 5 to play as 100
        // ms and the rest as delay × 10, so 5 gives 50, 8 gives 80 and 150 gives 1500.
        QTest::newRow("0 plays as 100 ms") << 0 << 100;
        QTest::newRow("4 plays as 100 ms") << 4 << 100;
        QTest::newRow("5 plays as 50 ms") << 5 << 50;
        QTest::newRow("8 plays as 80 ms") << 8 << 80;
        QTest::newRow("150 plays as 1.5 s") << 150 << 1500;
    }
    void frameDelayRule() {
        QFETCH(int, delay);
        QFETCH(int, milliseconds);
        QCOMPARE(FrameDelayMs(delay), milliseconds);
    }

    void waitAnimationIsThirtyFramesOf80msThatKeepTheirPixels() {
        const std::optional<GifAnimation> animation =
            DecodeGifFrames(ResourceBytes(QStringLiteral(":/res/wait.gif")));
        QVERIFY(animation.has_value());
        QCOMPARE(animation->screen, QSize(300, 14));
        QCOMPARE(int(animation->frames.size()), 30);
        for (const GifFrame& frame : animation->frames) {
            QCOMPARE(frame.delay, 8);
            QCOMPARE(frame.disposal, 1);
            QCOMPARE(frame.image.size(), frame.rect.size());
            QVERIFY(QRect(0, 0, 300, 14).contains(frame.rect));
        }
        // The first frame is the whole bar; each later one reaches further right than the one
        // before: the bar fills left to right.
        QCOMPARE(animation->frames.front().rect, QRect(0, 0, 300, 14));
        // Starts at 2 because frame 0 covers the whole bar and so has the largest right edge; the
        // climb is checked from frame 1 onward.
        for (size_t i = 2; i < animation->frames.size(); ++i) {
            QVERIFY(animation->frames[i].rect.right() > animation->frames[i - 1].rect.right());
        }
    }

    void notAGifOrABrokenGifIsRefused() {
        // Data that does not start with a GIF header is refused outright.
        QVERIFY(!DecodeGifFrames(QByteArray("PNG not a gif")).has_value());
        const QByteArray gif = ResourceBytes(QStringLiteral(":/res/wait.gif"));
        QVERIFY(!DecodeGifFrames(gif.left(40)).has_value());  // cut inside the colour table
    }

    void animationRestartsFromAnEmptyBarAfterTheLastFrame() {
        CPLCPicture picture;
        QVERIFY(picture.LoadWaitAnimation());
        QCOMPARE(picture.size(), QSize(300, 14));
        picture.Start();
        QVERIFY(picture.running());
        // Stopping right away keeps the timer from stepping frames while the test advances them by
        // hand.
        picture.Stop();                                             // stepped by hand from here
        const QColor empty = picture.picture().pixelColor(295, 7);  // inside the empty track
        // frameCount() - 1 steps from frame 0 land on the last frame, 29.
        for (int i = 1; i < picture.frameCount(); ++i) {
            picture.Advance();
        }
        QCOMPARE(picture.currentFrame(), 29);
        const QColor full = picture.picture().pixelColor(295, 7);
        QVERIFY(full != empty);

        picture.Advance();  // back to the first frame over an emptied picture
        QCOMPARE(picture.currentFrame(), 0);
        QCOMPARE(picture.picture().pixelColor(295, 7), empty);
    }

    // Beside a countdown the bar fills once with the time gone and never loops.
    void barFollowsTheCountdown() {
        CPLCPicture picture;
        QVERIFY(picture.LoadWaitAnimation());
        // The shown frame follows the fraction of 30 frames: 0.5 gives frame 15, 0.1 gives frame
        // 3, and 1.0 gives the last frame, 29.
        picture.ShowFraction(0.0);
        const QColor empty = picture.picture().pixelColor(295, 7);  // the first frame's track
        QCOMPARE(picture.currentFrame(), 0);
        picture.ShowFraction(0.5);
        QCOMPARE(picture.currentFrame(), 15);
        QVERIFY(!picture.running());
        picture.ShowFraction(1.0);
        QCOMPARE(picture.currentFrame(), 29);
        QVERIFY(picture.picture().pixelColor(295, 7) != empty);
        picture.ShowFraction(0.1);  // a new countdown starts from an empty bar
        QCOMPARE(picture.currentFrame(), 3);
        // Going back to an earlier frame redraws from an empty bar instead of keeping the fuller
        // pixels of the later one.
        QCOMPARE(picture.picture().pixelColor(295, 7), empty);
    }

    void stillPictureDrawsAtOnceAndNeverRuns() {
        CPLCPicture picture;
        QVERIFY(picture.LoadFromData(ResourceBytes(QStringLiteral(":/res/notice_info.png"))));
        QCOMPARE(picture.size(), QSize(45, 40));
        // A still PNG has no frames, so Start leaves it not running.
        picture.Start();
        QVERIFY(!picture.running());
        QCOMPARE(picture.frameCount(), 0);
    }
};

// Creates the application object and runs the private slots in declaration order, so the plugin
// check really runs before any other picture is read.
QTEST_MAIN(ControlsTest)
#include "test_controls.moc"
