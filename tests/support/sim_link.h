// An in-process link for unit tests: adapters wired to responders (normally the simulator's
// network) and a virtual clock that advances on sleeps and receive waits, so a 300 ms search
// window costs microseconds and is asserted exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/network.h"
#include "link/link.h"

namespace fvx::test {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint32_t start = 1000) : now_(start) {}
    std::uint32_t tickMs() override { return now_; }
    std::uint32_t nowMs() const { return now_; }
    void sleepMs(std::uint32_t ms) override { now_ += ms; }
    void advanceTo(std::uint32_t t) { now_ = t; }

private:
    std::uint32_t now_;
};

// Answers one frame the host sent with the frames that come back, each after its delay.
using Responder = std::function<std::vector<plcsim::Emission>(std::span<const std::uint8_t>)>;

// The simulated devices keep state on a clock of their own (reboot windows, delayed joins).
// LinkTime reads the virtual time at which the last frame went through any SimLink port, so
// the model sees every frame at the moment the host sent it; a network built without a
// clock of its own by ScenarioResponder runs on it.
std::shared_ptr<const plcsim::ModelClock> LinkTime();
// A model clock that reads a virtual clock directly (for tests that look at the model's
// state between frames).
std::shared_ptr<const plcsim::ModelClock> ModelClockOf(const VirtualClock& clock);

Responder NetworkResponder(std::shared_ptr<plcsim::Network> network);
Responder ScenarioResponder(const std::string& scenarioJson);
// The network behind a responder, for tests that read the devices' state.
std::shared_ptr<plcsim::Network> ScenarioNetwork(const std::string& scenarioJson);

struct SimAdapter {
    std::string name;
    Mac mac{};
    Responder responder;  // empty: nothing on the wire
    bool opens = true;
};

class SimLink final : public Link {
public:
    SimLink(VirtualClock& clock, std::vector<SimAdapter> adapters);

    std::optional<std::vector<std::string>> listAdapters() override;
    std::unique_ptr<Port> open(const std::string& name) override;
    std::optional<Mac> adapterMac(const std::string& name) override;

    bool failListing = false;
    int listings = 0;            // times the adapters were listed
    bool echoSentFrames = true;  // a capture may deliver the host's own frames back
    int opens = 0;               // adapters opened so far
    int openPorts = 0;           // adapters open right now
    std::vector<std::vector<std::uint8_t>> sent;  // every frame handed to the driver

    VirtualClock& clock;

private:
    std::vector<SimAdapter> adapters_;
};

// Whether the library's kernel filter passes a frame.
bool PassesFilter(std::span<const std::uint8_t> frame);

}  // namespace fvx::test
