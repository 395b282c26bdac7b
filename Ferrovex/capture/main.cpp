// ferrovex-capture: the only program of the product with the rights to capture and send raw
// frames. The library starts it with a socket pair on its standard input and asks it to list
// the Ethernet adapters and open them with the management filter; each open adapter then has
// a socket of its own, on which the helper sends what the library writes and passes back every
// frame the adapter captures as it arrives. It sends nothing but powerline management frames
// from the adapter's own address, only on adapters it listed itself, keeps at most kMaxPorts
// adapters open for its library, and ends when the program that started it goes away.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_protocol.h"
#include "capture/load_path.h"
#include "link/pcap_link.h"

namespace fvx::capture {
namespace {

constexpr int kControl = 0;

bool IsSeqpacketSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

// One adapter the library opened: the capture, the helper's end of the port's socket, and
// the adapter's own address, the only source its frames may carry.
struct OpenPort {
    std::unique_ptr<PcapPort> capture;
    int socket = -1;
    Mac own{};
};

class Relay {
public:
    ~Relay() {
        for (const OpenPort& port : ports_)
            close(port.socket);
    }

    // Serves the control socket and relays the open ports' frames both ways until the parent
    // closes its end; returns the exit status.
    int run() {
        std::vector<pollfd> waits;
        for (;;) {
            waits.assign(1, pollfd{kControl, POLLIN, 0});
            for (const OpenPort& port : ports_) {
                waits.push_back({port.socket, POLLIN, 0});
                waits.push_back({port.capture->readableFd(), POLLIN, 0});
            }
            if (poll(waits.data(), waits.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            // The ports first: a request on the control socket may open another one.
            for (std::size_t i = ports_.size(); i-- > 0;) {
                const short fromLibrary = waits[1 + 2 * i].revents;
                const short captured = waits[2 + 2 * i].revents;
                bool keep = true;
                if (captured != 0)
                    keep = pushCaptured(ports_[i], captured);
                if (keep && fromLibrary != 0)
                    keep = sendWritten(ports_[i]);
                if (!keep) {
                    close(ports_[i].socket);
                    ports_.erase(ports_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
            if (waits[0].revents != 0) {
                if (const auto status = serveControl())
                    return *status;
            }
        }
    }

private:
    // One control request; an exit status when the helper is to end.
    std::optional<int> serveControl() {
        const ssize_t n = recv(kControl, message_.data(), message_.size(), 0);
        if (n == 0)
            return 0;  // the parent has gone
        if (n < 0)
            return errno == EINTR ? std::nullopt : std::optional(1);
        if (static_cast<std::size_t>(n) < sizeof(Header))
            return 1;  // not the library speaking
        Header header;
        std::memcpy(&header, message_.data(), sizeof(header));
        const std::span<const std::uint8_t> payload(message_.data() + sizeof(header),
                                                    static_cast<std::size_t>(n) - sizeof(header));
        bool replied = false;
        switch (header.op) {
            case Op::kList:
                replied = list(header);
                break;
            case Op::kOpen:
                replied = open(header, payload);
                break;
            default:
                replied = reply(header, Status::kRefused);
                break;
        }
        return replied ? std::nullopt : std::optional(1);
    }

    bool list(const Header& request) {
        const auto names = link_.listAdapters();
        if (!names)
            return reply(request, Status::kFailed);
        listed_.clear();
        std::vector<std::uint8_t> records;
        for (const auto& name : *names) {
            const auto mac = link_.adapterMac(name);
            if (!mac || name.size() > 255)
                continue;
            listed_.push_back(name);
            records.insert(records.end(), mac->begin(), mac->end());
            records.push_back(static_cast<std::uint8_t>(name.size()));
            records.insert(records.end(), name.begin(), name.end());
        }
        return reply(request, Status::kOk, records);
    }

    bool open(const Header& request, std::span<const std::uint8_t> payload) {
        const std::string name(payload.begin(), payload.end());
        if (std::find(listed_.begin(), listed_.end(), name) == listed_.end()) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to open '%s': not an adapter it listed\n",
                         Printable(name).c_str());
            return reply(request, Status::kRefused);
        }
        closeAbandonedPorts();
        if (ports_.size() >= kMaxPorts) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to open '%s': %zu adapters are open already\n",
                         Printable(name).c_str(), ports_.size());
            return reply(request, Status::kTooMany);
        }
        const auto own = link_.adapterMac(name);
        auto capture = own ? link_.openCapture(name) : nullptr;
        if (!capture || capture->readableFd() < 0)
            return reply(request, Status::kFailed);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return reply(request, Status::kFailed);
        const bool replied = reply(request, Status::kOk, {}, pair[1]);
        close(pair[1]);
        if (!replied) {
            close(pair[0]);
            return false;
        }
        ports_.push_back(OpenPort{std::move(capture), pair[0], *own});
        return true;
    }

    // Closes the ports the library has closed its end of and this loop has not yet noticed
    // (a close and the next open can arrive together), after sending what was written on them.
    void closeAbandonedPorts() {
        for (std::size_t i = ports_.size(); i-- > 0;) {
            pollfd p{ports_[i].socket, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR)) == 0)
                continue;
            // What was queued before the close, then the end (sendWritten false).
            for (std::size_t queued = 0; queued < 64 && sendWritten(ports_[i]); ++queued) {
            }
            close(ports_[i].socket);
            ports_.erase(ports_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // Sends the frame the library wrote on the port, if it is a management frame; false when
    // the library has closed the port.
    bool sendWritten(OpenPort& port) {
        const ssize_t n = recv(port.socket, message_.data(), kMaxSentFrame + 1, MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n == 0)
            return false;
        const std::span<const std::uint8_t> frame(message_.data(), static_cast<std::size_t>(n));
        if (!IsManagementFrame(frame)) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to send a frame that is not a "
                         "powerline management frame\n");
            push(port, Pushed::kSendRefused);
        } else if (!IsFromAddress(frame, port.own)) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to send a frame whose source is not the "
                         "adapter's own address\n");
            push(port, Pushed::kSendRefused);
        } else if (!port.capture->send(frame)) {
            push(port, Pushed::kSendFailed);
        }
        return true;
    }

    // Passes on every frame the capture holds. A library that does not read loses frames, as
    // a full capture ring would, rather than stopping the helper. An adapter whose capture
    // failed (it went away) is reported lost and closed: false.
    bool pushCaptured(OpenPort& port, short events) {
        std::span<std::uint8_t> frame(message_.data() + 1, kMaxFrame);
        bool any = false;
        while (const auto n = port.capture->take(frame)) {
            any = true;
            message_[0] = static_cast<std::uint8_t>(Pushed::kFrame);
            ::send(port.socket, message_.data(), 1 + *n, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        if (!any && (events & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            push(port, Pushed::kSendFailed);
            return false;
        }
        return true;
    }

    static void push(const OpenPort& port, Pushed note) {
        ::send(port.socket, &note, sizeof(note), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // The reply to request, with a socket passed along when `passed` is one.
    static bool reply(const Header& request, Status status,
                      std::span<const std::uint8_t> payload = {}, int passed = -1) {
        Header header = request;
        header.status = status;
        iovec parts[2] = {{&header, sizeof(header)},
                          {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
        if (passed >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &passed, sizeof(passed));
        }
        return sendmsg(kControl, &message, MSG_NOSIGNAL) >= 0;
    }

    static std::string Printable(const std::string& text) {
        std::string out;
        for (const char c : text.substr(0, 64))
            out += c >= 0x20 && c < 0x7F ? c : '?';
        return out;
    }

    PcapLink link_;
    std::vector<std::string> listed_;
    std::vector<OpenPort> ports_;
    std::vector<std::uint8_t> message_ = std::vector<std::uint8_t>(kMaxMessage);
};

}  // namespace
}  // namespace fvx::capture

int main() {
    using namespace fvx::capture;
    // Nothing the caller's environment says reaches the capture library or anything it loads,
    // and no descriptor but the control socket and the diagnostics stays open.
    clearenv();
    close_range(3, ~0U, 0);
    if (!IsSeqpacketSocket(kControl)) {
        std::fprintf(stderr,
                     "ferrovex-capture: the Ferrovex library starts this program and speaks to "
                     "it over a socket; it is not meant to be run by hand\n");
        return 2;
    }
    if (const std::string why = UnsafeLoadPath(); !why.empty()) {
        std::fprintf(stderr, "ferrovex-capture: refusing to run: %s\n", why.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return Relay().run();
}
