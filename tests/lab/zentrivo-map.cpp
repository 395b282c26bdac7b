// Zentrivo's link map over the real libferrovex.so, opened from the Network page in a lab whose
// wire carries a simulated network (run by tests/lab/zentrivo-settings-run inside the lab's
// host namespace). Every rate the map shows must be the one plcsim's link model holds, read
// from the control socket, not from the library; a link's history window opens and says that
// no watch has kept one in this scratch home.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>

#include <memory>

#include "controls/plc_button.h"
#include "controls/resources.h"
#include "page_helpers.h"
#include "pages/link_history.h"
#include "pages/map_view.h"
#include "pages/network_dlg.h"
#include "shell/binding.h"
#include "shell/config_store.h"

using namespace zentrivo;

namespace {

using Pair = QPair<QString, QString>;

// One of plcsim's control documents: "links" or "state".
QJsonObject Control(const QString& request) {
    QProcess query;
    query.start(
        qEnvironmentVariable("ZENTRIVO_PLCSIM"),
        {QStringLiteral("--query"), qEnvironmentVariable("ZENTRIVO_PLCSIM_CONTROL"), request});
    if (!query.waitForFinished(10000) || query.exitCode() != 0) {
        return {};
    }
    return QJsonDocument::fromJson(query.readAllStandardOutput()).object();
}

// The devices of the local device's network (the scenario may hold others).
QSet<QString> Members() {
    QSet<QString> members;
    for (const QJsonValue& each : Control(QStringLiteral("state")).value(u"devices").toArray()) {
        const QJsonObject device = each.toObject();
        if (device.value(u"local").toBool() || device.value(u"inLocalNetwork").toBool()) {
            members.insert(device.value(u"mac").toString().toUpper());
        }
    }
    return members;
}

// The model's rate of every ordered pair, as plcsim's control socket reports it.
QMap<Pair, int> ModelRates() {
    QMap<Pair, int> rates;
    for (const QJsonValue& each : Control(QStringLiteral("links")).value(u"links").toArray()) {
        const QJsonObject link = each.toObject();
        rates.insert({link.value(QStringLiteral("from")).toString().toUpper(),
                      link.value(QStringLiteral("to")).toString().toUpper()},
                     link.value(QStringLiteral("rate")).toInt());
    }
    return rates;
}

}  // namespace

class LabMapTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        InitResources();
        // The history is looked for in this scratch directory, where no watch has run.
        qputenv("XDG_STATE_HOME", QDir::current().filePath(QStringLiteral("state")).toUtf8());
        store_.LoadConfig();
        const QString libraryDir = qEnvironmentVariable("ZENTRIVO_LIBRARY_DIR");
        QVERIFY2(!libraryDir.isEmpty(), "ZENTRIVO_LIBRARY_DIR names the directory of zentrivo");
        bind_ = BindLibrary(libraryDir);
        QVERIFY2(bind_.library != nullptr && bind_.missing.isEmpty(),
                 qPrintable(bind_.loadError + bind_.missing.join(u',')));
        app_ = std::make_unique<AppState>(bind_.table, &store_, &main_);
    }

    void cleanupTestCase() { QVERIFY(pages_test::Settle()); }

    void mapShowsTheModelsRates() {
        CNetworkDlg page(*app_, &main_);
        QVERIFY2(!page.mapButton()->isHidden(), "the library has GetLinkMap");
        QTest::mouseClick(page.mapButton(), Qt::LeftButton);
        CLinkMapDlg* map = page.linkMap();
        QVERIFY(map != nullptr);
        QSignalSpy refreshed(map, &CLinkMapDlg::refreshed);
        QVERIFY(refreshed.wait(30000));
        const LinkMapPicture& shown = map->view()->picture();
        QCOMPARE(shown.outcome, LinkMapPicture::kMapped);

        const QMap<Pair, int> model = ModelRates();
        QVERIFY2(!model.isEmpty(), "plcsim's control socket reports its links");
        const QSet<QString> modelDevices = Members();
        QVERIFY(modelDevices.size() > 1);
        QSet<QString> mapDevices;
        for (const MapNode& node : shown.nodes) {
            mapDevices.insert(MacText(node.mac.data()));
            QVERIFY2(node.answered, qPrintable(MacText(node.mac.data())));
        }
        QCOMPARE(mapDevices, modelDevices);
        const auto n = static_cast<size_t>(modelDevices.size());
        QCOMPARE(shown.links.size(), n * (n - 1) / 2);
        for (const MapLink& link : shown.links) {
            const QString a = MacText(shown.nodes[static_cast<size_t>(link.a)].mac.data());
            const QString b = MacText(shown.nodes[static_cast<size_t>(link.b)].mac.data());
            QCOMPARE(link.ab, std::optional<int>(model.value({a, b}, -1)));
            QCOMPARE(link.ba, std::optional<int>(model.value({b, a}, -1)));
            QCOMPARE(RateLabel(link), QStringLiteral("%1/%2").arg(*link.ab).arg(*link.ba));
        }

        // A link's history, with no watch having run in this scratch home.
        map->OpenHistory(0);
        auto* history = qobject_cast<CLinkHistoryDlg*>(map->historyDialog());
        QVERIFY(history != nullptr);
        QCOMPARE(map->historyPath,
                 QDir::current().filePath(QStringLiteral("state/ferrovex/history.sqlite")));
        QVERIFY(!history->notice()->isHidden());
        QVERIFY(history->notice()->text().contains(QStringLiteral("ferrovex watch")));
        history->close();
        // Closing the map refreshes the list under it: let that worker end while the page is.
        map->reject();
        QVERIFY(pages_test::Settle());
    }

private:
    pages_test::MainWindowStandIn main_;
    ConfigStore store_;
    BindResult bind_;
    std::unique_ptr<AppState> app_;
};

QTEST_MAIN(LabMapTest)
#include "zentrivo-map.moc"
