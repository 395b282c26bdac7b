// A line under a waiting animation that says about how long the work should still take, counted
// down once a second from an expected duration; past it, that the work is nearly done.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

namespace zentrivo {

class CTimeLeft : public QLabel {
    Q_OBJECT
public:
    explicit CTimeLeft(QWidget* parent = nullptr);

    // Shows the line and counts down from expectedMs.
    void Start(int expectedMs);
    void Stop();

    // The text after elapsedMs of expectedMs.
    static QString Text(qint64 elapsedMs, int expectedMs);

signals:
    // Each second: the part of the expected time gone (0 to 1), for a bar beside the line.
    void progressed(double done);

private:
    void Tick();

    QElapsedTimer clock_;
    QTimer ticks_;
    int expectedMs_ = 0;
};

}  // namespace zentrivo
