/*
 * Turns the library's link map into nodes and pairwise links, draws them as a clickable ring, and
 * hosts the ring in frameless dialogs. CLinkMapDlg fetches the map through a rescan worker and
 * receives the picture by a queued signal in ApplyRefresh. It names the nodes there and passes the
 * picture to CLinkMapView::SetPicture. The view keeps hover and focus as indices into that picture
 * and redraws from it. It emits linkClicked, which opens a CLinkHistoryDlg. CDrawnDialog gives
 * both dialogs their painted face, close button and title-band dragging.
 */
#include "map_view.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "../controls/plc_button.h"
#include "../controls/plc_static.h"
#include "../controls/resources.h"
#include "../controls/skin_dialog.h"
#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"
#include "link_history.h"
#include "page_base.h"

namespace zentrivo {

namespace {

// The skin's palette.
const QColor kNavy(22, 64, 122);
const QColor kBlue(46, 110, 189);
const QColor kInk(43, 62, 92);
const QColor kLine(185, 201, 222);
const QColor kMuted(150, 160, 175);

// This is both the height of the painted title band and the area where a press starts a window
// move in mousePressEvent.
constexpr int kBandHeight = 32;
// Used both as the drawn circle's radius and as the hit radius in NodeAt.
constexpr qreal kNodeRadius = 17;
constexpr qreal kLinkGrip = 5;  // how far from a line a click still hits it
// Labels sit a little towards the lower-numbered end, so that the two diagonals of a square,
// which cross in the middle, keep their labels apart.
constexpr qreal kLabelAt = 0.42;

QFont Arial(int pixelSize, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// An unknown direction is shown as a dash, so a label like "300/—" keeps both places.
QString RateText(const std::optional<int>& rate) {
    return rate ? QString::number(*rate) : QStringLiteral("—");
}

QString FamilyText(int family) {
    switch (family) {
        case FERROVEX_FAMILY_QCA:
            return QCoreApplication::translate("zentrivo::CLinkMapView", "Qualcomm 系列");
        case FERROVEX_FAMILY_BRCM:
            return QCoreApplication::translate("zentrivo::CLinkMapView", "Broadcom 系列");
        default:
            return QCoreApplication::translate("zentrivo::CLinkMapView", "芯片未知");
    }
}

// The projection factor t is clamped to [0, 1], so beyond either end the distance is measured to
// that end; a zero-length segment measures to a. Example: p (5,5), a (0,0), b (10,0) gives t 0.5,
// nearest point (5,0), distance 5.
qreal DistanceToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF ab = b - a;
    const qreal length2 = QPointF::dotProduct(ab, ab);
    const qreal t =
        length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

}  // namespace

// ---- what the map shows ----

LinkQuality QualityOf(const MapLink& link) {
    // A single unknown direction counts as INT32_MAX, so it never lowers the result. With ab 300
    // and ba unknown, the link is rated on 300 alone. Only when both directions are unknown is the
    // quality kUnknown.
    if (!link.ab && !link.ba) {
        return LinkQuality::kUnknown;
    }
    const int weaker = std::min(link.ab.value_or(INT32_MAX), link.ba.value_or(INT32_MAX));
    return weaker >= kGoodRateMbps   ? LinkQuality::kGood
           : weaker >= kFairRateMbps ? LinkQuality::kFair
                                     : LinkQuality::kPoor;
}

QColor QualityColour(LinkQuality quality) {
    switch (quality) {
        case LinkQuality::kGood:
            return QColor(46, 155, 87);
        case LinkQuality::kFair:
            return QColor(230, 150, 20);
        case LinkQuality::kPoor:
            return QColor(214, 64, 64);
        case LinkQuality::kUnknown:
            break;
    }
    // kUnknown, and any value not matched above, is drawn in the muted grey.
    return kMuted;
}

// Reads "ab/ba". When both are unknown it returns an empty text, which PaintLabel and Describe
// treat as having no rate label.
QString RateLabel(const MapLink& link) {
    if (!link.ab && !link.ba) {
        return {};
    }
    return RateText(link.ab) + u'/' + RateText(link.ba);
}

// Node indices follow the library's device order, and every link refers to nodes by those indices.
LinkMapPicture PictureOf(const LinkMap& map) {
    LinkMapPicture picture;
    picture.outcome = LinkMapPicture::kMapped;
    // The count is capped at the array size, so a larger count from the library never reads past
    // devices or rates.
    const int count = std::min<int>(map.count, FERROVEX_MAP_MAX_DEVICES);
    for (int i = 0; i < count; ++i) {
        const LinkMapDevice& device = map.devices[i];
        MapNode node;
        std::memcpy(node.mac.data(), device.mac, node.mac.size());
        node.family = device.family;
        node.local = device.local != 0;
        node.answered = device.answered != 0;
        picture.nodes.push_back(node);
    }
    // rates[from][to] is read as the from→to direction. FERROVEX_RATE_UNKNOWN becomes an empty
    // optional.
    const auto rate = [&map](int from, int to) {
        const uint16_t value = map.rates[from][to];
        return value == FERROVEX_RATE_UNKNOWN ? std::optional<int>() : std::optional<int>(value);
    };
    // Each unordered pair appears once, with a < b, so n devices give n(n-1)/2 links: four devices
    // give six.
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            picture.links.push_back({a, b, rate(a, b), rate(b, a)});
        }
    }
    return picture;
}

QString NodeTitle(const MapNode& node) {
    // Unnamed nodes are shown by their address text.
    return node.name.isEmpty() ? MacText(node.mac.data()) : node.name;
}

// ---- the drawing ----

CLinkMapView::CLinkMapView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkMapView"));
    // Mouse tracking makes mouseMoveEvent arrive without a button held, which the hover highlight
    // needs.
    setMouseTracking(true);
    // Reached by Tab, so that a screen reader reads the links it shows (see Describe).
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("链路图"));
}

void CLinkMapView::SetPicture(LinkMapPicture picture) {
    picture_ = std::move(picture);
    // Link indices may refer to different links in the new picture, so the hover is dropped. The
    // focus survives only while its index still exists; otherwise it returns to node 0.
    hovered_ = -1;
    if (focus_ >= static_cast<int>(picture_.nodes.size())) {
        focus_ = 0;
    }
    setAccessibleDescription(Describe());
    update();
}

QString CLinkMapView::Describe() const {
    // The drawing in words: one line per link, both directions' rates, as the labels read.
    QStringList lines;
    for (const MapLink& link : picture_.links) {
        const QString rates = RateLabel(link);
        lines.append(tr("%1 ↔ %2：%3")
                         .arg(NodeTitle(picture_.nodes[static_cast<size_t>(link.a)]),
                              NodeTitle(picture_.nodes[static_cast<size_t>(link.b)]),
                              rates.isEmpty() ? tr("速率未知") : tr("%1 Mbit/s").arg(rates)));
    }
    return lines.join(u'\n');
}

void CLinkMapView::focusInEvent(QFocusEvent* event) {
    // Repaints so that paintEvent adds or removes the focus ring.
    update();
    QWidget::focusInEvent(event);
}

void CLinkMapView::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

QPointF CLinkMapView::NodeCentre(int index) const {
    const int count = static_cast<int>(picture_.nodes.size());
    // The local device at the top, the stations clockwise round an ellipse; the band at the
    // bottom is the legend's.
    const QPointF centre(width() / 2.0, (height() - 30) / 2.0);
    // Both radii have a minimum, so a very small widget still keeps its nodes apart.
    const qreal rx = std::max(40.0, width() / 2.0 - 95);
    const qreal ry = std::max(30.0, (height() - 30) / 2.0 - 48);
    if (count <= 1) {
        return centre;
    }
    // Node 0 sits at the top, at -π/2, and the rest follow at equal angles, clockwise because y
    // grows downward. With four nodes, node 1 is at the right and node 2 at the bottom.
    const qreal angle = -M_PI / 2 + 2 * M_PI * index / count;
    return centre + QPointF(rx * std::cos(angle), ry * std::sin(angle));
}

bool CLinkMapView::LabelShown(const MapLink& link) const {
    // Up to kAllLabelsUpTo nodes, every link carries a label. Above that, only the links touching
    // the focused node do.
    return static_cast<int>(picture_.nodes.size()) <= kAllLabelsUpTo || link.a == focus_ ||
           link.b == focus_;
}

QString CLinkMapView::DrawnLabel(const MapLink& link) const {
    const bool fromFocus = static_cast<int>(picture_.nodes.size()) > kAllLabelsUpTo;
    // In focus mode the label reads from the focused node. For link (0,2) with ab 100 and ba 200
    // and focus on node 2, the swapped copy reads "200/100".
    if (fromFocus && link.b == focus_) {
        return RateLabel({link.b, link.a, link.ba, link.ab});
    }
    return RateLabel(link);
}

// Returns the first node whose circle holds the point, or -1.
int CLinkMapView::NodeAt(QPointF point) const {
    for (int i = 0; i < static_cast<int>(picture_.nodes.size()); ++i) {
        const QPointF d = point - NodeCentre(i);
        if (std::hypot(d.x(), d.y()) <= kNodeRadius) {
            return i;
        }
    }
    return -1;
}

int CLinkMapView::LinkAt(QPointF point) const {
    // A point on a node is never a link, so clicks on nodes set the focus rather than opening a
    // history.
    if (NodeAt(point) >= 0) {
        return -1;
    }
    int nearest = -1;
    qreal best = kLinkGrip;
    for (int i = 0; i < static_cast<int>(picture_.links.size()); ++i) {
        const MapLink& link = picture_.links[static_cast<size_t>(i)];
        const qreal d = DistanceToSegment(point, NodeCentre(link.a), NodeCentre(link.b));
        // The focused node's lines are the ones drawn on top, so they win a tie.
        const bool onTop = LabelShown(link);
        // At an equal distance, a later labelled link replaces an earlier pick. Only links closer
        // than kLinkGrip can be chosen at all.
        if (d < best || (d <= best && onTop)) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

void CLinkMapView::PaintLink(QPainter& painter, int index) const {
    const MapLink& link = picture_.links[static_cast<size_t>(index)];
    const LinkQuality quality = QualityOf(link);
    QColor colour = QualityColour(quality);
    const bool prominent = LabelShown(link) || index == hovered_;
    if (!prominent) {
        // Links without a label and not hovered are faded to alpha 90. Widths are 4 when hovered,
        // 2.5 when labelled and 1.5 otherwise.
        colour.setAlpha(90);
    }
    QPen pen(colour, index == hovered_ ? 4 : prominent ? 2.5 : 1.5);
    if (quality == LinkQuality::kUnknown) {
        pen.setStyle(Qt::DashLine);
    }
    painter.setPen(pen);
    painter.drawLine(NodeCentre(link.a), NodeCentre(link.b));
}

void CLinkMapView::PaintLabel(QPainter& painter, const MapLink& link) const {
    const QString text = DrawnLabel(link);
    if (text.isEmpty()) {
        return;  // a link nobody can tell is drawn dashed, with no number
    }
    // The label sits 42% of the way from node a to node b.
    const QPointF at = NodeCentre(link.a) + kLabelAt * (NodeCentre(link.b) - NodeCentre(link.a));
    const QFontMetrics metrics(painter.font());
    // The label box has 5 pixels of padding on each side and 1 above and below. Its corner radius
    // of half the height makes it pill-shaped.
    const QRectF box(at.x() - metrics.horizontalAdvance(text) / 2.0 - 5,
                     at.y() - metrics.height() / 2.0 - 1, metrics.horizontalAdvance(text) + 10,
                     metrics.height() + 2);
    painter.setPen(QPen(QualityColour(QualityOf(link)), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(kInk);
    painter.drawText(box, Qt::AlignCenter, text);
}

void CLinkMapView::PaintNode(QPainter& painter, int index) const {
    const MapNode& node = picture_.nodes[static_cast<size_t>(index)];
    const QPointF centre = NodeCentre(index);
    QRadialGradient fill(centre - QPointF(5, 6), kNodeRadius * 1.6);
    // A node that did not answer is grey, the local node navy, and every other node blue.
    const QColor base = !node.answered ? kMuted : node.local ? kNavy : kBlue;
    fill.setColorAt(0, base.lighter(145));
    fill.setColorAt(1, base);
    painter.setBrush(fill);
    // The focused node is ringed only where focus decides which lines carry labels.
    const bool ringed = index == focus_ && static_cast<int>(picture_.nodes.size()) > kAllLabelsUpTo;
    painter.setPen(QPen(ringed ? QColor(255, 190, 40) : Qt::white, 3));
    painter.drawEllipse(centre, kNodeRadius, kNodeRadius);
    painter.setPen(Qt::white);
    painter.setFont(Arial(11, true));
    const QRectF inside(centre.x() - kNodeRadius, centre.y() - kNodeRadius, 2 * kNodeRadius,
                        2 * kNodeRadius);
    // The local node shows a translated word inside its ring; the others show their index.
    painter.drawText(inside, Qt::AlignCenter, node.local ? tr("本机") : QString::number(index));
    // Name and address outside the ring: below the nodes of the lower half, above the others.
    const bool below = centre.y() >= (height() - 30) / 2.0 - 1;
    const QString title = node.name.isEmpty() ? QString() : node.name;
    const QString address = MacText(node.mac.data());
    const QRectF text(centre.x() - 80,
                      below ? centre.y() + kNodeRadius + 2 : centre.y() - kNodeRadius - 34, 160,
                      32);
    painter.setPen(kInk);
    painter.setFont(Arial(12, true));
    const QFontMetrics bold(painter.font());
    const QRectF titleLine(text.left(), text.top(), text.width(), 16);
    const QRectF addressLine(text.left(), text.top() + 16, text.width(), 16);
    // Without a name, only the address is drawn, on the line nearer the ring: the top line below
    // the ring, the bottom line above it.
    if (title.isEmpty()) {
        painter.drawText(below ? titleLine : addressLine, Qt::AlignCenter, address);
    } else {
        painter.drawText(titleLine, Qt::AlignCenter,
                         bold.elidedText(title, Qt::ElideRight, static_cast<int>(text.width())));
        painter.setFont(Arial(11));
        painter.drawText(addressLine, Qt::AlignCenter, address);
    }
}

void CLinkMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Faint lines first, then the focused node's and the hovered one over them.
    std::vector<int> order(picture_.links.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    // The partition keeps index order within each group. Faded links are drawn first and labelled
    // or hovered ones last, on top; the label loop uses the same order.
    std::stable_partition(order.begin(), order.end(), [this](int i) {
        return !LabelShown(picture_.links[static_cast<size_t>(i)]) && i != hovered_;
    });
    for (int i : order) {
        PaintLink(painter, i);
    }
    painter.setFont(Arial(11, true));
    for (int i : order) {
        const MapLink& link = picture_.links[static_cast<size_t>(i)];
        if (LabelShown(link) || i == hovered_) {
            PaintLabel(painter, link);
        }
    }
    for (int i = 0; i < static_cast<int>(picture_.nodes.size()); ++i) {
        PaintNode(painter, i);
    }

    // The legend: what the colours and the dashes mean, and how the labels read.
    struct Key {
        LinkQuality quality;
        QString text;
    };
    const std::array<Key, 4> keys = {{
        {LinkQuality::kGood, QStringLiteral("≥%1").arg(kGoodRateMbps)},
        {LinkQuality::kFair, QStringLiteral("%1–%2").arg(kFairRateMbps).arg(kGoodRateMbps - 1)},
        {LinkQuality::kPoor, QStringLiteral("<%1").arg(kFairRateMbps)},
        {LinkQuality::kUnknown, tr("未知")},
    }};
    painter.setFont(Arial(11));
    const QFontMetrics metrics(painter.font());
    qreal x = 4;
    const qreal y = height() - 14;
    for (const Key& key : keys) {
        QPen pen(QualityColour(key.quality), 3);
        if (key.quality == LinkQuality::kUnknown) {
            pen.setStyle(Qt::DashLine);
            pen.setWidthF(2);
        }
        painter.setPen(pen);
        painter.drawLine(QPointF(x, y), QPointF(x + 22, y));
        painter.setPen(kInk);
        painter.drawText(QPointF(x + 27, y + 4), key.text);
        // Each key advances by 22 px of line, a 5 px gap, its text width and a 14 px space.
        x += 27 + metrics.horizontalAdvance(key.text) + 14;
    }
    // The hint takes whatever width is left, right-aligned. Its wording depends on whether focus
    // decides the labels.
    painter.drawText(QRectF(x, y - 9, width() - x - 4, 18), Qt::AlignRight | Qt::AlignVCenter,
                     picture_.nodes.size() > kAllLabelsUpTo
                         ? tr("Mbit/s：所选设备发出/收到；点设备看链路，点连线看历史")
                         : tr("Mbit/s：靠近标签的设备发出/收到；点击连线查看历史"));
    if (hasFocus()) {
        // The focus ring is drawn without antialiasing.
        painter.setRenderHint(QPainter::Antialiasing, false);
        PaintFocusRing(painter, rect());
    }
}

void CLinkMapView::mouseMoveEvent(QMouseEvent* event) {
    const int link = LinkAt(event->position());
    // Repaints and updates the cursor only when the hovered link changes.
    if (link != hovered_) {
        hovered_ = link;
        setCursor(link >= 0 || NodeAt(event->position()) >= 0 ? HandCursor() : QCursor());
        update();
    }
}

void CLinkMapView::leaveEvent(QEvent*) {
    if (hovered_ != -1) {
        hovered_ = -1;
        update();
    }
}

void CLinkMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int node = NodeAt(event->position());
    if (node >= 0) {
        // A click on a node moves the focus, which decides which links carry labels above
        // kAllLabelsUpTo nodes.
        focus_ = node;
        update();
        return;
    }
    const int link = LinkAt(event->position());
    if (link >= 0) {
        // The index refers to picture_.links; CLinkMapDlg::OpenHistory checks it again against the
        // current picture.
        emit linkClicked(link);
    }
}

bool CLinkMapView::event(QEvent* event) {
    // Only tooltip events are handled here; all other events go to QWidget.
    if (event->type() != QEvent::ToolTip) {
        return QWidget::event(event);
    }
    auto* help = static_cast<QHelpEvent*>(event);
    QString tip;
    if (const int node = NodeAt(help->pos()); node >= 0) {
        const MapNode& each = picture_.nodes[static_cast<size_t>(node)];
        tip = QStringLiteral("%1\n%2\n%3")
                  .arg(NodeTitle(each), MacText(each.mac.data()), FamilyText(each.family));
        // A node that did not answer gets an extra line saying its links were not reported.
        if (!each.answered) {
            tip += tr("\n未回报它的链路");
        }
    } else if (const int index = LinkAt(help->pos()); index >= 0) {
        const MapLink& link = picture_.links[static_cast<size_t>(index)];
        const QString a = NodeTitle(picture_.nodes[static_cast<size_t>(link.a)]);
        const QString b = NodeTitle(picture_.nodes[static_cast<size_t>(link.b)]);
        const auto line = [](const QString& from, const QString& to, std::optional<int> rate) {
            return tr("%1 → %2：%3")
                .arg(from, to, rate ? QStringLiteral("%1 Mbit/s").arg(*rate) : tr("未知"));
        };
        // Gives one line per direction, a to b first, with "unknown" where the rate is unknown.
        tip = line(a, b, link.ab) + u'\n' + line(b, a, link.ba);
    }
    // Over empty space the tooltip is hidden. Returning true in both cases marks the event as
    // handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
}

// ---- the windows ----

QPixmap DrawnDialogFace(QSize size) {
    // The key includes the size, so each dialog size gets its own face from ComposedPicture.
    const QString key = QStringLiteral("drawn_dialog_%1x%2").arg(size.width()).arg(size.height());
    return ComposedPicture(key, [size] {
        QPixmap face(size);
        face.fill(Qt::white);
        QPainter painter(&face);
        QLinearGradient band(0, 0, 0, kBandHeight);
        band.setColorAt(0, QColor(35, 86, 156));
        band.setColorAt(1, kNavy);
        painter.fillRect(0, 0, size.width(), kBandHeight, band);
        painter.setPen(Qt::white);
        painter.setFont(Arial(15, true));
        painter.drawText(QRect(12, 0, 200, kBandHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Zentrivo"));
        painter.setPen(QColor(70, 110, 165));
        painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
        return face;
    });
}

std::array<QPixmap, 3> TextButtonPictures(const QString& text, QSize size) {
    const QColor top(246, 247, 249);
    const QColor bottom(214, 219, 226);
    const auto draw = [&](QColor upper, QColor lower) {
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient face(0, 0, 0, size.height());
        face.setColorAt(0, upper);
        face.setColorAt(1, lower);
        painter.setBrush(face);
        painter.setPen(QPen(bottom.darker(125), 1));
        painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 4, 4);
        painter.setPen(kInk);
        painter.setFont(Arial(13, true));
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
        return picture;
    };
    // Blends each channel linearly: t 0.1 towards black keeps 90% of each channel.
    const auto mix = [](QColor a, QColor b, float t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                                a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    };
    // Returns three faces in this order: resting, darker with the gradient turned over, and
    // lighter.
    return {draw(top, bottom), draw(mix(bottom, Qt::black, 0.1f), mix(top, Qt::black, 0.05f)),
            draw(mix(top, Qt::white, 0.25f), mix(bottom, Qt::white, 0.2f))};
}

CDrawnDialog::CDrawnDialog(QSize size, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), face_(DrawnDialogFace(size)) {
    setFixedSize(size);
    setMask(RoundedMask(size));
    setFont(Arial(14));
    close_ = new CPLCButton(this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->SetImageSet(QStringLiteral("button_close"));
    close_->setGeometry(size.width() - 40, 8, 33, 16);
    close_->CaptureBackground(face_);
    close_->setAccessibleName(tr("关闭"));
    close_->setToolTip(tr("关闭"));
    // The close button rejects the dialog.
    connect(close_, &QAbstractButton::clicked, this, &QDialog::reject);
}

void CDrawnDialog::AddTitle(const QString& text, const QRect& rect) {
    QFont font = Arial(16, true);
    AddPageTitle(this, text, font, rect);
}

void CDrawnDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, face_);
}

void CDrawnDialog::mousePressEvent(QMouseEvent* event) {
    // Only the title band moves the window: a press on the map or the chart is theirs, and a
    // window move would swallow the release that makes it a click.
    if (event->button() == Qt::LeftButton && event->position().y() < kBandHeight) {
        // The offset is kept for a manual move. If the platform starts a system move, the offset
        // is cleared so that mouseMoveEvent does not move the window as well.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
            dragOffset_ = QPoint();
        }
    }
    QDialog::mousePressEvent(event);
}

void CDrawnDialog::mouseMoveEvent(QMouseEvent* event) {
    // Moves only while a manual drag started in the title band is under way.
    if ((event->buttons() & Qt::LeftButton) && !dragOffset_.isNull()) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
    QDialog::mouseMoveEvent(event);
}

CLinkMapDlg::CLinkMapDlg(AppState& app, NameOf nameOf, QWidget* parent)
    : CDrawnDialog(QSize(kWidth, kHeight), parent),
      historyPath(DefaultHistoryPath()),
      app_(app),
      library_(app.library),
      nameOf_(std::move(nameOf)) {
    // The connection is queued, so ApplyRefresh runs in the dialog's event loop even though
    // refreshComputed is emitted from the rescan worker.
    connect(this, &CLinkMapDlg::refreshComputed, this, &CLinkMapDlg::ApplyRefresh,
            Qt::QueuedConnection);
    setObjectName(QStringLiteral("CLinkMapDlg"));
    setWindowTitle(tr("链路图"));
    AddTitle(tr("链路图："), RectFromEdges(12, 40, 120, 62));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("mapStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(Arial(13));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status_->setGeometry(RectFromEdges(130, 40, kWidth - 14, 62));
    status_->setText(tr("正在读取各设备之间的速率…"));
    view_ = new CLinkMapView(this);
    view_->setGeometry(RectFromEdges(10, 66, kWidth - 10, kHeight - 8));
    connect(view_, &CLinkMapView::linkClicked, this, &CLinkMapDlg::OpenHistory);
}

void CLinkMapDlg::StartRefresh() {
    // The worker computes the picture and emits it; the picture is applied later, through the
    // queued connection.
    StartRescanWorker(app_, [this] { emit refreshComputed(ComputeRefresh()); });
}

LinkMapPicture CLinkMapDlg::ComputeRefresh() const {
    // The map is allocated on the heap and zero-filled before the library fills it.
    auto map = std::make_unique<LinkMap>();
    std::memset(map.get(), 0, sizeof *map);
    const int result = library_.GetLinkMap(map.get());
    if (result == 1) {
        return PictureOf(*map);
    }
    LinkMapPicture picture;
    // A busy adapter takes precedence. Otherwise -1 means no local device, and any other result
    // other than 1 means the map failed.
    picture.outcome = AdapterWasBusy(library_) ? LinkMapPicture::kBusy
                      : result == -1           ? LinkMapPicture::kNoDevice
                                               : LinkMapPicture::kFailed;
    return picture;
}

void CLinkMapDlg::ApplyRefresh(LinkMapPicture picture) {
    switch (picture.outcome) {
        case LinkMapPicture::kNoDevice:
            status_->setText(tr("本地设备尚未连接，请先连接本地设备。"));
            // With no device the view is cleared. On kFailed and kBusy the previous picture stays.
            view_->SetPicture({});
            break;
        case LinkMapPicture::kFailed:
            // The last map stays, marked as old.
            status_->setText(tr("本地设备未回报网络信息，显示的是上次的链路。"));
            break;
        case LinkMapPicture::kBusy:
            status_->setText(tr("网卡正被其他程序使用（如固件升级），链路图暂停更新。"));
            break;
        case LinkMapPicture::kMapped: {
            int silent = 0;
            for (MapNode& node : picture.nodes) {
                // Names come from the caller's lookup by address, when one was given.
                if (nameOf_) {
                    node.name = nameOf_(node.mac.data());
                }
                silent += node.answered ? 0 : 1;
            }
            // The local device is not counted among the stations. An empty picture counts as 0,
            // not -1.
            const int stations = static_cast<int>(picture.nodes.size()) - 1;
            QString text = tr("本地设备与 %1 台设备").arg(std::max(stations, 0));
            if (silent > 0) {
                text += tr("；%1 台未回报，其链路显示为未知").arg(silent);
            }
            status_->setText(text);
            view_->SetPicture(std::move(picture));
            break;
        }
    }
    // Emitted after every outcome, so anything waiting for a refresh hears of failures too.
    emit refreshed();
}

void CLinkMapDlg::OpenHistory(int linkIndex) {
    const auto& links = view_->picture().links;
    // The index is checked against the current picture, which may have changed since the click.
    if (linkIndex < 0 || linkIndex >= static_cast<int>(links.size())) {
        return;
    }
    const MapLink& link = links[static_cast<size_t>(linkIndex)];
    if (history_ != nullptr) {
        // Only one history window is open at a time: the previous one is closed before the new one
        // opens.
        history_->close();
    }
    auto* dialog =
        new CLinkHistoryDlg(view_->picture().nodes[static_cast<size_t>(link.a)],
                            view_->picture().nodes[static_cast<size_t>(link.b)], historyPath, this);
    // The dialog deletes itself when closed, including when the next OpenHistory closes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    history_ = dialog;
    dialog->open();
}

}  // namespace zentrivo
