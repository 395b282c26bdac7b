// Production bindings of the seams: libpcap adapters and the steady clock.
#pragma once

#include "link/link.h"

struct pcap;

namespace fvx {

// One adapter opened through libpcap with the management filter, in non-blocking mode.
class PcapPort final : public Port {
public:
    explicit PcapPort(pcap* handle);
    ~PcapPort() override;
    PcapPort(const PcapPort&) = delete;
    PcapPort& operator=(const PcapPort&) = delete;

    bool send(std::span<const std::uint8_t> frame) override;
    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override;

    // A frame already captured, without waiting: copies at most buffer.size() bytes of it and
    // returns the number copied; nullopt when none is there.
    std::optional<std::size_t> take(std::span<std::uint8_t> buffer);
    // The descriptor that turns readable when a frame arrives; -1 when there is none.
    int readableFd() const { return fd_; }

private:
    pcap* handle_;
    int fd_;
};

class PcapLink final : public Link {
public:
    std::optional<std::vector<std::string>> listAdapters() override;
    std::unique_ptr<Port> open(const std::string& name) override;
    std::optional<Mac> adapterMac(const std::string& name) override;
    // open, for a caller that needs the port's own operations.
    std::unique_ptr<PcapPort> openCapture(const std::string& name);
};

class SteadyClock final : public Clock {
public:
    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
};

}  // namespace fvx
