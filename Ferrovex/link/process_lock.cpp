#include "link/process_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fvx {
namespace {

// Between two attempts at the file's lock: a turn handed over is noticed within this time,
// which is small beside the 300 ms search window that starts most calls.
constexpr std::uint32_t kLockPollMs = 5;

// Everyone opens the lock file read-only (flock needs no more), so a file that another
// user created, with any mode that lets others read, serves all users. The file is never
// reached through a link, and a FIFO or device planted under its name is not used.
int OpenLockFile(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Open an existing file without O_CREAT first: in a sticky directory the kernel may
        // refuse O_CREAT on a file someone else owns (fs.protected_regular).
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;  // another process created it meanwhile
            if (fd >= 0)
                fchmod(fd, 0644);  // readable by every user whatever this process's umask
        }
        if (fd < 0)
            return -1;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return -1;
}

std::string NetworkNamespaceTag() {
    struct stat st {};
    if (stat("/proc/self/ns/net", &st) != 0)
        return "";
    return "-net" + std::to_string(st.st_ino);
}

}  // namespace

ProcessLock::~ProcessLock() {
    if (fd_ >= 0)
        close(fd_);
}

bool ProcessLock::acquire() {
    std::lock_guard guard(mutex_);
    if (holds_ > 0) {
        ++holds_;
        return true;
    }
    fd_ = OpenLockFile(path_);
    const std::uint32_t start = clock_.tickMs();
    while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // A file system without locks: go on as a process without the lock file would.
            close(fd_);
            fd_ = -1;
            break;
        }
        if (clock_.tickMs() - start >= waitMs_) {
            close(fd_);
            fd_ = -1;
            return false;
        }
        clock_.sleepMs(kLockPollMs);
    }
    holds_ = 1;
    return true;
}

void ProcessLock::release() {
    std::lock_guard guard(mutex_);
    releaseLocked();
}

void ProcessLock::releaseLocked() {
    if (holds_ == 0 || --holds_ > 0)
        return;
    if (fd_ >= 0)
        close(fd_);  // closing the only descriptor of the file gives its lock back
    fd_ = -1;
}

bool ProcessLock::holdForBracket() {
    if (!acquire())
        return false;
    std::lock_guard guard(mutex_);
    ++bracketHolds_;
    return true;
}

void ProcessLock::endBracket() {
    std::lock_guard guard(mutex_);
    if (bracketHolds_ == 0)
        return;
    --bracketHolds_;
    releaseLocked();
}

bool ProcessLock::holdsFile() const {
    std::lock_guard guard(mutex_);
    return fd_ >= 0;
}

std::string ProcessLockPath() {
    if (const char* path = std::getenv("FERROVEX_LOCK_PATH"); path != nullptr && *path != '\0')
        return path;
    struct stat st {};
    const std::string directory =
        stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) ? "/run/lock" : "/tmp";
    return directory + "/ferrovex" + NetworkNamespaceTag() + ".lock";
}

}  // namespace fvx
