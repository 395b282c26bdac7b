// The link map: every adapter of the powerline network as a node (the local device marked), and
// between every pair a line labelled with both directions' PHY rates and coloured by the weaker
// one. Reached from the Network page; refreshed on that page's timer by a rescan worker like
// every page; a click on a line opens that link's history.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "../shell/app_state.h"
#include "../shell/binding.h"

class QLabel;

namespace zentrivo {

class CPLCButton;

// ---- what the map shows ----

struct MapNode {
    std::array<uint8_t, 6> mac{};
    int family = FERROVEX_FAMILY_UNKNOWN;
    bool local = false;
    bool answered = false;
    QString name;  // the name the Network page shows it by, if any
};

// The link between nodes a < b: the rate each way, none where the sender could not tell.
struct MapLink {
    int a = 0, b = 0;
    std::optional<int> ab, ba;
};

// Colours by the weaker known direction. A 200 Mbit/s PHY rate carries a few HD streams
// with room to spare; below 80 one stream already competes with everything else.
enum class LinkQuality { kUnknown, kPoor, kFair, kGood };
constexpr int kGoodRateMbps = 200;
constexpr int kFairRateMbps = 80;
LinkQuality QualityOf(const MapLink& link);
QColor QualityColour(LinkQuality quality);
// "a→b/b→a" in Mbit/s, "—" for a direction not known; empty when neither is.
QString RateLabel(const MapLink& link);

struct LinkMapPicture {
    enum Outcome { kNoDevice, kFailed, kMapped, kBusy };
    Outcome outcome = kNoDevice;
    std::vector<MapNode> nodes;  // the local device first
    std::vector<MapLink> links;  // every unordered pair, once
};

// The nodes and links of a library record (names left empty).
LinkMapPicture PictureOf(const LinkMap& map);

// ---- the drawing ----

class CLinkMapView : public QWidget {
    Q_OBJECT
public:
    explicit CLinkMapView(QWidget* parent = nullptr);

    void SetPicture(LinkMapPicture picture);
    const LinkMapPicture& picture() const { return picture_; }

    // Where node i is drawn, and the link (index into links) a point is on, if any.
    QPointF NodeCentre(int index) const;
    int LinkAt(QPointF point) const;
    // Whether a link's label is drawn: all of them on a small map; on a larger one only the
    // focused node's, since dozens of labels over one another say nothing.
    bool LabelShown(const MapLink& link) const;
    static constexpr int kAllLabelsUpTo = 5;  // nodes
    // The label as drawn: out of the focused node first on a large map (its lines are the
    // labelled ones), else out of the lower-numbered end.
    QString DrawnLabel(const MapLink& link) const;
    int focusNode() const { return focus_; }
    // What a screen reader reads of the map: every link with its rates (its description).
    QString Describe() const;

signals:
    void linkClicked(int linkIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int NodeAt(QPointF point) const;
    void PaintLink(QPainter& painter, int index) const;
    void PaintLabel(QPainter& painter, const MapLink& link) const;
    void PaintNode(QPainter& painter, int index) const;

    LinkMapPicture picture_;
    int hovered_ = -1;  // link under the pointer
    int focus_ = 0;     // node whose links carry labels on a large map
};

// ---- the windows ----

// A borderless window with the dialogs' face (title band, frame, white body) drawn for its size,
// a close button in the band, moved by dragging the band.
class CDrawnDialog : public QDialog {
    Q_OBJECT
public:
    CDrawnDialog(QSize size, QWidget* parent);
    CPLCButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A title in the body's top line, in the pages' blue.
    void AddTitle(const QString& text, const QRect& rect);

    QPixmap face_;

private:
    CPLCButton* close_;
    QPoint dragOffset_;
};

class CLinkMapDlg : public CDrawnDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 440;

    // The name a device goes by, empty when it has none (user-interface thread).
    using NameOf = std::function<QString(const uint8_t mac[6])>;

    CLinkMapDlg(AppState& app, NameOf nameOf, QWidget* parent);

    // Where the link history is read; the watch's own place unless a test says otherwise.
    QString historyPath;

    // Starts a rescan worker that reads the map (the Network page's timer calls it while the
    // map is open).
    void StartRefresh();
    // Reads the map (worker thread); exposed for tests.
    LinkMapPicture ComputeRefresh() const;
    // Shows a refresh's outcome (user-interface thread).
    void ApplyRefresh(LinkMapPicture picture);

    CLinkMapView* view() const { return view_; }
    QLabel* statusLine() const { return status_; }
    // Opens the history of the link (an index into the shown picture's links).
    void OpenHistory(int linkIndex);
    QDialog* historyDialog() const { return history_.data(); }

signals:
    void refreshed();
    // Queued from the map's refresh worker to the map itself.
    void refreshComputed(zentrivo::LinkMapPicture picture);

private:
    AppState& app_;
    const EntryPoints& library_;  // app_.library
    const NameOf nameOf_;
    CLinkMapView* view_;
    QLabel* status_;
    QPointer<QDialog> history_;
};

// The face of the map's windows: the dialogs' title band and frame around a white body.
QPixmap DrawnDialogFace(QSize size);
// A plain text button in the skin's style (the Network page's refresh), as normal, pressed and
// hover pictures.
std::array<QPixmap, 3> TextButtonPictures(const QString& text, QSize size);
// The name of a node as the map and the history show it: its name, else its address.
QString NodeTitle(const MapNode& node);

}  // namespace zentrivo
