// The Advanced page over the stand-in library: what a reading of either family shows (mode,
// preset, switches, lists), the mode switches, the records a save sends, and the rule that a
// save writes only a whole block read from the local device attached now, on a worker, never
// while another worker holds the library.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <cstring>

#include "controls/plc_button.h"
#include "controls/resources.h"
#include "page_helpers.h"
#include "pages/qos_dlg.h"
#include "settings_fakes.h"

using namespace zentrivo;
using pages_test::MainWindowStandIn;
using pages_test::MessageCloser;
using pages_test::Settle;

namespace {

// Eight CAP bytes that differ only in the first byte: with kPattern2 a Qualcomm record reads as
// preset 3, and with kPattern3 a Broadcom record reads as preset 4, as the table rows expect.
const std::array<uint8_t, 8> kPattern2 = {2, 0, 0, 1, 2, 2, 3, 3};
const std::array<uint8_t, 8> kPattern3 = {3, 0, 0, 1, 2, 2, 3, 3};

// Starts from a value-initialised record so every byte not set here is 0 and Bytes() of it is
// predictable; base priorities are 1,1,3,2 and both CAP lists get the same eight values.
QosData QcaRecord(uint8_t vlanEnable, uint8_t tosEnable, const std::array<uint8_t, 8>& caps) {
    QosData qos{};
    const uint8_t base[4] = {1, 1, 3, 2};
    std::memcpy(qos.basePriority, base, 4);
    qos.vlanEnable = vlanEnable;
    qos.tosEnable = tosEnable;
    std::copy(caps.begin(), caps.end(), qos.vlanCap);
    std::copy(caps.begin(), caps.end(), qos.tosCap);
    return qos;
}

// Sets both flags and the VLAN CAPs and leaves every TOS CAP at 0, which is the shape the Broadcom
// preset table matches.
BrcmQos BrcmRecord(const std::array<uint8_t, 8>& vlanCaps) {
    BrcmQos qos{};
    qos.tosFlag = 1;
    qos.vlanFlag = 1;
    std::copy(vlanCaps.begin(), vlanCaps.end(), qos.vlanCap);
    return qos;
}

// Raw bytes of a whole record, padding included, so records compare byte for byte.
QByteArray Bytes(const void* record, size_t size) {
    return QByteArray(static_cast<const char*>(record), static_cast<qsizetype>(size));
}

struct Fixture {
    MainWindowStandIn main;
    AppState app{settings_fake::Table(), nullptr, &main};
    CAdvanceDlg page{app, &main};

    // Puts the page on display, which refreshes it on a rescan worker, and lets the result in.
    void Refresh() {
        SendAppMessage(&page, WM_ACTIVATE);
        QVERIFY(Settle());
    }
    // Clicks Save and waits for the save worker and its message.
    QString Save() {
        // Created before the click so it catches the message the save worker raises; the marker
        // text keeps the caller's QCOMPARE readable when no message came.
        MessageCloser closer;
        page.saveButton()->click();
        if (!Settle() || !QTest::qWaitFor([&] { return !closer.texts.isEmpty(); }, 5000)) {
            return QStringLiteral("(no message)");
        }
        return closer.texts.last();
    }
    QList<int> Selected(bool vlan) const {
        QList<int> indexes;
        for (int k = 0; k < 8; ++k) {
            indexes << (vlan ? page.vlanList(k) : page.tosList(k))->currentIndex();
        }
        return indexes;
    }
};

// Marks a local device present with MAC 02:00:00:00:00:<last>; changing only the last byte makes
// the attached device differ from the one a refresh read from.
void SetLocalMac(uint8_t last) {
    std::lock_guard lock(fake::script().mutex);
    fake::Knobs& knobs = fake::script().knobs;
    knobs.hasLocalRecord = true;
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, last};
    std::memcpy(knobs.localRecord.mac, mac, 6);
}

}  // namespace

class QosPageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() { settings_fake::Reset(); }
    // Waits for any worker still running so it cannot touch the fakes after the next init resets
    // them.
    void cleanup() { QVERIFY(Settle()); }

    // Pins the preset tables byte for byte: Internet is priorities 01 01 03 02, VLAN on, TOS off,
    // then sixteen zero CAP bytes; VoIP's TOS CAPs equal kPattern3; the Online Game Broadcom
    // record has its VLAN CAPs at offset 16.
    void presetRecords() {
        const QosData internet = PresetQosData(kInternet);
        QByteArray expected = QByteArray::fromHex("010103020100");
        expected.append(16, '\0');
        QCOMPARE(Bytes(&internet, sizeof internet), expected);
        const QosData voip = PresetQosData(kVoip);
        QCOMPARE(Bytes(voip.tosCap, 8), QByteArray::fromHex("0300000102020303"));
        const BrcmQos game = PresetBrcmQos(kOnlineGame);
        QCOMPARE(Bytes(&game, sizeof game), QByteArray::fromHex("01000000000000000000000001000000"
                                                                "0100000102020303"));
    }

    // A preset shows only when the whole record matches it; turning TOS on, changing one base
    // priority or setting one Broadcom TOS CAP each drops the reading to advanced mode with preset
    // 0.
    void readingShowsModeAndPreset_data() {
        QTest::addColumn<bool>("brcm");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<int>("preset");
        QTest::addColumn<bool>("vlanTicked");
        QTest::addColumn<bool>("tosTicked");
        const QosData audio = QcaRecord(1, 0, kPattern2);
        const QosData audioWithTos = QcaRecord(1, 1, kPattern2);
        const QosData internet = QcaRecord(1, 0, {});
        QosData otherBase = QcaRecord(1, 0, {});
        otherBase.basePriority[0] = 0;
        const BrcmQos voip = BrcmRecord(kPattern3);
        BrcmQos brcmTos = BrcmRecord({});
        brcmTos.tosCap[2] = 1;
        QTest::newRow("Qualcomm audio/video preset")
            << false << Bytes(&audio, sizeof audio) << true << 3 << true << false;
        QTest::newRow("Qualcomm preset pattern with TOS on")
            << false << Bytes(&audioWithTos, sizeof audioWithTos) << false << 0 << true << true;
        QTest::newRow("Qualcomm Internet preset")
            << false << Bytes(&internet, sizeof internet) << true << 1 << true << false;
        QTest::newRow("Qualcomm other base priorities")
            << false << Bytes(&otherBase, sizeof otherBase) << false << 0 << true << false;
        QTest::newRow("Broadcom IP telephony preset")
            << true << Bytes(&voip, sizeof voip) << true << 4 << true << true;
        QTest::newRow("Broadcom with a TOS CAP set")
            << true << Bytes(&brcmTos, sizeof brcmTos) << false << 0 << true << true;
    }
    void readingShowsModeAndPreset() {
        QFETCH(bool, brcm);
        QFETCH(QByteArray, record);
        QFETCH(bool, quick);
        QFETCH(int, preset);
        QFETCH(bool, vlanTicked);
        QFETCH(bool, tosTicked);
        {
            std::lock_guard lock(settings_fake::script().mutex);
            settings_fake::Knobs& knobs = settings_fake::script().knobs;
            // The row holds exactly sizeof the chosen family's record, so it overwrites that knob
            // and nothing past it.
            std::memcpy(brcm ? static_cast<void*>(&knobs.brcmQos) : static_cast<void*>(&knobs.qos),
                        record.constData(), static_cast<size_t>(record.size()));
        }
        // The family the page sees: 2 for Broadcom rows, 1 for Qualcomm rows.
        fake::script().knobs.plcType = brcm ? 2 : 1;
        Fixture f;
        f.Refresh();
        QCOMPARE(f.page.quickMode()->isChecked(), quick);
        QCOMPARE(f.page.advancedMode()->isChecked(), !quick);
        QCOMPARE(f.page.presetState(), preset);
        // Only the matching button is checked (none for preset 0), and all four are enabled only
        // in quick mode.
        for (int p = 1; p <= 4; ++p) {
            QCOMPARE(f.page.presetButton(p)->isChecked(), p == preset);
            QCOMPARE(f.page.presetButton(p)->isEnabled(), quick);
        }
        QCOMPARE(f.page.vlanSwitch()->isChecked(), vlanTicked);
        QCOMPARE(f.page.tosSwitch()->isChecked(), tosTicked);
        // A list is editable only in advanced mode with its column switch ticked.
        QCOMPARE(f.page.vlanList(0)->isEnabled(), !quick && vlanTicked);
        QCOMPARE(f.page.tosList(0)->isEnabled(), !quick && tosTicked);
        // The lists show the record's CAPs in either mode.
        const auto* caps = reinterpret_cast<const uint8_t*>(record.constData()) + (brcm ? 16 : 6);
        // CAPs start after four base priorities and two enable bytes on Qualcomm (offset 6), and
        // at offset 16 on Broadcom.
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(f.page.vlanList(k)->currentIndex(), int(caps[k]));
        }
        QVERIFY(f.main.notices.empty());
    }

    // The chosen preset survives a trip to advanced mode, where its button is unchecked and
    // disabled, and is checked again when quick mode returns.
    void modeSwitchesKeepThePresetAndTheColumnSwitches() {
        Fixture f;
        f.page.ChoosePreset(kOnlineGame);
        f.page.advancedMode()->click();
        QVERIFY(!f.page.presetButton(kOnlineGame)->isChecked());
        QVERIFY(!f.page.presetButton(kOnlineGame)->isEnabled());
        f.page.vlanSwitch()->setChecked(true);
        f.page.tosSwitch()->setChecked(true);
        f.page.SetAdvancedMode();
        f.page.vlanSwitch()->click();  // unticked: only the VLAN column goes grey
        QVERIFY(!f.page.vlanList(3)->isEnabled());
        QVERIFY(f.page.tosList(3)->isEnabled());
        f.page.quickMode()->click();
        QVERIFY(f.page.quickMode()->isChecked());
        QVERIFY(!f.page.advancedMode()->isChecked());
        QVERIFY(f.page.presetButton(kOnlineGame)->isChecked());
        QCOMPARE(f.page.presetState(), int(kOnlineGame));
        // The TOS switch is still ticked, yet quick mode disables its column.
        QVERIFY(!f.page.tosList(3)->isEnabled());
        // A click on the checked preset keeps it checked.
        f.page.presetButton(kOnlineGame)->click();
        QVERIFY(f.page.presetButton(kOnlineGame)->isChecked());
    }

    // TOS on means no preset matches, so the refresh shows advanced mode; the save then sends
    // exactly the Internet bytes using the refresh's block, so there is one read and the written
    // block is block 1.
    void saveOfAPresetWritesTheBlockOfTheRefresh() {
        Fixture f;
        {
            std::lock_guard lock(settings_fake::script().mutex);
            settings_fake::script().knobs.qos = QcaRecord(1, 1, kPattern3);
        }
        f.Refresh();
        QVERIFY(f.page.advancedMode()->isChecked());
        f.page.quickMode()->click();
        f.page.presetButton(kInternet)->click();
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量成功。"));
        std::lock_guard lock(settings_fake::script().mutex);
        const settings_fake::Seen& seen = settings_fake::script().seen;
        const QosData internet = PresetQosData(kInternet);
        QCOMPARE(Bytes(&seen.savedQos, sizeof seen.savedQos), Bytes(&internet, sizeof internet));
        QCOMPARE(seen.blockReads, 1);
        QCOMPARE(seen.writtenBlock, 1);
    }

    // The save notices the attached device changed and reads again, writing block 2 instead of the
    // refresh's block 1; a written block is spent, so the next save reads and writes block 3.
    void saveReadsTheBlockWhenTheKeptOneIsNotTheDevices() {
        Fixture f;
        SetLocalMac(0x01);
        f.Refresh();        // reads block 1 from device ...:01
        SetLocalMac(0x02);  // another local device is attached now
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量成功。"));
        {
            std::lock_guard lock(settings_fake::script().mutex);
            QCOMPARE(settings_fake::script().seen.blockReads, 2);
            QCOMPARE(settings_fake::script().seen.writtenBlock, 2);
        }
        // A block written once is read again before the next save.
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量成功。"));
        std::lock_guard lock(settings_fake::script().mutex);
        QCOMPARE(settings_fake::script().seen.writtenBlock, 3);
    }

    // After a failed read neither mode is checked; with nothing chosen the save is refused before
    // any library call, and once quick mode is chosen the save tries its own read, which still
    // fails, so nothing is sent until reads succeed.
    void saveAfterAFailedReadSendsNoBlock() {
        Fixture f;
        settings_fake::script().knobs.qosReadResult = 0;
        f.Refresh();
        QVERIFY(!f.page.quickMode()->isChecked() && !f.page.advancedMode()->isChecked());
        // Nothing read and nothing chosen: refused at once.
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量失败。"));
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB"), 0);
        // A preset chosen by hand: the block is read first, and a failed read sends nothing.
        f.page.quickMode()->click();
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量失败。"));
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB"), 0);
        {
            std::lock_guard lock(settings_fake::script().mutex);
            settings_fake::script().knobs.qosReadResult = 1;
        }
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量成功。"));
        std::lock_guard lock(settings_fake::script().mutex);
        QCOMPARE(settings_fake::script().seen.writtenBlock,
                 settings_fake::script().seen.blockReads);
    }

    // tosCap[7] = 3 keeps the reading off the preset table; unticking TOS clears only tosFlag
    // while the TOS CAPs go out as read, and the list edit turns the first VLAN CAP from 2 into 1.
    void broadcomSaveInAdvancedMode() {
        fake::script().knobs.plcType = 2;
        Fixture f;
        {
            std::lock_guard lock(settings_fake::script().mutex);
            settings_fake::script().knobs.brcmQos = BrcmRecord(kPattern2);
            settings_fake::script().knobs.brcmQos.tosCap[7] = 3;  // no preset: advanced mode
        }
        f.Refresh();
        QVERIFY(f.page.advancedMode()->isChecked());
        f.page.tosSwitch()->click();  // TOS off
        f.page.vlanList(0)->setCurrentIndex(1);
        QCOMPARE(f.Save(), QStringLiteral("设置服务质量成功。"));
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB"), 0);
        std::lock_guard lock(settings_fake::script().mutex);
        const BrcmQos& saved = settings_fake::script().seen.savedBrcmQos;
        QCOMPARE(saved.tosFlag, 0u);
        QCOMPARE(saved.vlanFlag, 1u);
        QCOMPARE(Bytes(saved.vlanCap, 8), QByteArray::fromHex("0100000102020303"));
        QCOMPARE(Bytes(saved.tosCap, 8), QByteArray::fromHex("0000000000000003"));
    }

    // With no family reported the refresh posts notice 2, and the save stops with its message
    // before either family's write.
    void noLocalDevice() {
        fake::script().knobs.plcType = 0;
        Fixture f;
        f.Refresh();
        QCOMPARE(f.main.notices, std::vector<int>{2});
        f.page.quickMode()->click();
        QCOMPARE(f.Save(), QStringLiteral("本地设备尚未连接，请先连接本地设备。"));
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB") + settings_fake::Count("BrcmSetQos"), 0);
    }

    // The save worker waits on the shared semaphore before opening the library bracket; while it
    // waits the button stays disabled and nothing is written.
    void saveWaitsForTheWorkerSemaphoreAndTakesTheBracket() {
        Fixture f;
        f.Refresh();
        WorkerSemaphore().Acquire();  // another worker holds the library
        MessageCloser closer;
        f.page.saveButton()->click();
        QVERIFY(!f.page.saveButton()->isEnabled());  // one save at a time
        QTest::qWait(50);
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB"), 0);
        // Taken while the worker is still blocked, so the later count isolates the save's own
        // lock.
        const int locksBefore = fake::script().locks.load();
        WorkerSemaphore().Release();
        QVERIFY(Settle());
        QVERIFY(QTest::qWaitFor([&] { return !closer.texts.isEmpty(); }, 5000));
        QCOMPARE(settings_fake::Count("SetQosDataFromPIB"), 1);
        QCOMPARE(fake::script().locks.load(), locksBefore + 1);
        // Every lock taken has its release, and the button comes back once the save ends.
        QCOMPARE(fake::script().releases.load(), fake::script().locks.load());
        QVERIFY(f.page.saveButton()->isEnabled());
    }
};

QTEST_MAIN(QosPageTest)
#include "test_qos_page.moc"
