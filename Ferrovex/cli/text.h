// Texts that come from devices, and how the tool writes addresses and device-IDs.
//
// Everything a device sends is untrusted: a version text may hold bytes that are not UTF-8,
// terminal control sequences or characters that reorder a line. The tool shows such texts
// only through PrintableText, in JSON and in plain text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fvx::cli {

// The text with every byte that is not part of valid UTF-8, and every control, line-separator
// or direction-changing character, replaced by U+FFFD.
std::string PrintableText(std::string_view bytes);

// Whether the text is valid UTF-8 without a control, line-separator or direction-changing
// character: what PrintableText leaves as it is.
bool IsPrintableText(std::string_view bytes);

// A fixed-size text field of a record: up to its first zero byte, made printable.
std::string FieldText(const char* field, std::size_t size);

// "00:B0:52:00:00:10"
std::string MacText(const std::uint8_t* mac);

// Reads "00:B0:52:00:00:10" (either case, colons or hyphens); false for anything else.
bool ParseMac(std::string_view text, std::uint8_t* mac);

// Device-IDs are written the same way everywhere: "0x20".
std::string DeviceIdText(unsigned id);

}  // namespace fvx::cli
