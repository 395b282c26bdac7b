// The two seams of the library: the link (adapters and raw frames) and the clock.
// Production binds them to libpcap and the steady clock; tests bind them to an in-process
// network and a virtual clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fvx {

using Mac = std::array<std::uint8_t, 6>;

// Callers hand 1518-byte buffers to every receive; frames are built in 1514-byte buffers.
inline constexpr std::size_t kRxBufferSize = 1518;
inline constexpr std::size_t kTxBufferSize = 1514;
inline constexpr std::size_t kMinFrame = 60;

// The address held in the six bytes a record or frame carries at `bytes`.
inline Mac MacAt(const std::uint8_t* bytes) {
    Mac mac;
    for (std::size_t i = 0; i < mac.size(); ++i) mac[i] = bytes[i];
    return mac;
}

// One opened adapter with the management-frame filter installed.
class Port {
public:
    virtual ~Port() = default;
    // Hands one frame to the driver; false when the driver refused it.
    virtual bool send(std::span<const std::uint8_t> frame) = 0;
    // Waits up to waitMs for one frame that passed the filter. Copies at most buffer.size()
    // bytes of it and returns the number copied; nullopt when none arrived in time.
    virtual std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                               std::uint32_t waitMs) = 0;
    // Whether the adapter has refused a frame after send() had handed it on: a port that does
    // not wait for the driver learns of a refusal only later, and the adapter is then lost.
    virtual bool lost() const { return false; }
};

class Link {
public:
    virtual ~Link() = default;
    // Names of the adapters that can carry Ethernet frames, in the system's order;
    // nullopt when the adapters cannot be listed.
    virtual std::optional<std::vector<std::string>> listAdapters() = 0;
    // Opens an adapter with the filter installed; null when it cannot be opened.
    virtual std::unique_ptr<Port> open(const std::string& name) = 0;
    // The adapter's own Ethernet address; nullopt when it cannot be read.
    virtual std::optional<Mac> adapterMac(const std::string& name) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tickMs() = 0;  // wraps like a 32-bit millisecond tick counter
    virtual void sleepMs(std::uint32_t ms) = 0;
};

}  // namespace fvx
