// The daemon's control socket: a Unix stream socket on which a test asks for the simulated
// devices' state. One request per connection: a line "state" is answered with one JSON
// document and a newline, then the daemon closes the connection. The socket is made
// owner-only, since the state holds keys in the clear.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plcsim {

class ControlSocket {
public:
    using Handler = std::function<std::string(const std::string& request)>;

    // Binds and listens on `path`; a stale socket left there by an earlier run is replaced,
    // anything else at that path is an error. Throws std::runtime_error.
    explicit ControlSocket(std::string path);
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    using Clock = std::chrono::steady_clock;

    // The descriptors to wait on: the listening socket, then each open connection (for its
    // request, or for room to send its reply).
    std::vector<pollfd> pollFds() const;
    // Moves every connection on as far as it can go without waiting, given what the wait on
    // pollFds() reported: accepts, reads, answers, sends, and drops a client that has not
    // sent its line within 500 ms or not taken its reply within 500 ms more. Nothing here
    // blocks, so a client that stays idle never holds up the simulated devices.
    void serve(const std::vector<pollfd>& ready, const Handler& handler);
    // When the oldest connection runs out of time, if any is open.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    struct Client {
        int fd;
        std::string request;
        std::string reply;  // what is left to send once answered
        bool answered = false;
        Clock::time_point deadline;
    };
    void accept();
    // False when the connection is finished (answered and sent, failed or given up).
    bool advance(Client& client, short events, const Handler& handler);

    std::string path_;
    int fd_ = -1;
    std::vector<Client> clients_;
};

// Client side for tests and scripts: sends `request` and returns the reply without its
// trailing newline, or nothing (with the reason in `error`) when it cannot be had.
std::optional<std::string> queryControl(const std::string& path, const std::string& request,
                                        std::string& error);

}  // namespace plcsim
