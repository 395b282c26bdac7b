// What the device pages make of the library's records: badges, rates, the "Not:" prefix, the
// device-password form and its dash formatter, firmware texts, generated names and byte cuts.
#include <QtTest>

#include <cstring>

#include "pages/device_text.h"

using namespace zentrivo;

// Lets Badge be a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(Badge)

namespace {

// The struct is zeroed first and strncpy copies at most size-1 bytes, so the last byte stays zero
// and an over-long firmware text is cut but still terminated.
DeviceInfo Device(uint32_t deviceId, const char* firmware = "") {
    DeviceInfo device{};
    device.deviceId = deviceId;
    std::strncpy(device.fwVersion, firmware, sizeof device.fwVersion - 1);
    return device;
}

// Writes raw bytes 111 and 112 that BrcmChipKey reads as a big-endian pair: 0x02, 0x4E gives
// 0x024E = 590.
BrcmStation Station(uint8_t chipHigh, uint8_t chipLow, uint8_t rateHigh, uint8_t rateLow) {
    BrcmStation station{};
    auto* bytes = reinterpret_cast<uint8_t*>(&station);
    bytes[111] = chipHigh;
    bytes[112] = chipLow;
    station.txRate[0] = rateHigh;
    station.txRate[1] = rateLow;
    return station;
}

}  // namespace

class DeviceTextTest : public QObject {
    Q_OBJECT
private slots:
    // remote and local are the badges expected with the second argument false and true; for id 32
    // the 500 badge needs QCA7420-1.1 or QCA7420-1.0 anywhere in the firmware, matched
    // case-sensitively.
    void badgeByDeviceId_data() {
        QTest::addColumn<int>("deviceId");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<Badge>("remote");
        QTest::addColumn<Badge>("local");
        QTest::newRow("4") << 4 << "" << Badge::k500 << Badge::k500;
        QTest::newRow("6") << 6 << "" << Badge::k600 << Badge::k600;
        QTest::newRow("34") << 34 << "" << Badge::k600 << Badge::k600;
        QTest::newRow("32, QCA7420-1.1 firmware")
            << 32 << "MAC-QCA7420-1.1.0.844" << Badge::k500 << Badge::k500;
        QTest::newRow("32, QCA7420-1.0 firmware")
            << 32 << "x QCA7420-1.0-y" << Badge::k500 << Badge::k500;
        QTest::newRow("32, other firmware")
            << 32 << "MAC-QCA7420-1.2.0" << Badge::k600 << Badge::k600;
        QTest::newRow("32, case differs") << 32 << "qca7420-1.1" << Badge::k600 << Badge::k600;
        QTest::newRow("36") << 36 << "" << Badge::k200 << Badge::k1000;
        QTest::newRow("76") << 76 << "" << Badge::k200 << Badge::k1000;
        QTest::newRow("38") << 38 << "" << Badge::k200 << Badge::k1800;
        QTest::newRow("48") << 48 << "" << Badge::k1200 << Badge::k1200;
        QTest::newRow("unknown") << 99 << "" << Badge::k200 << Badge::k200;
    }
    void badgeByDeviceId() {
        QFETCH(int, deviceId);
        QFETCH(QString, firmware);
        QFETCH(Badge, remote);
        QFETCH(Badge, local);
        // The qPrintable buffer lives to the end of this statement, and Device has copied it by
        // then.
        const DeviceInfo device = Device(static_cast<uint32_t>(deviceId), qPrintable(firmware));
        QCOMPARE(DeviceBadge(device, false), remote);
        QCOMPARE(DeviceBadge(device, true), local);
    }

    void badgeByChipKeyAndBroadcomRate() {
        const BrcmStation fast = Station(0x02, 0x4E, 0x13, 0x20);  // key 590, rate 0x320
        QCOMPARE(BrcmChipKey(fast), 590);
        QCOMPARE(ChipKeyBadge(590), std::optional<Badge>(Badge::k1800));
        // Keys 591, 602 and 1216 map to 1000 while 600 maps to nothing, so the key is matched
        // against exact values, not a range.
        for (int key : {591, 602, 1216}) {
            QCOMPARE(ChipKeyBadge(key), std::optional<Badge>(Badge::k1000));
        }
        QCOMPARE(ChipKeyBadge(600), std::nullopt);
        // The high nibble of byte 74 is ignored: 0x13 0x20 reads 0x320 = 800.
        QCOMPARE(BrcmRateText(fast), QStringLiteral("800Mbps"));
        // With the high nibble ignored, 0xF0 0x00 reads as rate 0, shown as the unknown text: four
        // spaces and a question mark.
        QCOMPARE(BrcmRateText(Station(0, 0, 0xF0, 0x00)), QStringLiteral("    ?"));
    }

    void qualcommRate_data() {
        QTest::addColumn<int>("txRate");
        QTest::addColumn<QString>("text");
        // The expected rates fit txRate × 21 / 16 rounded down: 8 gives 10, 100 gives 131, 65535
        // gives 86014; 9 would give 11, which these rows also expect as unknown.
        QTest::newRow("0 is unknown") << 0 << "    ?";
        QTest::newRow("9 gives 11, unknown") << 9 << "    ?";
        QTest::newRow("8") << 8 << "10Mbps";
        QTest::newRow("100") << 100 << "131Mbps";
        QTest::newRow("65535") << 65535 << "86014Mbps";
    }
    void qualcommRate() {
        QFETCH(int, txRate);
        QFETCH(QString, text);
        QCOMPARE(RateText(static_cast<uint16_t>(txRate)), text);
    }

    void notPrefixOnlyOnUnconfirmedPasswords() {
        QCOMPARE(PasswordText(QStringLiteral("ABCD-EFGH-IJKL-MNOP"), false),
                 QStringLiteral("Not:ABCD-EFGH-IJKL-MNOP"));
        QCOMPARE(PasswordText(QStringLiteral("ABCD-EFGH-IJKL-MNOP"), true),
                 QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
        // An empty password gets no prefix even when unconfirmed.
        QCOMPARE(PasswordText(QString(), false), QString());
    }

    void fieldTextReadsAFullFieldWithoutTerminator() {
        char name[24];
        std::memset(name, 'N', sizeof name);
        // All 24 bytes are read when none is zero, so a full field needs no terminator; a zero
        // byte ends the text early.
        QCOMPARE(FieldText(name, sizeof name).size(), 24);
        name[3] = '\0';
        QCOMPARE(FieldText(name, sizeof name), QStringLiteral("NNN"));
    }

    void devicePasswordForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // Four groups of four ASCII letters with dashes at 4, 9 and 14, in either case; digits,
        // accented letters, misplaced dashes and short text fail.
        QTest::newRow("capitals") << "ABCD-EFGH-IJKL-MNOP" << true;
        QTest::newRow("small letters") << "abcd-efgh-ijkl-mnop" << true;
        QTest::newRow("digit last") << "ABCD-EFGH-IJKL-MNO1" << false;
        QTest::newRow("first dash at 8") << "ABCDEFGH-IJ-KLMN-OP" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("too short") << "ABCD-EFGH-IJKL-MNO" << false;
        QTest::newRow("non-ASCII letter") << "ÄBCD-EFGH-IJKL-MNOP" << false;
    }
    void devicePasswordForm() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsDevicePassword(text), valid);
    }

    // Typing one character at a time at the end, as the field sees it.
    void dashFormatterWhileTyping() {
        QString text;
        int caret = 0;
        for (QChar c : QStringLiteral("ABCDEFGHIJKLMNOP")) {
            text.insert(caret++, c);
            // An empty result means the text is left as typed; otherwise both text and caret are
            // replaced.
            if (const auto edit = FormatDashes(text, caret)) {
                text = edit->text;
                caret = edit->caret;
            }
        }
        QCOMPARE(text, QStringLiteral("ABCD-EFGH-IJKL-MNOP"));
        // 16 letters and 3 dashes put the caret at 19, the end of the text.
        QCOMPARE(caret, 19);
    }

    void dashFormatterCases_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("four letters get a dash") << "ABCD" << 4 << "ABCD-" << 5;
        QTest::newRow("three letters stay") << "ABC" << 3 << "ABC" << 3;
        QTest::newRow("dash after dash goes") << "ABCD--" << 6 << "ABCD-" << 5;
        QTest::newRow("dash at the start goes") << "-" << 1 << "" << 0;
        QTest::newRow("fourth dash removes the last dash")
            << "ABCD-EFGH-IJKL-MN-" << 18 << "ABCD-EFGH-IJKL-MN" << 17;
        QTest::newRow("full text with three dashes stays")
            << "ABCD-EFGH-IJKL-MNOP" << 19 << "ABCD-EFGH-IJKL-MNOP" << 19;
        QTest::newRow("a long run moves the caret") << "ABCDEF" << 6 << "ABCDEF" << 6;
        QTest::newRow("19 characters without dashes stay")
            << "ABCDEFGHIJKLMNOPQRS" << 19 << "ABCDEFGHIJKLMNOPQRS" << 19;
        QTest::newRow("pasted dashes beyond four") << "A-B-C-D-E-F" << 11 << "A-B-C-D-EF" << 10;
    }
    void dashFormatterCases() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, expectedText);
        QFETCH(int, expectedCaret);
        // As in the typing test, an empty result leaves text and caret as they were.
        const auto edit = FormatDashes(text, caret);
        QCOMPARE(edit ? edit->text : text, expectedText);
        QCOMPARE(edit ? edit->caret : caret, expectedCaret);
    }

    void generatedNamesSkipNamesInUse() {
        int counter = 0;
        // Names already in use are skipped: suffix 1 is free at first, then suffix 2 is taken, so
        // the next name gets 3.
        QStringList used = {QStringLiteral("LOCAL"), QStringLiteral("设备2")};
        QCOMPARE(NextGeneratedName(counter, used), QStringLiteral("设备1"));
        used.append(QStringLiteral("设备1"));
        QCOMPARE(NextGeneratedName(counter, used), QStringLiteral("设备3"));
        // The counter keeps the last suffix handed out, so the next call goes on from 4.
        QCOMPARE(counter, 3);
    }

    void byteCutsKeepWholeCharacters() {
        // In UTF-8 each of these four characters takes 3 bytes, 12 in all; a 7-byte cut keeps two
        // (6 bytes), since a third would reach 9.
        QCOMPARE(TextBytes(QStringLiteral("网络名称")), 12);
        QCOMPARE(CutToBytes(QStringLiteral("网络名称"), 7), QStringLiteral("网络"));
        QCOMPARE(CutToBytes(QStringLiteral("ab网"), 4), QStringLiteral("ab"));
        // The emoji takes 4 bytes, so 'a' plus it needs 5: a 4-byte cut keeps only 'a', a 5-byte
        // cut keeps both.
        QCOMPARE(CutToBytes(QStringLiteral("a😀b"), 4), QStringLiteral("a"));
        QCOMPARE(CutToBytes(QStringLiteral("a😀b"), 5), QStringLiteral("a😀"));
    }

    void qualcommFirmwareText_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("hfid");
        QTest::addColumn<QString>("text");
        // The first 11 characters of the version text are not shown.
        QTest::newRow("plain") << QByteArray("MAC-QCA7420-1.1.0.844-00-20130909-CS")
                               << QByteArray("Home") << "QCA7420-1.1.0.844-00-20130909-CS";
        QTest::newRow("cvver HFID replaces the date part")
            << QByteArray("MAC-QCA7420-1.1.0.844-00-20130909-CS")
            << QByteArray("cvver_V1.2.3_build7x") << "QCA7420-1.1.0.844-00_V1.2.3_build7";
        QTest::newRow("cvver HFID without a date token")
            << QByteArray("MAC-QCA7420-1.1.0.844-00-CS") << QByteArray("cvver_V1.2.3_build7x")
            << "QCA7420_V1.2.3_build7";
        // 11 skipped characters leave 100 'v's; chip class (7) plus 49 'v' makes 56 characters.
        QTest::newRow("cut to 56 characters") << QByteArray("01234567890") + QByteArray(100, 'v')
                                              << QByteArray() << "QCA7420" + QString(49, u'v');
    }
    void qualcommFirmwareText() {
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, hfid);
        QFETCH(QString, text);
        DeviceInfo device = Device(0x20, version.constData());
        // The expected texts all begin with this chip class in place of the skipped characters.
        std::strcpy(device.chipClass, "QCA7420");
        char userHfid[64] = {};
        // The zero-filled buffer ends the copied HFID, which is copied without its own terminator;
        // an empty HFID copies nothing.
        std::memcpy(userHfid, hfid.constData(), static_cast<size_t>(hfid.size()));
        QCOMPARE(QcaFirmwareText(device, userHfid), text);
    }

    void broadcomFirmwareText() {
        BrcmStaInfo info{};
        auto* bytes = reinterpret_cast<uint8_t*>(&info);
        // The chip key is read from bytes 3 and 4 here, big-endian as for the station: 0x02, 0x4F
        // gives 591.
        bytes[3] = 0x02;  // chip key 591
        bytes[4] = 0x4F;
        // Bytes 447 to 449 become the dotted version 3.10.7.
        bytes[447] = 3;
        bytes[448] = 10;
        bytes[449] = 7;
        BrcmDevInfo discovered{};
        std::strcpy(discovered.versionText, "cvver_2.4");
        // Key 591 adds the 1000A prefix, and the cvver text adds its version after a dash.
        QCOMPARE(BrcmFirmwareText(info, discovered), QStringLiteral("1000A-3.10.7-2.4"));
        bytes[4] = 0x4E;  // 590
        std::strcpy(discovered.versionText, "other");
        QCOMPARE(BrcmFirmwareText(info, discovered), QStringLiteral("1800A-3.10.7"));
        // 0x0201 = 513 is no listed key, so only the dotted version is left.
        bytes[4] = 0x01;
        QCOMPARE(BrcmFirmwareText(info, discovered), QStringLiteral("3.10.7"));
    }
};

// Creates the application object and runs each private slot in declaration order.
QTEST_MAIN(DeviceTextTest)
#include "test_device_text.moc"
