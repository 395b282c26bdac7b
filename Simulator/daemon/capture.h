// The daemon's hold on one network interface through libpcap: inbound frames only, so the
// simulator never sees (and answers) what it sent itself.
#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace plcsim {

class Capture {
public:
    using FrameHandler = std::function<void(std::span<const std::uint8_t>)>;

    // Opens and activates the interface; throws std::runtime_error with libpcap's reason.
    explicit Capture(const std::string& interface);
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // A descriptor that becomes readable when frames are waiting.
    int selectableFd() const { return fd_; }
    // Hands every waiting frame to `handler` without blocking. False when the interface
    // failed (went away, for instance); the reason is in lastError().
    bool drain(const FrameHandler& handler);
    // False when the interface refused the frame; the reason is in lastError().
    bool send(std::span<const std::uint8_t> frame);
    std::string lastError() const;

private:
    pcap_t* handle_ = nullptr;
    int fd_ = -1;
};

}  // namespace plcsim
