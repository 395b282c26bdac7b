// One local Qualcomm-family device on the host's only adapter, with the simulated model behind
// it in view, so a test can compare what the device holds with what it held before.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "fixture.h"

namespace fvx::test {

struct LocalQca {
    explicit LocalQca(const nlohmann::json& local, const std::vector<nlohmann::json>& stations = {})
        : network(ScenarioNetwork(Scenario(local, stations))),
          host({Wire(0, NetworkResponder(network))}) {}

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
    Host host;
};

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
