#include "cli/files.h"

#include "cli/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fvx::cli {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string Reason(const std::string& path, const std::string& why) {
    return PrintableText(path) + ": " + why;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit,
                                                       std::string& error) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that may never come; the
    // type is checked right after.
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        error = Reason(path, std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error = Reason(path, "not a regular file");
        return std::nullopt;
    }
    if (status.st_size == 0) {
        error = Reason(path, "the file is empty");
        return std::nullopt;
    }
    if (static_cast<std::size_t>(status.st_size) > limit) {
        error = Reason(path, "the file is " + std::to_string(status.st_size) +
                                 " bytes long, more than the " + std::to_string(limit) +
                                 " it may hold");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = Reason(path, n < 0 ? std::strerror(errno) : "the file shrank while read");
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

namespace {

// The new file replaces what is at `path` by a rename: right for a regular file, or for a path
// where nothing is yet; over a device, a FIFO or a socket it would put a file in its place
// (as root, /dev/null turned into a private file). A link is followed, as a write would.
bool MayReplace(const std::string& path, std::string& error) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        error = Reason(path, std::strerror(errno));
        return false;
    }
    if (S_ISREG(status.st_mode))
        return true;
    error = Reason(path, S_ISDIR(status.st_mode)
                             ? "a directory; name a file to write"
                             : "not a regular file; the tool writes only a new file or over a "
                               "regular file, never over a device, FIFO or socket");
    return false;
}

}  // namespace

bool WritePrivateFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                      std::string& error) {
    if (!MayReplace(path, error))
        return false;
    std::string temporary = path + ".XXXXXX";
    Descriptor file(mkstemp(temporary.data()));  // mode 0600
    if (file.get() < 0) {
        error = Reason(path, std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(file.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = Reason(path, std::strerror(errno));
            unlink(temporary.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(file.get()) != 0 || close(file.release()) != 0) {
        error = Reason(path, std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    // Looked at again: something may have been put there while the file was written.
    if (!MayReplace(path, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

namespace {

// The one private directory that a signal must not leave behind, and the thread that removes
// it when SIGINT, SIGTERM or SIGHUP arrives: the signals are taken by sigwait on that thread,
// so the removal runs as ordinary code and not inside a signal handler.
std::mutex guardedLock;
std::string guarded;

void RemoveTree(const std::string& path) {
    // A file being unpacked at that moment may appear after the first pass.
    for (int pass = 0; pass < 3; ++pass) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!std::filesystem::exists(path, error))
            return;
    }
}

void RemoveOnSignals() {
    static std::once_flag started;
    std::call_once(started, [] {
        sigset_t signals;
        sigemptyset(&signals);
        for (const int s : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals, s);
        // Blocked here, before the thread starts, so every later thread inherits the mask.
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::thread([signals] {
            int caught = 0;
            while (sigwait(&signals, &caught) != 0) {
            }
            {
                const std::lock_guard<std::mutex> hold(guardedLock);
                if (!guarded.empty())
                    RemoveTree(guarded);
            }
            _exit(128 + caught);
        }).detach();
    });
}

}  // namespace

PrivateDirectory::PrivateDirectory(const char* prefix) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / prefix).string();
    if (error)
        pattern = std::string("/tmp/") + prefix;
    pattern += "-XXXXXX";
    RemoveOnSignals();
    const std::lock_guard<std::mutex> hold(guardedLock);
    if (mkdtemp(pattern.data()) == nullptr)  // mode 0700
        return;
    path_ = pattern;
    guarded = path_;
}

PrivateDirectory::~PrivateDirectory() {
    const std::lock_guard<std::mutex> hold(guardedLock);
    if (path_.empty())
        return;
    RemoveTree(path_);
    if (guarded == path_)
        guarded.clear();
}

}  // namespace fvx::cli
