/*
 * Turns bytes received from devices into text that is safe to show on a terminal or in JSON, and
 * writes and reads hardware addresses and device-IDs. PrintableText and IsPrintableText both walk
 * the input one UTF-8 sequence at a time through DecodeOne, and judge each decoded character with
 * IsUnsafe. Because of this, IsPrintableText accepts exactly the inputs that PrintableText would
 * copy unchanged. FieldText cuts a fixed-size record field at its first zero byte before the same
 * cleanup.
 */
#include "cli/text.h"

#include <cstdio>
#include <cstring>
#include <optional>

namespace fvx::cli {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// One UTF-8 sequence at the start of `bytes`, or nothing when it is malformed, overlong, a
// surrogate or beyond U+10FFFF.
std::optional<Decoded> DecodeOne(std::string_view bytes) {
    // bytes[0] is read before any size check, so the view must not be empty; both callers loop
    // only while it is not.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        // The lead byte's low bits start the value, and smallest is the lowest code point that
        // needs this length. For example, C0 80 decodes to 0, which is below 0x80, so it is
        // rejected as overlong.
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte from F8 to FF in lead position ends up here.
        return std::nullopt;
    }
    // A sequence cut short by the end of the input counts as malformed. PrintableText then
    // replaces only its first byte and tries again at the next one.
    if (bytes.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        // Example: E2 82 AC gives 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Decoded{value, length};
}

// Characters that would act on a terminal or a reader instead of being shown: C0 and C1
// controls, DEL, line and paragraph separators, and the bidirectional formatting characters
// that can make a line read differently from what it holds.
bool IsUnsafe(char32_t c) {
    // Tab, line feed and carriage return are also below 0x20, so a multi-line device text is
    // flattened onto one line.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string PrintableText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto decoded = DecodeOne(bytes);
        if (!decoded) {
            // A malformed sequence consumes only one byte. Each bad byte becomes its own U+FFFD,
            // and a valid sequence right after it is still kept.
            text += kReplacement;
            bytes.remove_prefix(1);
            continue;
        }
        if (IsUnsafe(decoded->codePoint))
            text += kReplacement;
        else
            text += bytes.substr(0, decoded->length);
        bytes.remove_prefix(decoded->length);
    }
    return text;
}

bool IsPrintableText(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto decoded = DecodeOne(bytes);
        if (!decoded || IsUnsafe(decoded->codePoint))
            return false;
        bytes.remove_prefix(decoded->length);
    }
    return true;
}

std::string FieldText(const char* field, std::size_t size) {
    // strnlen stops at size when the field holds no zero byte, so a completely filled field is
    // read without going past its end.
    return PrintableText(std::string_view(field, strnlen(field, size)));
}

std::string MacText(const std::uint8_t* mac) {
    // Six two-digit groups and five colons make 17 characters, plus the terminator that makes 18.
    // mac must point to at least six bytes.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

bool ParseMac(std::string_view text, std::uint8_t* mac) {
    // Groups start at offsets 3*i and separators sit at 3*i+2, so only the exact 17-character
    // layout can pass.
    if (text.size() != 17)
        return false;
    // The first separator fixes the style for all five, so a text that mixes colons and hyphens is
    // rejected.
    const char separator = text[2];
    if (separator != ':' && separator != '-')
        return false;
    for (int i = 0; i < 6; ++i) {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[static_cast<std::size_t>(3 * i + k)];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            // Example: "B0" gives 11 * 16 + 0 = 176.
            value = value * 16 + digit;
        }
        if (i < 5 && text[static_cast<std::size_t>(3 * i + 2)] != separator)
            return false;
        // mac is written group by group, so after a false return it may already hold the leading
        // bytes.
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

std::string DeviceIdText(unsigned id) {
    char text[16];
    // %02X pads to at least two hex digits; larger ids simply get more digits, e.g. 0x1A3.
    std::snprintf(text, sizeof text, "0x%02X", id);
    return text;
}

}  // namespace fvx::cli
