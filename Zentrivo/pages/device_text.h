// How the device pages turn the library's records into what the user reads: badges, rates,
// passwords, firmware texts, generated names, and the device-password form with its dashes.
// Plain functions, free of widgets, so the pages' workers and tests can call them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "ferrovex.h"

namespace zentrivo {

// The device-class badges; each reads the number of its name.
enum class Badge { k200, k500, k600, k1000, k1200, k1800 };
QString BadgeResourceName(Badge badge);

// The badge of a Qualcomm-family device by its device-ID (and, for ID 32, its firmware text).
// The local device's panel reads some IDs differently from a remote one's.
Badge DeviceBadge(const DeviceInfo& device, bool local);
// A Broadcom-family station's chip key: byte 111 * 256 + byte 112 of its record.
int BrcmChipKey(const BrcmStation& station);
// The badge of a Broadcom-family chip key; none for a key the table does not know.
std::optional<Badge> ChipKeyBadge(int chipKey);

// A fixed-size 8-bit text field: read up to its first zero or its whole width, as UTF-8.
QString FieldText(const char* field, size_t size);

// Rates: the Qualcomm-family txRate scaled by 21/16, the Broadcom 12-bit rate of bytes 74-75.
// "    ?" when the rate is unknown (0, or the 11 that a txRate of 9 gives).
QString RateText(uint16_t txRate);
QString BrcmRateText(const BrcmStation& station);
inline constexpr const char* kUnknownRate = "    ?";
inline constexpr const char* kLocalRate = "N/A";

// A remote device's password as shown: "Not:" in front of a password that was never confirmed.
QString PasswordText(const QString& password, bool verified);
inline constexpr const char* kNotVerifiedPrefix = "Not:";

// XXXX-XXXX-XXXX-XXXX: 19 characters, dashes at 4, 9 and 14, letters everywhere else.
bool IsDevicePassword(const QString& text);

// One reformatting of the password field by its dash formatter: the new text and caret.
struct DashEdit {
    QString text;
    int caret = 0;
};
// What the dash formatter makes of the field's text after a change with the caret at caret;
// nothing when the text stays as it is.
std::optional<DashEdit> FormatDashes(const QString& text, int caret);

// The text's length in bytes of the program's 8-bit encoding (UTF-8).
int TextBytes(const QString& text);
// The longest start of text that fits maxBytes bytes of UTF-8, cut at a character boundary.
QString CutToBytes(const QString& text, int maxBytes);

// Display names for devices nobody has named: "Device 1", "Device 2", ... in the
// program's language, skipping names in use. counter
// is shared by one refresh; it is increased before each try.
QString NextGeneratedName(int& counter, const QStringList& used);

// The Status page's firmware text of a Qualcomm-family local device from its chip class,
// firmware version and the user HFID of its parameter block (64 bytes).
QString QcaFirmwareText(const DeviceInfo& device, const char* userHfid64);
// The same for a Broadcom-family local device, from the station information's chip key and
// version bytes and the discovery's version text.
QString BrcmFirmwareText(const BrcmStaInfo& info, const BrcmDevInfo& discovered);

}  // namespace zentrivo
