/*
 * Implements the simulated link. open hands out SimPorts. A port's send records the frame, stamps
 * it with the shared virtual clock, and queues the echo and the responder's frames that pass the
 * management filter, sorted by arrival time. A port's receive moves the virtual clock forward to
 * the next arrival or to the wait's deadline. The SimLink counters change as adapters are listed
 * and ports opened, used and destroyed. lastSendTime is set by every send on any port and is what
 * the LinkTime model clock reports.
 */
#include "sim_link.h"

#include <pcap/pcap.h>

#include <algorithm>

#include "link/filter.h"

namespace fvx::test {
namespace {

// Virtual time of the last frame sent through a port (see LinkTime).
std::uint32_t lastSendTime = 0;

// Reports the time of the most recent send on any port of any SimLink in the process, not just one
// link's time.
class LinkTimeClock final : public plcsim::ModelClock {
public:
    std::uint64_t nowMs() const override { return lastSendTime; }
};

class VirtualModelClock final : public plcsim::ModelClock {
public:
    explicit VirtualModelClock(const VirtualClock& clock) : clock_(clock) {}
    std::uint64_t nowMs() const override { return clock_.nowMs(); }

private:
    // Held by reference, so the VirtualClock must outlive this model clock.
    const VirtualClock& clock_;
};

struct Arrival {
    std::uint32_t at;
    std::vector<std::uint8_t> frame;
};

class SimPort final : public Port {
public:
    // Paired with the decrement in the destructor, so openPorts counts only ports still alive.
    SimPort(SimLink& link, Responder responder) : link_(link), responder_(std::move(responder)) {
        ++link_.openPorts;
    }
    ~SimPort() override { --link_.openPorts; }

    bool send(std::span<const std::uint8_t> frame) override {
        link_.sent.emplace_back(frame.begin(), frame.end());
        // send never advances the clock. Echo and replies are timed from the current tick, so a
        // reply with delayMs 5 sent at tick 1000 is queued for 1005.
        const std::uint32_t now = link_.clock.tickMs();
        lastSendTime = now;
        if (link_.echoSentFrames)
            deliver(now, {frame.begin(), frame.end()});
        if (responder_) {
            for (auto& e : responder_(frame))
                deliver(now + e.delayMs, std::move(e.frame));
        }
        return true;
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override {
        const std::uint32_t deadline = link_.clock.tickMs() + waitMs;
        // When nothing is due by the deadline, the whole wait elapses. For example, at tick 1000
        // with waitMs 300 and the next arrival at 1400, the clock jumps to 1300 and nullopt is
        // returned.
        if (queue_.empty() || Before(deadline, queue_.front().at)) {
            link_.clock.advanceTo(deadline);
            return std::nullopt;
        }
        // The clock jumps only to a later arrival. A frame already due is taken without moving
        // time.
        if (Before(link_.clock.tickMs(), queue_.front().at))
            link_.clock.advanceTo(queue_.front().at);
        const auto frame = std::move(queue_.front().frame);
        queue_.erase(queue_.begin());
        // A frame longer than the buffer is cut to the buffer's size, and the cut length is
        // returned.
        const std::size_t n = std::min(frame.size(), buffer.size());
        std::copy_n(frame.begin(), n, buffer.begin());
        return n;
    }

private:
    // Compares by signed difference, so order holds across wraparound of the 32-bit millisecond
    // count: Before(0xFFFFFFF0, 0x10) gives -32 < 0, which is true.
    static bool Before(std::uint32_t a, std::uint32_t b) {
        return static_cast<std::int32_t>(a - b) < 0;
    }

    void deliver(std::uint32_t at, std::vector<std::uint8_t> frame) {
        if (!PassesFilter(frame))
            return;
        // Inserting before the first strictly later arrival keeps the queue sorted and leaves
        // frames with equal times in the order they were delivered.
        auto pos = std::find_if(queue_.begin(), queue_.end(),
                                [&](const Arrival& a) { return Before(at, a.at); });
        queue_.insert(pos, Arrival{at, std::move(frame)});
    }

    SimLink& link_;
    Responder responder_;
    std::vector<Arrival> queue_;
};

}  // namespace

// Passes the frame's whole length as both wire and captured length. Frames this rejects are never
// queued.
bool PassesFilter(std::span<const std::uint8_t> frame) {
    const auto& program = ManagementFilter();
    const auto n = static_cast<u_int>(frame.size());
    return bpf_filter(program.bf_insns, frame.data(), n, n) != 0;
}

Responder NetworkResponder(std::shared_ptr<plcsim::Network> network) {
    return [network](std::span<const std::uint8_t> frame) { return network->handle(frame); };
}

std::shared_ptr<const plcsim::ModelClock> LinkTime() {
    // A single instance for the process, so every network built by ScenarioNetwork reads the same
    // lastSendTime.
    static const auto clock = std::make_shared<LinkTimeClock>();
    return clock;
}

std::shared_ptr<const plcsim::ModelClock> ModelClockOf(const VirtualClock& clock) {
    return std::make_shared<VirtualModelClock>(clock);
}

std::shared_ptr<plcsim::Network> ScenarioNetwork(const std::string& scenarioJson) {
    return std::make_shared<plcsim::Network>(
        plcsim::parseScenario(nlohmann::json::parse(scenarioJson)), LinkTime());
}

Responder ScenarioResponder(const std::string& scenarioJson) {
    return NetworkResponder(ScenarioNetwork(scenarioJson));
}

SimLink::SimLink(VirtualClock& c, std::vector<SimAdapter> adapters)
    : clock(c), adapters_(std::move(adapters)) {}

std::optional<std::vector<std::string>> SimLink::listAdapters() {
    ++listings;
    if (failListing)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& a : adapters_)
        names.push_back(a.name);
    return names;
}

// An adapter marked not to open yields nullptr without counting in opens, and so does an unknown
// name.
std::unique_ptr<Port> SimLink::open(const std::string& name) {
    for (const auto& a : adapters_) {
        if (a.name != name)
            continue;
        if (!a.opens)
            return nullptr;
        ++opens;
        return std::make_unique<SimPort>(*this, a.responder);
    }
    return nullptr;
}

// Unlike open, this ignores the opens flag. The first adapter with the name wins.
std::optional<Mac> SimLink::adapterMac(const std::string& name) {
    for (const auto& a : adapters_) {
        if (a.name == name)
            return a.mac;
    }
    return std::nullopt;
}

}  // namespace fvx::test
