// The link map over the stand-in library: the Network page's button follows the export, the map
// of a Qualcomm-family and of a Broadcom-family local device (nodes, lines, labels, colours, a
// link nobody can tell), refreshes on the page's timer through a worker, what the window says
// when the library finds no device or no map, and a link's history read from a small database
// the test writes the way the watch does (and the window without one).
#include <QtTest>

#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>

#include <sqlite3.h>

#include <cstring>
#include <mutex>

#include "controls/plc_button.h"
#include "controls/resources.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/link_history.h"
#include "pages/map_view.h"
#include "pages/network_dlg.h"
#include "shell/config_store.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::Settle;

namespace {

constexpr uint16_t kUnknown = FERROVEX_RATE_UNKNOWN;

// What the stand-in GetLinkMap answers, and how often it was asked.
struct MapScript {
    std::mutex mutex;
    LinkMap map{};
    int result = 1;
    int calls = 0;
} mapScript;

int FakeGetLinkMap(LinkMap* out) {
    std::lock_guard lock(mapScript.mutex);
    ++mapScript.calls;
    std::memset(out, 0, sizeof *out);
    if (mapScript.result == 1) {
        *out = mapScript.map;
    }
    return mapScript.result;
}

std::array<uint8_t, 6> MacOf(int family, int index) {
    return {0x02, 0x00, static_cast<uint8_t>(family), 0x00, 0x00, static_cast<uint8_t>(index)};
}

// A local device of the family and the stations; every rate from i to j is 100 * (i + 1) + j
// unless set otherwise.
LinkMap MapOf(int localFamily, int stations) {
    LinkMap map{};
    map.count = static_cast<uint8_t>(stations + 1);
    for (int i = 0; i <= stations; ++i) {
        LinkMapDevice& device = map.devices[i];
        const auto mac = MacOf(localFamily, i);
        std::memcpy(device.mac, mac.data(), 6);
        device.family = static_cast<uint8_t>(localFamily);
        device.answered = 1;
        device.local = i == 0 ? 1 : 0;
        for (int j = 0; j <= stations; ++j) {
            map.rates[i][j] = i == j ? kUnknown : static_cast<uint16_t>(100 * (i + 1) + j);
        }
    }
    return map;
}

void SetMap(const LinkMap& map, int result = 1) {
    std::lock_guard lock(mapScript.mutex);
    mapScript.map = map;
    mapScript.result = result;
}

int MapCalls() {
    std::lock_guard lock(mapScript.mutex);
    return mapScript.calls;
}

EntryPoints TableWithMap() {
    EntryPoints table = fake::Table();
    table.GetLinkMap = &FakeGetLinkMap;
    return table;
}

struct Fixture {
    fake::ScopedCurrentDir dir;
    ConfigStore store;
    MainWindowStandIn main;
    AppState app;
    std::unique_ptr<CNetworkDlg> page;
    explicit Fixture(const EntryPoints& table = TableWithMap()) : app(table, &store, &main) {
        store.LoadConfig();
        page = std::make_unique<CNetworkDlg>(app, &main);
        page->shown = 1;
    }
    // Opens the map through the page's button and waits for its first refresh.
    CLinkMapDlg* OpenMap() {
        QTest::mouseClick(page->mapButton(), Qt::LeftButton);
        CLinkMapDlg* map = page->linkMap();
        if (map != nullptr) {
            QSignalSpy refreshed(map, &CLinkMapDlg::refreshed);
            refreshed.wait(5000);
        }
        return map;
    }
};

const MapLink* LinkBetween(const LinkMapPicture& picture, int a, int b) {
    for (const MapLink& link : picture.links) {
        if (link.a == a && link.b == b) {
            return &link;
        }
    }
    return nullptr;
}

QPoint PointOnLink(const CLinkMapView& view, const MapLink& link) {
    return (0.6 * view.NodeCentre(link.a) + 0.4 * view.NodeCentre(link.b)).toPoint();
}

// A history database as the watch writes it: one row per sample and sender, the rates to every
// other device as 8-byte entries (address, rate low byte first).
class HistoryFixture {
public:
    explicit HistoryFixture(const QString& path) {
        QVERIFY(sqlite3_open(QFile::encodeName(path).constData(), &db_) == SQLITE_OK);
        Exec(
            "CREATE TABLE views(src INTEGER NOT NULL, t INTEGER NOT NULL, rates BLOB NOT NULL, "
            "PRIMARY KEY(src, t)) WITHOUT ROWID");
    }
    ~HistoryFixture() { sqlite3_close(db_); }
    void Add(qint64 timeMs, const std::array<uint8_t, 6>& from,
             const std::vector<std::pair<std::array<uint8_t, 6>, uint16_t>>& rates) {
        QByteArray blob;
        for (const auto& [to, rate] : rates) {
            blob.append(reinterpret_cast<const char*>(to.data()), 6);
            blob.append(static_cast<char>(rate & 0xFF));
            blob.append(static_cast<char>(rate >> 8));
        }
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO views VALUES(?, ?, ?)", -1, &insert, nullptr);
        qint64 src = 0;
        for (uint8_t byte : from) {
            src = (src << 8) | byte;
        }
        sqlite3_bind_int64(insert, 1, src);
        sqlite3_bind_int64(insert, 2, timeMs);
        sqlite3_bind_blob(insert, 3, blob.constData(), static_cast<int>(blob.size()),
                          SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
    }

private:
    void Exec(const char* sql) { QCOMPARE(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0); }
    sqlite3* db_ = nullptr;
};

QList<QPointF> Points(QAbstractSeries* series) {
    return static_cast<QXYSeries*>(series)->points();
}

}  // namespace

class LinkMapTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() {
        fake::Reset();
        SetMap(MapOf(FERROVEX_FAMILY_QCA, 3));
        std::lock_guard lock(mapScript.mutex);
        mapScript.calls = 0;
    }
    void cleanup() { QVERIFY(Settle()); }

    void buttonFollowsTheExportAndLeavesTheRowAlone() {
        Fixture without(fake::Table());
        QVERIFY(without.page->mapButton()->isHidden());
        QTest::mouseClick(without.page->mapButton(), Qt::LeftButton);
        QVERIFY(without.page->linkMap() == nullptr);

        // A library file without the export binds complete, with the slot left empty.
        const BindResult bound =
            BindLibrary(qEnvironmentVariable("ZENTRIVO_FAKE_DIR") + QStringLiteral("/fake_full"));
        QVERIFY2(bound.complete(), qPrintable(bound.loadError + bound.missing.join(u',')));
        QVERIFY(bound.table.GetLinkMap == nullptr);
        QVERIFY(!bound.table.Has("GetLinkMap"));
        QVERIFY(bound.table.Has("GetPLCType"));

        Fixture with;
        QVERIFY(!with.page->mapButton()->isHidden());
        // The page's own buttons stay where they were, and the new one overlaps neither.
        QCOMPARE(with.page->refreshButton()->geometry(), QRect(7, 322, 99, 24));
        QCOMPARE(with.page->addButton()->geometry(), QRect(530, 322, 99, 24));
        QVERIFY(
            !with.page->mapButton()->geometry().intersects(with.page->refreshButton()->geometry()));
        QVERIFY(!with.page->mapButton()->geometry().intersects(with.page->addButton()->geometry()));
        QVERIFY(!with.page->mapButton()->CurrentImage().isNull());
    }

    void qualcommNetworkWithAnUnknownLink() {
        // Station 3 answered nothing (its row is unknown), and station 1 cannot tell its rate
        // to station 3 either: that link is known in neither direction.
        LinkMap map = MapOf(FERROVEX_FAMILY_QCA, 3);
        map.devices[3].answered = 0;
        for (int j = 0; j < 4; ++j) {
            map.rates[3][j] = kUnknown;
        }
        map.rates[1][3] = kUnknown;
        map.rates[0][1] = 310;
        map.rates[1][0] = 45;
        SetMap(map);
        // The list shows the local device and station 1 (by a generated name); station 2 is
        // remembered but not in the list; station 3 has no name at all.
        NetworkStatus listed{};
        listed.localType = 0x21;
        std::memcpy(listed.localMac, MacOf(FERROVEX_FAMILY_QCA, 0).data(), 6);
        listed.qcaCount = 1;
        std::memcpy(listed.qcaStations[0].mac, MacOf(FERROVEX_FAMILY_QCA, 1).data(), 6);
        listed.qcaStations[0].answered = 1;
        {
            std::lock_guard lock(fake::script().mutex);
            fake::script().knobs.network = listed;
        }
        Fixture f;
        f.store.StoreDevice({QStringLiteral("客厅"), QString(), MacText(MacOf(1, 2).data()), 0});
        f.page->ApplyRefresh(f.page->ComputeRefresh());
        CLinkMapDlg* dlg = f.OpenMap();
        QVERIFY(dlg != nullptr && dlg->isVisible());
        const LinkMapPicture& shown = dlg->view()->picture();
        QCOMPARE(shown.nodes.size(), size_t(4));
        QCOMPARE(shown.links.size(), size_t(6));
        QVERIFY(shown.nodes[0].local);
        const QStringList titles = {NodeTitle(shown.nodes[0]), NodeTitle(shown.nodes[1]),
                                    NodeTitle(shown.nodes[2]), NodeTitle(shown.nodes[3])};
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("LOCAL"), QStringLiteral("设备1"),
                              QStringLiteral("客厅"), QStringLiteral("02:00:01:00:00:03")}));
        QVERIFY(dlg->statusLine()->text().contains(QStringLiteral("1 台未回报")));

        struct Expected {
            int a, b;
            QString label;
            LinkQuality quality;
        };
        const std::array<Expected, 4> cases = {{
            {0, 1, QStringLiteral("310/45"), LinkQuality::kPoor},  // the weaker way decides
            {0, 2, QStringLiteral("102/300"), LinkQuality::kFair},
            {2, 3, QStringLiteral("303/—"), LinkQuality::kGood},  // known only one way
            {1, 3, QString(), LinkQuality::kUnknown},             // known neither way
        }};
        for (const Expected& each : cases) {
            const MapLink* link = LinkBetween(shown, each.a, each.b);
            QVERIFY(link != nullptr);
            QCOMPARE(RateLabel(*link), each.label);
            QCOMPARE(QualityOf(*link), each.quality);
            // A small map labels every line.
            QVERIFY(dlg->view()->LabelShown(*link));
        }
    }

    void qualityThresholds_data() {
        QTest::addColumn<int>("ab");
        QTest::addColumn<int>("ba");
        QTest::addColumn<int>("quality");
        QTest::newRow("both good") << 200 << 900 << int(LinkQuality::kGood);
        QTest::newRow("one way just fair") << 199 << 900 << int(LinkQuality::kFair);
        QTest::newRow("fair floor") << 80 << 80 << int(LinkQuality::kFair);
        QTest::newRow("poor") << 300 << 79 << int(LinkQuality::kPoor);
        QTest::newRow("a known zero is poor, not unknown") << 0 << -1 << int(LinkQuality::kPoor);
    }
    void qualityThresholds() {
        QFETCH(int, ab);
        QFETCH(int, ba);
        QFETCH(int, quality);
        MapLink link;
        link.ab = ab >= 0 ? std::optional<int>(ab) : std::nullopt;
        link.ba = ba >= 0 ? std::optional<int>(ba) : std::nullopt;
        QCOMPARE(int(QualityOf(link)), quality);
    }

    void broadcomLocalWithEightStationsRefreshesOnThePageTimer() {
        SetMap(MapOf(FERROVEX_FAMILY_BRCM, 8));
        Fixture f;
        CLinkMapDlg* dlg = f.OpenMap();
        QVERIFY(dlg != nullptr);
        const LinkMapPicture& shown = dlg->view()->picture();
        QCOMPARE(shown.nodes.size(), size_t(9));
        QCOMPARE(shown.links.size(), size_t(36));
        QCOMPARE(shown.nodes[0].family, FERROVEX_FAMILY_BRCM);
        QCOMPARE(RateLabel(*LinkBetween(shown, 5, 8)), QStringLiteral("608/905"));
        // Nine nodes: only the focused node's eight lines carry labels; a click on a station
        // moves the labels to its lines.
        const auto labelled = [&] {
            return std::count_if(shown.links.begin(), shown.links.end(),
                                 [&](const MapLink& l) { return dlg->view()->LabelShown(l); });
        };
        QCOMPARE(labelled(), 8);
        QVERIFY(dlg->view()->LabelShown(*LinkBetween(shown, 0, 7)));
        QVERIFY(!dlg->view()->LabelShown(*LinkBetween(shown, 5, 8)));
        QTest::mouseClick(dlg->view(), Qt::LeftButton, {}, dlg->view()->NodeCentre(5).toPoint());
        QCOMPARE(dlg->view()->focusNode(), 5);
        QVERIFY(dlg->view()->LabelShown(*LinkBetween(shown, 5, 8)));
        QCOMPARE(labelled(), 8);
        // The labels read out of the focused station first, whichever end it is.
        QCOMPARE(dlg->view()->DrawnLabel(*LinkBetween(shown, 5, 8)), QStringLiteral("608/905"));
        QCOMPARE(dlg->view()->DrawnLabel(*LinkBetween(shown, 3, 5)), QStringLiteral("603/405"));

        // While the map is open the page's timer refreshes the map, not the list under it.
        QVERIFY(Settle());
        const int before = MapCalls();
        LinkMap changed = MapOf(FERROVEX_FAMILY_BRCM, 8);
        changed.rates[5][8] = 17;
        SetMap(changed);
        QSignalSpy refreshed(dlg, &CLinkMapDlg::refreshed);
        f.page->FirePageTimer(kNetworkRefreshTimer);
        QVERIFY(refreshed.wait(5000));
        QCOMPARE(MapCalls(), before + 1);
        QCOMPARE(fake::script().Count("AllNetworkStatus"), 0);
        QCOMPARE(RateLabel(*LinkBetween(dlg->view()->picture(), 5, 8)), QStringLiteral("17/905"));
        QVERIFY(Settle());  // the worker closes its bracket after it has posted the map
        QCOMPARE(fake::script().locks.load(), fake::script().releases.load());

        // Closed, the list it covered is refreshed at once, and again on the timer.
        dlg->closeButton()->click();
        QVERIFY(!dlg->isVisible());
        QVERIFY(Settle());
        QCOMPARE(fake::script().Count("AllNetworkStatus"), 1);
        f.page->FirePageTimer(kNetworkRefreshTimer);
        QVERIFY(Settle());
        QCOMPARE(MapCalls(), before + 1);
        QCOMPARE(fake::script().Count("AllNetworkStatus"), 2);
    }

    void noDeviceAndNoMap() {
        Fixture f;
        CLinkMapDlg* dlg = f.OpenMap();
        QVERIFY(dlg != nullptr);
        QCOMPARE(dlg->view()->picture().nodes.size(), size_t(4));
        // The local device does not answer its network query: the last map stays, said old.
        SetMap(LinkMap{}, 0);
        dlg->ApplyRefresh(dlg->ComputeRefresh());
        QCOMPARE(dlg->view()->picture().nodes.size(), size_t(4));
        QVERIFY(dlg->statusLine()->text().contains(QStringLiteral("上次")));
        // No local device at all: nothing is drawn, and the window says why.
        SetMap(LinkMap{}, -1);
        dlg->ApplyRefresh(dlg->ComputeRefresh());
        QVERIFY(dlg->view()->picture().nodes.empty());
        QCOMPARE(dlg->statusLine()->text(), QStringLiteral("本地设备尚未连接，请先连接本地设备。"));
    }

    void clickingALinkShowsItsHistory() {
        Fixture f;
        const QString path = f.dir.file(QStringLiteral("history.sqlite"));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto local = MacOf(FERROVEX_FAMILY_QCA, 0);
        const auto first = MacOf(FERROVEX_FAMILY_QCA, 1);
        const auto other = MacOf(FERROVEX_FAMILY_QCA, 2);
        {
            HistoryFixture db(path);
            // Three samples of local -> first (the middle one not known), two of the way back,
            // one too old for the day's chart, and rows of an unrelated link.
            db.Add(now - 3 * 3600000, local, {{first, 300}, {other, 999}});
            db.Add(now - 2 * 3600000, local, {{first, kUnknown}, {other, 999}});
            db.Add(now - 1 * 3600000, local, {{first, 280}, {other, 999}});
            db.Add(now - 3 * 3600000, first, {{local, 150}, {other, 999}});
            db.Add(now - 1 * 3600000, first, {{local, 140}, {other, 999}});
            db.Add(now - 48 * 3600000, first, {{local, 10}});
            db.Add(now - 1 * 3600000, other, {{local, 999}, {first, 999}});
        }
        CLinkMapDlg* dlg = f.OpenMap();
        QVERIFY(dlg != nullptr);
        dlg->historyPath = path;
        const MapLink* link = LinkBetween(dlg->view()->picture(), 0, 1);
        QVERIFY(link != nullptr);
        QTest::mouseClick(dlg->view(), Qt::LeftButton, {}, PointOnLink(*dlg->view(), *link));
        auto* history = qobject_cast<CLinkHistoryDlg*>(dlg->historyDialog());
        QVERIFY(history != nullptr && history->isVisible());
        QVERIFY(history->notice()->isHidden());
        QVERIFY(!history->chartView()->isHidden());

        const QList<QAbstractSeries*> series = history->chartView()->chart()->series();
        // local -> first: two runs around the unknown sample, and the unknown mark; first ->
        // local: one run.
        QList<QList<QPointF>> lines;
        QList<QPointF> unknown;
        for (QAbstractSeries* each : series) {
            if (each->type() == QAbstractSeries::SeriesTypeScatter) {
                unknown += Points(each);
            } else {
                lines.append(Points(each));
            }
        }
        const auto at = [now](int hoursAgo, int rate) {
            return QPointF(static_cast<qreal>(now - hoursAgo * 3600000LL), rate);
        };
        const QList<QList<QPointF>> expected = {
            {at(3, 300)}, {at(1, 280)}, {at(3, 150), at(1, 140)}};
        QCOMPARE(lines, expected);
        QCOMPARE(unknown, QList<QPointF>{at(2, 0)});
        // The day's chart says that its records start three hours ago, not a day ago.
        const QString since = QDateTime::fromMSecsSinceEpoch(now - 3 * 3600000LL)
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        QVERIFY2(history->chartView()->chart()->title().contains(since),
                 qPrintable(history->chartView()->chart()->title()));

        // A week's span takes in the older sample of the way back.
        history->ShowSpan(7 * 24, now);
        QCOMPARE(history->history().backward.size(), size_t(3));
        QCOMPARE(history->history().backward.front().rate, std::optional<int>(10));
        history->close();
    }

    void historyWithoutAUsableDatabase_data() {
        QTest::addColumn<QByteArray>("contents");  // empty: no file at all
        QTest::addColumn<QString>("says");
        QTest::newRow("no database") << QByteArray() << QStringLiteral("ferrovex watch");
        QTest::newRow("not a database") << QByteArray(4096, 'x') << QStringLiteral("无法读取");
    }
    void historyWithoutAUsableDatabase() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, says);
        Fixture f;
        const QString path = f.dir.file(QStringLiteral("state/ferrovex/history.sqlite"));
        if (!contents.isEmpty()) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        CLinkMapDlg* dlg = f.OpenMap();
        QVERIFY(dlg != nullptr);
        dlg->historyPath = path;
        dlg->OpenHistory(0);
        auto* history = qobject_cast<CLinkHistoryDlg*>(dlg->historyDialog());
        QVERIFY(history != nullptr);
        QVERIFY(history->chartView()->isHidden());
        QVERIFY(!history->notice()->isHidden());
        QVERIFY2(history->notice()->text().contains(says), qPrintable(history->notice()->text()));
        QVERIFY(history->notice()->text().contains(path));
        // Reading never makes a database where there was none.
        QCOMPARE(QFileInfo::exists(path), !contents.isEmpty());
        history->close();
    }
};

QTEST_MAIN(LinkMapTest)
#include "test_link_map.moc"
