// The service's HTTP endpoint against real sockets on loopback: what it answers, and that slow,
// idle or greedy clients cannot keep it from answering others. Loopback holds all of 127/8, so
// each "client" below has an address of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "daemon/http_server.h"

namespace fvx::daemon {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A running server whose /metrics says "metrics" and /healthz "ok".
class Served {
public:
    explicit Served(HttpLimits limits = {})
        : server_(
              [](std::string_view path) -> HttpReply {
                  if (path == "/metrics")
                      return {200, "text/plain", "metrics\n"};
                  if (path == "/healthz")
                      return {200, "text/plain", "ok\n"};
                  return {404, "text/plain", "not found\n"};
              },
              limits) {
        std::string error;
        EXPECT_TRUE(server_.bind("127.0.0.1", 0, error)) << error;
        thread_ = std::thread([this] { server_.run(); });
    }
    ~Served() {
        server_.stop();
        thread_.join();
    }
    int port() const { return server_.port(); }

private:
    HttpServer server_;
    std::thread thread_;
};

// A connected socket from `from` (an address of 127/8); -1 when it could not connect.
int Connect(int port, const char* from = "127.0.0.1") {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Send(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Whole replies in `got` (a head, and as many body bytes as its Content-Length says, or none
// for the answer to a HEAD).
int WholeReplies(const std::string& got, bool headOnly) {
    int count = 0;
    std::size_t at = 0;
    for (;;) {
        const auto end = got.find("\r\n\r\n", at);
        if (end == std::string::npos)
            return count;
        const auto field = got.find("Content-Length: ", at);
        const std::size_t length =
            headOnly || field == std::string::npos || field > end
                ? 0
                : std::stoul(got.substr(field + 16, got.find("\r\n", field) - field - 16));
        if (got.size() < end + 4 + length)
            return count;
        ++count;
        at = end + 4 + length;
    }
}

// What arrives within `wait`, until the server closes or `replies` whole replies came.
std::string Receive(int fd, milliseconds wait, int replies = 1, bool headOnly = false) {
    std::string got;
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline && WholeReplies(got, headOnly) < replies) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// True when the server closed `fd` within `wait`.
bool ClosedWithin(int fd, milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[256];
            if (recv(fd, buffer, sizeof buffer, 0) <= 0)
                return true;
        }
    }
    return false;
}

std::string Get(int port, const std::string& path, const char* from = "127.0.0.1") {
    const int fd = Connect(port, from);
    if (fd < 0)
        return "";
    Send(fd, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string reply = Receive(fd, milliseconds(5000));
    close(fd);
    return reply;
}

TEST(HttpServer, AnswersItsPathsAndRefusesWhatItDoesNotServe) {
    Served served;
    const struct {
        std::string request;
        const char* statusLine;
        const char* body;  // nullptr: none
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "metrics\n"},
        {"GET /healthz?verbose=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", "ok\n"},
        {"GET /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "not found\n"},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", nullptr},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405", nullptr},
        {"GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400", nullptr},
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400", nullptr},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const int fd = Connect(served.port());
        ASSERT_GE(fd, 0);
        Send(fd, c.request);
        const std::string reply = Receive(fd, milliseconds(3000), 1, c.request.starts_with("HEAD"));
        close(fd);
        EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << reply;
        const std::string body = reply.substr(std::min(reply.size(), reply.find("\r\n\r\n") + 4));
        if (c.body != nullptr) {
            EXPECT_EQ(body, c.body);
        }
        if (c.request.starts_with("HEAD")) {
            EXPECT_EQ(body, "") << "a HEAD is answered without the body";
        }
    }
}

TEST(HttpServer, KeepsAConnectionForTheNextRequestUnlessAskedToClose) {
    Served served;
    const int fd = Connect(served.port());
    ASSERT_GE(fd, 0);
    // Two requests in one write (pipelined), then a third on the same connection.
    Send(fd, "GET /metrics HTTP/1.1\r\n\r\nGET /healthz HTTP/1.1\r\n\r\n");
    const std::string two = Receive(fd, milliseconds(3000), 2);
    EXPECT_NE(two.find("metrics\n"), std::string::npos) << two;
    EXPECT_NE(two.find("ok\n"), std::string::npos) << two;
    Send(fd, "GET /healthz HTTP/1.1\r\nConnection: close\r\n\r\n");
    const std::string last = Receive(fd, milliseconds(3000));
    EXPECT_NE(last.find("Connection: close"), std::string::npos) << last;
    EXPECT_TRUE(ClosedWithin(fd, milliseconds(3000)));
    close(fd);
}

// A client that sends a byte now and then still runs out of time: the bound is on the whole
// request, not on the gap between bytes. Idle connections go the same way.
TEST(HttpServer, ARequestHasABoundedTimeAsAWhole) {
    HttpLimits limits;
    limits.requestTime = milliseconds(600);
    Served served(limits);
    const int slow = Connect(served.port(), "127.0.0.2");
    const int idle = Connect(served.port(), "127.0.0.3");
    ASSERT_GE(slow, 0);
    ASSERT_GE(idle, 0);
    const std::string request = "GET /metrics HTTP/1.1\r\n\r\n";
    const auto start = Clock::now();
    bool closed = false;
    for (std::size_t i = 0; i + 1 < request.size() && !closed; ++i) {
        if (send(slow, &request[i], 1, MSG_NOSIGNAL) != 1)
            break;
        closed = ClosedWithin(slow, milliseconds(200));
    }
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(closed || ClosedWithin(slow, milliseconds(3000)));
    // 24 bytes at one per 200 ms would take 4.8 s; the bound ends it near 0.6 s.
    EXPECT_LT(elapsed, milliseconds(4000));
    EXPECT_TRUE(ClosedWithin(idle, milliseconds(3000)));
    EXPECT_NE(Get(served.port(), "/metrics").find("metrics\n"), std::string::npos);
    close(slow);
    close(idle);
}

TEST(HttpServer, OneClientHoldsOnlyItsShareOfConnections) {
    HttpLimits limits;
    limits.perClient = 4;
    Served served(limits);
    std::vector<int> held;
    for (int i = 0; i < limits.perClient; ++i)
        held.push_back(Connect(served.port(), "127.0.0.2"));
    const int extra = Connect(served.port(), "127.0.0.2");
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(ClosedWithin(extra, milliseconds(3000))) << "a fifth connection was kept";
    EXPECT_NE(Get(served.port(), "/healthz").find("ok\n"), std::string::npos)
        << "another client was refused";
    // The four it holds still work.
    Send(held[0], "GET /healthz HTTP/1.1\r\n\r\n");
    EXPECT_NE(Receive(held[0], milliseconds(3000)).find("ok\n"), std::string::npos);
    close(extra);
    for (const int fd : held)
        close(fd);
}

// The goal: with a thousand slow or idle connections from many clients, 19 of 20 scrapes are
// answered within a second. Asserted here with a generous bound (3 s) so that a loaded machine
// does not fail it; the times seen are printed.
TEST(HttpServer, ScrapesAreAnsweredBesideAThousandSlowAndIdleConnections) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2600)
        GTEST_SKIP() << "needs 2600 descriptors, may have " << files.rlim_cur;

    Served served;
    std::vector<int> crowd;
    for (int i = 0; i < 1000; ++i) {
        const std::string from =
            "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
        const int fd = Connect(served.port(), from.c_str());
        if (fd >= 0)
            crowd.push_back(fd);
        if (fd >= 0 && i % 2 == 0)
            Send(fd, "GET /metrics HTTP/1.1\r\nX-Slow: ");  // a head that never ends
    }
    ASSERT_GE(crowd.size(), 990u);

    int answered = 0;
    std::vector<long long> times;
    for (int i = 0; i < 20; ++i) {
        // The slow half sends one more byte between scrapes.
        for (std::size_t k = 0; k < crowd.size(); k += 2)
            send(crowd[k], "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        const auto start = Clock::now();
        const bool ok =
            Get(served.port(), "/metrics", "127.0.0.1").find("metrics\n") != std::string::npos;
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        times.push_back(took);
        answered += ok && took < 3000;
    }
    std::string seen;
    for (const long long t : times)
        seen += std::to_string(t) + " ";
    std::printf("scrape times (ms) beside 1000 slow or idle connections: %s\n", seen.c_str());
    EXPECT_GE(answered, 19) << seen;
    for (const int fd : crowd)
        close(fd);
}

}  // namespace
}  // namespace fvx::daemon
