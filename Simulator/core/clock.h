// The model's own clock. Everything time-dependent in a device (reboot windows, delayed
// joins) is measured on it: the daemon runs on the steady clock, unit tests on a clock they
// move by hand, so a 3 s reboot costs nothing and is asserted exactly.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace plcsim {

class ModelClock {
public:
    virtual ~ModelClock() = default;
    virtual std::uint64_t nowMs() const = 0;
};

class SteadyClock final : public ModelClock {
public:
    std::uint64_t nowMs() const override {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A clock that stands still until it is moved.
class ManualClock final : public ModelClock {
public:
    std::uint64_t nowMs() const override { return now_; }
    void advance(std::uint64_t ms) { now_ += ms; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace plcsim
