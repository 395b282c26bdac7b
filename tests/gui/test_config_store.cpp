// The configuration store against real files: what a hand-edited or older config.ini reads as,
// what a save writes, and how remembered devices reach the records.
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

#include <cstring>

#include "fake_entry_points.h"
#include "shell/config_store.h"

using zentrivo::ConfigStore;
using zentrivo::DeviceEntry;

namespace {

// QVERIFY inside a void helper returns from the helper alone. The failure is still recorded, so
// the test fails even though it goes on. Truncate makes a rewrite replace the whole file.
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// An unreadable file gives an empty array, so the comparisons that follow fail instead of stopping
// the test.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat reports a link's own mode, not its target's. Masking with 07777 keeps the permission and
// special bits only, so a file set to owner read and write plus group read gives 0640. A failed
// lstat gives 0.
mode_t ModeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What can stand at the path of config.ini instead of a regular file the store may use.
enum class Planted { kLinkToFile, kDanglingLink, kPipe, kTooLarge };

// The last argument fills the entry's verified flag. The tests read it back through
// Device(i).verified.
DeviceEntry Entry(const QString& name, const QString& password, const QString& mac, int ok) {
    return DeviceEntry{name, password, mac, ok};
}

}  // namespace

class ConfigStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Each byte becomes two upper-case hex digits, joined by colons: 0xab gives "AB". Stored MACs
    // are matched against this form.
    void macTextIsUpperCaseWithColons() {
        const uint8_t mac[6] = {0x02, 0xab, 0xcd, 0xef, 0x01, 0x23};
        QCOMPARE(zentrivo::MacText(mac), QStringLiteral("02:AB:CD:EF:01:23"));
    }

    // With no config.ini, notAskAgain starts at 0. A file that simply lacks the key reads as 1
    // instead (see the table below). configPath stays empty until a save creates the file.
    void missingFileKeepsStartValuesAndFirstSaveCreatesOwnerOnlyFile() {
        fake::ScopedCurrentDir dir;
        ConfigStore store;
        store.LoadConfig();
        QCOMPARE(store.notAskAgain(), 0);  // the close button asks
        QCOMPARE(store.isClosed(), 0);
        QCOMPARE(store.DeviceCount(), 0);
        QVERIFY(store.configPath().isEmpty());

        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kSaved);
        const QString path = dir.file(QStringLiteral("config.ini"));
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                             QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

    // What the reader makes of single values as a user or an older program left them.
    void readingValues_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("notAskAgain");
        QTest::addColumn<int>("isClosed");
        QTest::addColumn<QString>("networkName");

        // Every row below has one device, so the device count of 1 is shared and only the read
        // values change.
        const QByteArray globals = "[GLOBAL]\nNetWorkName=\"HomeNet\"\ndeviceNum=1\n";
        QTest::newRow("quoted name reads without its quotes")
            << QByteArray(globals + "[Device0]\nName=\"Living room\"\n") << "Living room" << 1 << 0
            << "HomeNet";
        // The stored text is quote, quote, a, b, c, quote, and what comes back is "ab".
        QTest::newRow("name the user began with a quote loses first and last character")
            << QByteArray(globals + "[Device0]\nName=\"\"abc\"\n") << "ab" << 1 << 0 << "HomeNet";
        QTest::newRow("unquoted name is kept as it stands")
            << QByteArray(globals + "[Device0]\nName=  Desk  \n") << "Desk" << 1 << 0 << "HomeNet";
        QTest::newRow("a lone quote reads as empty")
            << QByteArray(globals + "[Device0]\nName=\"\n") << "" << 1 << 0 << "HomeNet";
        // A present file without notAskAgain gives 1, unlike a missing file, which gives 0.
        QTest::newRow("missing notAskAgain reads as 1, isClosed as given")
            << QByteArray("[GLOBAL]\ndeviceNum=1\nisClosed=1\n[Device0]\nName=\"x\"\n") << "x" << 1
            << 1 << "";
        // Only the leading digits count, so "7abc" reads as 7. A value with no digits is not
        // covered here.
        QTest::newRow("numbers read their leading digits")
            << QByteArray("[GLOBAL]\ndeviceNum=1\nnotAskAgain=0\nisClosed=7abc\n[Device0]\n") << ""
            << 0 << 7 << "";
        // A UTF-8 byte-order mark and CRLF line ends must not break the first section name or
        // leave a carriage return inside the quoted values.
        QTest::newRow("Chinese text and a byte-order mark")
            << QByteArray("\xEF\xBB\xBF[GLOBAL]\r\nNetWorkName=\"") +
                   QStringLiteral("家庭网络").toUtf8() +
                   "\"\r\ndeviceNum=1\r\n[Device0]\r\nName=\"" + QStringLiteral("客厅").toUtf8() +
                   "\"\r\n"
            << QStringLiteral("客厅") << 1 << 0 << QStringLiteral("家庭网络");
        // The lower-case [global] section is ignored, so its notAskAgain=0 has no effect and the
        // value falls back to 1.
        QTest::newRow("section names are matched exactly")
            << QByteArray("[global]\nnotAskAgain=0\n[GLOBAL]\ndeviceNum=1\n[Device0]\nName=a\n")
            << "a" << 1 << 0 << "";
    }
    void readingValues() {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(int, notAskAgain);
        QFETCH(int, isClosed);
        QFETCH(QString, networkName);
        fake::ScopedCurrentDir dir;
        WriteFile(dir.file(QStringLiteral("config.ini")), file);
        ConfigStore store;
        store.LoadConfig();
        QCOMPARE(store.DeviceCount(), 1);
        QCOMPARE(store.Device(0).name, name);
        QCOMPARE(store.notAskAgain(), notAskAgain);
        QCOMPARE(store.isClosed(), isClosed);
        QCOMPARE(store.networkName(), networkName);
    }

    // deviceNum bounds how many DeviceN sections are read. With 2, [Device5] is never read, so
    // IsNameStored cannot find "Stale", yet a save still writes it back as it stood.
    void deviceNumBoundsTheReadAndStaleSectionsSurviveSave() {
        fake::ScopedCurrentDir dir;
        const QString path = dir.file(QStringLiteral("config.ini"));
        WriteFile(path,
                  "; kept comment\n[GLOBAL]\ndeviceNum=2\n"
                  "[Device0]\nName=\"A\"\nPSW=\"pa\"\nMAC=\"00:11:22:33:44:55\"\nOK=1\n"
                  "[Device1]\nName=\"B\"\nMAC=\"00:11:22:33:44:66\"\n"
                  "[Device5]\nName=\"Stale\"\nMAC=\"00:11:22:33:44:77\"\n");
        ConfigStore store;
        store.LoadConfig();
        QCOMPARE(store.DeviceCount(), 2);
        QCOMPARE(store.Device(1).name, QStringLiteral("B"));
        QCOMPARE(store.Device(1).password, QString());  // missing key: empty
        QCOMPARE(store.Device(1).verified, 0);
        QCOMPARE(store.IsNameStored(QStringLiteral("Stale")), 0);

        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kSaved);
        const QByteArray saved = ReadFile(path);
        QVERIFY(saved.startsWith("; kept comment\n"));
        QVERIFY(saved.contains("[Device5]\nName=\"Stale\"\n"));
        // The deviceNum line keeps its place. The GLOBAL keys the file lacked follow it in the
        // order NetWorkName, notAskAgain, isClosed, with the values in memory: an empty name, 1
        // and 0.
        QVERIFY(
            saved.contains("[GLOBAL]\ndeviceNum=2\nNetWorkName=\"\"\nnotAskAgain=1\n"
                           "isClosed=0\n"));
    }

    // The file offers 40 sections and claims 99 devices. The count is capped at kTableSize, and
    // the sections up to that size are still read, as Device(31) shows.
    void deviceNumAboveTableSizeIsCapped() {
        fake::ScopedCurrentDir dir;
        QByteArray file = "[GLOBAL]\ndeviceNum=99\n";
        for (int i = 0; i < 40; ++i) {
            file +=
                "[Device" + QByteArray::number(i) + "]\nName=\"n" + QByteArray::number(i) + "\"\n";
        }
        WriteFile(dir.file(QStringLiteral("config.ini")), file);
        ConfigStore store;
        store.LoadConfig();
        QCOMPARE(store.DeviceCount(), ConfigStore::kTableSize);
        QCOMPARE(store.Device(31).name, QStringLiteral("n31"));
    }

    // A fresh file is written in a fixed key order: GLOBAL then NetWorkName, deviceNum,
    // notAskAgain and isClosed; each device then Name, PSW, MAC and OK. The quotes inside the
    // network name are written as they stand, and reading back strips only the outer pair, so the
    // name comes back unchanged.
    void saveWritesKeysInOrderAndReadsBackUnchanged() {
        fake::ScopedCurrentDir dir;
        ConfigStore store;
        store.LoadConfig();
        store.setNetworkName(QStringLiteral("网络 \"一\""));
        store.setNotAskAgain(1);
        store.setIsClosed(1);
        QVERIFY(
            store.StoreDevice(Entry(QStringLiteral("书房"), QStringLiteral("ABCD-EFGH-IJKL-MNOP"),
                                    QStringLiteral("02:AB:CD:EF:01:23"), 1)));
        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kSaved);
        QCOMPARE(ReadFile(dir.file(QStringLiteral("config.ini"))),
                 QByteArray("[GLOBAL]\nNetWorkName=\"") + QStringLiteral("网络 \"一\"").toUtf8() +
                     "\"\ndeviceNum=1\nnotAskAgain=1\nisClosed=1\n[Device0]\nName=\"" +
                     QStringLiteral("书房").toUtf8() +
                     "\"\nPSW=\"ABCD-EFGH-IJKL-MNOP\"\nMAC=\"02:AB:CD:EF:01:23\"\nOK=1\n");

        ConfigStore again;
        again.LoadConfig();
        QCOMPARE(again.networkName(), QStringLiteral("网络 \"一\""));
        QCOMPARE(again.Device(0).name, QStringLiteral("书房"));
        QCOMPARE(again.Device(0).password, QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
        QCOMPARE(again.Device(0).verified, 1);
    }

    // A save keeps every byte it does not own: the byte-order mark, CRLF line ends (its own
    // lines take the file's line end), lines that are not UTF-8, other sections and a last
    // line without a line end. Replaced keys keep their place; missing ones join their section.
    void saveKeepsForeignBytesAndLineEnds() {
        fake::ScopedCurrentDir dir;
        const QString path = dir.file(QStringLiteral("config.ini"));
        // Bytes that are not valid UTF-8. The save must write them back byte for byte.
        const QByteArray gbkComment = "; \xB1\xBE\xB5\xD8\xC9\xE8\xB1\xB8";  // not UTF-8
        WriteFile(path, "\xEF\xBB\xBF" + gbkComment +
                            "\r\n[GLOBAL]\r\nNetWorkName=\"old\"\r\ndeviceNum=0\r\n\r\n"
                            "[Tool]\r\nPath=C:\\\xD6\xD0\r\n[Device0]\nMAC=\"x\"");
        // The mode is set to 0640 before the save, so the final check can tell whether the save
        // kept the file's own mode or replaced it.
        QVERIFY(QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        ConfigStore store;
        store.LoadConfig();
        QCOMPARE(store.networkName(), QStringLiteral("old"));
        store.setNetworkName(QStringLiteral("新"));
        QVERIFY(store.StoreDevice(Entry(QStringLiteral("A"), QStringLiteral("P"),
                                        QStringLiteral("02:00:00:00:00:01"), 1)));
        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kSaved);
        // In [Device0] the existing MAC line is replaced where it stands and keeps its bare LF.
        // The last line gains the file's CRLF, and the missing Name, PSW and OK keys are added
        // after it in that order.
        QCOMPARE(ReadFile(path),
                 "\xEF\xBB\xBF" + gbkComment + "\r\n[GLOBAL]\r\nNetWorkName=\"" +
                     QStringLiteral("新").toUtf8() +
                     "\"\r\ndeviceNum=1\r\nnotAskAgain=1\r\nisClosed=0\r\n\r\n"
                     "[Tool]\r\nPath=C:\\\xD6\xD0\r\n[Device0]\nMAC=\"02:00:00:00:00:01\"\r\n"
                     "Name=\"A\"\r\nPSW=\"P\"\r\nOK=1\r\n");
        QCOMPARE(ModeOf(path), mode_t{0640});  // the file's own mode stays
    }

    // A config.ini that is a link, a pipe or far too large is neither read nor written: the
    // store starts empty, says why, and whatever stands at the path stays as it was.
    void refusedStoreIsNeitherReadNorWritten_data() {
        QTest::addColumn<Planted>("planted");
        QTest::addColumn<QString>("notice");
        QTest::newRow("link to a file") << Planted::kLinkToFile << QStringLiteral("符号链接");
        QTest::newRow("dangling link") << Planted::kDanglingLink << QStringLiteral("符号链接");
        QTest::newRow("named pipe") << Planted::kPipe << QStringLiteral("不是普通文件");
        QTest::newRow("over 1 MiB") << Planted::kTooLarge << QStringLiteral("过大");
    }
    void refusedStoreIsNeitherReadNorWritten() {
        QFETCH(Planted, planted);
        QFETCH(QString, notice);
        fake::ScopedCurrentDir dir;
        const QString path = dir.file(QStringLiteral("config.ini"));
        const QString target = dir.file(QStringLiteral("elsewhere"));
        const QByteArray storeText = "[GLOBAL]\ndeviceNum=1\n[Device0]\nName=\"A\"\n";
        QByteArray large = storeText;
        // The filler brings the file to exactly one byte over kMaxFileSize, the smallest size that
        // must be refused.
        large.append(zentrivo::IniFile::kMaxFileSize + 1 - large.size(), ';');
        switch (planted) {
            case Planted::kLinkToFile:
                WriteFile(target, storeText);
                // The target is given mode 0604 here, so that after the save attempt the check can
                // show that neither its bytes nor its mode were touched.
                QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ReadOther));
                QVERIFY(QFile::link(target, path));
                break;
            case Planted::kDanglingLink:
                QVERIFY(QFile::link(target, path));
                break;
            case Planted::kPipe:
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
                break;
            case Planted::kTooLarge:
                WriteFile(path, large);
                break;
        }
        ConfigStore store;
        store.LoadConfig();  // a pipe must not hold it
        QCOMPARE(store.DeviceCount(), 0);
        // A refused file leaves the store at its start values, as a missing file does: notAskAgain
        // is 0, not the 1 a readable file without the key gives.
        QCOMPARE(store.notAskAgain(), 0);
        QVERIFY2(store.LoadNotice().contains(notice), qPrintable(store.LoadNotice()));

        store.setNetworkName(QStringLiteral("planted"));
        QVERIFY(store.SaveConfig() != ConfigStore::SaveResult::kSaved);
        switch (planted) {
            case Planted::kLinkToFile:
                QVERIFY(QFileInfo(path).isSymLink());
                QCOMPARE(ReadFile(target), storeText);
                QCOMPARE(ModeOf(target), mode_t{0604});
                break;
            case Planted::kDanglingLink:
                QVERIFY(QFileInfo(path).isSymLink());
                QVERIFY(!QFileInfo::exists(target));
                break;
            case Planted::kPipe:
                QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
                break;
            case Planted::kTooLarge:
                QCOMPARE(ReadFile(path), large);
                break;
        }
        // Only what was planted remains: the path itself, plus the target in the link-to-file
        // case. QDir::System makes a dangling link or a pipe count, and any temporary file from
        // the refused save would raise the count.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
                 planted == Planted::kLinkToFile ? 2 : 1);  // no temporary left behind
    }

    // A link planted after a good load (the directory is shared) is never written through: the
    // file it points at keeps its bytes and mode.
    void linkPlantedBeforeSaveIsNotFollowed() {
        fake::ScopedCurrentDir dir;
        const QString path = dir.file(QStringLiteral("config.ini"));
        const QString target = dir.file(QStringLiteral("victim"));
        WriteFile(path, "[GLOBAL]\ndeviceNum=0\n");
        WriteFile(target, "keep me\n");
        QVERIFY(QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        ConfigStore store;
        store.LoadConfig();
        QVERIFY(store.LoadNotice().isEmpty());
        // Replacing the file with a link between load and save shows that the save checks the path
        // again instead of trusting what the load saw.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(target, path));
        QVERIFY(store.SaveConfig() != ConfigStore::SaveResult::kSaved);
        QCOMPARE(ReadFile(target), QByteArray("keep me\n"));
        QCOMPARE(ModeOf(target), mode_t{0604});
    }

    // A save that would take the file past what the next start accepts is refused and says
    // so: the file on disk, remembered passwords included, stays loadable.
    void saveThatWouldPassTheSizeLimitIsRefused() {
        fake::ScopedCurrentDir dir;
        const QString path = dir.file(QStringLiteral("config.ini"));
        // The file is built to be kMaxFileSize − 99 bytes: the header, kMaxFileSize − size − 100
        // fill bytes and a line end. A NetWorkName line with 120 characters adds more than 99
        // bytes, so the save must be refused.
        QByteArray text =
            "[GLOBAL]\ndeviceNum=1\n[Device0]\nName=\"dev\"\nPSW=\"ABCD-EFGH-IJKL-MNOP\"\n"
            "MAC=\"02:00:00:00:00:11\"\nOK=1\n[other]\nfill=";
        text += QByteArray(zentrivo::IniFile::kMaxFileSize - text.size() - 100, 'x') + "\n";
        WriteFile(path, text);
        ConfigStore store;
        store.LoadConfig();
        QVERIFY(store.LoadNotice().isEmpty());
        QCOMPARE(store.DeviceCount(), 1);
        store.setNetworkName(QString(120, QLatin1Char('n')));
        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kTooLarge);
        QVERIFY(ConfigStore::SaveNotice(ConfigStore::SaveResult::kTooLarge).contains("1 MiB"));
        // After the refused save the file is unchanged, so the next start can still load the
        // remembered password.
        QCOMPARE(ReadFile(path), text);
        ConfigStore next;
        next.LoadConfig();
        QCOMPARE(next.Device(0).password, QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
        // A smaller change still fits and is saved.
        store.setNetworkName(QStringLiteral("Kitchen"));
        QCOMPARE(store.SaveConfig(), ConfigStore::SaveResult::kSaved);
    }

    // The file's MAC is in lower case. Lookups compare against the upper-case MacText form, so
    // neither FillDevFromStore nor GetStoredName finds the entry, and the name passed in stays as
    // it was.
    void lowerCaseMacNeverMatches() {
        fake::ScopedCurrentDir dir;
        WriteFile(dir.file(QStringLiteral("config.ini")),
                  "[GLOBAL]\ndeviceNum=1\n[Device0]\nName=\"Hand\"\nMAC=\"02:ab:cd:ef:01:23\"\n");
        ConfigStore store;
        store.LoadConfig();
        DeviceInfo record{};
        const uint8_t mac[6] = {0x02, 0xab, 0xcd, 0xef, 0x01, 0x23};
        std::memcpy(record.mac, mac, 6);
        QString name = QStringLiteral("untouched");
        QCOMPARE(store.FillDevFromStore(&record, &name), 0);
        QCOMPARE(name, QStringLiteral("untouched"));
        QCOMPARE(store.GetStoredName(mac, &name), 0);
    }

    // StoreDeviceName on a known MAC changes only the name and ignores the password and flag it is
    // given. StoreDevice replaces all three.
    void storeDeviceNameKeepsPasswordAndFlagWhileStoreDeviceReplacesThem() {
        ConfigStore store;
        const QString mac = QStringLiteral("02:AB:CD:EF:01:23");
        store.StoreDevice(Entry(QStringLiteral("Old"), QStringLiteral("PASS-WORD"), mac, 1));
        store.StoreDeviceName(Entry(QStringLiteral("New"), QStringLiteral("ignored"), mac, 0));
        QCOMPARE(store.DeviceCount(), 1);
        QCOMPARE(store.Device(0).name, QStringLiteral("New"));
        QCOMPARE(store.Device(0).password, QStringLiteral("PASS-WORD"));
        QCOMPARE(store.Device(0).verified, 1);

        store.StoreDevice(Entry(QStringLiteral("Newer"), QStringLiteral("OTHER"), mac, 0));
        QCOMPARE(store.Device(0).password, QStringLiteral("OTHER"));
        QCOMPARE(store.Device(0).verified, 0);

        // An unknown MAC through StoreDeviceName is remembered whole.
        store.StoreDeviceName(Entry(QStringLiteral("Local"), QStringLiteral("PW"),
                                    QStringLiteral("02:00:00:00:00:01"), 1));
        QCOMPARE(store.DeviceCount(), 2);
        QCOMPARE(store.Device(1).password, QStringLiteral("PW"));
    }

    // Once kTableSize entries are stored, both store methods return false for a new MAC and leave
    // the existing entries alone. The MACs end in i as two hex digits, so i = 31 gives "1f".
    void fullTableRefusesNewMacAndKeepsTheOthers() {
        ConfigStore store;
        for (int i = 0; i < ConfigStore::kTableSize; ++i) {
            QVERIFY(store.StoreDevice(
                Entry(QStringLiteral("d%1").arg(i), QString(),
                      QStringLiteral("02:00:00:00:00:%1").arg(i, 2, 16, QChar(u'0')), 0)));
        }
        QVERIFY(!store.StoreDevice(
            Entry(QStringLiteral("extra"), QString(), QStringLiteral("02:00:00:00:01:00"), 0)));
        // StoreDeviceName adds an unknown MAC as a new entry, so it hits the same limit.
        QVERIFY(!store.StoreDeviceName(
            Entry(QStringLiteral("extra"), QString(), QStringLiteral("02:00:00:00:01:00"), 0)));
        QCOMPARE(store.DeviceCount(), ConfigStore::kTableSize);
        QCOMPARE(store.Device(0).name, QStringLiteral("d0"));
        QCOMPARE(store.Device(31).name, QStringLiteral("d31"));
        // A known MAC is still updated in a full table.
        QVERIFY(store.StoreDevice(
            Entry(QStringLiteral("renamed"), QString(), QStringLiteral("02:00:00:00:00:1f"), 0)));
        QCOMPARE(store.Device(31).name, QStringLiteral("renamed"));
    }

    void fillDevFromStoreCutsTextsAtCharacterBoundaries() {
        ConfigStore store;
        // Nine Chinese characters are 27 bytes: only seven (21 bytes) fit the 24-byte name with
        // its terminator. The password's 20th byte would split the last character.
        store.StoreDevice(Entry(QStringLiteral("一二三四五六七八九"),
                                QStringLiteral("ABCD-EFGH-IJKL-MN") + QStringLiteral("码"),
                                QStringLiteral("02:AB:CD:EF:01:23"), 0x101));
        DeviceInfo record;
        // Filling the record with 0x55 first shows which bytes FillDevFromStore writes and which
        // it leaves alone.
        std::memset(&record, 0x55, sizeof record);
        const uint8_t mac[6] = {0x02, 0xab, 0xcd, 0xef, 0x01, 0x23};
        std::memcpy(record.mac, mac, 6);
        QString name;
        QCOMPARE(store.FillDevFromStore(&record, &name), 1);
        QCOMPARE(name, QStringLiteral("一二三四五六七八九"));
        QCOMPARE(QString::fromUtf8(record.devName), QStringLiteral("一二三四五六七"));
        QCOMPARE(record.devName[21], '\0');
        QCOMPARE(record.devName[23], '\0');
        // The password is 17 ASCII bytes plus a 3-byte character, 20 bytes in all. Only the 17 are
        // copied, and bytes 17 and 18 end up zero.
        QCOMPARE(QByteArray(record.devPassword, 19), QByteArray("ABCD-EFGH-IJKL-MN\0\0", 19));
        // The flag 0x101 is stored whole, and only its low byte, 1, reaches the one-byte selected
        // field.
        QCOMPARE(record.selected, uint8_t{1});   // low byte of the flag
        QCOMPARE(record.dak[0], uint8_t{0x55});  // neighbouring fields untouched
        QCOMPARE(record.fwVersion[0], char{0x55});
    }

    void fillStaFromStoreWritesNamePasswordAndFlagOnly() {
        ConfigStore store;
        store.StoreDevice(Entry(QStringLiteral("Brcm"), QStringLiteral("WXYZ-WXYZ-WXYZ-WXYZ"),
                                QStringLiteral("00:1F:84:00:00:02"), 1));
        BrcmStation station{};
        const uint8_t mac[6] = {0x00, 0x1f, 0x84, 0x00, 0x00, 0x02};
        std::memcpy(station.mac, mac, 6);
        // The bytes after the first 19 are set to 0x77 to show that the fill writes no terminator
        // past the 19-byte password.
        std::memset(station.password + 19, 0x77, sizeof station.password - 19);
        QString name;
        QCOMPARE(store.FillStaFromStore(&station, &name), 1);
        QCOMPARE(QByteArray(station.password, 19), QByteArray("WXYZ-WXYZ-WXYZ-WXYZ"));
        QCOMPARE(station.password[19], char{0x77});
        QCOMPARE(QByteArray(station.devName), QByteArray("Brcm"));
        QCOMPARE(station.flag, uint8_t{1});
        QCOMPARE(name, QStringLiteral("Brcm"));
    }
};

// Only files and the store are used, no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(ConfigStoreTest)
#include "test_config_store.moc"
