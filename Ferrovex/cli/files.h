// Reading and writing the files the tool is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fvx::cli {

// The whole file, or nothing with the reason in `error` ("FILE: ..."): unreadable, not a
// regular file (a FIFO or a device is refused without waiting on it), empty, or longer than
// `limit` bytes.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit,
                                                       std::string& error);

// Writes the bytes to a new file beside `path` and renames it over `path`, so a failed write
// never leaves half a file. The file is readable by its owner only: it may hold keys. Only a
// new path or a regular file is written: a device, FIFO, socket or directory at `path` is
// refused, with the reason in `error`.
bool WritePrivateFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                      std::string& error);

// A directory of this process's own (mode 0700) under the temporary directory, removed with
// all it holds when the object goes, and also when the tool is ended by SIGINT, SIGTERM or
// SIGHUP meanwhile (it then exits with 128 + the signal's number).
class PrivateDirectory {
public:
    explicit PrivateDirectory(const char* prefix);
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // Empty when the directory could not be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fvx::cli
