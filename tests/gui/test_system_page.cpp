// The System page over the stand-in library: its two layouts, the name field and its length
// rule, the three confirmed actions with what they send (only devices with a confirmed
// password besides the local device), their notices and pauses, the worker's semaphore and
// bracket, and the upgrade button that opens the dialog of the local device's family.
#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <cstring>

#include "controls/plc_button.h"
#include "controls/resources.h"
#include "page_helpers.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "settings_fakes.h"
#include "shell/config_store.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::MessageCloser;
using pages_test::RecordedSleeps;
using pages_test::Settle;

namespace {

const uint8_t kVerifiedQca[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};
const uint8_t kUnknownQca[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x12};
const uint8_t kVerifiedBrcm[6] = {0x02, 0x1F, 0x84, 0x00, 0x00, 0x21};
const uint8_t kUnverifiedBrcm[6] = {0x02, 0x1F, 0x84, 0x00, 0x00, 0x22};
// Nineteen characters, the same 19 bytes the restore-all test compares with the devPassword field
// it sees.
const QString kQcaPassword = QStringLiteral("ABCD-EFGH-IJKL-MNOP");

// Members are built in declaration order, so the scoped directory exists before the ConfigStore
// and app can hold pointers to store and main. The page is built only after LoadConfig, and as the
// last member it is destroyed first, before the state it refers to.
struct Fixture {
    fake::ScopedCurrentDir dir;
    ConfigStore store;
    MainWindowStandIn main;
    AppState app{settings_fake::Table(), &store, &main};
    std::unique_ptr<CSystemDlg> page;
    Fixture() {
        store.LoadConfig();
        page = std::make_unique<CSystemDlg>(app, &main);
    }
    // Every remembered device is named "dev" and keyed by its address text. The tests pass 1 as
    // verified for a confirmed password and 0 otherwise.
    void Remember(const uint8_t mac[6], const QString& password, int verified) {
        store.StoreDevice({QStringLiteral("dev"), password, MacText(mac), verified});
    }
    // Runs an action, accepting its confirmation, and waits for its worker and notice. What
    // the confirmation asked: its question and the line under it, or "(none)" when no
    // confirmation opened.
    struct Asked {
        // Stays at "(none)" when the poll never sees a visible confirmation before the action and
        // its workers end.
        QString question = QStringLiteral("(none)");
        QString secondLine;
        QString secondLineTip;
    };
    // The poll uses the page as its context, so its lambda runs on the GUI thread whenever
    // qWaitFor spins the event loop. It starts before the action so it is already ticking if the
    // confirmation opens before action() returns.
    Asked RunConfirmed(const std::function<void()>& action) {
        Asked asked;
        QTimer poll;
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, page.get(), [this, &poll, &asked] {
            // Only a visible dialog is answered. The poll stops at once so OK is clicked a single
            // time, and the texts are read before the click, while the dialog still shows them.
            if (CPLCAffirmDlg* dialog = page->affirmDialog(); dialog && dialog->isVisible()) {
                poll.stop();
                asked.question = dialog->questionLabel()->text();
                // Without a second-line label, secondLine and its tooltip stay empty; the tests
                // compare them against expected text.
                if (QLabel* second = dialog->secondLineLabel()) {
                    asked.secondLine = second->text();
                    asked.secondLineTip = second->toolTip();
                }
                dialog->okButton()->click();
            }
        });
        poll.start();
        action();
        // Restore-all and set-all open their confirmation after a look at the network.
        const bool ended = QTest::qWaitFor(
            [&] {
                // The wait needs both modes back at kNoMode and no live worker, for up to 10 s. On
                // a timeout, or if Settle fails, the question becomes a marker so the following
                // comparisons fail visibly.
                return page->surveyingMode() == CSystemDlg::kNoMode &&
                       page->systemMode() == CSystemDlg::kNoMode && LiveWorkers() == 0;
            },
            10000);
        poll.stop();
        if (!ended || !Settle()) {
            asked.question = QStringLiteral("(workers still running)");
        }
        return asked;
    }
};

// Cancels every confirmation that opens while it lives, and counts them.
class ConfirmationCanceller : public QObject {
public:
    // The timer is a member and the connection uses this as its context. Cancelling therefore
    // stops when the canceller leaves scope, and count holds how many confirmations were turned
    // down.
    explicit ConfirmationCanceller(CSystemDlg* page) {
        timer_.setInterval(2);
        connect(&timer_, &QTimer::timeout, this, [this, page] {
            if (CPLCAffirmDlg* dialog = page->affirmDialog(); dialog && dialog->isVisible()) {
                ++count;
                dialog->cancelButton()->click();
            }
        });
        timer_.start();
    }
    int count = 0;

private:
    QTimer timer_;
};

// The status is reset to its default before filling, so no station from an earlier test remains.
// The writes happen under the script's mutex, the one the tests also take before touching script
// data. Each family gets one remembered-capable station and one that no test confirms.
void SetNetwork() {
    std::lock_guard lock(fake::script().mutex);
    NetworkStatus& network = fake::script().knobs.network;
    network = NetworkStatus{};
    network.qcaCount = 2;
    std::memcpy(network.qcaStations[0].mac, kVerifiedQca, 6);
    std::memcpy(network.qcaStations[1].mac, kUnknownQca, 6);
    network.brcmCount = 2;
    std::memcpy(network.brcmStations[0].mac, kVerifiedBrcm, 6);
    std::memcpy(network.brcmStations[1].mac, kUnverifiedBrcm, 6);
}

}  // namespace

class SystemPageTest : public QObject {
    Q_OBJECT
private slots:
    // initTestCase loads the resources once per run. init empties the settings fake's knobs and
    // recorded calls before each test. cleanup fails the test if Settle reports work still
    // running.
    void initTestCase() { InitResources(); }
    void init() { settings_fake::Reset(); }
    void cleanup() { QVERIFY(Settle()); }

    // brcm is the value put into app.brcmLocal. The short layout moves the upgrade button down 10
    // px (67 to 77) and restore-all down 35 px (150 to 185).
    void layouts_data() {
        QTest::addColumn<int>("brcm");
        QTest::addColumn<QRect>("upgrade");
        QTest::addColumn<QRect>("restoreAll");
        QTest::newRow("normal") << 0 << QRect(480, 67, 127, 23) << QRect(480, 150, 127, 23);
        QTest::newRow("short") << 1 << QRect(480, 77, 127, 23) << QRect(480, 185, 127, 23);
    }
    void layouts() {
        QFETCH(int, brcm);
        QFETCH(QRect, upgrade);
        QFETCH(QRect, restoreAll);
        Fixture f;
        f.app.brcmLocal = brcm;
        // The layout is chosen from brcmLocal when the page is prepared, so the flag is set first.
        f.page->PrepareSystemPage();
        QCOMPARE(f.page->shortLayout(), brcm == 1);
        QCOMPARE(f.page->upgradeButton()->geometry(), upgrade);
        QCOMPARE(f.page->restoreAllButton()->geometry(), restoreAll);
        // isHidden tests each widget's own hidden flag, so the check works although the page
        // itself is never shown. The name row appears only in the normal layout.
        for (QWidget* part :
             {static_cast<QWidget*>(f.page->nameTitle()), static_cast<QWidget*>(f.page->nameEdit()),
              static_cast<QWidget*>(f.page->defaultBox()),
              static_cast<QWidget*>(f.page->setNameButton())}) {
            QCOMPARE(!part->isHidden(), brcm == 0);
        }
        // A null image would mean the button got no picture from the resources loaded in
        // initTestCase.
        QVERIFY(!f.page->upgradeButton()->CurrentImage().isNull());
    }

    void defaultNameBox() {
        Fixture f;
        // The first click fills in the default name and locks the field. The second leaves it
        // empty and editable again; the test starts from an empty field.
        f.page->defaultBox()->click();
        QCOMPARE(f.page->nameEdit()->text(), QStringLiteral("HomePlugAV"));
        QVERIFY(!f.page->nameEdit()->isEnabled());
        f.page->defaultBox()->click();
        QCOMPARE(f.page->nameEdit()->text(), QString());
        QVERIFY(f.page->nameEdit()->isEnabled());
    }

    void nameLengthIsCheckedBeforeAnyConfirmation() {
        Fixture f;
        MessageCloser closer;
        ConfirmationCanceller canceller(f.page.get());
        // "abc" is 3 bytes and the 24 'n's are 24 bytes, one below and one above the 4–23 byte
        // range in the message. Each of them gives that message and no confirmation.
        for (const QString& name : {QStringLiteral("abc"), QString(24, QLatin1Char('n')),
                                    QStringLiteral("网络")}) {  // 网络: 6 bytes, accepted
            f.page->nameEdit()->setText(name);
            // Return on the page takes the set-name path, the same as the button.
            QTest::keyClick(f.page.get(), Qt::Key_Return);
        }
        QCOMPARE(closer.texts, QStringList(2, QStringLiteral("网络名称长度应为4-23个字节")));
        // QTRY because the one accepted name reaches its confirmation only after the survey worker
        // has run.
        QTRY_COMPARE(canceller.count, 1);
        QVERIFY(Settle());
        QCOMPARE(f.page->systemMode(), int(CSystemDlg::kNoMode));
        // Only the look at the network before the one confirmation: nothing was changed.
        QCOMPARE(settings_fake::Calls(),
                 (std::vector<std::string>{"GetPLCType", "AllNetworkStatus"}));
    }

    // With a Broadcom-family local device the name row is hidden. Return, with a short name or a
    // valid one, and Escape must give no message, no confirmation and no library call.
    void enterDoesNothingWithABroadcomLocalDevice() {
        Fixture f;
        f.app.brcmLocal = 1;
        f.page->PrepareSystemPage();
        MessageCloser closer;
        ConfirmationCanceller canceller(f.page.get());
        f.page->nameEdit()->setText(QStringLiteral("abc"));
        QTest::keyClick(f.page.get(), Qt::Key_Return);
        f.page->nameEdit()->setText(QStringLiteral("Kitchen"));
        QTest::keyClick(f.page.get(), Qt::Key_Return);
        QTest::keyClick(f.page.get(), Qt::Key_Escape);
        QVERIFY(closer.texts.isEmpty());
        QCOMPARE(canceller.count, 0);
        QCOMPARE(settings_fake::Calls().size(), size_t(0));
    }

    // Qualcomm-family stations are reached only by a confirmed password; Broadcom-family ones
    // by address, so every one of them is restored. The confirmation names who is left alone.
    void restoreAllReachesVerifiedAndEveryBroadcomStation() {
        Fixture f;
        // Records the worker's pauses so their lengths can be compared.
        RecordedSleeps sleeps;
        SetNetwork();
        f.Remember(kVerifiedQca, kQcaPassword, 1);
        // Remembered with verified 0, so it is treated like an unknown station and named in the
        // confirmation.
        f.Remember(kUnknownQca, QStringLiteral("WXYZ-WXYZ-WXYZ-WXYZ"), 0);
        f.Remember(kVerifiedBrcm, QStringLiteral("BRCM-BRCM-BRCM-BRCM"), 1);
        // A non-default name, so the reset to the default after success can be seen.
        f.store.setNetworkName(QStringLiteral("Kitchen"));
        const Fixture::Asked asked = f.RunConfirmed([&] { f.page->RestoreAll(); });
        QCOMPARE(asked.question, QStringLiteral("确定恢复所有已正确输入密码的设备出厂设置吗？"));
        // Only the unconfirmed Qualcomm-family station is named, by stored name and address.
        // kUnverifiedBrcm is absent because it is reset by address.
        QCOMPARE(asked.secondLine,
                 QStringLiteral("未输入正确密码、不会恢复并将断开连接：dev (02:00:00:00:00:12)"));
        std::lock_guard lock(settings_fake::script().mutex);
        const settings_fake::Seen& seen = settings_fake::script().seen;
        // The Qualcomm list carries exactly the confirmed station, with its 19-byte password and
        // selected set to 1. The Broadcom list carries both stations, index 1 being the
        // unconfirmed one.
        QCOMPARE(int(seen.resetExceptList.count), 1);
        QCOMPARE(QByteArray(seen.resetExceptList.devices[0].devPassword, 19),
                 kQcaPassword.toLatin1());
        QCOMPARE(int(seen.resetExceptList.devices[0].selected), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(seen.resetExceptList.devices[0].mac), 6),
                 QByteArray(reinterpret_cast<const char*>(kVerifiedQca), 6));
        QCOMPARE(int(seen.brcmAllResetList.count), 2);
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(seen.brcmAllResetList.stations[1].mac), 6),
            QByteArray(reinterpret_cast<const char*>(kUnverifiedBrcm), 6));
        // The survey runs twice: once before the confirmation and once in the worker after it.
        // Then the Broadcom stations, the remote Qualcomm stations and finally the local device
        // are reset.
        QCOMPARE(seen.calls, (std::vector<std::string>{
                                 "GetPLCType", "AllNetworkStatus",  // the look before asking
                                 "GetPLCType", "AllNetworkStatus", "BrcmAllReset",
                                 "ResetExceptLocal", "ResetLocalDev"}));
        // Full success is notice 1 with an empty device list. It gives one 4000 ms pause, and the
        // equal counts of 2 locks and 2 releases show that every bracket opened was closed.
        QCOMPARE(f.main.notices, std::vector<int>{1});
        QVERIFY(f.main.noticeDevices.isEmpty());
        QCOMPARE(f.store.networkName(), QStringLiteral("HomePlugAV"));
        QCOMPARE(sleeps.sleeps(), std::vector<int>{4000});
        QCOMPARE(f.page->systemMode(), int(CSystemDlg::kNoMode));
        QCOMPARE(fake::script().locks.load(), 2);
        QCOMPARE(fake::script().releases.load(), 2);
    }

    void restoreAllWithoutRememberedDevicesNamesEveryQualcommStation() {
        // No device is remembered here, so no Qualcomm-family station has a confirmed password.
        Fixture f;
        RecordedSleeps sleeps;
        SetNetwork();
        {
            std::lock_guard lock(fake::script().mutex);
            NetworkStatus& network = fake::script().knobs.network;
            // Five more stations: the line names two and the count; its tip names all.
            network.qcaCount = 7;
            // i runs 2 to 6, giving indices 2 to 6 addresses ending 01:02 to 01:06. Index 6
            // (…01:06) is then copied in as the local device, so 7 − 1 = 6 stations are named.
            for (uint8_t i = 2; i < 7; ++i) {
                const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x01, i};
                std::memcpy(network.qcaStations[i].mac, mac, 6);
            }
            // The local device's own entry in the table is never named.
            std::memcpy(network.localMac, network.qcaStations[6].mac, 6);
        }
        const Fixture::Asked asked = f.RunConfirmed([&] { f.page->RestoreAll(); });
        QCOMPARE(asked.secondLine, QStringLiteral("未输入正确密码、不会恢复并将断开连接："
                                                  "02:00:00:00:00:11、02:00:00:00:00:12 等 6 台"));
        // The tip has one line per unreached station: 6 lines, without the local address.
        QCOMPARE(asked.secondLineTip.split(u'\n').size(), 6);
        QVERIFY(!asked.secondLineTip.contains(QStringLiteral("02:00:00:00:01:06")));
        std::lock_guard lock(settings_fake::script().mutex);
        // Nothing goes into the except-local list, while both Broadcom-family stations are still
        // reset by address.
        QCOMPARE(int(settings_fake::script().seen.resetExceptList.count), 0);
        QCOMPARE(int(settings_fake::script().seen.brcmAllResetList.count), 2);
        QCOMPARE(f.main.notices, std::vector<int>{1});
    }

    // The result names every device that did not confirm, and those a failed step kept the
    // action from trying; it is never a success while one of them is left.
    void resultNamesEveryDeviceNotReached_data() {
        // brcmAllReset is the result of the Broadcom step itself. 1 lets the later steps run, and
        // 0 makes the action skip them and list the devices they would have reached.
        QTest::addColumn<int>("brcmAllReset");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("one station silent, the rest done")
            << 1 << QStringList{QStringLiteral("02:1F:84:00:00:22：无应答")};
        QTest::newRow("the Broadcom step failed")
            << 0
            << QStringList{QStringLiteral("02:1F:84:00:00:22：无应答"),
                           QStringLiteral("dev (02:00:00:00:00:11)：前一步失败，未执行"),
                           QStringLiteral("本地设备 (02:AB:CD:EF:01:23)：前一步失败，未执行")};
    }
    void resultNamesEveryDeviceNotReached() {
        QFETCH(int, brcmAllReset);
        QFETCH(QStringList, devices);
        Fixture f;
        RecordedSleeps sleeps;
        SetNetwork();
        f.Remember(kVerifiedQca, kQcaPassword, 1);
        {
            std::lock_guard lock(fake::script().mutex);
            const uint8_t local[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
            std::memcpy(fake::script().knobs.network.localMac, local, 6);
            // Per-station outcomes: the confirmed Broadcom station answers, the other stays
            // silent, and the confirmed Qualcomm station answers. In the first row only the silent
            // one is listed.
            fake::script().knobs.outcomes["BrcmAllReset"] = {
                fake::Outcome(kVerifiedBrcm, FERROVEX_OUTCOME_CONFIRMED),
                fake::Outcome(kUnverifiedBrcm, FERROVEX_OUTCOME_SILENT)};
            fake::script().knobs.outcomes["ResetExceptLocal"] = {
                fake::Outcome(kVerifiedQca, FERROVEX_OUTCOME_CONFIRMED)};
        }
        // Since a failed Broadcom step skips the local reset, the ResetLocalDev count equals this
        // value, 1 or 0.
        settings_fake::script().knobs.brcmAllResetResult = brcmAllReset;
        f.RunConfirmed([&] { f.page->RestoreAll(); });
        // Both rows end in notice 10, not 1, because at least one device is left.
        QCOMPARE(f.main.notices, std::vector<int>{10});
        QCOMPARE(f.main.noticeDevices, devices);
        QCOMPARE(settings_fake::Count("ResetLocalDev"), brcmAllReset);
    }

    void restoreAllWithoutALocalDeviceAsksNothing() {
        Fixture f;
        // plcType 0 means no local device. The action stops after the family query with notice 2
        // and asks nothing.
        fake::script().knobs.plcType = 0;
        QCOMPARE(f.RunConfirmed([&] { f.page->RestoreAll(); }).question, QStringLiteral("(none)"));
        QCOMPARE(f.main.notices, std::vector<int>{2});
        QCOMPARE(settings_fake::Calls(), std::vector<std::string>{"GetPLCType"});
    }

    // plcType selects which reset the local device gets: 1 gives ResetLocalDev, 2 gives
    // BrcmLocalReset, 0 gives none. Result 1 gives notice 1, 0 gives 10 and −1 gives 2.
    void restoreOutcomes_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reset");
        QTest::addColumn<int>("notice");
        QTest::newRow("Qualcomm, done") << 1 << 1 << "ResetLocalDev" << 1;
        QTest::newRow("Qualcomm, refused") << 1 << 0 << "ResetLocalDev" << 10;
        QTest::newRow("Qualcomm, device gone") << 1 << -1 << "ResetLocalDev" << 2;
        QTest::newRow("Broadcom, done") << 2 << 1 << "BrcmLocalReset" << 1;
        QTest::newRow("Broadcom, refused") << 2 << 0 << "BrcmLocalReset" << 10;
        QTest::newRow("no local device") << 0 << 1 << "" << 2;
    }
    void restoreOutcomes() {
        QFETCH(int, plcType);
        QFETCH(int, result);
        QFETCH(QString, reset);
        QFETCH(int, notice);
        Fixture f;
        RecordedSleeps sleeps;
        fake::script().knobs.plcType = static_cast<unsigned char>(plcType);
        {
            std::lock_guard lock(settings_fake::script().mutex);
            // Both knobs get the same result, so whichever family's reset runs sees it.
            settings_fake::script().knobs.resetLocalResults = {result};
            settings_fake::script().knobs.brcmLocalResetResult = result;
        }
        f.store.setNetworkName(QStringLiteral("Kitchen"));
        f.RunConfirmed([&] { f.page->RestoreLocal(); });
        QCOMPARE(f.main.notices, std::vector<int>{notice});
        QCOMPARE(settings_fake::Count("ResetLocalDev") + settings_fake::Count("BrcmLocalReset"),
                 reset.isEmpty() ? 0 : 1);
        if (!reset.isEmpty()) {
            QCOMPARE(settings_fake::Count(reset.toStdString()), 1);
        }
        // The name falls back to the default only on notice 1. brcmLocal follows the family the
        // worker saw, so 0 also applies when no device was found.
        QCOMPARE(f.store.networkName(),
                 notice == 1 ? QStringLiteral("HomePlugAV") : QStringLiteral("Kitchen"));
        QCOMPARE(f.app.brcmLocal.load(), plcType == 2 ? 1 : 0);
    }

    // kUnverifiedBrcm is not remembered yet is not named, because Broadcom-family stations are
    // renamed by address. Only kUnknownQca lacks a password.
    void setNameOfAllDevices() {
        Fixture f;
        RecordedSleeps sleeps;
        SetNetwork();
        f.Remember(kVerifiedQca, kQcaPassword, 1);
        f.Remember(kVerifiedBrcm, QStringLiteral("BRCM-BRCM-BRCM-BRCM"), 1);
        f.page->nameEdit()->setText(QStringLiteral("Kitchen"));
        QCOMPARE(f.RunConfirmed([&] { f.page->setNameButton()->click(); }).secondLine,
                 QStringLiteral("未输入正确密码、将断开连接：02:00:00:00:00:12"));
        std::lock_guard lock(settings_fake::script().mutex);
        const settings_fake::Seen& seen = settings_fake::script().seen;
        // After the two surveys, all Broadcom-family stations are renamed, then the local device.
        // Then AddRmtDev is called once per confirmed Qualcomm password, and the pauses are 6000
        // ms then 4000 ms.
        QCOMPARE(seen.calls, (std::vector<std::string>{
                                 "GetPLCType", "AllNetworkStatus", "GetPLCType", "AllNetworkStatus",
                                 "BrcmSetAllAvlnHfid", "SetLocalDevNetworkName", "AddRmtDev"}));
        QCOMPARE(seen.brcmSetAllName, std::string("Kitchen"));
        QCOMPARE(int(seen.brcmSetAllList.count), 2);  // every Broadcom-family station
        QCOMPARE(seen.addPasswords, std::vector<std::string>{kQcaPassword.toStdString()});
        QCOMPARE(f.main.notices, std::vector<int>{1});
        QCOMPARE(f.store.networkName(), QStringLiteral("Kitchen"));
        QCOMPARE(sleeps.sleeps(), (std::vector<int>{6000, 4000}));
    }

    // setName is the local rename result: 0 gives notice 7 and −1 gives 2. A Broadcom-family local
    // device also gives 7, with no rename call. No row re-adds a device, and the stored name stays
    // unchanged.
    void setNameFailures_data() {
        QTest::addColumn<int>("plcType");
        QTest::addColumn<int>("setName");
        QTest::addColumn<int>("notice");
        QTest::addColumn<int>("adds");
        QTest::newRow("local device refuses") << 1 << 0 << 7 << 0;
        QTest::newRow("local device gone") << 1 << -1 << 2 << 0;
        // The local device turned out to be of the Broadcom family: nothing is re-keyed.
        QTest::newRow("Broadcom local device") << 2 << 1 << 7 << 0;
    }
    void setNameFailures() {
        QFETCH(int, plcType);
        QFETCH(int, setName);
        QFETCH(int, notice);
        QFETCH(int, adds);
        Fixture f;
        RecordedSleeps sleeps;
        SetNetwork();
        f.Remember(kVerifiedQca, kQcaPassword, 1);
        f.store.setNetworkName(QStringLiteral("Old name"));
        fake::script().knobs.plcType = static_cast<unsigned char>(plcType);
        fake::script().knobs.setNameResult = setName;
        f.page->nameEdit()->setText(QStringLiteral("Kitchen"));
        f.RunConfirmed([&] { f.page->ApplyNameToAll(); });
        QCOMPARE(f.main.notices, std::vector<int>{notice});
        QCOMPARE(settings_fake::Count("AddRmtDev"), adds);
        QCOMPARE(f.store.networkName(), QStringLiteral("Old name"));
        if (plcType == 2) {
            QCOMPARE(settings_fake::Count("BrcmSetAllAvlnHfid"), 0);
            QCOMPARE(settings_fake::Count("SetLocalDevNetworkName"), 0);
        }
    }

    void workerWaitsForTheSemaphore() {
        Fixture f;
        // The test thread holds the semaphore before the action, and the timer releases it after
        // 60 ms. calledWhileHeld records whether any GetPLCType was made during those 60 ms, which
        // must not happen.
        WorkerSemaphore().Acquire();
        bool calledWhileHeld = true;
        QTimer::singleShot(60, f.page.get(), [&] {
            calledWhileHeld = settings_fake::Count("GetPLCType") != 0;
            WorkerSemaphore().Release();
        });
        f.RunConfirmed([&] { f.page->RestoreLocal(); });
        QVERIFY(!calledWhileHeld);
        // Once released, the worker completes the restore with notice 1.
        QCOMPARE(f.main.notices, std::vector<int>{1});
    }

    // The family code equals the local device's plcType. The PIB row shows for every code but 2,
    // and 0 is handled like 1.
    void upgradeButtonOpensTheDialogOfTheFamily_data() {
        QTest::addColumn<int>("plcType");
        QTest::newRow("Qualcomm") << 1;
        QTest::newRow("Broadcom") << 2;
        QTest::newRow("none") << 0;
    }
    void upgradeButtonOpensTheDialogOfTheFamily() {
        QFETCH(int, plcType);
        Fixture f;
        fake::script().knobs.plcType = static_cast<unsigned char>(plcType);
        int seenFamily = -1;
        bool pibRow = false;
        // The poll has the page as its parent, so it is deleted with the fixture. The lambda's
        // by-reference captures stay valid because every wait happens inside this function.
        auto* poll = new QTimer(f.page.get());
        poll->setInterval(2);
        QObject::connect(poll, &QTimer::timeout, f.page.get(), [&, poll] {
            if (CPLCUpgradeDLG* dialog = f.page->upgradeDialog(); dialog && dialog->isVisible()) {
                poll->stop();
                seenFamily = dialog->familyCode();
                pibRow = dialog->pibEdit()->isVisible();
                dialog->cancelButton()->click();
            }
        });
        poll->start();
        f.page->upgradeButton()->click();
        // Checked straight after the click: the button is disabled before the dialog is even seen,
        // and re-enabled only once the dialog is gone.
        QVERIFY(!f.page->upgradeButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return seenFamily != -1; }, 5000));
        QCOMPARE(seenFamily, plcType);
        QCOMPARE(pibRow, plcType != 2);
        QVERIFY(QTest::qWaitFor([&] { return f.page->upgradeDialog() == nullptr; }, 5000));
        QVERIFY(f.page->upgradeButton()->isEnabled());
        // Cancelling the dialog leaves the family query as the only library call.
        QCOMPARE(settings_fake::Calls(), std::vector<std::string>{"GetPLCType"});
    }

    void relayReachesTheMainWindow() {
        Fixture f;
        // The page passes the relayed value 9 to the main window unchanged as a notice.
        SendAppMessage(f.page.get(), WM_RESULT_RELAY, 0, 9);
        QCOMPARE(f.main.notices, std::vector<int>{9});
    }
};

QTEST_MAIN(SystemPageTest)
#include "test_system_page.moc"
