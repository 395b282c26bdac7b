// The Status page over the stand-in library: the network-name rules of both families, the
// values and the no-device explanation, the apply flow with its byte-length rule, its outcomes,
// and the worker's order (semaphore, then lock) and inputs taken before it starts.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <cstring>

#include "controls/resources.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/status_dlg.h"
#include "shell/capture_rights.h"
#include "shell/config_store.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::Settle;

namespace {

// The remembered name the fixture gives the page; tests compare against it to see whether a
// refresh or apply replaced it.
const QString kStoredName = QStringLiteral("客厅网络");

// Destroyed in reverse order, so page, window and store go before the directory guard declared
// first; the page is built only after LoadConfig and then given kStoredName.
struct Fixture {
    fake::ScopedCurrentDir dir;
    ConfigStore store;
    MainWindowStandIn main;
    AppState app{fake::Table(), &store, &main};
    std::unique_ptr<CStatusDlg> page;
    Fixture() {
        store.LoadConfig();
        page = std::make_unique<CStatusDlg>(app, &main);
        page->SetPageName(kStoredName);
    }
    // Computes and applies the refresh on the test thread, then lets queued events run before the
    // checks.
    void Refresh() {
        page->ApplyRefresh(page->ComputeRefresh());
        QCoreApplication::processEvents();
    }
};

// Clicks OK in the confirmation dialog as soon as it is up; keeps the line under its question.
void ConfirmWhenAsked(CStatusDlg& page, const std::function<void()>& afterOk = {},
                      QString* secondLine = nullptr) {
    // Apply returns only when the dialog ends, so this must be armed first: a 2 ms timer owned by
    // the page polls for the visible dialog, stops and deletes itself, copies the second line,
    // clicks OK, then runs afterOk while Apply is still inside the dialog.
    auto* poll = new QTimer(&page);
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, &page, [&page, poll, afterOk, secondLine] {
        if (CPLCAffirmDlg* dialog = page.affirmDialog(); dialog != nullptr && dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            if (secondLine != nullptr && dialog->secondLineLabel() != nullptr) {
                *secondLine = dialog->secondLineLabel()->text();
            }
            dialog->okButton()->click();
            if (afterOk) {
                afterOk();
            }
        }
    });
    poll->start();
}

}  // namespace

class StatusPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    // Each test starts from a fresh script with capture rights granted, so a refresh finds the
    // fake's default local device unless the test changes that.
    void init() {
        fake::Reset();
        OverrideMayCapture(true);
    }
    void cleanup() { QVERIFY(Settle()); }

    // Answer 1 is the default network, so the edit shows HomePlugAV, the box is ticked and the
    // edit locked; 2 keeps the remembered name; 3 gives Unknown, which also becomes remembered. An
    // unreadable key (keyRead false on Qualcomm, answer -1 on Broadcom) keeps the remembered name.
    void networkNameRules_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("keyRead");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("remembered");
        const QString stored = kStoredName;
        QTest::newRow("Qualcomm, default network")
            << 1 << 1 << true << "HomePlugAV" << true << "HomePlugAV";
        QTest::newRow("Qualcomm, the remembered name's network")
            << 1 << 2 << true << stored << false << stored;
        QTest::newRow("Qualcomm, another network")
            << 1 << 3 << true << "Unknown" << false << "Unknown";
        QTest::newRow("Qualcomm, key not readable keeps the name")
            << 1 << 3 << false << stored << false << stored;
        QTest::newRow("Broadcom, default network")
            << 2 << 1 << true << "HomePlugAV" << true << "HomePlugAV";
        QTest::newRow("Broadcom, the remembered name's network")
            << 2 << 2 << true << stored << false << stored;
        QTest::newRow("Broadcom, another network")
            << 2 << 3 << true << "Unknown" << false << "Unknown";
        QTest::newRow("Broadcom, key not readable keeps the name")
            << 2 << -1 << true << stored << false << stored;
    }
    void networkNameRules() {
        QFETCH(int, plcType);
        QFETCH(int, answer);
        QFETCH(bool, keyRead);
        QFETCH(QString, edit);
        QFETCH(bool, checked);
        QFETCH(QString, remembered);
        Fixture f;
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            knobs.plcType = static_cast<unsigned char>(plcType);
            knobs.matchNwkResult = answer;
            knobs.matchNwkWritesHfid = keyRead;
            // One answer feeds both families' queries, so the row's family alone picks the path.
            knobs.brcmHfidResult = answer;
            // The Broadcom local device's MAC and password; Qualcomm rows show the fake's own
            // local address instead.
            const uint8_t mac[6] = {0x02, 0x1F, 0x84, 0x00, 0x00, 0x05};
            std::memcpy(knobs.brcmLocal.mac, mac, 6);
            std::strcpy(knobs.brcmLocal.password, "BRCM-PASS-WORD-XXXX");
        }
        f.Refresh();
        QCOMPARE(f.page->nameEdit()->text(), edit);
        QCOMPARE(f.page->nameEdit()->isEnabled(), !checked);
        QCOMPARE(f.page->defaultBox()->isChecked(), checked);
        QCOMPARE(f.store.networkName(), remembered);
        QCOMPARE(f.page->pageName(), remembered);
        QVERIFY(f.main.notices.empty());
        // Besides the name, a refresh reports the device type to the main window (255 for
        // Broadcom, 0x20 for Qualcomm here) and records in the app state whether the local device
        // is Broadcom.
        const bool brcm = plcType == 2;
        QCOMPARE(f.page->addressValue()->text(),
                 brcm ? QStringLiteral("02:1F:84:00:00:05") : QStringLiteral("02:AB:CD:EF:01:23"));
        QCOMPARE(f.main.deviceTypes, std::vector<qintptr>{brcm ? 255 : 0x20});
        if (brcm) {
            QCOMPARE(f.page->passwordValue()->text(), QStringLiteral("BRCM-PASS-WORD-XXXX"));
            QCOMPARE(f.page->firmwareValue()->text(), QStringLiteral("0.0.0"));
        }
        QCOMPARE(f.app.brcmLocal.load(), brcm ? 1 : 0);
    }

    void firmwareTextFromTheParameterBlocksHfid() {
        Fixture f;
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            knobs.hasLocalRecord = true;
            DeviceInfo& local = knobs.localRecord;
            local.deviceId = 0x20;
            std::strcpy(local.chipClass, "QCA7420");
            std::strcpy(local.fwVersion, "MAC-QCA7420-1.1.0.844-00-20130909-CS");
            std::memcpy(local.devPassword, "ABCD-EFGH-IJKL-MNOP", 19);
            std::strcpy(knobs.hfid, "cvver_V1.2.3_build7x");
        }
        f.Refresh();
        QCOMPARE(f.page->firmwareValue()->text(),
                 QStringLiteral("QCA7420-1.1.0.844-00_V1.2.3_build7"));
        QCOMPARE(f.page->passwordValue()->text(), QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
    }

    // The first refresh, with defaults, puts values on screen so their clearing can be seen; with
    // capture rights withdrawn, both no family and a failed local query report absent for lack of
    // rights, post no notice, blank all three values, show the hint naming adduser and keep the
    // remembered name.
    void noLocalDeviceClearsTheValuesAndSaysWhy() {
        Fixture f;
        f.Refresh();
        QVERIFY(!f.page->addressValue()->text().isEmpty());
        OverrideMayCapture(false);
        fake::script().knobs.plcType = 0;
        f.Refresh();
        fake::script().knobs.plcType = 1;
        fake::script().localResult = 0;  // the family answered, the local query did not
        f.Refresh();
        QVERIFY(f.main.noticeList().isEmpty());
        QCOMPARE(f.main.presences,
                 (QList<int>{kDevicePresent, kDeviceAbsentNoRights, kDeviceAbsentNoRights}));
        QVERIFY(f.page->addressValue()->text().isEmpty());
        QVERIFY(f.page->passwordValue()->text().isEmpty());
        QVERIFY(f.page->firmwareValue()->text().isEmpty());
        QVERIFY(f.page->noDeviceHint()->isVisibleTo(f.page.get()));
        QVERIFY(f.page->noDeviceHint()->text().contains(QStringLiteral("adduser")));
        QCOMPARE(f.store.networkName(), kStoredName);
    }

    // Unticking empties the edit rather than restoring any earlier text.
    void defaultBoxFillsTheEdit() {
        Fixture f;
        f.page->show();
        f.page->defaultBox()->click();
        QCOMPARE(f.page->nameEdit()->text(), QStringLiteral("HomePlugAV"));
        QVERIFY(!f.page->nameEdit()->isEnabled());
        f.page->defaultBox()->click();
        QCOMPARE(f.page->nameEdit()->text(), QString());
        QVERIFY(f.page->nameEdit()->isEnabled());
    }

    // The limit is 4 to 23 bytes, not characters: each Chinese character here takes three bytes,
    // so seven (21 bytes) pass and eight (24 bytes) fail, like 24 Latin letters.
    void nameLengthIsCountedInBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3 bytes") << "abc" << false;
        QTest::newRow("4 bytes") << "abcd" << true;
        QTest::newRow("23 bytes") << QString(23, u'n') << true;
        QTest::newRow("24 bytes") << QString(24, u'n') << false;
        QTest::newRow("7 Chinese characters, 21 bytes") << "我家的电力线网" << true;
        QTest::newRow("8 Chinese characters, 24 bytes") << "我家的电力线网络" << false;
    }
    void nameLengthIsCountedInBytes() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        // Records the sleeps the page asks for while the test runs.
        pages_test::RecordedSleeps sleeps;
        Fixture f;
        f.page->show();
        f.page->nameEdit()->setText(name);
        pages_test::MessageCloser closer;
        QString warning;
        if (accepted) {
            // Only an accepted name reaches the confirmation; a rejected one must end at the
            // length message.
            ConfirmWhenAsked(*f.page, {}, &warning);
        }
        f.page->Apply();  // returns when the dialog ended
        QVERIFY(Settle());
        if (!accepted) {
            QCOMPARE(closer.texts, QStringList{QStringLiteral("网络名称长度应为4-23个字节")});
            // The rejection comes before any library query, so the family is never asked.
            QCOMPARE(fake::script().Count("GetPLCType"), 0);
            return;
        }
        QVERIFY(closer.texts.isEmpty());
        // Renaming only this adapter strands the others: the confirmation says so and where
        // all of them are renamed together.
        QVERIFY(warning.contains(QStringLiteral("断开连接")));
        QVERIFY(warning.contains(QStringLiteral("设置所有设备网络名称")));
        std::lock_guard lock(fake::script().mutex);
        QCOMPARE(QString::fromStdString(fake::script().seen.lastName), name);  // whole
    }

    // With no local device no set call is made and notice 2 is posted whatever the result knob
    // says.
    void applyOutcomes_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("notice");
        QTest::addColumn<QString>("call");
        QTest::newRow("Qualcomm, set") << 1 << 1 << 1 << "SetLocalDevNetworkName";
        QTest::newRow("Qualcomm, refused") << 1 << 0 << 7 << "SetLocalDevNetworkName";
        QTest::newRow("Qualcomm, device gone") << 1 << -1 << 2 << "SetLocalDevNetworkName";
        QTest::newRow("Broadcom, set") << 2 << 1 << 1 << "BrcmSetAvlnHfid";
        QTest::newRow("Broadcom, refused") << 2 << 0 << 7 << "BrcmSetAvlnHfid";
        QTest::newRow("no local device") << 0 << 1 << 2 << "";
    }
    void applyOutcomes() {
        QFETCH(int, plcType);
        QFETCH(int, result);
        QFETCH(int, notice);
        QFETCH(QString, call);
        pages_test::RecordedSleeps sleeps;
        Fixture f;
        {
            std::lock_guard lock(fake::script().mutex);
            fake::Knobs& knobs = fake::script().knobs;
            knobs.plcType = static_cast<unsigned char>(plcType);
            knobs.setNameResult = knobs.brcmSetNameResult = result;
        }
        f.page->show();
        const QString typed = QStringLiteral("新网络名称");
        f.page->nameEdit()->setText(typed);
        // While the worker waits for the semaphore it has not opened the call bracket, and
        // what the user types after confirming is not what gets set.
        WorkerSemaphore().Acquire();
        ConfirmWhenAsked(*f.page, [&] {
            QTest::qWait(20);
            QCOMPARE(fake::script().locks.load(), 0);
            f.page->nameEdit()->setText(QStringLiteral("typed later"));
            WorkerSemaphore().Release();
        });
        f.page->Apply();
        QVERIFY(f.page->affirmDialog() == nullptr);  // the worker's close ended it
        QVERIFY(Settle());
        QCOMPARE(f.main.noticeList(), QList<int>{notice});
        // Exactly one balanced bracket, even when no device is found and nothing is set.
        QCOMPARE(fake::script().locks.load(), 1);
        QCOMPARE(fake::script().releases.load(), 1);
        if (!call.isEmpty()) {
            QCOMPARE(fake::script().Count(call.toStdString()), 1);
            std::lock_guard lock(fake::script().mutex);
            QCOMPARE(QString::fromStdString(fake::script().seen.lastName), typed);
        }
        // Only a successful set on a present device stores the confirmed text as both names and
        // asks for a single 4000 ms sleep; every other outcome keeps kStoredName and asks for no
        // sleep.
        const bool set = result == 1 && plcType != 0;
        QCOMPARE(f.store.networkName(), set ? typed : kStoredName);
        QCOMPARE(f.page->pageName(), set ? typed : kStoredName);
        QCOMPARE(sleeps.sleeps(), set ? std::vector<int>{4000} : std::vector<int>{});
    }
};

QTEST_MAIN(StatusPageTest)
#include "test_status_page.moc"
