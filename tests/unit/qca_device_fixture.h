// One local Qualcomm-family device on the host's only adapter, with the simulated model behind
// it in view, so a test can compare what the device holds with what it held before.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "fixture.h"
#include "pib_fixture.h"

namespace fvx::test {

// A frame the host sent: its MMTYPE, the module operation it asks for (0xFFFF for none) and
// the virtual time at which it went out.
struct SentFrame {
    std::uint16_t type;
    std::uint16_t operation;
    std::uint64_t atMs;
};

struct LocalQca {
    explicit LocalQca(const nlohmann::json& local, const std::vector<nlohmann::json>& stations = {})
        : network(ScenarioNetwork(Scenario(local, stations))),
          timeline(std::make_shared<std::vector<SentFrame>>()),
          host({Wire(0, Timed(NetworkResponder(network), timeline))}) {}

    static Responder Timed(Responder inner, std::shared_ptr<std::vector<SentFrame>> log) {
        return [inner, log](std::span<const std::uint8_t> frame) {
            const std::vector<std::uint8_t> copy(frame.begin(), frame.end());
            const std::uint16_t type = MmTypeOf(copy);
            const bool moduleOp = type == 0xA0B0 && copy.size() > 26;
            log->push_back({type,
                            moduleOp ? static_cast<std::uint16_t>(copy[25] | (copy[26] << 8))
                                     : std::uint16_t{0xFFFF},
                            LinkTime()->nowMs()});
            return inner(frame);
        };
    }

    static std::string Scenario(const nlohmann::json& local,
                                const std::vector<nlohmann::json>& stations) {
        nlohmann::json doc;
        doc["devices"] = nlohmann::json::array({local});
        for (const auto& s : stations)
            doc["devices"].push_back(s);
        return doc.dump();
    }

    const plcsim::DeviceState& device() const { return network->model().devices[0]; }
    std::vector<std::uint8_t> block() const { return device().block; }

    std::shared_ptr<plcsim::Network> network;
    std::shared_ptr<std::vector<SentFrame>> timeline;
    Host host;
};

// Recomputes a block's checksums here, independently of the library: the older block's at 8
// over the words its length field names, the newer block's parameter image under header 1.
inline void Reseal(std::vector<std::uint8_t>& block, bool newer) {
    if (newer) {
        SealImage(block, 864);
        return;
    }
    PutLe32At(block, 8, 0);
    PutLe32At(block, 8, ComplementOfWords(block, 0, Le32At(block, 4) & 0xFFFF));
}

// The frames the host sent that write or commit something: VS_WR_MOD, VS_MOD_NVM, the keyed
// commit, and the start, write and commit operations of VS_MODULE_OPERATION.
inline int WritesSent(const SimLink& link) {
    int writes = 0;
    for (const auto& frame : link.sent) {
        const std::uint16_t type = MmTypeOf(frame);
        const bool moduleWrite = type == 0xA0B0 && frame.size() > 26 && frame[25] >= 0x10;
        if (type == 0xA020 || type == 0xA028 || type == 0xA080 || moduleWrite)
            ++writes;
    }
    return writes;
}

}  // namespace fvx::test
