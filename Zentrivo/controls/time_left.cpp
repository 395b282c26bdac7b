/*
 * Counts down the expected remaining time on a label: Start resets the clock, writes the first
 * text at once and starts a one-second timer whose Tick rewrites the text and reports progress;
 * Stop halts only the timer and leaves the label shown.
 */
#include "time_left.h"

#include <algorithm>

namespace zentrivo {

CTimeLeft::CTimeLeft(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("timeLeft"));
    setTextFormat(Qt::PlainText);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    setFont(arial);
    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, &CTimeLeft::Tick);
    hide();
}

QString CTimeLeft::Text(qint64 elapsedMs, int expectedMs) {
    const qint64 leftMs = expectedMs - elapsedMs;
    if (leftMs < 1000) {
        return tr("即将完成，请稍候……");
    }
    // Rounds up, so 4200 ms left shows 5 seconds.
    return tr("预计还需约 %1 秒").arg((leftMs + 999) / 1000);
}

void CTimeLeft::Start(int expectedMs) {
    expectedMs_ = expectedMs;
    clock_.start();
    Tick();
    show();
    ticks_.start();
}

void CTimeLeft::Stop() {
    ticks_.stop();
}

void CTimeLeft::Tick() {
    const qint64 elapsed = clock_.elapsed();
    setText(Text(elapsed, expectedMs_));
    // An expected time of zero or less reports 1.0 and avoids dividing by zero.
    emit progressed(expectedMs_ > 0 ? std::min(1.0, double(elapsed) / expectedMs_) : 1.0);
}

}  // namespace zentrivo
