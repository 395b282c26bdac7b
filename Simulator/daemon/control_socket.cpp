/*
 * Serves control requests without blocking, and provides the client call that makes them. The
 * daemon waits on pollFds() and passes the results to serve(). serve() advances each client,
 * closes finished or late ones and only then accepts new ones; nextDeadline() bounds the wait.
 * queryControl is the blocking other end: it writes a line, half-closes and reads until the daemon
 * closes.
 */
#include "daemon/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace plcsim {
namespace {

// A client whose request reaches kMaxRequest bytes without a newline is dropped; kClientTime
// applies once to the request and again to the reply.
constexpr std::size_t kMaxRequest = 256;
constexpr auto kClientTime = std::chrono::milliseconds(500);
constexpr time_t kQueryTimeoutS = 5;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::optional<sockaddr_un> addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, which the copy of size() + 1 bytes brings
    // along.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE; send may take only
        // part of the text, hence the loop.
        const auto n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The connection has nothing more to give now (EAGAIN) rather than failed.
bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

ControlSocket::ControlSocket(std::string path) : path_(std::move(path)) {
    const auto address = addressOf(path_);
    if (!address)
        throw std::runtime_error("control socket path \"" + path_ + "\" is empty or too long");
    struct stat existing {};
    // lstat does not follow links, so a symlink at the path is refused rather than its target
    // removed.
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
    // The umask is process-wide, so it is restored right after bind.
    umask(previous);
    if (bound != 0 || listen(fd_, 8) != 0) {
        const auto reason = systemError("control socket \"" + path_ + "\"");
        close(fd_);
        throw std::runtime_error(reason);
    }
}


ControlSocket::~ControlSocket() {
    for (const auto& client : clients_)
        close(client.fd);
    close(fd_);
    unlink(path_.c_str());
}

std::vector<pollfd> ControlSocket::pollFds() const {
    // serve() reads ready[1 + i] as client i, so this order must match clients_.
    std::vector<pollfd> fds{{fd_, POLLIN, 0}};
    for (const auto& client : clients_)
        fds.push_back({client.fd, static_cast<short>(client.answered ? POLLOUT : POLLIN), 0});
    return fds;
}

void ControlSocket::accept() {
    while (true) {
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;  // nothing more waiting (or a client that went away first)
        clients_.push_back({client, {}, {}, false, Clock::now() + kClientTime});
    }
}

// Reads at most kMaxRequest bytes per call. Example: "state\nxyz" becomes the request "state";
// with no newline, the resize keeps everything. Once answered, the reply deadline restarts and
// sending begins in the same call.
bool ControlSocket::advance(Client& client, short events, const Handler& handler) {
    if (!client.answered && (events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[kMaxRequest];
        const auto n = recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && !wouldBlock())
            return false;
        if (n > 0)
            client.request.append(buffer, static_cast<std::size_t>(n));
        const auto newline = client.request.find('\n');
        // A line, or a client that closed its side after a line without a newline.
        if (newline != std::string::npos || (n == 0 && !client.request.empty())) {
            client.request.resize(std::min(newline, client.request.size()));
            client.reply = handler(client.request) + "\n";
            client.answered = true;
            client.deadline = Clock::now() + kClientTime;
        } else if (n == 0 || client.request.size() >= kMaxRequest) {
            return false;
        }
    }
    if (client.answered) {
        const auto n = send(client.fd, client.reply.data(), client.reply.size(), MSG_NOSIGNAL);
        if (n < 0 && !wouldBlock())
            return false;
        if (n > 0)
            client.reply.erase(0, static_cast<std::size_t>(n));
        // True while part of the reply is left, false once it is all sent, which makes serve()
        // close the connection.
        return !client.reply.empty();
    }
    return true;
}

void ControlSocket::serve(const std::vector<pollfd>& ready, const Handler& handler) {
    const auto now = Clock::now();
    // ready[0] is the listening socket, ready[1 + i] client i as pollFds() listed them.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        const short events = i + 1 < ready.size() ? ready[i + 1].revents : 0;
        auto& client = clients_[i];
        // The deadline is checked even for a client that just made progress, and a closed fd is
        // marked -1 so the erase below removes it.
        if (!advance(client, events, handler) || now >= client.deadline) {
            close(client.fd);
            client.fd = -1;
        }
    }
    std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    // Accepting only after the loop keeps clients_ aligned with `ready`, which was built before
    // the new connections existed.
    if (!ready.empty() && (ready[0].revents & POLLIN) != 0)
        accept();
}

std::optional<ControlSocket::Clock::time_point> ControlSocket::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const auto& client : clients_)
        next = next ? std::min(*next, client.deadline) : client.deadline;
    return next;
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
    // Half-closing tells the daemon the request is complete; the read loop ends when the daemon
    // closes after replying.
    shutdown(fd, SHUT_WR);
    const timeval timeout{kQueryTimeoutS, 0};
    // The timeout bounds each recv, not the whole read; a timed-out recv returns -1 and the query
    // fails.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string reply;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // A reply must end with its newline; anything cut short is reported as incomplete.
    if (n < 0 || reply.empty() || reply.back() != '\n') {
        error = "no complete reply from \"" + path + "\"";
        return std::nullopt;
    }
    reply.pop_back();
    return reply;
}

}  // namespace plcsim
