// The service's HTTP endpoint (/metrics, /healthz): one thread, every connection on one epoll
// set, so that a connection costs a descriptor and a buffer, never a worker. Slow or idle
// clients cannot keep the endpoints from answering: a request must arrive whole within a
// bounded time, a reply must leave within one, each client address may hold only a few
// connections, and when all places are taken the connection waiting longest for its request
// makes room for a new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fvx::daemon {

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
};

struct HttpLimits {
    int maxConnections = 512;  // of all clients together
    int perClient = 16;        // from one client address
    // From the connection's start, or the end of its previous reply, to a whole request head:
    // a client sending a byte at a time, or nothing, is closed when it runs out.
    std::chrono::milliseconds requestTime{10000};
    std::chrono::milliseconds replyTime{10000};  // to send a whole reply
    std::size_t maxHead = 8192;                  // request line and headers
};

class HttpServer {
public:
    // Answers a GET (or HEAD) of `path` (without its query).
    using Handler = std::function<HttpReply(std::string_view path)>;

    HttpServer(Handler handler, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `host` (a numeric address or a name) and `port` (0: any free one); false with
    // `error` when it cannot.
    bool bind(const std::string& host, int port, std::string& error);
    // The port listened on.
    int port() const;
    // Serves until stop(); call on a thread of its own.
    void run();
    // Ends run() (from any thread, also before run() started); open connections are closed.
    void stop();

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
};

}  // namespace fvx::daemon
