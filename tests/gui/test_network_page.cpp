// The Network page over the stand-in library: the list and its scrolling, names, panel texts,
// the add flow of both families, the password check, the no-device explanation, and the pairing
// of the call lock when a lock is refused.
#include <QtTest>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

#include <cstring>

#include "controls/plc_button.h"
#include "controls/resources.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/network_dlg.h"
#include "pages/plc_dev_dlg.h"
#include "shell/capture_rights.h"
#include "shell/config_store.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::Settle;

namespace {

const uint8_t kLocalMac[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
// The password typed in every add and every check. It is 19 characters long, which matches the
// 19-byte password fields that passwordCheck compares it against.
const QString kPassword = QStringLiteral("ABCD-EFGH-IJKL-MNOP");

// Writes a six-byte MAC whose first five bytes are fixed and whose last byte is `last`, cut to 8
// bits. Stations made this way differ only in that byte, e.g. Mac(out, 3) ends in 0x03.
void Mac(uint8_t* out, int last) {
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, static_cast<uint8_t>(last)};
    std::memcpy(out, mac, 6);
}

// Formats Mac(last) with the page's own MacText, so expected names and stored MACs match the
// page's text exactly. MacOf(1) is the first Qualcomm station that Network builds.
QString MacOf(int last) {
    uint8_t mac[6];
    Mac(mac, last);
    return MacText(mac);
}

// A network of the local device (type 0x21: no local query needed) and Qualcomm stations.
NetworkStatus Network(int stations) {
    // Value-initialised, so qcaCount, brcmCount and any field not set below start at zero.
    // AddBrcmStation relies on brcmCount starting at 0.
    NetworkStatus status{};
    status.localType = 0x21;
    std::memcpy(status.localMac, kLocalMac, 6);
    // Copies exactly 19 bytes with no terminator. panelTextsOfBothFamilies expects this text back,
    // without a prefix, on the local row.
    std::memcpy(status.localPassword, "LOCA-LLOC-ALLO-CALL", 19);
    // Clamped so the loop below never indexes past qcaStations, whatever count the caller asks
    // for.
    status.qcaCount = static_cast<uint8_t>(std::min(stations, FERROVEX_MAX_STATIONS));
    // Station i gets last MAC byte i+1, so station 0 is MacOf(1) and station 3 is MacOf(4).
    // answered 1 makes each station a row; namesOfRememberedAndUnnamedDevices clears it on station
    // 0 to drop that row.
    for (int i = 0; i < status.qcaCount; ++i) {
        DeviceInfo& device = status.qcaStations[i];
        Mac(device.mac, i + 1);
        device.answered = 1;
        device.deviceId = 0x20;
        // Every station starts at txRate 100. panelTextsOfBothFamilies lowers one station to 9 to
        // get the unknown-rate text.
        device.txRate = 100;
    }
    return status;
}

void AddBrcmStation(NetworkStatus& status, int last, int chipKey, uint8_t rateHigh,
                    uint8_t rateLow) {
    // Appends at brcmCount and then increments it. Callers must keep the total within
    // brcmStations; listAndScrolling adds at most eight.
    BrcmStation& station = status.brcmStations[status.brcmCount++];
    Mac(station.mac, last);
    // chipKey is stored high byte first at raw byte offsets 111 and 112 of the station record.
    // These offsets are reached through the record's bytes, not through a named field.
    auto* bytes = reinterpret_cast<uint8_t*>(&station);
    bytes[111] = static_cast<uint8_t>(chipKey >> 8);
    bytes[112] = static_cast<uint8_t>(chipKey & 0xFF);
    // The rate is stored high byte first. panelTextsOfBothFamilies expects 0x13/0x20 to be shown
    // as 800Mbps and 0x00/0x00 as the unknown-rate text.
    station.txRate[0] = rateHigh;
    station.txRate[1] = rateLow;
    // The length matches the 19 bytes copied on the next line.
    station.passwordLength = 19;
    std::memcpy(station.password, "FROM-THEL-IBRA-RYXX", 19);  // cleared by the page
    station.flag = 1;
}

// Replaces the scripted network and its call result while holding the script mutex that guards the
// knobs. result defaults to 1; noLocalDeviceSaysWhyInTheWindow passes 0 for a list that cannot be
// read.
void SetNetwork(const NetworkStatus& status, int result = 1) {
    std::lock_guard lock(fake::script().mutex);
    fake::script().knobs.network = status;
    fake::script().knobs.networkResult = result;
}

// Ties a name and password to MacOf(last). With verified 1 the panel shows the password as is;
// with 0 it shows the password prefixed with "Not:", as panelTextsOfBothFamilies checks.
DeviceEntry Remembered(const QString& name, int last, const QString& password, int verified) {
    return DeviceEntry{name, password, MacOf(last), verified};
}

// Reads the name text of rows 0 to rowCount-1 in list order through panel(i). Rows scrolled out of
// view are included.
QStringList Names(const CNetworkDlg& page) {
    QStringList names;
    for (int i = 0; i < page.rowCount(); ++i) {
        names.append(page.panel(i)->nameText());
    }
    return names;
}

// Counts, over all kPanels panels rather than just the listed rows, those visible relative to the
// page. listAndScrolling expects at most seven at a time.
int VisiblePanels(const CNetworkDlg& page) {
    int visible = 0;
    for (int i = 0; i < CNetworkDlg::kPanels; ++i) {
        visible += page.panel(i)->isVisibleTo(&page) ? 1 : 0;
    }
    return visible;
}

// Copies the recorded sleep durations into a QList so that QCOMPARE can match them against the
// lists in the data tables.
QList<int> Sleeps(pages_test::RecordedSleeps& recorded) {
    const std::vector<int> sleeps = recorded.sleeps();
    return QList<int>(sleeps.begin(), sleeps.end());
}

// A fresh fixture per test gives it a scoped working directory, a config store, a main window that
// records presences and notices, and the page. Declaration order matters: app and page take the
// addresses of store and main, which are constructed before them.
struct Fixture {
    fake::ScopedCurrentDir dir;
    ConfigStore store;
    MainWindowStandIn main;
    AppState app{fake::Table(), &store, &main};
    std::unique_ptr<CNetworkDlg> page;
    Fixture() {
        // The config is loaded before the page exists, so the page starts from what the store
        // holds in the scoped directory.
        store.LoadConfig();
        page = std::make_unique<CNetworkDlg>(app, &main);
    }
    // Computes one refresh result and applies it at once on the test thread, so each call's effect
    // can be checked right after it.
    void Refresh() { page->ApplyRefresh(page->ComputeRefresh()); }
};

}  // namespace

class NetworkPageTest : public QObject {
    Q_OBJECT
private slots:
    // Resources are set up once, for all tests.
    void initTestCase() { InitResources(); }
    void init() {
        // Each test starts from a reset script with the capture right granted; one row of the
        // no-device test withdraws the right.
        fake::Reset();
        OverrideMayCapture(true);
    }
    // A false Settle fails the test during cleanup, so work left pending by one test is reported
    // before the next test begins.
    void cleanup() { QVERIFY(Settle()); }

    void listAndScrolling_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<int>("brcm");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("notListed");  // the devices the page says it could not list
        // devices counts the local device, so Network receives devices-1 stations. With 33 devices
        // only 32 rows are listed and one device is reported as not listed; 32 devices plus 8
        // Broadcom stations leave 8 unlisted.
        QTest::newRow("local device only") << 1 << 0 << 1 << 0;
        QTest::newRow("seven") << 7 << 0 << 7 << 0;
        QTest::newRow("eight") << 8 << 0 << 8 << 0;
        QTest::newRow("thirty-two") << 32 << 0 << 32 << 0;
        QTest::newRow("more stations than panels") << 33 << 0 << 32 << 1;
        QTest::newRow("both families beyond the panels") << 32 << 8 << 32 << 8;
    }
    void listAndScrolling() {
        QFETCH(int, devices);
        QFETCH(int, brcm);
        QFETCH(int, rows);
        QFETCH(int, notListed);
        Fixture f;
        NetworkStatus network = Network(devices - 1);
        for (int i = 0; i < brcm; ++i) {
            // Broadcom MACs end in 0x80 and above, so they never collide with the Qualcomm MACs,
            // whose last bytes run from 1 to 32 here.
            AddBrcmStation(network, 0x80 + i, 590, 0x03, 0x20);
        }
        SetNetwork(network);
        f.Refresh();
        CNetworkDlg& page = *f.page;
        QCOMPARE(page.rowCount(), rows);
        // The hint is checked only for containing the count, e.g. "8" for the last row.
        QCOMPARE(page.notListedHint()->isVisibleTo(&page), notListed > 0);
        if (notListed > 0) {
            QVERIFY2(page.notListedHint()->text().contains(QString::number(notListed)),
                     qPrintable(page.notListedHint()->text()));
        }
        // Seven panels fit on the page. Eight rows show seven panels with a scroll maximum of 1;
        // thirty-two rows give a maximum of 25.
        QCOMPARE(VisiblePanels(page), std::min(rows, 7));
        QCOMPARE(page.scrollBar()->maximum(), std::max(0, rows - 7));
        QCOMPARE(page.panel(0)->geometry(), QRect(10, 71, 611, 35));

        // The bottom is the last full page, firstRow = rows - 7: 25 for 32 rows, 1 for 8 rows, 0
        // for seven rows or fewer.
        page.Scroll(CNetworkDlg::kBottom);
        const int last = std::max(0, rows - 7);
        QCOMPARE(page.firstRow(), last);  // seven rows or fewer: the request is ignored
        QVERIFY(page.panel(rows - 1)->isVisibleTo(&page));
        // After scrolling, the first shown row takes the top slot at y 71, the same place as panel
        // 0 before scrolling.
        QCOMPARE(page.panel(last)->geometry().top(), 71);
        page.Scroll(CNetworkDlg::kLineDown);
        QCOMPARE(page.firstRow(), last);  // never beyond the last full page
        page.Scroll(CNetworkDlg::kPageUp);
        // A page up moves three rows, from 25 to 22. With 8 rows it stops at 0, not -2.
        QCOMPARE(page.firstRow(), std::max(0, last - 3));
        // A thumb track to row 2 is clamped to the last full page, and the end-scroll that follows
        // keeps that position.
        page.Scroll(CNetworkDlg::kThumbTrack, 2);
        QCOMPARE(page.firstRow(), std::min(2, last));
        page.Scroll(CNetworkDlg::kEndScroll);
        QCOMPARE(page.firstRow(), std::min(2, last));
        page.Scroll(CNetworkDlg::kTop);
        QCOMPARE(page.firstRow(), 0);
        // The bar itself takes the page's steps: a page down is three rows.
        page.scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // A page step on the bar moves three rows but is clamped too: for eight rows, min(3, 1) =
        // 1.
        QCOMPARE(page.firstRow(), std::min(3, last));
        // The bar's value and the page's first row stay equal whichever side moves.
        QCOMPARE(page.scrollBar()->value(), page.firstRow());
        QCOMPARE(VisiblePanels(page), std::min(rows, 7));

        // A list that shrinks under the scroll position starts at its last full page.
        SetNetwork(Network(0));
        // Network(0) leaves only the local row, so the first row falls back from 3 (or less) to 0
        // and a single panel is shown.
        f.Refresh();
        QCOMPARE(page.firstRow(), 0);
        QCOMPARE(VisiblePanels(page), 1);
    }

    void namesOfRememberedAndUnnamedDevices() {
        Fixture f;
        // Stations get MacOf(1) to MacOf(4). Clearing answered on the first leaves the rows local,
        // station 2, station 3 and station 4.
        NetworkStatus status = Network(4);
        status.qcaStations[0].answered = 0;  // the local device's own entry: no row
        SetNetwork(status);
        // Station 3 is remembered as 设备1, listed after the unnamed station 2.
        f.store.StoreDevice(Remembered(QStringLiteral("设备1"), 3, kPassword, 1));
        f.Refresh();
        // The local row reads LOCAL while not remembered. Unnamed station 2 is shown as 设备1
        // although station 3's stored name is also 设备1, and station 4 then gets 设备2.
        QCOMPARE(Names(*f.page), (QStringList{"LOCAL", "设备1", "设备1", "设备2"}));
        // Remembered first, the unnamed one after it gets the next free number.
        f.store.StoreDevice(Remembered(QStringLiteral("设备1"), 2, kPassword, 1));
        // A second entry for station 3's MAC takes over its row's name, as the expected 书房 shows.
        f.store.StoreDevice(Remembered(QStringLiteral("书房"), 3, kPassword, 1));
        // The local device is remembered with an empty password and verified 0; this only renames
        // its row to 客厅.
        f.store.StoreDevice(DeviceEntry{QStringLiteral("客厅"), QString(), MacText(kLocalMac), 0});
        f.Refresh();
        QCOMPARE(Names(*f.page), (QStringList{"客厅", "设备1", "书房", "设备2"}));
        // The generated name 设备2 is only displayed, so IsNameStored reports 0 for it.
        QVERIFY(f.store.IsNameStored(QStringLiteral("设备2")) == 0);  // shown, never stored
    }

    void panelTextsOfBothFamilies() {
        Fixture f;
        // Rows are built as local, Qualcomm stations 1 and 2, then Broadcom stations 10 and 11,
        // giving the five rows checked below.
        NetworkStatus status = Network(2);
        status.qcaStations[1].txRate = 9;
        AddBrcmStation(status, 10, 590, 0x13, 0x20);
        AddBrcmStation(status, 11, 777, 0x00, 0x00);
        SetNetwork(status);
        f.store.StoreDevice(Remembered(QStringLiteral("卧室"), 1, kPassword, 0));
        f.store.StoreDevice(Remembered(QStringLiteral("书房"), 10, kPassword, 1));
        f.Refresh();
        const CNetworkDlg& page = *f.page;
        QCOMPARE(page.rowCount(), 5);

        const CPLCDevDlg* local = page.panel(0);
        // The local row has no rate to show, so it reads N/A.
        QCOMPARE(local->rateText(), QStringLiteral("N/A"));
        QCOMPARE(local->passwordText(), QStringLiteral("LOCA-LLOC-ALLO-CALL"));  // no prefix
        QCOMPARE(local->macText(), QStringLiteral("02:AB:CD:EF:01:23"));

        const CPLCDevDlg* remembered = page.panel(1);
        QCOMPARE(remembered->nameText(), QStringLiteral("卧室"));
        QCOMPARE(remembered->passwordText(), "Not:" + kPassword);  // remembered, unconfirmed
        // Station 1's txRate of 100 is expected to be shown as 131Mbps, with the k600 badge.
        QCOMPARE(remembered->rateText(), QStringLiteral("131Mbps"));
        QCOMPARE(remembered->badge(), Badge::k600);
        QCOMPARE(remembered->entry.macText, MacOf(1));
        // The remembered, unconfirmed row offers its Modify button.
        QVERIFY(remembered->modifyButton()->isVisibleTo(&page));

        // An unremembered station shows no password and an unknown rate for txRate 9.
        QCOMPARE(page.panel(2)->passwordText(), QString());
        QCOMPARE(page.panel(2)->rateText(), QStringLiteral("    ?"));

        const CPLCDevDlg* brcm = page.panel(3);
        QCOMPARE(brcm->nameText(), QStringLiteral("书房"));
        QCOMPARE(brcm->passwordText(), kPassword);  // remembered and confirmed
        QCOMPARE(brcm->rateText(), QStringLiteral("800Mbps"));
        QCOMPARE(brcm->badge(), Badge::k1800);
        // The library's own password text of a station is not shown.
        QCOMPARE(page.panel(4)->passwordText(), QString());
        QCOMPARE(page.panel(4)->rateText(), QStringLiteral("    ?"));
    }

    void noLocalDeviceSaysWhyInTheWindow_data() {
        QTest::addColumn<bool>("mayCapture");
        QTest::addColumn<QString>("hint");
        // The hint tells the two causes apart by the capture right: it mentions adduser when the
        // right is missing, and otherwise gives the device-not-found text.
        QTest::newRow("no right to capture") << false << "adduser";
        QTest::newRow("no adapter answers") << true << "未找到本地电力线设备";
    }
    void noLocalDeviceSaysWhyInTheWindow() {
        QFETCH(bool, mayCapture);
        QFETCH(QString, hint);
        Fixture f;
        SetNetwork(Network(3));
        // The first refresh finds the device and lists four rows. The next refresh has plcType 0,
        // so it finds no local device.
        f.Refresh();
        QCOMPARE(f.page->rowCount(), 4);
        OverrideMayCapture(mayCapture);
        fake::script().knobs.plcType = 0;
        f.Refresh();
        // Processes pending events so that the presence reports have reached the main window
        // before they are checked.
        QCoreApplication::processEvents();
        // The refresh tells the main window, which decides about the notice.
        QVERIFY(f.main.noticeList().isEmpty());
        // The presences in order: present from the first refresh, then absent, or absent without
        // rights, depending on the capture right.
        QCOMPARE(f.main.presences,
                 (QList<int>{kDevicePresent, mayCapture ? kDeviceAbsent : kDeviceAbsentNoRights}));
        QCOMPARE(VisiblePanels(*f.page), 0);
        QVERIFY(f.page->noDeviceHint()->isVisibleTo(f.page.get()));
        QVERIFY(f.page->noDeviceHint()->text().contains(hint));
        QCOMPARE(f.page->rowCount(), 4);  // kept for the next refresh that finds the device
        // With no local device, brcmLocal stays 0.
        QCOMPARE(f.app.brcmLocal.load(), 0);

        // The device is back, but the list cannot be read: the local row alone, no notice.
        fake::script().knobs.plcType = 1;
        // A network result of 0 means the list could not be read, so only the local row remains
        // and the no-device hint goes away.
        SetNetwork(Network(3), 0);
        f.Refresh();
        QVERIFY(!f.page->noDeviceHint()->isVisibleTo(f.page.get()));
        QCOMPARE(f.page->rowCount(), 1);
        QCOMPARE(VisiblePanels(*f.page), 1);
        QCoreApplication::processEvents();
        QVERIFY(f.main.notices.empty());
        QCOMPARE(f.main.presences.last(), int(kDevicePresent));
    }

    // Another program holds the adapter: the rows stay, marked as not current, and the
    // device counts neither as lost nor as found.
    void busyAdapterKeepsTheListAndSaysSo_data() {
        QTest::addColumn<int>("plcType");  // 0: the family query met the busy adapter
        QTest::newRow("family query") << 0;
        QTest::newRow("network list") << 1;
    }
    void busyAdapterKeepsTheListAndSaysSo() {
        // After a normal four-row refresh, exactly one call is scripted to meet a busy adapter.
        // The row picks which call: the family query for plcType 0, the network list for plcType
        // 1.
        QFETCH(int, plcType);
        Fixture f;
        SetNetwork(Network(3));
        f.Refresh();
        QCOMPARE(f.page->rowCount(), 4);
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            const uint8_t local[6] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
            knobs.plcType = static_cast<unsigned char>(plcType);
            knobs.networkResult = 0;
            // The busy outcome is keyed by the call's name, so every other call keeps its normal
            // scripted answer.
            knobs.outcomes[plcType == 0 ? "GetPLCType" : "AllNetworkStatus"] = {
                fake::Outcome(local, FERROVEX_OUTCOME_BUSY, 1)};
        }
        f.Refresh();
        QCoreApplication::processEvents();
        QVERIFY(f.page->busyHint()->isVisibleTo(f.page.get()));
        QVERIFY(!f.page->noDeviceHint()->isVisibleTo(f.page.get()));
        QCOMPARE(f.page->rowCount(), 4);
        QCOMPARE(VisiblePanels(*f.page), 4);
        // A busy adapter must not be reported as a lost device; only the busy hint appears.
        QVERIFY(!f.main.presences.contains(int(kDeviceAbsent)));
        {
            std::lock_guard lock(fake::script().mutex);
            // Clearing the outcomes and restoring the type and result lets the next refresh
            // succeed and hide the busy hint.
            fake::script().knobs.outcomes.clear();
            fake::script().knobs.plcType = 1;
            fake::script().knobs.networkResult = 1;
        }
        f.Refresh();
        QVERIFY(!f.page->busyHint()->isVisibleTo(f.page.get()));
    }

    void userRefreshReportsTheDeviceType() {
        // Three refreshes, the first two requested by the user. The reported types are 33
        // (localDeviceId) from the first and 1 after plcType becomes 2; the third, with
        // userRefresh 0, reports nothing.
        Fixture f;
        SetNetwork(Network(0));
        fake::script().localDeviceId = 33;
        f.page->userRefresh = 1;
        f.Refresh();
        fake::script().knobs.plcType = 2;
        f.Refresh();
        f.page->userRefresh = 0;
        f.Refresh();
        QCoreApplication::processEvents();
        QCOMPARE(f.main.deviceTypes, (std::vector<qintptr>{33, 1}));
        // plcType 2 left the Broadcom flag set in the app state.
        QCOMPARE(f.app.brcmLocal.load(), 1);
    }

    void addFlow_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("joinResult");
        QTest::addColumn<QList<int>>("matchResults");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QList<int>>("sleeps");
        QTest::addColumn<QString>("storedMac");
        const QString none;
        // Qualcomm waits 8000 ms before the first match and 4000 ms before each later one. Found
        // at the third try gives 8000, 4000, 4000 and notice 6; never found stops after five waits
        // with notice 5; a -1 result stops at once with notice 2.
        QTest::newRow("Qualcomm, found at the third try")
            << 1 << 1 << QList<int>{0, 0, 1} << 6 << QList<int>{8000, 4000, 4000}
            << "02:00:00:00:00:99";
        QTest::newRow("Qualcomm, never found")
            << 1 << 1 << QList<int>{0} << 5 << QList<int>{8000, 4000, 4000, 4000, 4000} << none;
        QTest::newRow("Qualcomm, local device gone while matching")
            << 1 << 1 << QList<int>{0, -1} << 2 << QList<int>{8000, 4000} << none;
        QTest::newRow("Qualcomm, join refused")
            << 1 << 0 << QList<int>{1} << 5 << QList<int>{} << none;
        QTest::newRow("Qualcomm, no local device for the join")
            << 1 << -1 << QList<int>{1} << 2 << QList<int>{} << none;
        // The Broadcom add waits 4000 ms once and asks once. A refused join, in either family,
        // notices 5 without any wait.
        QTest::newRow("Broadcom, found")
            << 2 << 1 << QList<int>{1} << 6 << QList<int>{4000} << "02:00:00:00:00:88";
        QTest::newRow("Broadcom, not found")
            << 2 << 1 << QList<int>{0} << 5 << QList<int>{4000} << none;
        QTest::newRow("Broadcom, join refused")
            << 2 << 0 << QList<int>{1} << 5 << QList<int>{} << none;
        QTest::newRow("no local device") << 0 << 1 << QList<int>{1} << 2 << QList<int>{} << none;
    }
    void addFlow() {
        QFETCH(int, plcType);
        QFETCH(int, joinResult);
        QFETCH(QList<int>, matchResults);
        QFETCH(int, notice);
        QFETCH(QList<int>, sleeps);
        QFETCH(QString, storedMac);
        pages_test::RecordedSleeps recorded;
        Fixture f;
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            knobs.plcType = static_cast<unsigned char>(plcType);
            // One column sets both families' join results, and brcmMatchResult takes only the
            // first match result, so each Broadcom row gives a single answer.
            knobs.addResult = knobs.brcmAddResult = joinResult;
            knobs.matchResults.assign(matchResults.begin(), matchResults.end());
            knobs.brcmMatchResult = matchResults.front();
        }
        // The typed entry has no MAC; on success the stored entry's MAC comes from the match, as
        // storedMac shows.
        DeviceEntry typed{QStringLiteral("新设备"), kPassword, QString(), 0};
        // The entry's address travels as the message parameter, so typed must stay alive until
        // Settle returns. It does, since it lives until the end of the test.
        SendAppMessage(f.page.get(), WM_DEV_ADD, 0, reinterpret_cast<qintptr>(&typed));
        QVERIFY(Settle());
        QCOMPARE(f.main.noticeList(), QList<int>{notice});
        QCOMPARE(Sleeps(recorded), sleeps);
        // Automatic refresh is switched back on after every outcome, from success to a missing
        // device.
        QCOMPARE(int(f.page->autoRefresh.load()), 1);
        if (storedMac.isEmpty()) {
            QCOMPARE(f.store.DeviceCount(), 0);
        } else {
            QCOMPARE(f.store.DeviceCount(), 1);
            const DeviceEntry stored = f.store.Device(0);
            QCOMPARE(stored.macText, storedMac);
            QCOMPARE(stored.name, QStringLiteral("新设备"));
            QCOMPARE(stored.password, kPassword);
            QCOMPARE(stored.verified, 1);
            std::lock_guard lock(fake::script().mutex);
            // The password handed to the library is the one typed, not one read back from the
            // network.
            QCOMPARE(fake::script().seen.lastPassword, kPassword.toStdString());
        }
    }

    void addDialogEndsWhenTheWorkerIsDone() {
        pages_test::RecordedSleeps recorded;
        Fixture f;
        f.page->show();
        // Runs once control reaches the event loop inside RunAddDialog, while the dialog is open,
        // and fills and saves it as a user would.
        QTimer::singleShot(0, [&] {
            CPLCAddDevDLG* dialog = f.page->addDialog();
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->mode, int(CPLCAddDevDLG::kAdd));
            dialog->nameField()->setText(QStringLiteral("客厅"));
            dialog->passwordField()->setText(kPassword);
            dialog->Save();
        });
        f.page->RunAddDialog();  // returns once the worker's close arrived
        QVERIFY(f.page->addDialog() == nullptr);
        QVERIFY(Settle());
        // With default knobs the add succeeds: a single notice 6, and the typed name is stored.
        QCOMPARE(f.main.noticeList(), QList<int>{6});
        QCOMPARE(f.store.Device(0).name, QStringLiteral("客厅"));
    }

    void passwordCheck_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("deviceAnswer");    // CheckAddDevKey, or 1 when the Broadcom
                                                  // owner of the key is the panel's device
        QTest::addColumn<QList<int>>("notices");  // the check's, then the refresh's
        QTest::addColumn<int>("verified");        // -1: nothing stored
        // Every row waits once, 3000 ms. Confirmed checks notice 4 and refused ones notice 3, both
        // storing the typed password; with no local device the notice is 2 and nothing is stored.
        QTest::newRow("Qualcomm, confirmed") << 1 << 1 << QList<int>{4} << 1;
        QTest::newRow("Qualcomm, refused") << 1 << 0 << QList<int>{3} << 0;
        QTest::newRow("Qualcomm, local device gone") << 1 << -1 << QList<int>{3} << 0;
        QTest::newRow("Broadcom, the device owns the key") << 2 << 1 << QList<int>{4} << 1;
        QTest::newRow("Broadcom, another device owns it") << 2 << 0 << QList<int>{3} << 0;
        QTest::newRow("no local device") << 0 << 1 << QList<int>{2} << -1;
    }
    void passwordCheck() {
        QFETCH(int, plcType);
        QFETCH(int, deviceAnswer);
        QFETCH(QList<int>, notices);
        QFETCH(int, verified);
        pages_test::RecordedSleeps recorded;
        Fixture f;
        NetworkStatus status = Network(2);
        SetNetwork(status);
        f.Refresh();
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            knobs.plcType = static_cast<unsigned char>(plcType);
            // The remote list holds both stations, so the check can mark which one is being asked.
            knobs.rmtList.count = 2;
            knobs.rmtList.devices[0] = status.qcaStations[0];
            knobs.rmtList.devices[1] = status.qcaStations[1];
            knobs.checkKeyResult = deviceAnswer;
            // The Broadcom key owner is MacOf(2), the panel's own device, when the answer is 1,
            // and MacOf(7), which no panel has, otherwise.
            Mac(knobs.brcmMatchMac, deviceAnswer == 1 ? 2 : 7);
        }
        // Panel 2 is the second remote row, station 2 with MacOf(2); panel 0 is the local row.
        CPLCDevDlg* panel = f.page->panel(2);
        DeviceEntry typed{QStringLiteral("书房"), kPassword, QString(), 0};
        SendAppMessage(panel, WM_DEV_PWD_CHECK, 0, reinterpret_cast<qintptr>(&typed));
        QVERIFY(Settle());
        QCOMPARE(f.main.noticeList(), notices);
        QCOMPARE(Sleeps(recorded), QList<int>{3000});
        if (verified < 0) {
            QCOMPARE(f.store.DeviceCount(), 0);
        } else {
            const DeviceEntry stored = f.store.Device(0);
            QCOMPARE(stored.macText, MacOf(2));
            QCOMPARE(stored.password, kPassword);  // the typed password, whatever the answer
            QCOMPARE(stored.verified, verified);
        }
        // In the Qualcomm check, only the asked device is marked selected, and it carries the
        // typed password in its 19-byte field.
        if (plcType == 1) {
            std::lock_guard lock(fake::script().mutex);
            const DeviceInfo& asked = fake::script().seen.checkedList.devices[1];
            QCOMPARE(int(asked.selected), 1);
            QCOMPARE(QByteArray(asked.devPassword, 19), kPassword.toLatin1());
            QCOMPARE(int(fake::script().seen.checkedList.devices[0].selected), 0);
        }
        // The page refreshed after the check, and the list follows the store.
        QCOMPARE(f.page->panel(2)->passwordText(), verified == 1   ? kPassword
                                                   : verified == 0 ? "Not:" + kPassword
                                                                   : QString());
    }

    // The hover face follows the pointer: it stays on while the pointer rests on the panel's
    // own Modify button, and goes when the pointer leaves the panel.
    void panelHoverFollowsThePointer() {
        Fixture f;
        SetNetwork(Network(1));
        f.Refresh();
        QWidget* window = f.page->window();
        // The window is sized to the page and must be exposed before synthetic mouse moves reach
        // the panel.
        window->resize(f.page->size());
        window->show();
        f.page->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        CPLCDevDlg* panel = f.page->panel(1);
        QTest::mouseMove(panel, QPoint(5, 5));
        QTRY_COMPARE(panel->hovering(), 1);
        const CPLCButton* modify = panel->modifyButton();
        // Moving onto the Modify button, inside the panel, must not clear the hover; the short
        // wait gives a wrong change time to show.
        QTest::mouseMove(panel, modify->geometry().center());
        QTest::qWait(20);
        QCOMPARE(panel->hovering(), 1);
        // Moving to the page's far corner, away from panel 1, ends the hover.
        QTest::mouseMove(f.page.get(), QPoint(f.page->width() - 2, f.page->height() - 2));
        QTRY_COMPARE(panel->hovering(), 0);
    }

    void renamesAreWrittenAtOnce() {
        Fixture f;
        SetNetwork(Network(1));
        f.Refresh();
        // Uses the store's own path when it has one, otherwise config.ini in the scoped directory.
        const QString file =
            f.store.configPath().isEmpty() ? f.dir.file("config.ini") : f.store.configPath();
        QString renamed = QStringLiteral("厨房");
        SendAppMessage(f.page->panel(1), WM_DEV_RENAME, 0, reinterpret_cast<qintptr>(&renamed));
        QString local = QStringLiteral("书桌");
        // The local row is renamed through its own message, unlike remote rows.
        SendAppMessage(f.page->panel(0), WM_LOCAL_DEV_RENAME, 0, reinterpret_cast<qintptr>(&local));
        // The file is read right after the two sends, with no save call in between, so the renames
        // must already be on disk.
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY(text.contains(QStringLiteral("Name=\"厨房\"")));
        QVERIFY(text.contains(QStringLiteral("Name=\"书桌\"")));
        QVERIFY(text.contains(MacOf(1)));
        // Names in use are refused, one's own name is not.
        QString taken = QStringLiteral("书桌");
        // A name held by another device, here the local 书桌, returns 1; the panel's own current
        // name 厨房 returns 0.
        QCOMPARE(SendAppMessage(f.page->panel(1), WM_DEV_NAME_CHECK, 0,
                                reinterpret_cast<qintptr>(&taken)),
                 qintptr{1});
        QCOMPARE(SendAppMessage(f.page->panel(1), WM_DEV_NAME_CHECK, 0,
                                reinterpret_cast<qintptr>(&renamed)),
                 qintptr{0});
    }

    // A lock refused because another call is running is never released: the library's use
    // count stays paired, and the next lock is granted once that call has ended.
    void refusedLockIsNeverReleased() {
        pages_test::RecordedSleeps recorded;
        Fixture f;
        SetNetwork(Network(1));
        // With the use count at 1, each of the refresh, the add and the check asks for the lock
        // and is refused. That gives three locks, no release, and a use count left at 1.
        fake::script().useCount = 1;  // a call outside the semaphore is running
        f.page->RefreshNow();
        QVERIFY(Settle());
        DeviceEntry typed{QStringLiteral("新"), kPassword, QString(), 0};
        SendAppMessage(f.page.get(), WM_DEV_ADD, 0, reinterpret_cast<qintptr>(&typed));
        QVERIFY(Settle());
        SendAppMessage(f.page->panel(1), WM_DEV_PWD_CHECK, 0, reinterpret_cast<qintptr>(&typed));
        QVERIFY(Settle());
        QCOMPARE(fake::script().locks.load(), 3);
        QCOMPARE(fake::script().releases.load(), 0);
        QCOMPARE(fake::script().useCount.load(), 1);

        // Once the count is 0, the fourth lock is granted and released once, and the count returns
        // to 0.
        fake::script().useCount = 0;  // that call ended
        f.page->RefreshNow();
        QVERIFY(Settle());
        QCOMPARE(fake::script().locks.load(), 4);
        QCOMPARE(fake::script().releases.load(), 1);
        QCOMPARE(fake::script().useCount.load(), 0);
        // Two rows: the local device plus the one station.
        QCOMPARE(f.page->rowCount(), 2);  // the refreshes ran, bracketed or not
    }
};

// Creates the application object and runs each private slot, with init before and cleanup after
// every test function.
QTEST_MAIN(NetworkPageTest)
#include "test_network_page.moc"
