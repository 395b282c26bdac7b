// One link's history as a chart: both directions' PHY rates over the last day (or week, or
// month), read from the database `ferrovex watch` fills. Without a database, or without samples
// of this link, the window says so instead of drawing an empty chart.
#pragma once

#include <QString>

#include "history_reader.h"
#include "map_view.h"

class QChartView;
class QComboBox;
class QLabel;

namespace zentrivo {

class CLinkHistoryDlg : public CDrawnDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 400;
    // The spans the window offers, in hours; the first is shown at opening.
    static constexpr std::array<int, 3> kSpanHours = {24, 7 * 24, 30 * 24};

    CLinkHistoryDlg(const MapNode& first, const MapNode& second, const QString& databasePath,
                    QWidget* parent);

    // Reads the samples of the last `hours` and shows them; nowMs is the chart's right edge.
    void ShowSpan(int hours, qint64 nowMs);

    QChartView* chartView() const { return chart_; }
    // What is said instead of the chart (hidden while the chart shows).
    QLabel* notice() const { return notice_; }
    QComboBox* spanChooser() const { return span_; }
    const LinkHistory& history() const { return history_; }

private:
    void ShowChart(qint64 sinceMs, qint64 nowMs);

    MapNode first_, second_;
    QString path_;
    LinkHistory history_;
    QChartView* chart_;
    QLabel* notice_;
    QComboBox* span_;
};

}  // namespace zentrivo
