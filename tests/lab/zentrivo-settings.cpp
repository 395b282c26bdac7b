// Zentrivo's settings pages over the real libferrovex.so, in a lab whose wire carries
// tests/lab/scenarios/zentrivo-settings.json (run by tests/lab/zentrivo-settings-run inside the
// lab's host namespace). What the devices hold afterwards is read from plcsim's control socket,
// not from the library. The functions run in order on one network: a quality-of-service preset,
// then restoring every device whose password is known.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>

#include <memory>

#include "controls/resources.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/qos_dlg.h"
#include "pages/status_dlg.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "shell/binding.h"
#include "shell/config_store.h"
#include "shell/workers.h"

using namespace zentrivo;

namespace {

const QString kLocal = QStringLiteral("00:B0:52:00:00:30");
const QString kKnown = QStringLiteral("00:B0:52:00:00:31");
const QString kUnknown = QStringLiteral("00:B0:52:00:00:32");
const QString kBrcmLocal = QStringLiteral("00:1F:84:00:01:00");
const QString kBrcmRestoreLocal = QStringLiteral("00:1F:84:00:02:00");

// The simulated devices by address, as plcsim's control socket reports them.
QMap<QString, QJsonObject> DeviceStates() {
    QProcess query;
    query.start(qEnvironmentVariable("ZENTRIVO_PLCSIM"),
                {QStringLiteral("--query"), qEnvironmentVariable("ZENTRIVO_PLCSIM_CONTROL"),
                 QStringLiteral("state")});
    QMap<QString, QJsonObject> devices;
    if (!query.waitForFinished(10000) || query.exitCode() != 0) {
        return devices;
    }
    const QJsonArray list = QJsonDocument::fromJson(query.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("devices"))
                                .toArray();
    for (const QJsonValue& device : list) {
        devices.insert(device.toObject().value(QStringLiteral("mac")).toString().toUpper(),
                       device.toObject());
    }
    return devices;
}

// A tar archive of these files. The library sends an archive only when it holds at least three
// entries; plcsim reports the version in the firmware image's text after the restart that
// follows the transfer.
QByteArray TarArchive(const QList<QPair<QByteArray, QByteArray>>& files) {
    QByteArray archive;
    for (const auto& [name, data] : files) {
        QByteArray header(512, '\0');
        const auto put = [&header](int at, const QByteArray& field) {
            header.replace(at, field.size(), field);
        };
        put(0, name);
        put(100, QByteArrayLiteral("0000644"));
        put(124, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
        put(156, QByteArrayLiteral("0"));
        put(257, QByteArray("ustar\0"
                            "00",
                            8));
        put(148, QByteArray(8, ' '));
        unsigned sum = 0;
        for (char byte : header) {
            sum += static_cast<unsigned char>(byte);
        }
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        archive += header + data;
        archive.append(QByteArray((512 - archive.size() % 512) % 512, '\0'));
    }
    archive.append(QByteArray(1024, '\0'));
    return archive;
}

QList<int> Ints(const QJsonValue& value) {
    QList<int> ints;
    for (const QJsonValue& each : value.toArray()) {
        ints << each.toInt();
    }
    return ints;
}

}  // namespace

class LabSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        InitResources();
        store_.LoadConfig();
        store_.StoreDevice(
            {QStringLiteral("客厅"), QStringLiteral("KNOW-NPAS-SWOR-DAAA"), kKnown, 1});
        store_.setNetworkName(QStringLiteral("Kitchen"));
        const QString libraryDir = qEnvironmentVariable("ZENTRIVO_LIBRARY_DIR");
        QVERIFY2(!libraryDir.isEmpty(), "ZENTRIVO_LIBRARY_DIR names the directory of zentrivo");
        bind_ = BindLibrary(libraryDir);
        QVERIFY2(bind_.library != nullptr && bind_.missing.isEmpty(),
                 qPrintable(bind_.loadError + bind_.missing.join(u',')));
        app_ = std::make_unique<AppState>(bind_.table, &store_, &main_);
        QVERIFY2(!DeviceStates().isEmpty(), "plcsim's control socket answers");
    }

    void cleanupTestCase() { QVERIFY(pages_test::Settle()); }

    void presetSavedReachesTheDevicesBlock() {
        CAdvanceDlg page(*app_, &main_);
        SendAppMessage(&page, WM_ACTIVATE);
        QTRY_VERIFY_WITH_TIMEOUT(page.quickMode()->isChecked() || page.advancedMode()->isChecked(),
                                 30000);
        page.quickMode()->click();
        page.presetButton(kVoip)->click();
        page.saveButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!closer_.texts.isEmpty(), 60000);
        QCOMPARE(closer_.texts, QStringList{QStringLiteral("设置服务质量成功。")});
        QVERIFY(pages_test::Settle());
        const QJsonObject qos =
            DeviceStates().value(kLocal).value(QStringLiteral("qos")).toObject();
        const QList<int> pattern = {3, 0, 0, 1, 2, 2, 3, 3};
        QCOMPARE(Ints(qos.value(QStringLiteral("basePriority"))), (QList<int>{1, 1, 3, 2}));
        QCOMPARE(qos.value(QStringLiteral("vlanEnable")).toBool(), true);
        QCOMPARE(qos.value(QStringLiteral("tosEnable")).toBool(), false);
        QCOMPARE(Ints(qos.value(QStringLiteral("vlanCap"))), pattern);
        QCOMPARE(Ints(qos.value(QStringLiteral("tosCap"))), pattern);
    }

    void restoreAllReachesOnlyTheKnownStation() {
        const auto before = DeviceStates();
        QVERIFY(before.value(kKnown).value(QStringLiteral("inLocalNetwork")).toBool());
        QVERIFY(before.value(kUnknown).value(QStringLiteral("inLocalNetwork")).toBool());
        const QString unknownKey = before.value(kUnknown).value(QStringLiteral("nmk")).toString();

        CSystemDlg page(*app_, &main_);
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            if (CPLCAffirmDlg* dialog = page.affirmDialog(); dialog && dialog->isVisible()) {
                poll.stop();
                dialog->okButton()->click();
            }
        });
        poll.start();
        page.RestoreAll();  // returns when the worker has closed the confirmation
        QTRY_VERIFY_WITH_TIMEOUT(!main_.notices.empty(), 60000);
        QCOMPARE(main_.notices, std::vector<int>{1});
        QCOMPARE(store_.networkName(), QStringLiteral("HomePlugAV"));

        // The local device and the station whose password is known are back on the default
        // key together; the other station keeps the key it had.
        const auto after = DeviceStates();
        QVERIFY(after.value(kKnown).value(QStringLiteral("inLocalNetwork")).toBool());
        QVERIFY(!after.value(kUnknown).value(QStringLiteral("inLocalNetwork")).toBool());
        QCOMPARE(after.value(kUnknown).value(QStringLiteral("nmk")).toString(), unknownKey);
        QVERIFY(after.value(kLocal).value(QStringLiteral("nmk")).toString() != unknownKey);
    }

    // Run in a lab of a Broadcom-family local device and seven stations of its network, none
    // with a confirmed password: restore-all reaches each station by its address, so all of
    // them come back to the factory network together with the local device.
    void restoreAllRestoresEveryBroadcomStation() {
        const auto before = DeviceStates();
        QCOMPARE(before.size(), 8);
        const QString labKey =
            before.value(kBrcmRestoreLocal).value(QStringLiteral("nmk")).toString();
        for (const QJsonObject& device : before) {
            QCOMPARE(device.value(QStringLiteral("nmk")).toString(), labKey);
        }
        store_.StoreDevice({QStringLiteral("书房"), QStringLiteral("GUES-SEDP-ASSW-ORDA"),
                            QStringLiteral("00:1F:84:00:02:03"), 0});

        CSystemDlg page(*app_, &main_);
        QTimer poll;
        poll.setInterval(5);
        QString leftAlone = QStringLiteral("(not asked)");
        connect(&poll, &QTimer::timeout, this, [&] {
            if (CPLCAffirmDlg* dialog = page.affirmDialog(); dialog && dialog->isVisible()) {
                poll.stop();
                leftAlone =
                    dialog->secondLineLabel() ? dialog->secondLineLabel()->text() : QString();
                dialog->okButton()->click();
            }
        });
        poll.start();
        page.RestoreAll();
        QTRY_VERIFY_WITH_TIMEOUT(!main_.notices.empty(), 60000);
        QVERIFY(pages_test::Settle());
        QCOMPARE(leftAlone, QString());  // no Qualcomm-family station is left alone
        QCOMPARE(main_.notices, std::vector<int>{1});
        QVERIFY(main_.noticeDevices.isEmpty());
        QCOMPARE(store_.networkName(), QStringLiteral("HomePlugAV"));

        const auto after = DeviceStates();
        QCOMPARE(after.size(), 8);
        const QString factoryKey =
            after.value(kBrcmRestoreLocal).value(QStringLiteral("nmk")).toString();
        QVERIFY(factoryKey != labKey);
        for (auto device = after.cbegin(); device != after.cend(); ++device) {
            QVERIFY2(device->value(QStringLiteral("nmk")).toString() == factoryKey,
                     qPrintable(device.key() + QStringLiteral(" kept its key")));
            if (device.key() != kBrcmRestoreLocal) {
                QVERIFY2(device->value(QStringLiteral("inLocalNetwork")).toBool(),
                         qPrintable(device.key() + QStringLiteral(" dropped off")));
            }
        }
    }

    // Run in a lab whose local device is of the Broadcom family, before its upgrade.
    void statusPageShowsTheBroadcomLocalDevice() {
        const QJsonObject device = DeviceStates().value(kBrcmLocal);
        QVERIFY2(!device.isEmpty(), "the lab's local device is of the Broadcom family");
        CStatusDlg page(*app_, nullptr);
        QVERIFY(RefreshStatus(page));
        QCOMPARE(page.addressValue()->text(), kBrcmLocal);
        QCOMPARE(page.firmwareValue()->text(), QStringLiteral("1800A-2.6.1-2.6.1"));
        QCOMPARE(page.passwordValue()->text().size(), 19);
        QVERIFY(page.noDeviceHint()->isHidden());
        QCOMPARE(main_.deviceTypes, std::vector<qintptr>{255});
        QVERIFY(main_.notices.empty());

        // Outside a call bracket every export closes the adapter it used when it returns; the
        // refresh must find the device all the same.
        QCOMPARE(bind_.table.HandleLock(), 1);
        QCOMPARE(bind_.table.HandleRelease(), 1);  // the library is idle: no bracket is open
        const StatusRefresh unbracketed = page.ComputeRefresh();
        QCOMPARE(unbracketed.outcome, StatusRefresh::kShown);
        QCOMPARE(unbracketed.firmware, QStringLiteral("1800A-2.6.1-2.6.1"));
        QVERIFY(pages_test::Settle());
        QVERIFY(main_.notices.empty());
    }

    // Run in a lab whose local device is of the Broadcom family.
    void upgradeOfTheBroadcomLocalDevice() {
        QFile archive(dir_.file(QStringLiteral("firmware.GGL")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        QByteArray image("plcsim-fw 2.7.3\n");
        image.append(QByteArray(200000, '\x5A'));
        archive.write(TarArchive({{"readme.txt", "Zentrivo lab firmware\n"},
                                  {"fw_upgrade.bin", image},
                                  {"version.txt", "2.7.3\n"}}));
        archive.close();

        UpgradeFromSystemPage(kBrcmLocal, 2, {archive.fileName()});
        if (QTest::currentTestFailed()) {
            return;
        }
        const QJsonValue version =
            DeviceStates().value(kBrcmLocal).value(QStringLiteral("version"));
        QVERIFY2(QJsonDocument(QJsonArray{version}).toJson().contains("2.7.3") ||
                     Ints(version) == (QList<int>{2, 7, 3}),
                 QJsonDocument(QJsonArray{version}).toJson().constData());

        CStatusDlg status(*app_, nullptr);
        QVERIFY(RefreshStatus(status));
        QCOMPARE(status.firmwareValue()->text(), QStringLiteral("1800A-2.7.3-2.7.3"));
    }

    // Run in a lab whose local device is of the Qualcomm family and carries the model token
    // P1200 (tests/lab/scenarios/qca-upgrade-newer.json): firmware and parameter block made by
    // the simulator's test-file maker.
    void upgradeOfTheQualcommLocalDevice() {
        const QString local = QStringLiteral("00:B0:52:00:00:10");
        const QJsonObject before = DeviceStates().value(local);
        QVERIFY2(!before.isEmpty(), "the lab's local device is 00:B0:52:00:00:10");
        const QString version = QStringLiteral("MAC-QCA7420-9.4.2.0042-01-20250601-CS");
        QVERIFY(before.value(QStringLiteral("version")).toString() != version);
        const QString nvm = dir_.file(QStringLiteral("firmware.NVM"));
        const QString pib = dir_.file(QStringLiteral("block.PIB"));
        QVERIFY(MakeTestFile({QStringLiteral("nvm"), QStringLiteral("--version"), version,
                              QStringLiteral("--size"), QString::number(512 * 1024), nvm}));
        QVERIFY(MakeTestFile({QStringLiteral("pib"), QStringLiteral("--generation"),
                              QStringLiteral("newer"), QStringLiteral("--token"),
                              QStringLiteral("P1200"), QStringLiteral("--mac"), local, pib}));

        // Before: the Status page shows the firmware the device runs now.
        CStatusDlg status(*app_, nullptr);
        QVERIFY(RefreshStatus(status));
        QCOMPARE(status.addressValue()->text(), local);
        QVERIFY2(!status.firmwareValue()->text().contains(QStringLiteral("9.4.2.0042")),
                 qPrintable(status.firmwareValue()->text()));

        UpgradeFromSystemPage(local, 1, {nvm, pib});
        if (QTest::currentTestFailed()) {
            return;
        }
        QCOMPARE(DeviceStates().value(local).value(QStringLiteral("version")).toString(), version);

        // After: the version the device runs now.
        QVERIFY(RefreshStatus(status));
        QVERIFY2(status.firmwareValue()->text().contains(QStringLiteral("-9.4.2.0042-01")),
                 qPrintable(status.firmwareValue()->text()));
    }

private:
    // One refresh of the Status page on its rescan worker; true once its outcome is shown.
    bool RefreshStatus(CStatusDlg& page) {
        main_.notices.clear();
        main_.deviceTypes.clear();
        QSignalSpy refreshed(&page, &CStatusDlg::refreshed);
        page.RefreshNow();
        return refreshed.wait(60000) && pages_test::Settle();
    }

    static bool MakeTestFile(const QStringList& arguments) {
        QProcess maker;
        maker.start(QString::fromUtf8(ZENTRIVO_MAKE_TEST_FILES), arguments);
        const bool made = maker.waitForFinished(30000) &&
                          maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
        if (!made) {
            qWarning() << "make-test-files" << arguments << maker.readAllStandardError();
        }
        return made;
    }

    // Opens the upgrade dialog from the System page as the user would, gives it the files
    // (the first file, then the PIB file for the Qualcomm family), starts it and waits until
    // it has closed, its notice is shown and the device answers again.
    void UpgradeFromSystemPage(const QString& local, int family, const QStringList& files) {
        app_->brcmLocal = family == 2 ? 1 : 0;
        CSystemDlg page(*app_, &main_);
        page.PrepareSystemPage();
        store_.setNetworkName(QStringLiteral("Kitchen"));
        QTimer poll;
        poll.setInterval(5);
        int dialogFamily = -1;
        bool pibRowShown = false;
        bool started = false;
        connect(&poll, &QTimer::timeout, this, [&] {
            CPLCUpgradeDLG* dialog = page.upgradeDialog();
            if (dialog == nullptr || !dialog->isVisible() || dialog->running()) {
                return;
            }
            poll.stop();
            dialogFamily = dialog->familyCode();
            pibRowShown = !dialog->pibEdit()->isHidden();
            dialog->firstEdit()->setText(files.value(0));
            dialog->pibEdit()->setText(files.value(1));
            connect(dialog, &CPLCUpgradeDLG::upgradeStarted, dialog,
                    [&started] { started = true; });
            dialog->Start();
        });
        poll.start();
        main_.notices.clear();
        page.OpenUpgrade();
        QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!main_.notices.empty() && page.upgradeDialog() == nullptr, 180000);
        QCOMPARE(dialogFamily, family);
        QCOMPARE(pibRowShown, family != 2);
        QCOMPARE(main_.notices, std::vector<int>{8});
        QCOMPARE(store_.networkName(), QStringLiteral("HomePlugAV"));
        QVERIFY(pages_test::Settle());
        QTRY_VERIFY_WITH_TIMEOUT(
            DeviceStates().value(local).value(QStringLiteral("awake")).toBool(), 60000);
    }

    fake::ScopedCurrentDir dir_;
    ConfigStore store_;
    BindResult bind_;
    pages_test::MainWindowStandIn main_;
    std::unique_ptr<AppState> app_;
    pages_test::MessageCloser closer_;  // messages end as their OK button would end them
};

QTEST_MAIN(LabSettingsTest)
#include "zentrivo-settings.moc"
