#include "link/helper_link.h"

#include <dlfcn.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "capture/capture_protocol.h"
#include "link/outcome.h"
#include "link/pcap_link.h"

#ifndef FERROVEX_CAPTURE_HELPER
#define FERROVEX_CAPTURE_HELPER "/usr/lib/zentrivo/ferrovex-capture"
#endif
#ifndef FERROVEX_CAPTURE_GROUP
#define FERROVEX_CAPTURE_GROUP "zentrivo"
#endif

namespace fvx {

using capture::Header;
using capture::Op;
using capture::Status;

// How long the helper may take to answer a request, or to take a frame the library writes:
// listing the adapters and opening one take it milliseconds. A helper that is stopped or
// stuck longer is ended and started again, rather than holding the caller (and every call
// queued behind it) for as long as it is stuck.
constexpr int kHelperAnswerMs = 2000;
// How long a helper whose socket was closed may take to end before it is killed.
constexpr int kHelperEndMs = 500;

namespace {

// Waits up to timeoutMs for `events` on fd; the events seen, 0 when the time ran out.
short WaitFor(int fd, short events, int timeoutMs) {
    using Steady = std::chrono::steady_clock;
    const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0)
            return p.revents;
        if (ready == 0 || errno != EINTR)
            return 0;
    }
}

}  // namespace

// One running helper and its control socket. Requests are answered in order, one at a time,
// so a request and its reply are one step under the mutex.
class HelperChannel {
public:
    // Starts the helper with a clean environment and the socket as its standard input.
    static std::shared_ptr<HelperChannel> Start(const std::string& path, int& error) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            error = errno;
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        char* argv[] = {const_cast<char*>("ferrovex-capture"), nullptr};
        char* envp[] = {nullptr};
        pid_t pid = 0;
        error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(pair[1]);
        if (error != 0) {
            close(pair[0]);
            return nullptr;
        }
        return std::shared_ptr<HelperChannel>(new HelperChannel(pair[0], pid));
    }

    // The helper ends when it sees its socket closed; one that does not (it is stopped, or
    // stuck) is killed, so that closing never waits on it for long.
    ~HelperChannel() {
        close(fd_);
        if (!reaped(WNOHANG)) {
            for (int waited = 0; waited < kHelperEndMs && !reaped(WNOHANG); waited += 5)
                usleep(5000);
        }
        if (!reaped_) {
            kill(pid_, SIGKILL);
            reaped(0);
        }
    }
    HelperChannel(const HelperChannel&) = delete;
    HelperChannel& operator=(const HelperChannel&) = delete;

    // Sends one request and takes its reply into `reply` (header) and `payload`, and a socket
    // passed with it into `passed` (when given; -1 when none came). The number of payload
    // bytes, or nullopt when the helper has gone or did not answer in time (it is then never
    // asked again, and one that is still there is killed).
    std::optional<std::size_t> call(Op op, std::span<const std::uint8_t> data, Header& reply,
                                    std::span<std::uint8_t> payload, int* passed = nullptr) {
        std::lock_guard guard(mutex_);
        if (passed != nullptr)
            *passed = -1;
        if (broken_ || endedLocked())
            return std::nullopt;
        Header request{op, Status::kOk, 0};
        iovec out[2] = {{&request, sizeof(request)},
                        {const_cast<std::uint8_t*>(data.data()), data.size()}};
        msghdr message{};
        message.msg_iov = out;
        message.msg_iovlen = 2;
        // One request at a time: the helper's queue is empty unless it stopped reading.
        if (sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT) < 0)
            return fail(errno == EAGAIN ? "stopped answering" : "ended");
        const short ready = WaitFor(fd_, POLLIN, kHelperAnswerMs);
        if (ready == 0)
            return fail("did not answer within 2 s");
        iovec in[2] = {{&reply, sizeof(reply)}, {payload.data(), payload.size()}};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        message = msghdr{};
        message.msg_iov = in;
        message.msg_iovlen = 2;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t n;
        do {
            n = recvmsg(fd_, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        const int socket = PassedSocket(message);
        if (n < static_cast<ssize_t>(sizeof(Header)) || reply.op != op) {
            if (socket >= 0)
                close(socket);
            return fail(n <= 0 ? "ended" : "answered out of turn");
        }
        if (passed != nullptr)
            *passed = socket;
        else if (socket >= 0)
            close(socket);
        return static_cast<std::size_t>(n) - sizeof(Header);
    }

    // Whether the helper can be asked no more: a call failed, or it has ended (its end of the
    // socket is closed) since the last call.
    bool broken() {
        std::lock_guard guard(mutex_);
        return broken_ || endedLocked();
    }
    int pid() const { return pid_; }
    // What became of the helper, for the diagnostic; empty while it serves.
    std::string fate() const {
        std::lock_guard guard(mutex_);
        return fate_;
    }

private:
    HelperChannel(int fd, pid_t pid) : fd_(fd), pid_(pid) {}

    static int PassedSocket(msghdr& message) {
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
                c->cmsg_len == CMSG_LEN(sizeof(int))) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c), sizeof(fd));
                return fd;
            }
        }
        return -1;
    }

    // Between calls nothing comes on the socket: anything seen there is its end.
    bool endedLocked() {
        if (broken_)
            return true;
        if (WaitFor(fd_, POLLIN, 0) != 0)
            fail("ended");
        return broken_;
    }

    std::nullopt_t fail(const char* what) {
        broken_ = true;
        fate_ = what;
        if (!reaped(WNOHANG)) {
            kill(pid_, SIGKILL);  // a stopped or stuck helper would hold its adapters
            reaped(0);
            return std::nullopt;
        }
        if (WIFSIGNALED(status_))
            fate_ += std::string(" (") + strsignal(WTERMSIG(status_)) + ")";
        else if (WIFEXITED(status_) && WEXITSTATUS(status_) != 0)
            fate_ += " (exit status " + std::to_string(WEXITSTATUS(status_)) + ")";
        return std::nullopt;
    }

    // Whether the helper has been waited for; `flags` 0 waits.
    bool reaped(int flags) {
        if (reaped_)
            return true;
        pid_t got;
        do {
            got = waitpid(pid_, &status_, flags);
        } while (got < 0 && errno == EINTR);
        reaped_ = got == pid_ || (got < 0 && errno == ECHILD);
        return reaped_;
    }

    const int fd_;
    const pid_t pid_;
    mutable std::mutex mutex_;
    bool broken_ = false;
    bool reaped_ = false;
    int status_ = 0;
    std::string fate_;
};

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An adapter opened by the helper: frames to send are written on the port's own socket, and
// the helper pushes every captured frame on it as it arrives, so a receive reads the socket
// and asks the helper nothing. A send does not wait for the driver either: a refusal comes
// back later as a pushed note, and the port counts as lost from then on.
class HelperPort final : public Port {
public:
    HelperPort(std::shared_ptr<HelperChannel> channel, int socket)
        : channel_(std::move(channel)), socket_(socket) {}
    ~HelperPort() override { close(socket_); }  // the helper closes the adapter
    HelperPort(const HelperPort&) = delete;
    HelperPort& operator=(const HelperPort&) = delete;

    // A helper that takes no frame for kHelperAnswerMs has stopped: the port is lost.
    bool send(std::span<const std::uint8_t> frame) override {
        if (lost_)
            return false;
        ssize_t n;
        for (;;) {
            n = ::send(socket_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                break;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
                (WaitFor(socket_, POLLOUT, kHelperAnswerMs) & POLLOUT) == 0)
                break;
        }
        lost_ = n != static_cast<ssize_t>(frame.size());
        return !lost_;
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override {
        if (auto n = take(buffer))
            return n;
        pollfd p{socket_, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30)));
        } while (ready < 0 && errno == EINTR);
        return ready > 0 ? take(buffer) : std::nullopt;
    }

    bool lost() const override { return lost_; }

private:
    // One pushed message without waiting: a frame is copied (cut to the buffer) and its length
    // returned; a note of a refused send marks the port lost. Nothing when nothing is there.
    std::optional<std::size_t> take(std::span<std::uint8_t> buffer) {
        capture::Pushed kind{};
        iovec in[2] = {{&kind, sizeof(kind)}, {buffer.data(), buffer.size()}};
        msghdr message{};
        message.msg_iov = in;
        message.msg_iovlen = 2;
        ssize_t n;
        do {
            n = recvmsg(socket_, &message, MSG_DONTWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;
        if (n < static_cast<ssize_t>(sizeof(kind))) {
            lost_ = true;  // the helper has gone
            return std::nullopt;
        }
        if (kind != capture::Pushed::kFrame) {
            lost_ = true;
            return std::nullopt;
        }
        return static_cast<std::size_t>(n) - sizeof(kind);
    }

    std::shared_ptr<HelperChannel> channel_;  // the helper lives while a port is open
    const int socket_;
    bool lost_ = false;
};

}  // namespace

HelperLink::HelperLink(std::string helperPath) : path_(std::move(helperPath)) {}

HelperLink::~HelperLink() = default;

std::shared_ptr<HelperChannel> HelperLink::channel() {
    if (channel_ && !channel_->broken())
        return channel_;
    if (channel_) {
        // Said each time: a helper that ends or stalls is worth knowing about.
        std::fprintf(stderr, "ferrovex: the capture helper %s; starting it again\n",
                     channel_->fate().c_str());
        channel_.reset();
    }
    int error = 0;
    channel_ = HelperChannel::Start(path_, error);
    ++started_;
    if (!channel_ && !reportedFailure_) {
        reportedFailure_ = true;
        std::fprintf(stderr,
                     "ferrovex: cannot start the capture helper %s: %s (members of the group "
                     "%s may use it)\n",
                     path_.c_str(), std::strerror(error), FERROVEX_CAPTURE_GROUP);
    }
    return channel_;
}

// A helper that ends or stalls during a request is started again and asked once more, within
// the same call: the caller learns of a failure only when the new helper fails too.
std::optional<std::vector<std::string>> HelperLink::listAdapters() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto helper = channel();
        if (!helper)
            return std::nullopt;
        if (auto names = listOn(*helper))
            return names;
        if (!helper->broken())
            return std::nullopt;  // the helper answered: the system cannot list adapters
    }
    reportEnded();
    return std::nullopt;
}

std::optional<std::vector<std::string>> HelperLink::listOn(HelperChannel& helper) {
    listed_.clear();
    listedBy_ = 0;
    std::vector<std::uint8_t> records(capture::kMaxFrame);
    Header reply{};
    const auto n = helper.call(Op::kList, {}, reply, records);
    if (!n || reply.status != Status::kOk)
        return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t at = 0; at + capture::kListRecordFixed <= *n;) {
        const Mac mac = MacAt(&records[at]);
        const std::size_t length = records[at + 6];
        at += capture::kListRecordFixed;
        if (at + length > *n)
            break;
        names.emplace_back(reinterpret_cast<const char*>(&records[at]), length);
        listed_.emplace_back(names.back(), mac);
        at += length;
    }
    listedBy_ = started_;
    return names;
}

std::unique_ptr<Port> HelperLink::open(const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto helper = channel();
        if (!helper)
            return nullptr;
        // A helper started since the listing has listed nothing, and opens only what it listed.
        if (listedBy_ != started_ && !listOn(*helper)) {
            if (helper->broken())
                continue;
            return nullptr;
        }
        Header reply{};
        int socket = -1;
        const auto answered = helper->call(Op::kOpen, Bytes(name), reply, {}, &socket);
        if (answered && reply.status == Status::kOk && socket >= 0)
            return std::make_unique<HelperPort>(helper, socket);
        if (socket >= 0)
            close(socket);
        if (answered && reply.status == Status::kTooMany)
            std::fprintf(stderr,
                         "ferrovex: the capture helper keeps at most %zu adapters open at once\n",
                         capture::kMaxPorts);
        if (answered || !helper->broken())
            return nullptr;
    }
    reportEnded();
    return nullptr;
}

// The adapters were not out of reach, the helper was: the call records a lost adapter with no
// device, so that no caller takes it for a missing powerline device.
void HelperLink::reportEnded() {
    const std::string fate = channel_ ? channel_->fate() : "";
    std::fprintf(stderr, "ferrovex: the capture helper ended%s%s and could not be started again\n",
                 fate.empty() ? "" : ": it ", fate.c_str());
    RecordOutcome(Outcome{
        .kind = OutcomeKind::AdapterLost, .device = {}, .status = 0, .mmtype = 0, .local = false});
}

std::optional<Mac> HelperLink::adapterMac(const std::string& name) {
    for (const auto& [listedName, mac] : listed_) {
        if (listedName == name)
            return mac;
    }
    return std::nullopt;
}

int HelperLink::helperPid() {
    return channel_ && !channel_->broken() ? channel_->pid() : 0;
}

std::string CaptureHelperPath() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&CaptureHelperPath), &self) != 0 &&
        self.dli_fname != nullptr) {
        // A program linking the core itself is named as it was started, maybe without a
        // directory: the kernel knows where it lies.
        const char* object =
            std::strchr(self.dli_fname, '/') != nullptr ? self.dli_fname : "/proc/self/exe";
        if (char* resolved = realpath(object, nullptr)) {
            std::string beside(resolved);
            std::free(resolved);
            beside = beside.substr(0, beside.find_last_of('/') + 1) + "ferrovex-capture";
            if (access(beside.c_str(), F_OK) == 0)
                return beside;
        }
    }
    return access(FERROVEX_CAPTURE_HELPER, F_OK) == 0 ? FERROVEX_CAPTURE_HELPER : "";
}

bool MayCaptureDirectly() {
    // A packet socket of protocol 0 receives nothing; making one asks only for the right.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool MayCaptureThroughHelper() {
    const std::string helper = CaptureHelperPath();
    return !helper.empty() && access(helper.c_str(), X_OK) == 0 &&
           getxattr(helper.c_str(), "security.capability", nullptr, 0) > 0;
}

std::unique_ptr<Link> ProductionLink() {
    if (!MayCaptureDirectly()) {
        if (std::string helper = CaptureHelperPath(); !helper.empty())
            return std::make_unique<HelperLink>(std::move(helper));
    }
    return std::make_unique<PcapLink>();
}

}  // namespace fvx
