// Reading and writing the files the tool is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fvx::cli {

// The whole file, or nothing with the reason in `error` ("FILE: ..."): unreadable, not a
// regular file, empty, or longer than `limit` bytes.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit,
                                                       std::string& error);

// Writes the bytes to a new file beside `path` and renames it over `path`, so a failed write
// never leaves half a file. The file is readable by its owner only: it may hold keys.
bool WritePrivateFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                      std::string& error);

}  // namespace fvx::cli
