// The firmware archive (a tar file) unpacked into a private temporary directory that lives as
// long as the UnpackedArchive: entries are written only below it, never through a link, and the
// whole directory goes when the object does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fvx::brcm {

inline constexpr std::size_t kTarBlock = 512;

// The fields of a tar header the reader uses.
struct TarHeader {
    static constexpr std::size_t kName = 0;
    static constexpr std::size_t kNameSize = 100;
    static constexpr std::size_t kMode = 100;
    static constexpr std::size_t kSize = 124;
    static constexpr std::size_t kSizeSize = 12;
    static constexpr std::size_t kChecksum = 148;
    static constexpr std::size_t kChecksumSize = 8;
    static constexpr std::size_t kType = 156;
};

enum class EntryKind { kFile, kDirectory, kIgnored };

struct ArchiveEntry {
    std::string name;  // as the archive carries it
    EntryKind kind = EntryKind::kFile;
    bool written = false;  // a file whose data was written in full
};

class UnpackedArchive {
public:
    ~UnpackedArchive();
    UnpackedArchive(const UnpackedArchive&) = delete;
    UnpackedArchive& operator=(const UnpackedArchive&) = delete;

    // Unpacks the archive at path; null after printing what was wrong with it. Nothing stays on
    // disk after a failure.
    static std::unique_ptr<UnpackedArchive> Extract(const char* path);

    // Every header before the end block, in archive order.
    const std::vector<ArchiveEntry>& entries() const { return entries_; }
    std::filesystem::path pathOf(const ArchiveEntry& entry) const {
        return directory_ / entry.name;
    }
    const std::filesystem::path& directory() const { return directory_; }

private:
    explicit UnpackedArchive(std::filesystem::path directory);
    bool read(std::FILE* in, const char* path);

    std::filesystem::path directory_;
    std::vector<ArchiveEntry> entries_;
};

// Temporary directories that hold unpacked firmware are named PREFIX-PID-XXXXXX after the
// process that made them, so that one left behind by a process that was killed can be told
// from one still in use. MakeStampedDirectory makes one (mode 0700) below the temporary
// directory, empty on failure; RemoveStaleDirectories removes those of the prefix below it
// whose process is gone (and, from before the stamp, unstamped PREFIX-XXXXXX ones over a day
// old), owned by this user.
std::filesystem::path MakeStampedDirectory(const std::string& prefix);
void RemoveStaleDirectories(const std::string& prefix);

// An octal tar field: leading characters that are not octal digits are skipped, then digits
// are taken while they last, never beyond the field.
std::uint64_t ReadOctal(const std::uint8_t* field, std::size_t size);
// The sum of the header's bytes with the checksum field counted as spaces.
std::uint32_t HeaderChecksum(const std::uint8_t* header);
// A name that stays below the directory: relative, without "..", not empty.
bool IsSafeEntryName(const std::string& name);

}  // namespace fvx::brcm
