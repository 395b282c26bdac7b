#include "link/process_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FERROVEX_TURN_DIRECTORY
#define FERROVEX_TURN_DIRECTORY "/run/zentrivo"
#endif
#ifndef FERROVEX_CAPTURE_GROUP
#define FERROVEX_CAPTURE_GROUP "zentrivo"
#endif

namespace fvx {
namespace {

// Between two attempts at the file's lock: a turn handed over is noticed within this time,
// which is small beside the 300 ms search window that starts most calls.
constexpr std::uint32_t kLockPollMs = 5;

// Lock files are readable by their group only: a user outside it cannot open one to hold it.
constexpr mode_t kLockFileMode = 0640;
// The turn directory: root's, shared by the group (which new files inherit), sticky so that
// no member removes another's file.
constexpr mode_t kTurnDirectoryMode = S_ISGID | S_ISVTX | 0770;

std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string Parent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Root makes the turn directory where the package has not (a build tree, the lab): /run
// itself is root's, so no one else can have made it first.
void MakeTurnDirectory(const std::string& dir) {
    if (geteuid() != 0 || dir != FERROVEX_TURN_DIRECTORY)
        return;
    if (mkdir(dir.c_str(), 0700) != 0)
        return;
    const group* members = getgrnam(FERROVEX_CAPTURE_GROUP);
    if (chown(dir.c_str(), 0, members != nullptr ? members->gr_gid : 0) == 0)
        chmod(dir.c_str(), kTurnDirectoryMode);
}

// Why the directory of the lock file would let someone outside the adapters' users hold,
// plant or remove the lock; empty when it is safe. A directory anyone may write (/tmp,
// /run/lock) is never safe: a stranger could create the file first or hold it.
std::string UnsafeDirectory(const std::string& dir) {
    MakeTurnDirectory(dir);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT && dir == FERROVEX_TURN_DIRECTORY)
            return dir + " is missing (the " FERROVEX_CAPTURE_GROUP
                         " package makes it when installed and at every boot)";
        return Errno(dir);
    }
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a directory";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return dir + " belongs to another user";
    if ((st.st_mode & S_IWOTH) != 0)
        return dir + " is writable by every user";
    return {};
}

// Everyone opens the lock file read-only (flock needs no more). The file is never reached
// through a link, and a FIFO or device planted under its name is not used.
int OpenLockFile(const std::string& path, std::string& why) {
    if (why = UnsafeDirectory(Parent(path)); !why.empty())
        return -1;
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Open an existing file without O_CREAT first: in a sticky directory the kernel may
        // refuse O_CREAT on a file someone else owns (fs.protected_regular).
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
            if (fd < 0 && errno == EEXIST)
                continue;  // another process created it meanwhile
            if (fd >= 0)
                fchmod(fd, kLockFileMode);  // whatever this process's umask
        }
        if (fd < 0) {
            why = Errno(path);
            if (errno == EACCES)
                why += " (only root and the group " FERROVEX_CAPTURE_GROUP " may use the adapters)";
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            why = path + " is not a regular file";
            return -1;
        }
        return fd;
    }
    why = path + " keeps changing";
    return -1;
}

// Whether the locked descriptor is still the file at `path`: a holder removes the file when
// it lets go, and whoever was waiting on the removed file must lock the one there now.
bool StillAtPath(int fd, const std::string& path) {
    struct stat held {};
    struct stat now {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
           held.st_ino == now.st_ino;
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
    const std::uint32_t start = clock_.tickMs();
    std::string why;
    for (;;) {
        fd_ = OpenLockFile(path_, why);
        while (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                why = Errno("cannot lock " + path_);
                close(fd_);
                fd_ = -1;
                break;
            }
            if (clock_.tickMs() - start >= waitMs_) {
                close(fd_);
                fd_ = -1;
                return false;  // another program kept the adapter: the caller says so
            }
            clock_.sleepMs(kLockPollMs);
        }
        if (fd_ < 0) {
            // Going on without the lock would let two programs read each other's confirms.
            std::fprintf(stderr, "ferrovex: cannot take turns with other programs: %s\n",
                         why.c_str());
            return false;
        }
        if (StillAtPath(fd_, path_))
            break;
        close(fd_);
        fd_ = -1;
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
    if (fd_ >= 0) {
        // Removed while still locked, so no one can lock this file and take it for the
        // current one (see StillAtPath); a member may not remove another's file in the
        // sticky turn directory, and that one then stays until its owner lets go.
        unlink(path_.c_str());
        close(fd_);  // closing the only descriptor of the file gives its lock back
    }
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
    return FERROVEX_TURN_DIRECTORY "/ferrovex" + NetworkNamespaceTag() + ".lock";
}

}  // namespace fvx
