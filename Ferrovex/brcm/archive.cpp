/*
 * Unpacks a tar firmware archive into a fresh temporary directory named after this process and
 * records one ArchiveEntry per header. Extract first clears directories left by processes that are
 * gone, makes the stamped directory, then hands the open file to read. read walks 512-byte blocks
 * in order: header, checksum, kind and name checks, then the entry's data blocks. Link and device
 * entries are listed but never created, and a name that would leave the directory stops the read.
 * The UnpackedArchive owns the directory and its destructor removes it, so dropping the object
 * after a failed read also drops every file already written.
 */
#include "brcm/archive.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>

namespace fvx::brcm {
namespace {

using Block = std::array<std::uint8_t, kTarBlock>;

// Closes the archive file however the reading ends.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An unpacked file, closed however its entry ends.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)) {}
    ~OutputFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool open() const { return fd_ >= 0; }
    // Loops because write may take fewer bytes than asked; a call that writes nothing or fails
    // ends the loop with false and leaves the file partly written.
    bool write(const std::uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t done = ::write(fd_, data, n);
            if (done <= 0)
                return false;
            data += done;
            n -= static_cast<std::size_t>(done);
        }
        return true;
    }

private:
    int fd_;
};

bool IsOctalDigit(std::uint8_t c) {
    return c >= '0' && c <= '7';
}

bool AllZero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

// The name field up to its first zero byte; a name that fills the field ends with it.
std::string NameOf(const Block& header) {
    const auto* first = reinterpret_cast<const char*>(header.data() + TarHeader::kName);
    // strnlen stops at the field's 100 bytes, so a name with no zero byte is taken whole as 100
    // characters.
    return std::string(first, strnlen(first, TarHeader::kNameSize));
}

// Links and device files are never created: the type flags of entries passed over, with the
// word their message uses.
const char* IgnoredKind(std::uint8_t type) {
    // Directories ('5') and regular or unknown types return null here, so the caller goes on to
    // create them.
    switch (type) {
        case '1':
            return "hardlink";
        case '2':
            return "symlink";
        case '3':
            return "character device";
        case '4':
            return "block device";
        case '6':
            return "FIFO";
        default:
            return nullptr;
    }
}

void MakeDirectory(const std::filesystem::path& path, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A failure is reported only when nothing usable is there: a directory that already exists at
    // path counts as success.
    if (error && !std::filesystem::is_directory(path, error))
        std::printf("Could not create directory %s\n", name.c_str());
}

std::unique_ptr<OutputFile> CreateFile(const std::filesystem::path& path) {
    std::error_code error;
    // Parents are made first so a file listed without its directory entry still has somewhere to
    // go; their errors are not checked, and a failure shows later as an OutputFile that did not
    // open.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    return std::make_unique<OutputFile>(path);
}

}  // namespace

std::uint64_t ReadOctal(const std::uint8_t* field, std::size_t size) {
    std::size_t at = 0;
    // Example: the size field "00000001750" reads 1750 octal and returns 1000; a field of only
    // spaces or zero bytes returns 0.
    while (at < size && !IsOctalDigit(field[at]))
        ++at;
    std::uint64_t value = 0;
    for (; at < size && IsOctalDigit(field[at]); ++at)
        value = value * 8 + (field[at] - '0');
    return value;
}

std::uint32_t HeaderChecksum(const std::uint8_t* header) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) {
        // The 8 checksum bytes count as spaces (8 × 32 = 256), as tar sums the header before the
        // checksum is stored in it.
        const bool inField =
            i >= TarHeader::kChecksum && i < TarHeader::kChecksum + TarHeader::kChecksumSize;
        sum += inField ? ' ' : header[i];
    }
    return sum;
}

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/')
        return false;
    std::istringstream parts(name);
    std::string part;
    // Splits on '/' and refuses only a part that is exactly "..": "a/../b" is refused, while
    // "a/./b" and "..." pass.
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return false;
    return true;
}

namespace {

constexpr const char* kUnpackPrefix = "ferrovex-ggl";
constexpr auto kUnstampedStaleAfter = std::chrono::hours(24);

// The process id a directory name of the prefix carries, 0 for none; `unstamped` tells a
// name of the prefix from before the stamp (PREFIX-XXXXXX).
pid_t StampOf(const std::string& name, const std::string& prefix, bool& unstamped) {
    unstamped = false;
    const std::string head = prefix + "-";
    // Example with prefix ferrovex-ggl: "ferrovex-ggl-1234-k3Xq9Z" leaves rest "1234-k3Xq9Z" with
    // the dash at 4 and six characters after it, giving 1234; "ferrovex-ggl-k3Xq9Z" has no dash in
    // a six-character rest, giving 0 with unstamped set.
    if (name.compare(0, head.size(), head) != 0)
        return 0;
    const std::string rest = name.substr(head.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos) {
        unstamped = rest.size() == 6;
        return 0;
    }
    // The pid part must be 1 to 9 decimal digits, which keeps std::stol in range, and exactly six
    // characters must follow the dash; any other name counts as not of this prefix.
    if (dash == 0 || dash > 9 || rest.size() - dash - 1 != 6 ||
        !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, dash)));
}

bool Gone(pid_t pid) {
    // Only ESRCH shows the process is gone; EPERM means it exists under another user, so its
    // directory is kept.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::filesystem::path MakeStampedDirectory(const std::string& prefix) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return {};
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory with mode 0700, so
    // pattern ends up holding the real path.
    std::string pattern = (base / (prefix + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

void RemoveStaleDirectories(const std::string& prefix) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error)
        return;
    std::filesystem::directory_iterator it(base, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        bool unstamped = false;
        const pid_t pid = StampOf(it->path().filename().string(), prefix, unstamped);
        if (pid == 0 && !unstamped)
            continue;
        // Only a real directory of this user, never one reached through a link.
        struct stat st {};
        // lstat, not stat, so an entry that is a link named like one of these directories is never
        // followed.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        // A stamped directory is stale only once its process is gone, so this process's own and
        // those of running processes stay; an unstamped one goes when its modification time is
        // over 24 hours old.
        const bool stale = pid != 0 ? Gone(pid)
                                    : std::chrono::system_clock::now() -
                                              std::chrono::system_clock::from_time_t(st.st_mtime) >
                                          kUnstampedStaleAfter;
        if (stale) {
            std::error_code ignored;
            std::filesystem::remove_all(it->path(), ignored);
        }
    }
}

UnpackedArchive::UnpackedArchive(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

UnpackedArchive::~UnpackedArchive() {
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}

std::unique_ptr<UnpackedArchive> UnpackedArchive::Extract(const char* path) {
    if (path == nullptr)
        return nullptr;
    File in(std::fopen(path, "rb"));
    if (!in) {
        std::printf("Could not open %s\n", path);
        return nullptr;
    }
    // Stale directories are cleared before this process makes its own, and a running process's
    // directory is never stale, so the new one is never removed here.
    RemoveStaleDirectories(kUnpackPrefix);
    const std::filesystem::path directory = MakeStampedDirectory(kUnpackPrefix);
    if (directory.empty()) {
        std::printf("Could not create a directory to unpack %s\n", path);
        return nullptr;
    }
    // From here the object owns the directory: when read fails, returning null destroys it and its
    // destructor removes whatever was unpacked.
    std::unique_ptr<UnpackedArchive> archive(new UnpackedArchive(directory));
    if (!archive->read(in.get(), path))
        return nullptr;
    return archive;
}

bool UnpackedArchive::read(std::FILE* in, const char* path) {
    for (;;) {
        Block header;
        const std::size_t got = std::fread(header.data(), 1, header.size(), in);
        if (got < header.size()) {
            std::printf("Short read on %s: expected 512, got %d\n", path, static_cast<int>(got));
            return false;
        }
        // Only the first all-zero block is read; any second end block or later data stays unread.
        if (AllZero(header))
            return true;
        if (HeaderChecksum(header.data()) !=
            ReadOctal(header.data() + TarHeader::kChecksum, TarHeader::kChecksumSize)) {
            std::printf("Checksum failure\n");
            return false;
        }
        ArchiveEntry entry{NameOf(header)};
        std::uint64_t size = ReadOctal(header.data() + TarHeader::kSize, TarHeader::kSizeSize);
        const std::uint8_t type = header[TarHeader::kType];
        std::unique_ptr<OutputFile> file;
        // Ignored kinds are tested before the name check, so a link with an unsafe name is passed
        // over instead of ending the read; its data blocks are still skipped below because size is
        // kept.
        if (const char* ignored = IgnoredKind(type)) {
            std::printf(" Ignoring %s %s\n", ignored, entry.name.c_str());
            entry.kind = EntryKind::kIgnored;
        } else if (!IsSafeEntryName(entry.name)) {
            // Only names below the archive's own directory are unpacked.
            std::printf("Refusing entry '%s': its name leaves the archive's directory\n",
                        entry.name.c_str());
            return false;
        } else if (type == '5') {
            entry.kind = EntryKind::kDirectory;
            MakeDirectory(pathOf(entry), entry.name);
            // Directory entries carry no data, so size is forced to zero and no block is read for
            // them.
            size = 0;
        } else {
            file = CreateFile(pathOf(entry));
        }
        while (size > 0) {
            Block data;
            const std::size_t n = std::fread(data.data(), 1, data.size(), in);
            if (n < data.size()) {
                std::printf("Short read on %s: Expected 512, got %d\n", path, static_cast<int>(n));
                return false;
            }
            // Data comes in whole 512-byte blocks but only the remaining size is written: a
            // 1000-byte file writes 512, then 488 of the second block, the rest being padding.
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, kTarBlock));
            // When the file did not open its blocks are still read, so the next header is found,
            // and the entry ends with written false.
            if (file && file->open() && !file->write(data.data(), part)) {
                // A file unpacked in part must never be sent.
                std::fprintf(stderr, "Failed write\n");
                return false;
            }
            size -= part;
        }
        entry.written = file && file->open();
        entries_.push_back(std::move(entry));
    }
}

}  // namespace fvx::brcm
