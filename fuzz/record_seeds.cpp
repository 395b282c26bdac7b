// Records the fuzz targets' seed corpora from plcsim: runs every device operation of
// operations.h against the simulated network of each scenario on the virtual clock, and
// writes what went over the wire as inputs of the targets:
//   fuzz_operations/    the frames the library received, as the operation's script;
//   fuzz_plcsim_frames/ the frames the library sent, for the network to answer again;
//   fuzz_confirms/      the first confirm of each message type, behind its parser's selector;
//   fuzz_scenario/      the scenarios themselves.
// Usage: record_fuzz_seeds CORPUS_DIR (normally fuzz/corpus in the source tree).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/network.h"
#include "frame_script.h"
#include "operations.h"
#include "scenarios.h"
#include "scripted_link.h"

namespace {

using fuzz::Bytes;

class ModelTime final : public plcsim::ModelClock {
public:
    explicit ModelTime(fvx::Clock& clock) : clock_(clock) {}
    std::uint64_t nowMs() const override { return clock_.tickMs(); }

private:
    fvx::Clock& clock_;
};

struct Wire {
    std::vector<Bytes> sent;
    std::vector<Bytes> received;  // an empty frame: a receive that heard nothing
    int openPorts = 0;
};

// One adapter whose cable leads to the network; answers arrive after their delays.
class RecordingPort final : public fvx::Port {
public:
    RecordingPort(Wire& wire, plcsim::Network& network, fvx::Clock& clock)
        : wire_(wire), network_(network), clock_(clock) {
        ++wire_.openPorts;
    }
    ~RecordingPort() override { --wire_.openPorts; }

    bool send(std::span<const std::uint8_t> frame) override {
        wire_.sent.emplace_back(frame.begin(), frame.end());
        for (auto& e : network_.handle(frame)) {
            const std::uint32_t at = clock_.tickMs() + e.delayMs;
            auto pos = std::find_if(queue_.begin(), queue_.end(),
                                    [&](const auto& q) { return at < q.first; });
            queue_.insert(pos, {at, std::move(e.frame)});
        }
        return true;
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override {
        const std::uint32_t deadline = clock_.tickMs() + waitMs;
        if (queue_.empty() || queue_.front().first > deadline) {
            clock_.sleepMs(waitMs);
            wire_.received.emplace_back();
            return std::nullopt;
        }
        const std::uint32_t at = queue_.front().first;
        if (at > clock_.tickMs())
            clock_.sleepMs(at - clock_.tickMs());
        Bytes frame = std::move(queue_.front().second);
        queue_.erase(queue_.begin());
        const std::size_t n = std::min(frame.size(), buffer.size());
        std::copy_n(frame.begin(), n, buffer.begin());
        wire_.received.push_back(frame);
        return n;
    }

private:
    Wire& wire_;
    plcsim::Network& network_;
    fvx::Clock& clock_;
    std::vector<std::pair<std::uint32_t, Bytes>> queue_;
};

class RecordingLink final : public fvx::Link {
public:
    RecordingLink(Wire& wire, plcsim::Network& network, fvx::Clock& clock)
        : wire_(wire), network_(network), clock_(clock) {}
    std::optional<std::vector<std::string>> listAdapters() override {
        return std::vector<std::string>{"rec0"};
    }
    std::unique_ptr<fvx::Port> open(const std::string&) override {
        return std::make_unique<RecordingPort>(wire_, network_, clock_);
    }
    std::optional<fvx::Mac> adapterMac(const std::string&) override {
        return fvx::Mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    }

private:
    Wire& wire_;
    plcsim::Network& network_;
    fvx::Clock& clock_;
};

// Seeds live in the repository: a script keeps only the frames that fit in this many bytes
// (a block read's later chunks add length, not paths).
constexpr std::size_t kMaxSeed = 4096;

void AppendWhileSmall(Bytes& script, const Bytes& frame) {
    if (script.size() + 2 + frame.size() <= kMaxSeed)
        fuzz::AppendFrame(script, frame);
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The confirms target's parser selector for a confirm, or -1 for one it has no parser for.
int ConfirmSelector(const Bytes& frame) {
    if (frame.size() < 17)
        return -1;
    const int ethertype = frame[12] << 8 | frame[13];
    const int mmtype = frame[15] | frame[16] << 8;
    if (ethertype == 0x88E1) {
        switch (mmtype) {
            case 0xA001:
                return 0;
            case 0xA039:
                return 2;
            case 0xA051:
            case 0xA07D:
                return 3;
            default:
                return -1;
        }
    }
    switch (mmtype) {
        case 0xA071:
            return 4;
        case 0xA04D:
            return 5;
        default:
            return 6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    const std::filesystem::path corpus = argv[1];
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    const std::pair<const char*, std::string> scenarios[] = {{"qca", fuzz::DefaultScenario()},
                                                             {"brcm", fuzz::kBroadcomScenario}};
    std::map<int, Bytes> confirms;  // first confirm of each type, keyed by ethertype and type
    const auto& operations = fuzz::Operations();
    for (std::uint8_t family = 0; family < 2; ++family) {
        const auto& [familyName, scenarioText] = scenarios[family];
        Write(corpus / "fuzz_scenario" / (std::string(familyName) + ".json"),
              Bytes(scenarioText.begin(), scenarioText.end()));
        for (std::size_t op = 0; op < operations.size(); ++op) {
            fuzz::VirtualClock clock;
            plcsim::Network network(plcsim::parseScenario(nlohmann::json::parse(scenarioText)),
                                    std::make_shared<ModelTime>(clock));
            Wire wire;
            RecordingLink link(wire, network, clock);
            {
                fvx::Session session(link, clock);
                fuzz::Harness harness{session, wire.openPorts, false};
                operations[op].run(harness);
            }
            const std::string name = std::string(familyName) + "-" + operations[op].name;
            Bytes script{static_cast<std::uint8_t>(op),
                         static_cast<std::uint8_t>(operations.size()), 0};
            for (const auto& frame : wire.received)
                AppendWhileSmall(script, frame);
            Write(corpus / "fuzz_operations" / name, script);
            Bytes requests{family, 4};
            for (const auto& frame : wire.sent)
                AppendWhileSmall(requests, frame);
            Write(corpus / "fuzz_plcsim_frames" / name, requests);
            for (const auto& frame : wire.received) {
                const int selector = ConfirmSelector(frame);
                if (selector < 0)
                    continue;
                const int key = (frame[12] << 24) | (frame[15] << 8) | frame[16];
                if (confirms.contains(key))
                    continue;
                Bytes input{static_cast<std::uint8_t>(selector)};
                input.insert(input.end(), frame.begin(), frame.end());
                confirms.emplace(key, std::move(input));
            }
        }
    }
    for (const auto& [key, input] : confirms) {
        char name[32];
        std::snprintf(name, sizeof name, "confirm-%08x", static_cast<unsigned>(key));
        Write(corpus / "fuzz_confirms" / name, input);
    }
    return 0;
}
