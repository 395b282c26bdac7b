// Device texts through PrintableText, and the address and device-ID forms.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/text.h"

namespace fvx::cli {
namespace {

// UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFFFD = "\xEF\xBF\xBD";

struct TextCase {
    const char* what;
    std::string bytes;
    std::string shown;
};

// A byte that cannot start or continue a valid sequence gets its own replacement each. The
// overlong pair gives two, and the surrogate's three bytes give three. A well-formed sequence that
// is not printable gives exactly one: the two-byte C1 control, and the three-byte override and
// line separator.
TEST(PrintableText, KeepsPrintableUtf8AndReplacesEverythingElse) {
    const TextCase cases[] = {
        {"ASCII", "MAC-QCA7420-1.5.0.0026", "MAC-QCA7420-1.5.0.0026"},
        {"multi-byte UTF-8", "r\xC3\xA9seau \xE7\xBD\x91 \xF0\x9F\x94\x8C",
         "r\xC3\xA9seau \xE7\xBD\x91 \xF0\x9F\x94\x8C"},
        {"lone continuation byte", "a\x80z", "a" + kFFFD + "z"},
        {"Latin-1 byte", "caf\xE9", "caf" + kFFFD},
        {"truncated sequence at the end", "ab\xE7\xBD", "ab" + kFFFD + kFFFD},
        {"overlong slash", "\xC0\xAF", kFFFD + kFFFD},
        {"surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        {"terminal escape", "\x1B[2J\x1B]0;owned\x07", kFFFD + "[2J" + kFFFD + "]0;owned" + kFFFD},
        {"newline and carriage return", "a\r\nb", "a" + kFFFD + kFFFD + "b"},
        {"DEL and a C1 control",
         "a\x7F\xC2\x9B"
         "b",
         "a" + kFFFD + kFFFD + "b"},
        {"right-to-left override",
         "abc\xE2\x80\xAE"
         "fed",
         "abc" + kFFFD + "fed"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a" + kFFFD + "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = PrintableText(c.bytes);
        EXPECT_EQ(shown, c.shown);
        // Whatever came in, the result is something the JSON writer accepts.
        EXPECT_NO_THROW((void)nlohmann::json(shown).dump());
    }
}

// The first case must stop at the zero and ignore "xyz". The second has no zero, so exactly four
// bytes must be read.
TEST(FieldText, StopsAtTheFirstZeroAndNeverReadsPastTheField) {
    const char terminated[8] = {'6', '0', '0', 'B', 0, 'x', 'y', 'z'};
    EXPECT_EQ(FieldText(terminated, sizeof terminated), "600B");
    const std::array<char, 4> full{'A', 'B', 'C', 'D'};  // no terminator inside the field
    EXPECT_EQ(FieldText(full.data(), full.size()), "ABCD");
}

TEST(MacText, ParsesWhatItWritesAndRefusesMalformedAddresses) {
    const std::uint8_t mac[6] = {0x00, 0xB0, 0x52, 0x0A, 0xff, 0x10};
    EXPECT_EQ(MacText(mac), "00:B0:52:0A:FF:10");

    std::uint8_t parsed[6] = {};
    // Lower case and dash separators are accepted, and `MacText` always writes upper case with
    // colons.
    ASSERT_TRUE(ParseMac("00:b0:52:0a:FF:10", parsed));
    EXPECT_EQ(MacText(parsed), "00:B0:52:0A:FF:10");
    ASSERT_TRUE(ParseMac("00-B0-52-0A-FF-11", parsed));
    EXPECT_EQ(MacText(parsed), "00:B0:52:0A:FF:11");

    // Refused in order: empty, five groups, a non-hex digit, mixed separators, a three-digit
    // group, one-digit group with trailing space, and no separators.
    for (const char* bad : {"", "00:B0:52:0A:FF", "00:B0:52:0A:FF:1G", "00:B0-52:0A:FF:10",
                            "00:B0:52:0A:FF:100", "0:B0:52:0A:FF:10 ", "00B0520AFF10"}) {
        EXPECT_FALSE(ParseMac(bad, parsed)) << bad;
    }
}

TEST(DeviceIdText, IsHexWithTwoDigitsAtLeast) {
    // At least two hex digits, zero-padded; more digits appear as the value needs them.
    EXPECT_EQ(DeviceIdText(6), "0x06");
    EXPECT_EQ(DeviceIdText(0x20), "0x20");
    EXPECT_EQ(DeviceIdText(0x130), "0x130");
}

}  // namespace
}  // namespace fvx::cli
