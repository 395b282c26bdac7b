// A link whose adapters hear only what a script says: every receive on any open adapter takes
// the script's next frame, an empty frame or the script's end is a receive that waits out its
// whole time. Time is virtual, so a 10 s pause costs nothing. The link counts adapters opened
// and closed, so a target can tell whether an operation left one open.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_script.h"
#include "link/link.h"

namespace fuzz {

class VirtualClock final : public fvx::Clock {
public:
    std::uint32_t tickMs() override { return now_; }
    void sleepMs(std::uint32_t ms) override { now_ += ms; }

private:
    std::uint32_t now_ = 1000;
};

class ScriptedLink final : public fvx::Link {
public:
    ScriptedLink(VirtualClock& clock, std::vector<Bytes> script, int adapters)
        : clock_(clock), script_(std::move(script)), adapters_(adapters) {}

    std::optional<std::vector<std::string>> listAdapters() override {
        std::vector<std::string> names;
        for (int i = 0; i < adapters_; ++i)
            names.push_back("fuzz" + std::to_string(i));
        return names;
    }
    std::unique_ptr<fvx::Port> open(const std::string&) override {
        return std::make_unique<ScriptedPort>(*this);
    }
    std::optional<fvx::Mac> adapterMac(const std::string& name) override {
        return fvx::Mac{0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(name.back()), 0x01};
    }

    int openPorts = 0;  // adapters open right now

private:
    class ScriptedPort final : public fvx::Port {
    public:
        explicit ScriptedPort(ScriptedLink& link) : link_(link) { ++link_.openPorts; }
        ~ScriptedPort() override { --link_.openPorts; }

        bool send(std::span<const std::uint8_t>) override { return true; }
        std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                           std::uint32_t waitMs) override {
            auto& script = link_.script_;
            if (link_.next_ >= script.size() || script[link_.next_].empty()) {
                ++link_.next_;
                link_.clock_.sleepMs(waitMs);
                return std::nullopt;
            }
            const Bytes& frame = script[link_.next_++];
            const std::size_t n = std::min(frame.size(), buffer.size());
            std::copy_n(frame.begin(), n, buffer.begin());
            return n;
        }

    private:
        ScriptedLink& link_;
    };

    VirtualClock& clock_;
    std::vector<Bytes> script_;
    std::size_t next_ = 0;
    int adapters_;
};

}  // namespace fuzz
