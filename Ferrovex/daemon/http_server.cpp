/*
 * A single-threaded HTTP/1.x server on epoll. It answers GET and HEAD requests without a body,
 * using whatever the handler returns for the path. bind opens the listening socket. run then
 * loops, each round closing connections past their deadline and waiting for events, until stop
 * writes to the eventfd. Each connection alternates between reading a request head and writing one
 * reply, tracked by its writing flag, with deadline bounding either phase. Connections are limited
 * in total and per client address; when full, the longest-waiting reader is evicted.
 */
#include "daemon/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

namespace fvx::daemon {
namespace {

using Clock = std::chrono::steady_clock;

// Any status not listed, e.g. 500, gets the phrase "Error".
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

// ASCII only; used to compare header names and values without regard to case.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

std::string_view TrimSpaces(std::string_view text) {
    // A trailing \r is stripped because lines are split on \n only, which makes CRLF and bare LF
    // heads parse alike.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The client's address without its port: the unit of the per-client bound.
std::string PeerAddress(const sockaddr_storage& peer) {
    // An address family other than IPv4 and IPv6 gives an empty string, so all such clients share
    // one per-client count.
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
    } else if (peer.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// One parsed request head.
struct Request {
    std::string method;
    std::string path;
    bool keepAlive = true;
    bool hasBody = false;
    bool valid = false;
};

// valid starts false, so every early return below yields a request that serveHead answers with
// 400.
Request ParseHead(std::string_view head) {
    Request request;
    const auto lineEnd = head.find('\n');
    const std::string_view line = TrimSpaces(head.substr(0, lineEnd));
    const auto firstSpace = line.find(' ');
    const auto lastSpace = line.rfind(' ');
    // The line needs two distinct spaces: "GET / HTTP/1.1" passes, while "GET /" has a single
    // space and fails.
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return request;
    request.method = std::string(line.substr(0, firstSpace));
    // Any inner spaces stay in the target. Example: "GET /metrics?x=1 HTTP/1.1" gives method GET
    // and target /metrics?x=1, then path /metrics.
    std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return request;
    // HTTP/1.0 closes after the reply unless a Connection header asks for keep-alive.
    request.keepAlive = version == "HTTP/1.1";
    target = target.substr(0, target.find('?'));
    request.path = std::string(target);

    std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view header = rest.substr(0, end);
        rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
        const auto colon = header.find(':');
        // Lines without a colon are ignored, including the blank line that ends the head.
        if (colon == std::string_view::npos)
            continue;
        const std::string name = Lower(TrimSpaces(header.substr(0, colon)));
        const std::string value = Lower(TrimSpaces(header.substr(colon + 1)));
        if (name == "connection") {
            // close is checked first and matched as a substring, so "keep-alive, close" closes.
            if (value.find("close") != std::string::npos)
                request.keepAlive = false;
            else if (value.find("keep-alive") != std::string::npos)
                request.keepAlive = true;
        } else if ((name == "content-length" && value != "0") || name == "transfer-encoding") {
            request.hasBody = true;
        }
    }
    // The path must start with '/', so targets such as "*" or an absolute URL are rejected.
    request.valid = !request.path.empty() && request.path.front() == '/';
    return request;
}

// The end of the request head in `buffer` (just past its blank line), or npos.
std::size_t HeadEnd(const std::string& buffer) {
    // Both endings are searched and the earlier one wins. Example: "GET / HTTP/1.1\n\n" has lf at
    // 14, so the head ends at 16.
    const auto crlf = buffer.find("\r\n\r\n");
    const auto lf = buffer.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

}  // namespace

struct HttpServer::Loop {
    // in holds unparsed bytes, which may include pipelined requests; out holds the whole reply,
    // and sent counts how much of it has gone.
    struct Connection {
        int fd = -1;
        std::string client;
        std::string in;
        std::string out;
        std::size_t sent = 0;
        // writing is true from reply until the reply is fully sent. While it is set, events go to
        // flush and makeRoom leaves the connection alone.
        bool writing = false;
        bool closeAfterReply = false;
        // The deadline is the request time while reading and the reply time while writing; expire
        // closes the connection once it passes.
        Clock::time_point deadline;
    };

    Handler handler;
    HttpLimits limits;
    int listener = -1;
    int epoll = -1;
    int wake = -1;
    int port = 0;
    std::unordered_map<int, Connection> connections;
    // Counts open connections per client address. Entries are erased at zero so the map only holds
    // live clients.
    std::map<std::string, int> perClient;

    ~Loop() {
        for (auto& [fd, connection] : connections)
            close(fd);
        for (const int fd : {listener, epoll, wake}) {
            if (fd >= 0)
                close(fd);
        }
    }

    void watch(int fd, std::uint32_t events, int op) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        // The result of epoll_ctl is not checked here.
        epoll_ctl(epoll, op, fd, &event);
    }

    void drop(int fd) {
        const auto it = connections.find(fd);
        if (it == connections.end())
            return;
        // The client's count is lowered before the connection is erased, while its client string
        // is still reachable.
        if (--perClient[it->second.client] <= 0)
            perClient.erase(it->second.client);
        epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        connections.erase(it);
    }

    // Makes room for one more connection: the one that has waited longest for its request
    // goes (one in the middle of a reply is let finish).
    bool makeRoom() {
        int oldest = -1;
        // Only readers are candidates. If every connection is writing, makeRoom fails and the
        // newcomer is refused.
        Clock::time_point earliest = Clock::time_point::max();
        for (const auto& [fd, connection] : connections) {
            if (!connection.writing && connection.deadline < earliest) {
                earliest = connection.deadline;
                oldest = fd;
            }
        }
        if (oldest < 0)
            return false;
        drop(oldest);
        return true;
    }

    void accept() {
        for (;;) {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            // The listener is non-blocking, so the loop takes every pending connection until
            // accept4 fails.
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;  // EAGAIN: all taken; anything else: the next round tries again
            const std::string client = PeerAddress(peer);
            // operator[] inserts a zero entry for a new address; it is erased again below when the
            // connection is refused.
            const bool roomForClient = perClient[client] < limits.perClient;
            if (!roomForClient ||
                (static_cast<int>(connections.size()) >= limits.maxConnections && !makeRoom())) {
                if (perClient[client] == 0)
                    perClient.erase(client);
                close(fd);
                continue;
            }
            const int one = 1;
            // With TCP_NODELAY, small replies go out at once instead of waiting to be merged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++perClient[client];
            Connection& connection = connections[fd];
            connection.fd = fd;
            connection.client = client;
            connection.deadline = Clock::now() + limits.requestTime;
            // EPOLLRDHUP reports when the client shuts down its sending side.
            watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
        }
    }

    void reply(Connection& connection, const Request& request, HttpReply answer) {
        // A default Request has keepAlive true, so with 431 the close comes only from the status.
        // In that case the oversized head is still in the buffer and cannot be skipped.
        if (!request.keepAlive || answer.status == 400 || answer.status == 431)
            connection.closeAfterReply = true;
        std::string head =
            "HTTP/1.1 " + std::to_string(answer.status) + " " + ReasonPhrase(answer.status) +
            "\r\nContent-Type: " + answer.contentType +
            "\r\nContent-Length: " + std::to_string(answer.body.size()) +
            (answer.status == 405 ? "\r\nAllow: GET, HEAD" : "") +
            "\r\nConnection: " + (connection.closeAfterReply ? "close" : "keep-alive") + "\r\n\r\n";
        connection.out = std::move(head);
        // HEAD keeps the GET Content-Length but sends no body.
        if (request.method != "HEAD")
            connection.out += answer.body;
        connection.sent = 0;
        connection.writing = true;
        connection.deadline = Clock::now() + limits.replyTime;
    }

    // Answers the request at the front of the connection's buffer, when it is whole.
    void serveHead(Connection& connection) {
        const std::size_t end = HeadEnd(connection.in);
        // Without a complete head, the buffered size is checked; with one, the head's own length.
        // With maxHead 8192, a complete head ending at 8200 still gets 431.
        if (end == std::string::npos ? connection.in.size() > limits.maxHead
                                     : end > limits.maxHead) {
            reply(connection, {}, {431, "text/plain; charset=utf-8", "request too large\n"});
            return;
        }
        if (end == std::string::npos)
            return;
        const Request request = ParseHead(std::string_view(connection.in).substr(0, end));
        // Only the head is erased, so the bytes of a pipelined next request stay for the next
        // serveHead.
        connection.in.erase(0, end);
        if (!request.valid || request.hasBody) {
            reply(connection, request, {400, "text/plain; charset=utf-8", "bad request\n"});
        } else if (request.method != "GET" && request.method != "HEAD") {
            reply(connection, request,
                  {405, "text/plain; charset=utf-8", "only GET and HEAD are served\n"});
        } else {
            // The handler runs on the loop thread, so every other connection waits while it works.
            reply(connection, request, handler(request.path));
        }
    }

    // Sends what it can; true while the connection stays open.
    bool flush(Connection& connection) {
        while (connection.sent < connection.out.size()) {
            const ssize_t n =
                send(connection.fd, connection.out.data() + connection.sent,
                     connection.out.size() - connection.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The loop waits for EPOLLOUT only when the socket buffer is full; it switches
                // back to EPOLLIN once the reply is done.
                watch(connection.fd, EPOLLOUT | EPOLLRDHUP, EPOLL_CTL_MOD);
                return true;
            }
            // A zero send or any other error ends the connection.
            if (n <= 0)
                return false;
            connection.sent += static_cast<std::size_t>(n);
        }
        if (connection.closeAfterReply)
            return false;
        // Ready for the next request on the same connection, which has the whole request time
        // again; one already in the buffer (pipelined) is served at once.
        connection.out.clear();
        connection.sent = 0;
        connection.writing = false;
        connection.deadline = Clock::now() + limits.requestTime;
        watch(connection.fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
        serveHead(connection);
        // A pipelined request may be answered right away; each one recurses into flush once more.
        return !connection.writing || flush(connection);
    }

    // Reads what arrived; true while the connection stays open.
    bool receive(Connection& connection) {
        char buffer[4096];
        bool ended = false;  // the client will send nothing more (it may still read)
        for (;;) {
            const ssize_t n = recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n < 0)
                return false;
            if (n == 0) {
                ended = true;
                break;
            }
            connection.in.append(buffer, static_cast<std::size_t>(n));
            // Reading stops once the buffer passes maxHead plus one chunk. That is enough for
            // serveHead to answer 431, and the rest is left in the socket.
            if (connection.in.size() > limits.maxHead + sizeof buffer)
                break;
        }
        // After end of input, a pending reply is still sent, then the connection closes.
        if (ended)
            connection.closeAfterReply = true;
        serveHead(connection);
        // With no reply under way, the connection stays open only while the client may still send;
        // a partial head from a client that ended is dropped.
        if (!connection.writing)
            return !ended;
        return flush(connection);
    }

    void event(int fd, std::uint32_t events) {
        const auto it = connections.find(fd);
        if (it == connections.end())
            return;
        Connection& connection = it->second;
        bool open = true;
        if (connection.writing) {
            // While writing, an error or hang-up closes the connection instead of trying to send.
            open = (events & (EPOLLERR | EPOLLHUP)) == 0 && flush(connection);
        } else {
            open = receive(connection);
        }
        if (!open)
            drop(fd);
    }

    // Closes the connections whose time ran out; the milliseconds to the next deadline.
    int expire() {
        const auto now = Clock::now();
        std::vector<int> late;
        Clock::time_point next = Clock::time_point::max();
        for (const auto& [fd, connection] : connections) {
            // Late connections are dropped whether reading or writing; the rest set the next
            // wake-up.
            if (connection.deadline <= now)
                late.push_back(fd);
            else
                next = std::min(next, connection.deadline);
        }
        for (const int fd : late)
            drop(fd);
        if (next == Clock::time_point::max())
            return -1;
        // ceil keeps epoll from waking just before a deadline, e.g. 2.3 ms becomes 3. The clamp
        // holds the wait between 1 ms and 60 s, and -1 waits with no limit when no connection is
        // open.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return static_cast<int>(std::clamp<long long>(wait, 1, 60000));
    }
};

// The epoll and eventfd are made here; bind must succeed before run registers the listener.
HttpServer::HttpServer(Handler handler, HttpLimits limits) : loop_(std::make_unique<Loop>()) {
    loop_->handler = std::move(handler);
    loop_->limits = limits;
    loop_->epoll = epoll_create1(EPOLL_CLOEXEC);
    loop_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(const std::string& host, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "cannot listen on " + host + ":" + service + ": " + gai_strerror(rc);
        return false;
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    // Only the first address getaddrinfo returns is tried.
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR lets a restarted service bind while old connections linger; the backlog is
    // 1024.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
        error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks a free port; getsockname reads the chosen one so port() can
    // report it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    loop_->port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    loop_->listener = fd;
    return true;
}

int HttpServer::port() const {
    return loop_->port;
}

void HttpServer::run() {
    Loop& loop = *loop_;
    // run relies on bind having set listener; both the listener and the wake eventfd are watched
    // for input.
    loop.watch(loop.listener, EPOLLIN, EPOLL_CTL_ADD);
    loop.watch(loop.wake, EPOLLIN, EPOLL_CTL_ADD);
    epoll_event events[64];
    for (;;) {
        // Expiry runs before each wait and gives its timeout.
        const int timeout = loop.expire();
        const int n = epoll_wait(loop.epoll, events, 64, timeout);
        // EINTR goes round again; any other failure ends run.
        if (n < 0 && errno != EINTR)
            return;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // The wake event ends run at once, and the rest of the batch is ignored; open
            // connections are closed only when the Loop is destroyed.
            if (fd == loop.wake)
                return;
            if (fd == loop.listener)
                loop.accept();
            else
                loop.event(fd, events[i].events);
        }
    }
}

void HttpServer::stop() {
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable, which wakes run's epoll_wait.
    [[maybe_unused]] const ssize_t written = write(loop_->wake, &one, sizeof one);
}

}  // namespace fvx::daemon
