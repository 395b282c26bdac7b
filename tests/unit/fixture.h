// A host with adapters wired to simulated networks, on the virtual clock.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "link/session.h"
#include "sim_link.h"

namespace fvx::test {

inline Mac HostMac(int adapter) {
    return {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(adapter), 0x01};
}

// An adapter named plcN with a made-up address and the given wire.
inline SimAdapter Wire(int n, Responder responder = {}) {
    return SimAdapter{"plc" + std::to_string(n), HostMac(n), std::move(responder), true};
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string DefaultScenario() {
    return ReadFile(std::string(FERROVEX_SCENARIO_DIR) + "/default.json");
}

struct Host {
    explicit Host(std::vector<SimAdapter> adapters, std::uint32_t start = 1000)
        : clock(start), link(clock, std::move(adapters)), session(link, clock) {}

    std::uint32_t elapsedSince(std::uint32_t t) { return clock.tickMs() - t; }

    VirtualClock clock;
    SimLink link;
    Session session;
};

}  // namespace fvx::test

#include <nlohmann/json.hpp>

namespace fvx::test {

inline const Mac kLocalMac{0x00, 0xB0, 0x52, 0x00, 0x00, 0x10};

// A scenario of one local Qualcomm-family device plus the given stations.
inline nlohmann::json QcaLocalDevice(int deviceId = 0x20,
                                     const std::string& firmware = "MAC-QCA7420-1.5.0.0026-CS") {
    return {{"family", "qca"},
            {"mac", "00:B0:52:00:00:10"},
            {"local", true},
            {"deviceId", deviceId},
            {"firmware", firmware}};
}

inline Responder Devices(const std::vector<nlohmann::json>& devices) {
    nlohmann::json doc;
    doc["devices"] = devices;
    return ScenarioResponder(doc.dump());
}

}  // namespace fvx::test

namespace fvx::test {

inline nlohmann::json QcaStation(const std::string& mac, int deviceId, const std::string& firmware,
                                 int tx = 100, int rx = 90) {
    return {{"family", "qca"},      {"mac", mac},   {"deviceId", deviceId},
            {"firmware", firmware}, {"txRate", tx}, {"rxRate", rx}};
}

inline nlohmann::json BrcmDevice(const std::string& mac, bool local, int chipKey = 590,
                                 int tx = 100, int rx = 90) {
    nlohmann::json d{{"family", "brcm"},
                     {"mac", mac},
                     {"chipKey", chipKey},
                     {"fwVersion", "2.6.1"},
                     {"versionText", "cvver_2.6.1"},
                     {"txRate", tx},
                     {"rxRate", rx}};
    if (local)
        d["local"] = true;
    return d;
}

inline nlohmann::json WithFault(nlohmann::json device, const nlohmann::json& fault) {
    device["fault"] = fault;
    return device;
}

// Passes a responder's answers through an edit: drop some, rewrite bytes of others.
inline Responder Edited(Responder inner, std::function<void(std::vector<plcsim::Emission>&)> edit) {
    return [inner, edit](std::span<const std::uint8_t> frame) {
        auto out = inner(frame);
        edit(out);
        return out;
    };
}

inline std::uint16_t MmTypeOf(const std::vector<std::uint8_t>& frame) {
    return frame.size() > 16 ? static_cast<std::uint16_t>(frame[15] | (frame[16] << 8)) : 0;
}

inline std::string MacKey(const std::uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

}  // namespace fvx::test

namespace fvx::test {

// One wire to a simulated network whose devices keep state; the network's state is what the
// tests assert on.
struct SimNetwork {
    // `edit` may drop or rewrite the devices' answers on their way to the host.
    explicit SimNetwork(const std::vector<nlohmann::json>& devices,
                        std::function<void(std::vector<plcsim::Emission>&)> edit = {})
        : net(ScenarioNetwork(nlohmann::json{{"devices", devices}}.dump())),
          host({Wire(0, edit ? Edited(NetworkResponder(net), edit) : NetworkResponder(net))}) {}

    nlohmann::json device(std::size_t i) { return net->state()["devices"][i]; }
    const std::vector<std::uint8_t>& block(std::size_t i) const {
        return net->model().devices[i].block;
    }
    // Frames the host sent of one message type.
    std::vector<std::vector<std::uint8_t>> sentOfType(std::uint16_t mmtype) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& f : host.link.sent) {
            if (MmTypeOf(f) == mmtype)
                out.push_back(f);
        }
        return out;
    }

    std::shared_ptr<plcsim::Network> net;
    Host host;
};

}  // namespace fvx::test
