// The daemon's control socket: a Unix stream socket on which a test asks for the simulated
// devices' state. One request per connection: a line "state" is answered with one JSON
// document and a newline, then the daemon closes the connection. The socket is made
// owner-only, since the state holds keys in the clear.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

    int listeningFd() const { return fd_; }
    // Serves every connection waiting to be accepted; a client that sends nothing within
    // a short time is dropped, so a stuck client cannot stall the simulated devices.
    void serve(const Handler& handler);

private:
    std::string path_;
    int fd_ = -1;
};

// Client side for tests and scripts: sends `request` and returns the reply without its
// trailing newline, or nothing (with the reason in `error`) when it cannot be had.
std::optional<std::string> queryControl(const std::string& path, const std::string& request,
                                        std::string& error);

}  // namespace plcsim
