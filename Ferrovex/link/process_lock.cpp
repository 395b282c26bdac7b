#include "link/process_lock.h"

#include <fcntl.h>
#include <grp.h>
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

// Between two attempts at the lock: a turn handed over is noticed within this time, which is
// small beside the 300 ms search window that starts most calls.
constexpr std::uint32_t kLockPollMs = 5;

// The turn file: read and written (a write lock needs both) by its owner and group only, so a
// user outside the group cannot open it to hold the lock.
constexpr mode_t kTurnFileMode = 0660;
// The turn directory: root's, shared by the group (which new files inherit), sticky so that
// no member removes or replaces another's file.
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

// Why the turn file's directory would let someone replace the turn file; empty when it is
// safe. A directory others may write is safe only when sticky: there no one but the owner of
// a file (or of the directory) may remove or rename it.
std::string UnsafeDirectory(const std::string& dir, struct stat& st) {
    MakeTurnDirectory(dir);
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
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return dir + " may be written by others and is not sticky";
    return {};
}

std::string Kind(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return "a symbolic link";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO";
    if (S_ISSOCK(st.st_mode))
        return "a socket";
    if (S_ISDIR(st.st_mode))
        return "a directory";
    if (!S_ISREG(st.st_mode))
        return "a device";
    return "a file of uid " + std::to_string(st.st_uid) + " that its group may not read and write";
}

// What stands at `path` that cannot serve as the turn file: anything but a regular file, or a
// file of someone else than the directory's owner that shuts out the group. Empty when what
// is there may serve (or nothing is there).
std::string Unusable(const std::string& path, const struct stat& dir) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISREG(st.st_mode) &&
        (st.st_uid == dir.st_uid || (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)))
        return {};
    return Kind(st);
}

// Opens the turn file for locking. It is made when missing (root's at every boot; the first
// member's own until then) and never removed. Nothing standing at its name is followed or
// used unless it is a regular file this process may read and write; anything else was put
// there to block the turns: it is named, and only the directory's owner (root) removes it.
int OpenTurnFile(const std::string& path, std::string& why) {
    struct stat dir {};
    if (why = UnsafeDirectory(Parent(path), dir); !why.empty())
        return -1;
    const bool owner = geteuid() == dir.st_uid;
    const auto planted = [&](const std::string& what) {
        return path + " is " + what +
               ", put there by someone to block the turns: it is not trusted (root can "
               "remove it)";
    };
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (const std::string what = Unusable(path, dir); !what.empty()) {
            if (!owner) {
                why = planted(what);
                return -1;
            }
            std::fprintf(stderr, "ferrovex: removed %s that stood as the turn file %s\n",
                         what.c_str(), path.c_str());
            if (unlink(path.c_str()) != 0 && rmdir(path.c_str()) != 0 && errno != ENOENT) {
                why = Errno("cannot remove " + path);
                return -1;
            }
        }
        // An existing file is opened without O_CREAT: in a sticky directory the kernel may
        // refuse O_CREAT on a file someone else owns (fs.protected_regular).
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, kTurnFileMode);
            if (fd < 0 && errno == EEXIST)
                continue;  // another process made it meanwhile
            if (fd >= 0 && (fchown(fd, -1, dir.st_gid) != 0 || fchmod(fd, kTurnFileMode) != 0)) {
                close(fd);
                unlink(path.c_str());
                why = Errno("cannot give " + path + " to its directory's group");
                return -1;
            }
        }
        if (fd < 0) {
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
                continue;  // something else stands there now: looked at again above
            struct stat st {};
            if (errno == EACCES && lstat(path.c_str(), &st) == 0 && st.st_uid != dir.st_uid) {
                why = planted("uid " + std::to_string(st.st_uid) +
                              "'s file, which does not let this user open it");
                return -1;
            }
            why = Errno(path);
            if (errno == EACCES)
                why += " (only root and the group " FERROVEX_CAPTURE_GROUP " may use the adapters)";
            return -1;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            continue;  // replaced between the look and the open
        }
        if (owner && st.st_uid == dir.st_uid && (st.st_mode & 07777) != kTurnFileMode)
            fchmod(fd, kTurnFileMode);  // the group must be able to open it
        return fd;
    }
    why = path + " keeps changing";
    return -1;
}

// Locks one byte of the file for this open file description; closing it gives the byte back.
bool LockByte(int fd, std::uint64_t at) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(at);
    range.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Processes in different network namespaces never share an adapter: each namespace locks
// the byte at its own number.
std::uint64_t NetworkNamespaceByte() {
    struct stat st {};
    return stat("/proc/self/ns/net", &st) == 0 ? st.st_ino : 0;
}

}  // namespace

ProcessLock::ProcessLock(std::string path, std::uint32_t waitMs, Clock& clock)
    : path_(std::move(path)), waitMs_(waitMs), clock_(clock), byte_(NetworkNamespaceByte()) {}

ProcessLock::~ProcessLock() {
    if (fd_ >= 0)
        close(fd_);
}

TurnRefusal ProcessLock::take(std::uint32_t waitMs) {
    std::lock_guard guard(mutex_);
    if (holds_ > 0) {
        ++holds_;
        return TurnRefusal::kNone;
    }
    std::string why;
    fd_ = OpenTurnFile(path_, why);
    const std::uint32_t start = clock_.tickMs();
    while (fd_ >= 0 && !LockByte(fd_, byte_)) {
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EACCES) {
            why = Errno("cannot lock " + path_);
            close(fd_);
            fd_ = -1;
            break;
        }
        if (clock_.tickMs() - start >= waitMs) {
            close(fd_);
            fd_ = -1;
            return TurnRefusal::kBusy;  // another program kept the adapter: the caller says so
        }
        clock_.sleepMs(kLockPollMs);
    }
    if (fd_ < 0) {
        std::fprintf(stderr, "ferrovex: cannot take turns with other programs: %s\n", why.c_str());
        return TurnRefusal::kUnsafe;
    }
    holds_ = 1;
    return TurnRefusal::kNone;
}

void ProcessLock::release() {
    std::lock_guard guard(mutex_);
    releaseLocked();
}

void ProcessLock::releaseLocked() {
    if (holds_ == 0 || --holds_ > 0)
        return;
    if (fd_ >= 0)
        close(fd_);  // closing the only descriptor of this open gives its lock back
    fd_ = -1;
}

bool ProcessLock::holdForBracket() {
    if (take(0) != TurnRefusal::kNone)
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
    if (getuid() == 0 && geteuid() == 0) {
        if (const char* path = std::getenv("FERROVEX_LOCK_PATH"); path != nullptr && *path != '\0')
            return path;
    }
    return FERROVEX_TURN_DIRECTORY "/turns.lock";
}

}  // namespace fvx
