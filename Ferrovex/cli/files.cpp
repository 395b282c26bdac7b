#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
    return path + ": " + why;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path, std::size_t limit,
                                                       std::string& error) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

bool WritePrivateFile(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                      std::string& error) {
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
    if (fsync(file.get()) != 0 || close(file.release()) != 0 ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        error = Reason(path, std::strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace fvx::cli
