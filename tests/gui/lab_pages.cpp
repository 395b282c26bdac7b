// Zentrivo's device pages over the real libferrovex.so, in a lab whose wire carries
// tests/lab/scenarios/zentrivo-pages.json (run by tests/lab/zentrivo-pages inside the lab's host
// namespace). The functions run in order on one network: the list, then an add that changes
// its membership, then a network name that changes the local device's key.
#include <QtTest>

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

#include <cstring>

#include "app/zentrivo_dlg.h"
#include "controls/resources.h"
#include "fake_entry_points.h"
#include "page_helpers.h"
#include "pages/device_text.h"
#include "pages/network_dlg.h"
#include "pages/plc_dev_dlg.h"
#include "pages/status_dlg.h"
#include "shell/binding.h"

using namespace zentrivo;

namespace {

constexpr int kRefreshWaitMs = 60000;
const QString kStation = QStringLiteral("00:B0:52:00:00:11");
const QString kBrcmStation = QStringLiteral("00:1F:84:00:00:20");
const QString kOutsider = QStringLiteral("00:B0:52:00:00:13");
const QString kOutsiderPassword = QStringLiteral("JOIN-MEBY-PASS-WORD");

// Waits for refreshes of the page until check holds.
template <class Page>
bool RefreshUntil(Page* page, const std::function<bool()>& check, int timeoutMs = kRefreshWaitMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QSignalSpy spy(page, &Page::refreshed);
        page->RefreshNow();
        if (spy.wait(20000) && check()) {
            return true;
        }
    }
    return false;
}

// The NMK of a network name by the HomePlug AV rule: PBKDF1 with SHA-256 over the name and the
// NMK salt, 1000 rounds, the first 16 bytes; hex in capitals as plcsim reports it.
QString NmkOf(const QString& name) {
    static const QByteArray kSalt = QByteArray::fromHex("08856DAF7CF58186");
    QByteArray hash = QCryptographicHash::hash(name.toUtf8() + kSalt, QCryptographicHash::Sha256);
    for (int round = 1; round < 1000; ++round) {
        hash = QCryptographicHash::hash(hash, QCryptographicHash::Sha256);
    }
    return QString::fromLatin1(hash.left(16).toHex().toUpper());
}

// One device's state as plcsim holds it, read from its control socket (the test's witness
// of what the adapters were told, independent of the library's own read-back).
QJsonObject SimulatedDevice(const QString& mac) {
    QProcess query;
    query.start(qEnvironmentVariable("ZENTRIVO_PLCSIM"),
                {QStringLiteral("--query"), qEnvironmentVariable("ZENTRIVO_LAB_CONTROL"),
                 QStringLiteral("state")});
    if (!query.waitForFinished(10000)) {
        return {};
    }
    const QJsonArray devices =
        QJsonDocument::fromJson(query.readAllStandardOutput()).object().value("devices").toArray();
    for (const QJsonValue& device : devices) {
        if (device.toObject().value("mac").toString() == mac) {
            return device.toObject();
        }
    }
    return {};
}

int RowOf(CNetworkDlg* page, const QString& mac) {
    for (int i = 0; i < page->rowCount(); ++i) {
        if (page->panel(i)->macText() == mac) {
            return i;
        }
    }
    return -1;
}

QString Describe(CNetworkDlg* page) {
    QStringList rows;
    for (int i = 0; i < page->rowCount(); ++i) {
        const CPLCDevDlg* panel = page->panel(i);
        rows.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(panel->nameText(), panel->macText(), panel->passwordText(),
                             panel->rateText()));
    }
    return rows.join(u'\n');
}

}  // namespace

class LabPagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        InitResources();
        // Remember the station in the network under a name and its confirmed password.
        QFile config(dir_.file(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            "[GLOBAL]\nNetWorkName=\"HomePlugAV\"\ndeviceNum=1\nnotAskAgain=1\nisClosed=0\n"
            "[Device0]\nName=\"书房\"\nPSW=\"QCAS-TATI-ONON-EAAA\"\nMAC=\"00:B0:52:00:00:11\"\n"
            "OK=1\n");
        config.close();
        const QString libraryDir = qEnvironmentVariable("ZENTRIVO_LIBRARY_DIR");
        QVERIFY2(!libraryDir.isEmpty(), "ZENTRIVO_LIBRARY_DIR names the directory of zentrivo");
        QVERIFY2(!SimulatedDevice(kStation).isEmpty(), "plcsim's control socket must answer");
        window_ = std::make_unique<CZentrivoDlg>(
            ShellOptions{[libraryDir] { return BindLibrary(libraryDir); }, false});
        QVERIFY2(window_->Initialise(), qPrintable(window_->bindResult().loadError));
        // The real library binds completely: no page is disabled.
        const BindResult& bound = window_->bindResult();
        QVERIFY2(bound.missing.isEmpty(), qPrintable(bound.missing.join(u',')));
    }

    void init() { closer_.texts.clear(); }

    void cleanupTestCase() {
        QVERIFY(pages_test::Settle());
        window_.reset();
    }

    void networkPageListsTheScenario() {
        CNetworkDlg* page = window_->networkPage();
        QVERIFY2(RefreshUntil(page, [page] { return page->rowCount() == 3; }),
                 qPrintable(Describe(page)));
        const CPLCDevDlg* local = page->panel(0);
        QCOMPARE(local->nameText(), QStringLiteral("LOCAL"));
        QCOMPARE(local->macText(), QStringLiteral("00:B0:52:00:00:10"));
        // The local device's password is the one its own version answer carries.
        DeviceInfo record{};
        QCOMPARE(window_->library().GetLocalDevInfo(&record), 1);
        QCOMPARE(local->passwordText(), FieldText(record.devPassword, sizeof record.devPassword));
        QVERIFY(IsDevicePassword(local->passwordText()));
        QCOMPARE(local->rateText(), QStringLiteral("N/A"));

        const int station = RowOf(page, kStation);
        QVERIFY2(station > 0, qPrintable(Describe(page)));
        QCOMPARE(page->panel(station)->nameText(), QStringLiteral("书房"));
        QCOMPARE(page->panel(station)->passwordText(), QStringLiteral("QCAS-TATI-ONON-EAAA"));
        QCOMPARE(page->panel(station)->rateText(), RateText(300));

        const int brcm = RowOf(page, kBrcmStation);
        QVERIFY2(brcm > 0, qPrintable(Describe(page)));
        QCOMPARE(page->panel(brcm)->nameText(), QStringLiteral("设备1"));
        QCOMPARE(page->panel(brcm)->badge(), Badge::k1000);
        QVERIFY2(page->panel(brcm)->rateText().endsWith(QStringLiteral("Mbps")),
                 qPrintable(Describe(page)));
        QCOMPARE(RowOf(page, kOutsider), -1);  // not in the network yet
        QCOMPARE(SimulatedDevice(kOutsider).value("nmk").toString(), NmkOf("SomeoneElsesNetwork"));
        QVERIFY(!page->noDeviceHint()->isVisible());
    }

    void addingADeviceByItsPasswordListsAndRemembersIt() {
        CNetworkDlg* page = window_->networkPage();
        DeviceEntry typed{QStringLiteral("新设备"), kOutsiderPassword, QString(), 0};
        SendAppMessage(page, WM_DEV_ADD, 0, reinterpret_cast<qintptr>(&typed));
        // The join, the 8 s settle and up to four searches for the new address.
        QTRY_VERIFY_WITH_TIMEOUT(closer_.texts.contains(QStringLiteral("设备已添加到网络。")),
                                 90000);
        QVERIFY2(!closer_.texts.contains(QStringLiteral("设备添加失败！")),
                 qPrintable(closer_.texts.join(u',')));
        QVERIFY2(RefreshUntil(page, [page] { return RowOf(page, kOutsider) > 0; }),
                 qPrintable(Describe(page)));
        // The adapter now holds the local network's key.
        QCOMPARE(SimulatedDevice(kOutsider).value("nmk").toString(), NmkOf("HomePlugAV"));
        const CPLCDevDlg* added = page->panel(RowOf(page, kOutsider));
        QCOMPARE(added->nameText(), QStringLiteral("新设备"));
        QCOMPARE(added->passwordText(), kOutsiderPassword);  // confirmed by the join
        QCOMPARE(window_->store().SaveConfig(), ConfigStore::SaveResult::kSaved);
        QFile config(dir_.file(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(config.readAll());
        QVERIFY2(text.contains(QStringLiteral("MAC=\"%1\"").arg(kOutsider)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Name=\"新设备\"")));
        QVERIFY(text.contains(QStringLiteral("PSW=\"%1\"").arg(kOutsiderPassword)));
    }

    void statusPageSetsTheLocalNetworkName() {
        window_->SwitchPage(CZentrivoDlg::kStatusPage);
        CStatusDlg* page = window_->statusPage();
        QVERIFY(RefreshUntil(page, [page] { return !page->addressValue()->text().isEmpty(); }));
        QCOMPARE(page->addressValue()->text(), QStringLiteral("00:B0:52:00:00:10"));
        QCOMPARE(page->nameEdit()->text(), QStringLiteral("HomePlugAV"));
        QVERIFY(page->defaultBox()->isChecked());

        const QString name = QStringLiteral("书房网络");
        page->defaultBox()->click();
        page->nameEdit()->setText(name);
        auto* poll = new QTimer(page);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, page, [page, poll] {
            if (CPLCAffirmDlg* dialog = page->affirmDialog(); dialog && dialog->isVisible()) {
                poll->stop();
                dialog->okButton()->click();
            }
        });
        poll->start();
        page->Apply();
        QTRY_VERIFY_WITH_TIMEOUT(closer_.texts.contains(QStringLiteral("设置成功")), 30000);
        QCOMPARE(window_->store().networkName(), name);

        // The local device's key is now the name's, and the page's next refresh shows the name
        // as the network it is in.
        QCOMPARE(SimulatedDevice(QStringLiteral("00:B0:52:00:00:10")).value("nmk").toString(),
                 NmkOf(name));
        QVERIFY(RefreshUntil(page, [page, name] { return page->nameEdit()->text() == name; }));
        QVERIFY(!page->defaultBox()->isChecked());
        DeviceInfo local{};
        QCOMPARE(window_->library().GetLocalDevInfo(&local), 1);
        char hfid[64] = {};
        const QByteArray utf8 = name.toUtf8();
        QCOMPARE(window_->library().MatchNwkName(utf8.constData(), &local, hfid), 2);
    }

private:
    fake::ScopedCurrentDir dir_;
    pages_test::MessageCloser closer_;  // notices end as their OK button would end them
    std::unique_ptr<CZentrivoDlg> window_;
};

QTEST_MAIN(LabPagesTest)
#include "lab_pages.moc"
