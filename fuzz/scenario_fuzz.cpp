// plcsim's scenario loader on arbitrary files: it either refuses the file with a
// std::runtime_error that names what is wrong, or gives a scenario a network can be built
// from and that answers the host's first requests without trouble.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network.h"
#include "core/scenario.h"

namespace {

std::filesystem::path g_file;

// A version request to the local-management address and a broadcast discovery: the first two
// frames every search sends.
std::vector<std::vector<std::uint8_t>> FirstRequests() {
    std::vector<std::uint8_t> version(60, 0);
    const std::uint8_t versionHead[] = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00,
                                        0x00, 0x01, 0x88, 0xE1, 0x00, 0x00, 0xA0, 0x00, 0xB0, 0x52};
    std::copy(std::begin(versionHead), std::end(versionHead), version.begin());
    std::vector<std::uint8_t> discovery(60, 0);
    const std::uint8_t discoveryHead[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00,
                                          0x00, 0x00, 0x00, 0x01, 0x89, 0x12, 0x01, 0x70,
                                          0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x01};
    std::copy(std::begin(discoveryHead), std::end(discoveryHead), discovery.begin());
    return {version, discovery};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "scenario-fuzz-XXXXXX");
    g_file = std::filesystem::path(::mkdtemp(pattern.data())) / "scenario.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(g_file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    plcsim::Scenario scenario;
    try {
        scenario = plcsim::loadScenarioFile(g_file);
    } catch (const std::runtime_error& refused) {
        // Refusals name the file; anything else escaping (a JSON type error, a range error)
        // is a check the loader lacks.
        if (std::string(refused.what()).find("scenario") == std::string::npos)
            std::abort();
        return 0;
    }
    if (scenario.devices.size() > plcsim::kMaxDevices)
        std::abort();
    plcsim::Network network(std::move(scenario), std::make_shared<plcsim::ManualClock>());
    for (const auto& request : FirstRequests())
        network.handle(request);
    network.state().dump();
    return 0;
}
