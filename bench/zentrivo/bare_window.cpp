// The yardstick for Zentrivo's start-up: the least a Qt 6 program with a Chinese text must do
// before its first paint. A window of Zentrivo's size with one label; when
// ZENTRIVO_PAINT_MARKER names a file, the first paint is noted there the way Zentrivo notes
// its own ("painted epoch_ms=...").
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
public:
    BareWindow() {
        setFixedSize(665, 483);
        setWindowTitle(QStringLiteral("Zentrivo"));
        auto* label = new QLabel(QStringLiteral("电力线网络管理"), this);
        label->move(20, 20);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (painted_) {
            return;
        }
        painted_ = true;
        const QString path = qEnvironmentVariable("ZENTRIVO_PAINT_MARKER");
        QFile marker(path);
        if (!path.isEmpty() && marker.open(QIODevice::Append | QIODevice::Text)) {
            marker.write(QStringLiteral("painted epoch_ms=%1\n")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .toUtf8());
        }
    }

private:
    bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BareWindow window;
    window.show();
    return QApplication::exec();
}
