// What the plcsim daemons of a lab hold, read from their control sockets, and a way to run
// the independent tools (plc-utils, tshark) a lab test checks plcsim against. Only for tests
// running inside `scripts/lab exec NAME -- ...`.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace fvx::lab {

struct Run {
    int status = -1;     // exit status, -1 when the command did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a shell command and keeps what it printed.
inline Run RunCommand(const std::string& command) {
    Run run;
    if (FILE* pipe = popen(("exec 2>&1 </dev/null; " + command).c_str(), "r")) {
        std::array<char, 4096> chunk;
        while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
            run.output.append(chunk.data(), n);
        const int status = pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return run;
}

inline std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The control socket of the plcsim on wire `wire` of this lab (see scripts/lab).
inline std::string ControlSocketOf(int wire) {
    return "/run/ferrovex-lab/" + EnvOr("FERROVEX_LAB_NAME", "") + "/w" + std::to_string(wire) +
           ".control";
}

// The devices' state on wire `wire`, as `plcsim --query PATH state` prints it; a null
// document (with a test failure) when it cannot be read.
inline nlohmann::json PlcsimState(int wire = 0) {
    const auto plcsim = EnvOr("FERROVEX_BUILD", ".") + "/Simulator/plcsim";
    const auto run = RunCommand(plcsim + " --query " + ControlSocketOf(wire) + " state");
    auto state = nlohmann::json::parse(run.output, nullptr, false);
    if (run.status != 0 || state.is_discarded()) {
        ADD_FAILURE() << "no state from " << ControlSocketOf(wire) << ": " << run.output;
        return nullptr;
    }
    return state;
}

// One device of that state by its address ("00:B0:52:00:00:10").
inline nlohmann::json DeviceState(const std::string& mac, int wire = 0) {
    const auto state = PlcsimState(wire);
    if (state.is_object()) {
        for (const auto& device : state["devices"]) {
            if (device["mac"] == mac)
                return device;
        }
    }
    ADD_FAILURE() << "no device " << mac << " on wire " << wire;
    return nlohmann::json::object();
}

}  // namespace fvx::lab
