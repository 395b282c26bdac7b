/*
 * Turns the library's device records and fixed-width byte fields into the badges and texts the
 * pages show, and checks and reshapes what the user types into the device-password field. Every
 * byte field is read up to its first zero or its full width, and never past that width. The
 * functions keep no state of their own; the counter that NextGeneratedName advances belongs to the
 * caller.
 */
#include "device_text.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <cstring>
#include <vector>

namespace zentrivo {

namespace {

// Searches the firmware text as bytes and stops at its first zero or at the field's end, so a
// field filled to its full width without a terminator is not read past its end.
bool FirmwareMentions(const DeviceInfo& device, const char* needle) {
    const QByteArray firmware(device.fwVersion, static_cast<qsizetype>(strnlen(
                                                    device.fwVersion, sizeof device.fwVersion)));
    return firmware.contains(needle);
}

bool IsAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Positions of the dashes in text, in order.
std::vector<int> DashPositions(const QString& text) {
    std::vector<int> dashes;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'-') {
            dashes.push_back(i);
        }
    }
    return dashes;
}

// A negative position or caret is raised to 0, so with the caret at 0 the first character is the
// one removed.
DashEdit RemoveAt(QString text, int position, int caret) {
    text.remove(std::max(0, position), 1);
    return {text, std::max(0, caret)};
}

}  // namespace

QString BadgeResourceName(Badge badge) {
    // The array is indexed by the enum's value, so these names must stay in the same order as
    // Badge's members.
    static constexpr std::array<const char*, 6> kNames = {"badge_200",  "badge_500",  "badge_600",
                                                          "badge_1000", "badge_1200", "badge_1800"};
    return QString::fromLatin1(kNames[static_cast<size_t>(badge)]);
}

Badge DeviceBadge(const DeviceInfo& device, bool local) {
    // Only IDs 36, 76 and 38 depend on local. Any ID not listed here gets k200.
    switch (device.deviceId) {
        case 4:
            return Badge::k500;
        case 6:
        case 34:
            return Badge::k600;
        case 32:
            // ID 32 gets k500 when either text appears anywhere in the firmware field, and k600
            // otherwise.
            return FirmwareMentions(device, "QCA7420-1.0") ||
                           FirmwareMentions(device, "QCA7420-1.1")
                       ? Badge::k500
                       : Badge::k600;
        case 36:
        case 76:
            return local ? Badge::k1000 : Badge::k200;
        case 38:
            return local ? Badge::k1800 : Badge::k200;
        case 48:
            return Badge::k1200;
        default:
            return Badge::k200;
    }
}

int BrcmChipKey(const BrcmStation& station) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&station);
    // Reads two bytes at fixed offsets of the raw record, the first as the high byte.
    return bytes[111] * 256 + bytes[112];
}

std::optional<Badge> ChipKeyBadge(int chipKey) {
    switch (chipKey) {
        case 590:
            return Badge::k1800;
        case 591:
        case 602:
        case 1216:
            return Badge::k1000;
        default:
            return std::nullopt;
    }
}

QString FieldText(const char* field, size_t size) {
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

QString RateText(uint16_t txRate) {
    // Integer arithmetic truncates. A txRate of 100 gives 2100 / 16 = 131, shown as "131Mbps". A
    // txRate of 9 gives 11, which is treated as unknown, like 0.
    const int rate = txRate * 21 / 16;
    if (txRate == 0 || rate == 11) {
        return QString::fromLatin1(kUnknownRate);
    }
    return QStringLiteral("%1Mbps").arg(rate);
}

QString BrcmRateText(const BrcmStation& station) {
    // The low four bits of the first byte become the high part and the whole second byte the low
    // part: 0x13, 0x20 give 3 * 256 + 32 = 800.
    const int rate = (station.txRate[0] & 0x0F) * 256 + station.txRate[1];
    if (rate == 0) {
        return QString::fromLatin1(kUnknownRate);
    }
    return QStringLiteral("%1Mbps").arg(rate);
}

QString PasswordText(const QString& password, bool verified) {
    // An empty password stays empty instead of showing the prefix on its own.
    if (password.isEmpty() || verified) {
        return password;
    }
    return QString::fromLatin1(kNotVerifiedPrefix) + password;
}

bool IsDevicePassword(const QString& text) {
    if (text.size() != 19) {
        return false;
    }
    for (int i = 0; i < text.size(); ++i) {
        const bool dashPlace = i == 4 || i == 9 || i == 14;
        // Only ASCII letters count, so digits, spaces or accented letters outside the three dash
        // places reject the text.
        if (dashPlace ? text[i] != u'-' : !IsAsciiLetter(text[i])) {
            return false;
        }
    }
    return true;
}

std::optional<DashEdit> FormatDashes(const QString& text, int caret) {
    const int c = std::clamp(caret, 0, static_cast<int>(text.size()));
    const std::vector<int> dashes = DashPositions(text);
    // A dash at the start or next to another dash is taken back at once.
    for (size_t i = 0; i < dashes.size(); ++i) {
        if (dashes[i] == 0 || (i > 0 && dashes[i] == dashes[i - 1] + 1)) {
            return RemoveAt(text, c - 1, c - 1);
        }
    }
    int before = 0;  // dashes before the caret
    while (before < static_cast<int>(dashes.size()) && dashes[before] < c) {
        ++before;
    }
    const int groupStart = before == 0 ? -1 : dashes[before - 1];
    const int run = c - groupStart;  // one more than the characters since the last dash
    int count = static_cast<int>(dashes.size());
    std::optional<DashEdit> edit;
    // Example: "abcd" with the caret at 4 has no dashes, so groupStart is -1 and run is 5. A dash
    // is inserted at 4, giving "abcd-" with the caret at 5.
    if (run >= 5) {
        if (count >= 4) {
            return RemoveAt(text, c - 1, c - 1);
        }
        // With fewer than three dashes, a run of exactly 5 inserts a dash. A longer run keeps the
        // text and only moves the caret on by one, capped at the text's end. A text of 19
        // characters or more is left unchanged.
        if (count < 3) {
            if (text.size() >= 19) {
                return std::nullopt;
            }
            if (run == 5) {
                QString dashed = text;
                dashed.insert(c, u'-');
                edit = DashEdit{dashed, c + 1};
            } else {
                edit = DashEdit{text, std::min(c + 1, static_cast<int>(text.size()))};
            }
            ++count;
        }
    }
    if (count >= 4) {
        // A fourth dash: the last dash of the text goes again.
        return RemoveAt(text, dashes.back(), c - 1);
    }
    return edit;
}

int TextBytes(const QString& text) {
    return static_cast<int>(text.toUtf8().size());
}

QString CutToBytes(const QString& text, int maxBytes) {
    QString cut;
    int bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // One character: a surrogate pair stays whole.
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        const int size = TextBytes(character);
        // Stops at the first character that does not fit. For example, "aé" with maxBytes 2 gives
        // "a", because é needs two more bytes.
        if (bytes + size > maxBytes) {
            break;
        }
        cut += character;
        bytes += size;
        i += width;
    }
    return cut;
}

// counter keeps the last number tried, so a later call in the same refresh continues after it. For
// example, counter 0 with the first name already in used returns the second name and leaves
// counter at 2.
QString NextGeneratedName(int& counter, const QStringList& used) {
    QString name;
    do {
        ++counter;
        name = QCoreApplication::translate("zentrivo::DeviceText", "设备%1").arg(counter);
    } while (used.contains(name));
    return name;
}

QString QcaFirmwareText(const DeviceInfo& device, const char* userHfid64) {
    const QString chipClass = FieldText(device.chipClass, sizeof device.chipClass);
    // The version proper starts at the 12th character of the device's text.
    const QString version = FieldText(device.fwVersion + 11, sizeof device.fwVersion - 11);
    const QByteArray hfid(userHfid64, 64);
    QString text;
    // Without this marker, the result is just the chip class followed by the version.
    if (hfid.startsWith("cvver_")) {
        // The build date token (20yy...) and what follows give way to the HFID's own version.
        static const QRegularExpression kDateToken(QStringLiteral("^20\\d\\d"));
        const QStringList tokens = version.split(u'-');
        QString head;
        // The search starts at the second token, so the first token is never the cut point; with
        // no date token, head stays empty. Example: version "ABC-5-2021-x" gives head "ABC-5".
        for (qsizetype i = 1; i < tokens.size(); ++i) {
            if (kDateToken.match(tokens[i]).hasMatch()) {
                head = tokens.mid(0, i).join(u'-');
                break;
            }
        }
        // Takes fourteen HFID bytes starting at index 5, which includes the marker's underscore,
        // and reads them up to a zero.
        const QByteArray tail = hfid.mid(5, 14);
        text = chipClass + head + FieldText(tail.constData(), static_cast<size_t>(tail.size()));
    } else {
        text = chipClass + version;
    }
    // Both branches are cut to 56 characters.
    return text.left(56);
}

QString BrcmFirmwareText(const BrcmStaInfo& info, const BrcmDevInfo& discovered) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    // Uses the same high-byte-first chip key as BrcmChipKey, here from bytes 3 and 4 of the
    // station information. A key outside the listed ones gets no prefix; these are the keys
    // ChipKeyBadge knows.
    const int chipKey = bytes[3] * 256 + bytes[4];
    QString text;
    if (chipKey == 590) {
        text = QStringLiteral("1800A-");
    } else if (chipKey == 591 || chipKey == 602 || chipKey == 1216) {
        text = QStringLiteral("1000A-");
    }
    // Three raw bytes are written as decimal numbers: bytes 2, 1 and 10 give "2.1.10".
    text += QStringLiteral("%1.%2.%3").arg(bytes[447]).arg(bytes[448]).arg(bytes[449]);
    const QString version = FieldText(discovered.versionText, sizeof discovered.versionText);
    // The discovery's text after its six-character marker is appended after a dash. Without the
    // marker nothing is added.
    if (version.startsWith(QStringLiteral("cvver_"))) {
        text += u'-' + version.mid(6);
    }
    return text;
}

}  // namespace zentrivo
