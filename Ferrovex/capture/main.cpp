// ferrovex-capture: the only program of the product with the rights to capture and send raw
// frames. The library starts it with a socket pair on its standard input and asks it to list
// the Ethernet adapters, open them with the management filter, send frames and pass received
// ones back. It sends nothing but powerline management frames, only on adapters it listed
// itself, and ends when the program that started it goes away.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_protocol.h"
#include "capture/load_path.h"
#include "link/pcap_link.h"

namespace fvx::capture {
namespace {

constexpr int kControl = 0;
// A wait for a frame looks at the control socket this often, so the helper notices a parent
// that went away even while the parent had asked it to wait long.
constexpr std::uint32_t kWaitSliceMs = 100;

bool IsSeqpacketSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

bool ParentGone() {
    pollfd p{kControl, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class Relay {
public:
    // Serves requests until the parent closes its end; returns the exit status.
    int run() {
        std::vector<std::uint8_t> message(kMaxMessage);
        for (;;) {
            const ssize_t n = recv(kControl, message.data(), message.size(), 0);
            if (n == 0)
                return 0;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return 1;
            }
            if (static_cast<std::size_t>(n) < sizeof(Header))
                return 1;  // not the library speaking
            Header header;
            std::memcpy(&header, message.data(), sizeof(header));
            const std::span<const std::uint8_t> payload(
                message.data() + sizeof(header), static_cast<std::size_t>(n) - sizeof(header));
            if (!serve(header, payload))
                return 1;
        }
    }

private:
    bool serve(const Header& request, std::span<const std::uint8_t> payload) {
        switch (request.op) {
            case Op::kList:
                return list(request);
            case Op::kOpen:
                return open(request, payload);
            case Op::kClose:
                ports_.erase(request.port);
                return reply(request, Status::kOk);
            case Op::kSend:
                return send(request, payload);
            case Op::kReceive:
                return receive(request);
        }
        return reply(request, Status::kRefused);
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
        return reply(request, Status::kOk, 0, records);
    }

    bool open(const Header& request, std::span<const std::uint8_t> payload) {
        const std::string name(payload.begin(), payload.end());
        bool wasListed = false;
        for (const auto& listed : listed_)
            wasListed = wasListed || listed == name;
        if (!wasListed) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to open '%s': not an adapter it listed\n",
                         Printable(name).c_str());
            return reply(request, Status::kRefused);
        }
        auto port = link_.open(name);
        if (!port)
            return reply(request, Status::kFailed);
        const std::uint16_t id = nextPort_++;
        ports_[id] = std::move(port);
        return reply(request, Status::kOk, id);
    }

    bool send(const Header& request, std::span<const std::uint8_t> frame) {
        const auto port = ports_.find(request.port);
        if (port == ports_.end())
            return reply(request, Status::kRefused);
        if (!IsManagementFrame(frame)) {
            std::fprintf(stderr,
                         "ferrovex-capture: refused to send a frame that is not a "
                         "powerline management frame\n");
            return reply(request, Status::kRefused);
        }
        return reply(request, port->second->send(frame) ? Status::kOk : Status::kFailed);
    }

    bool receive(const Header& request) {
        const auto port = ports_.find(request.port);
        if (port == ports_.end())
            return reply(request, Status::kRefused);
        std::vector<std::uint8_t> frame(std::min<std::size_t>(request.capacity, kMaxFrame));
        std::uint32_t left = request.waitMs;
        for (;;) {
            const std::uint32_t slice = std::min(left, kWaitSliceMs);
            if (const auto n = port->second->receive(frame, slice)) {
                frame.resize(*n);
                return reply(request, Status::kOk, request.port, frame);
            }
            left -= slice;
            if (left == 0)
                return reply(request, Status::kNothing);
            if (ParentGone())
                return false;
        }
    }

    bool reply(const Header& request, Status status, std::uint16_t port = 0,
               std::span<const std::uint8_t> payload = {}) {
        Header header = request;
        header.status = status;
        header.port = port != 0 ? port : request.port;
        iovec parts[2] = {{&header, sizeof(header)},
                          {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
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
    std::map<std::uint16_t, std::unique_ptr<Port>> ports_;
    std::uint16_t nextPort_ = 1;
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
