/*
 * Charts both directions of one link's rate over a chosen span in a dialog. The constructor builds
 * the title, span chooser, chart view and notice label, then shows the first span at once.
 * Choosing another span calls ShowSpan again with the current time. ShowSpan reads the database
 * afresh on every call. For a missing, unreadable or empty history it fills the notice; otherwise
 * it hands over to ShowChart, which builds a new chart with a time axis, a rate axis and
 * per-direction series and swaps it into the view.
 */
#include "link_history.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <limits>

#include "../controls/skin_dialog.h"
#include "../shell/config_store.h"

namespace zentrivo {

namespace {

constexpr qint64 kHourMs = 3600 * 1000;

// The known rates of one direction as lines, broken where the rate was not known, and the
// times it was not known as marks on the time axis.
struct DirectionSeries {
    // One line series for each unbroken stretch of known rates.
    std::vector<QLineSeries*> runs;
    // Created only at the first unknown sample, so it stays null when every rate is known.
    QScatterSeries* unknown = nullptr;
};

DirectionSeries SeriesOf(const std::vector<RatePoint>& points, const QString& name,
                         const QColor& colour) {
    DirectionSeries made;
    QLineSeries* run = nullptr;
    for (const RatePoint& point : points) {
        // An unknown rate ends the current run, so the next known rate starts a new line instead
        // of joining across the gap. The unknown point itself is plotted at rate 0.
        if (!point.rate) {
            run = nullptr;
            if (made.unknown == nullptr) {
                made.unknown = new QScatterSeries;
                made.unknown->setName(
                    QCoreApplication::translate("zentrivo::CLinkHistoryDlg", "%1：未知").arg(name));
                made.unknown->setColor(colour.lighter(150));
                made.unknown->setMarkerSize(7);
                made.unknown->setBorderColor(colour);
            }
            made.unknown->append(static_cast<qreal>(point.timeMs), 0);
            continue;
        }
        if (run == nullptr) {
            run = new QLineSeries;
            run->setName(name);
            run->setPen(QPen(colour, 2));
            made.runs.push_back(run);
        }
        run->append(static_cast<qreal>(point.timeMs), *point.rate);
    }
    return made;
}

// Unknown rates count as 0, so a history with only unknown rates gives 0 and the axis falls back
// to its minimum of 100.
int HighestRate(const LinkHistory& history) {
    int highest = 0;
    for (const auto* points : {&history.forward, &history.backward}) {
        for (const RatePoint& point : *points) {
            highest = std::max(highest, point.rate.value_or(0));
        }
    }
    return highest;
}

// Only the first point of each list is checked, because each list is oldest first. With both lists
// empty, the result is the largest qint64; ShowSpan only calls ShowChart when at least one list
// has points.
qint64 EarliestSample(const LinkHistory& history) {
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const auto* points : {&history.forward, &history.backward}) {
        if (!points->empty()) {
            earliest = std::min(earliest, points->front().timeMs);
        }
    }
    return earliest;
}

}  // namespace

CLinkHistoryDlg::CLinkHistoryDlg(const MapNode& first, const MapNode& second,
                                 const QString& databasePath, QWidget* parent)
    : CDrawnDialog(QSize(kWidth, kHeight), parent),
      first_(first),
      second_(second),
      path_(databasePath) {
    setObjectName(QStringLiteral("CLinkHistoryDlg"));
    AddTitle(tr("链路历史：%1 ↔ %2").arg(NodeTitle(first), NodeTitle(second)),
             RectFromEdges(12, 40, kWidth - 150, 62));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("historySpan"));
    // The item order must match kSpanHours, because the chosen index is looked up there.
    span_->addItems({tr("最近 24 小时"), tr("最近 7 天"), tr("最近 30 天")});
    span_->setGeometry(RectFromEdges(kWidth - 142, 39, kWidth - 12, 63));
    span_->setAccessibleName(tr("时间范围"));
    chart_ = new QChartView(this);
    chart_->setObjectName(QStringLiteral("historyChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setGeometry(RectFromEdges(8, 68, kWidth - 8, kHeight - 8));
    chart_->setAccessibleName(tr("链路历史图"));
    notice_ = new QLabel(this);
    notice_->setObjectName(QStringLiteral("historyNotice"));
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setGeometry(RectFromEdges(40, 120, kWidth - 40, kHeight - 60));
    ShowSpan(kSpanHours[0], QDateTime::currentMSecsSinceEpoch());
    connect(span_, &QComboBox::activated, this, [this](int index) {
        ShowSpan(kSpanHours.at(static_cast<size_t>(index)), QDateTime::currentMSecsSinceEpoch());
    });
}

void CLinkHistoryDlg::ShowSpan(int hours, qint64 nowMs) {
    // For the first span this is 24 * 3 600 000 ms back from nowMs; the product is computed as
    // qint64.
    const qint64 sinceMs = nowMs - hours * kHourMs;
    history_ = ReadLinkHistory(path_, first_.mac.data(), second_.mac.data(), sinceMs);
    QString text;
    switch (history_.status) {
        case LinkHistory::kNoDatabase:
            text = tr("还没有链路历史记录（未找到 %1）。\n\n"
                      "运行 ferrovex watch 定时记录各设备之间的速率后，这里会显示历史曲线。")
                       .arg(path_);
            break;
        case LinkHistory::kUnreadable:
            text = tr("无法读取链路历史记录 %1：%2").arg(path_, history_.error);
            break;
        case LinkHistory::kRead:
            // A readable database with no rows for this pair in the span also gets a notice,
            // instead of an empty chart.
            if (history_.forward.empty() && history_.backward.empty()) {
                text = tr("这段时间内没有这条链路的记录。");
            }
            break;
    }
    notice_->setText(text);
    // An empty text means the chart is shown, so the notice and the chart are never visible at the
    // same time.
    notice_->setVisible(!text.isEmpty());
    chart_->setVisible(text.isEmpty());
    if (text.isEmpty()) {
        ShowChart(sinceMs, nowMs);
    }
}

void CLinkHistoryDlg::ShowChart(qint64 sinceMs, qint64 nowMs) {
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    // A history younger than the span starts the axis at its first sample, so that a watch
    // started a few minutes ago does not show as a dot at the right edge.
    const qint64 fromMs = std::min(std::max(sinceMs, EarliestSample(history_)), nowMs - 60000);
    // Say so when the records start well inside the chosen span (a tenth of it or more).
    if (fromMs - sinceMs >= (nowMs - sinceMs) / 10) {
        chart->setTitle(tr("记录始于 %1，短于所选时间范围")
                            .arg(QDateTime::fromMSecsSinceEpoch(fromMs).toString(
                                QStringLiteral("yyyy-MM-dd HH:mm"))));
    }
    auto* time = new QDateTimeAxis;
    // Example: in a 24-hour span whose first sample is 2 hours old, fromMs is now - 2 h. Since 22
    // h is at least 2.4 h, the title is set, and a 2-hour range picks the HH:mm format.
    time->setFormat(nowMs - fromMs > 24 * kHourMs ? QStringLiteral("MM-dd HH:mm")
                    : nowMs - fromMs > kHourMs    ? QStringLiteral("HH:mm")
                                                  : QStringLiteral("HH:mm:ss"));
    // Because of the min with nowMs - 60000 above, the axis always covers at least one minute,
    // even when the first sample is newer than that.
    time->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(nowMs));
    auto* rate = new QValueAxis;
    rate->setTitleText(QStringLiteral("Mbit/s"));
    rate->setLabelFormat(QStringLiteral("%d"));
    // Adds ten percent headroom above the highest known rate, with a minimum of 100. A highest
    // rate of 500 gives 550 before applyNiceNumbers rounds the range.
    rate->setRange(0, std::max(100, HighestRate(history_) * 11 / 10));
    rate->applyNiceNumbers();
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(rate, Qt::AlignLeft);
    const QString a = NodeTitle(first_);
    const QString b = NodeTitle(second_);
    const DirectionSeries forward =
        SeriesOf(history_.forward, QStringLiteral("%1 → %2").arg(a, b), QColor(46, 110, 189));
    const DirectionSeries backward =
        SeriesOf(history_.backward, QStringLiteral("%1 → %2").arg(b, a), QColor(230, 120, 30));
    for (const DirectionSeries* direction : {&forward, &backward}) {
        bool named = false;
        for (QLineSeries* run : direction->runs) {
            chart->addSeries(run);
            run->attachAxis(time);
            run->attachAxis(rate);
            // A direction broken into runs is one entry of the legend.
            if (named) {
                chart->legend()->markers(run).value(0)->setVisible(false);
            }
            named = true;
        }
        // The unknown marks are added after the runs, on the same two axes, and keep their own
        // legend entry.
        if (direction->unknown != nullptr) {
            chart->addSeries(direction->unknown);
            direction->unknown->attachAxis(time);
            direction->unknown->attachAxis(rate);
        }
    }
    // QChartView::setChart releases its previous chart without deleting it, so the old chart, with
    // its series and axes, is deleted here after the swap.
    QChart* previous = chart_->chart();
    chart_->setChart(chart);
    delete previous;
}

}  // namespace zentrivo
