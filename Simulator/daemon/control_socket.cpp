#include "daemon/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plcsim {
namespace {

constexpr std::size_t kMaxRequest = 256;
constexpr long kClientTimeoutUs = 500000;
constexpr time_t kQueryTimeoutS = 5;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void setTimeouts(int fd) {
    const timeval timeout{0, kClientTimeoutUs};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const auto n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request line, without its newline; nothing when the client sends none in time.
std::optional<std::string> readRequest(int fd) {
    std::string request;
    char c = 0;
    while (request.size() < kMaxRequest) {
        const auto n = recv(fd, &c, 1, 0);
        if (n <= 0)
            return request.empty() ? std::nullopt : std::optional(request);
        if (c == '\n')
            return request;
        request += c;
    }
    return std::nullopt;
}

}  // namespace

ControlSocket::ControlSocket(std::string path) : path_(std::move(path)) {
    const auto address = addressOf(path_);
    if (!address)
        throw std::runtime_error("control socket path \"" + path_ + "\" is empty or too long");
    struct stat existing {};
    if (lstat(path_.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode))
            throw std::runtime_error("\"" + path_ + "\" exists and is not a socket");
        unlink(path_.c_str());
    }
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error(systemError("control socket"));
    // Owner-only from the moment it exists: the state it serves holds keys.
    const mode_t previous = umask(0077);
    const int bound = bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    umask(previous);
    if (bound != 0 || listen(fd_, 8) != 0) {
        const auto reason = systemError("control socket \"" + path_ + "\"");
        close(fd_);
        throw std::runtime_error(reason);
    }
}

ControlSocket::~ControlSocket() {
    close(fd_);
    unlink(path_.c_str());
}

void ControlSocket::serve(const Handler& handler) {
    while (true) {
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;  // nothing more waiting (or a client that went away first)
        setTimeouts(client);
        if (const auto request = readRequest(client))
            writeAll(client, handler(*request) + "\n");
        close(client);
    }
}

std::optional<std::string> queryControl(const std::string& path, const std::string& request,
                                        std::string& error) {
    const auto address = addressOf(path);
    if (!address) {
        error = "control socket path \"" + path + "\" is empty or too long";
        return std::nullopt;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        !writeAll(fd, request + "\n")) {
        error = systemError("cannot reach \"" + path + "\"");
        if (fd >= 0)
            close(fd);
        return std::nullopt;
    }
    shutdown(fd, SHUT_WR);
    const timeval timeout{kQueryTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    if (n < 0 || reply.empty() || reply.back() != '\n') {
        error = "no complete reply from \"" + path + "\"";
        return std::nullopt;
    }
    reply.pop_back();
    return reply;
}

}  // namespace plcsim
