// ferrovex: the command-line face of the library.
//
//   ferrovex local [--json]   the local device
//   ferrovex family           the chip family of the local device
//   ferrovex scan [--json]    the whole powerline network
//
// Exit status: 0 found, 2 no local device, 1 any other error.
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ferrovex.h"

namespace {

constexpr int kFound = 0;
constexpr int kError = 1;
constexpr int kNoLocalDevice = 2;

// The library prints its diagnostics on standard output; they go to standard error so that
// what this tool prints (JSON above all) stays clean.
FILE* out = stdout;

void SendLibraryOutputToStderr() {
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0) return;
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    out = fdopen(saved, "w");
    if (out == nullptr) out = stderr;
}

std::string MacText(const std::uint8_t* mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

std::string FixedText(const char* field, std::size_t size) {
    return std::string(field, strnlen(field, size));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: ferrovex local [--json]\n"
                 "       ferrovex family\n"
                 "       ferrovex scan [--json]\n");
    return kError;
}

// Why a search may have found nothing although an adapter is there: this process may not
// capture. Returns the adapter that refused, or an empty text.
std::string AdapterRefusingCapture() {
    char error[PCAP_ERRBUF_SIZE];
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, error) == -1) return {};
    std::string refused;
    for (pcap_if_t* dev = all; dev != nullptr && refused.empty(); dev = dev->next) {
        if (dev->flags & PCAP_IF_LOOPBACK) continue;
        pcap_t* probe = pcap_create(dev->name, error);
        if (probe == nullptr) continue;
        const int status = pcap_activate(probe);
        pcap_close(probe);
        if (status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED)
            refused = dev->name;
    }
    pcap_freealldevs(all);
    return refused;
}

// A search that found nothing: either no local device answered (2), or this process could
// not even listen (1).
int NoLocalDevice() {
    const std::string refused = AdapterRefusingCapture();
    if (!refused.empty()) {
        std::fprintf(stderr,
                     "ferrovex: this process may not capture on network adapters (%s refused).\n"
                     "Run it as root, or grant the rights once with:\n"
                     "  sudo setcap cap_net_raw,cap_net_admin+ep \"$(command -v ferrovex)\"\n",
                     refused.c_str());
        return kError;
    }
    std::fprintf(stderr, "ferrovex: no local powerline device answered on any adapter\n");
    return kNoLocalDevice;
}

nlohmann::json DeviceJson(const DeviceInfo& d) {
    return {{"mac", MacText(d.mac)},
            {"devPassword", FixedText(d.devPassword, sizeof d.devPassword)},
            {"fwVersion", FixedText(d.fwVersion, sizeof d.fwVersion)},
            {"deviceId", +d.deviceId},
            {"chipClass", FixedText(d.chipClass, sizeof d.chipClass)}};
}

int Local(bool json) {
    DeviceInfo device;
    if (GetLocalDevInfo(&device) != 1) return NoLocalDevice();
    if (json) {
        std::fprintf(out, "%s\n", DeviceJson(device).dump(2).c_str());
    } else {
        std::fprintf(out,
                     "Local device\n"
                     "  address    %s\n"
                     "  password   %s\n"
                     "  firmware   %s\n"
                     "  device-ID  0x%02X\n"
                     "  class      %s\n",
                     MacText(device.mac).c_str(),
                     FixedText(device.devPassword, sizeof device.devPassword).c_str(),
                     FixedText(device.fwVersion, sizeof device.fwVersion).c_str(),
                     device.deviceId,
                     FixedText(device.chipClass, sizeof device.chipClass).c_str());
    }
    return kFound;
}

const char* FamilyName(int family) {
    switch (family) {
        case 1: return "Qualcomm family";
        case 2: return "Broadcom family";
        default: return "no powerline adapter answered";
    }
}

int Family() {
    const int family = GetPLCType();
    std::fprintf(out, "%d %s\n", family, FamilyName(family));
    return family == 0 ? NoLocalDevice() : kFound;
}

// Broadcom rates are 12-bit values, high byte first, in units of 16/21 Mbit/s.
int BrcmMbit(const std::uint8_t rate[2]) { return (((rate[0] & 0x0F) << 8) | rate[1]) * 16 / 21; }

// The chip key: the low 16 bits of the station's chip identifier.
int ChipKey(const BrcmStation& s) {
    const auto* id = reinterpret_cast<const std::uint8_t*>(&s.chipId);
    return id[2] * 256 + id[3];
}

nlohmann::json ScanJson(const NetworkStatus& n) {
    nlohmann::json stations = nlohmann::json::array();
    for (int i = 0; i < n.qcaCount; ++i) {
        const DeviceInfo& d = n.qcaStations[i];
        stations.push_back({{"family", "qca"},
                            {"mac", MacText(d.mac)},
                            {"txRate", +d.txRate},
                            {"rxRate", +d.rxRate},
                            {"deviceId", +d.deviceId},
                            {"chipClass", FixedText(d.chipClass, sizeof d.chipClass)},
                            {"fwVersion", FixedText(d.fwVersion, sizeof d.fwVersion)},
                            {"answered", d.answered}});
    }
    for (int k = 0; k < n.brcmCount; ++k) {
        const BrcmStation& s = n.brcmStations[k];
        stations.push_back({{"family", "brcm"},
                            {"mac", MacText(s.mac)},
                            {"txRate", BrcmMbit(s.txRate)},
                            {"rxRate", BrcmMbit(s.rxRate)},
                            {"chip", ChipKey(s)},
                            {"password", FixedText(s.password, sizeof s.password)}});
    }
    return {{"localType", n.localType},
            {"localMac", MacText(n.localMac)},
            {"localPassword", FixedText(n.localPassword, sizeof n.localPassword)},
            {"stations", stations}};
}

void PrintScan(const NetworkStatus& n) {
    std::fprintf(out, "Local device  type %d  %s  password %s\n", n.localType,
                 MacText(n.localMac).c_str(),
                 FixedText(n.localPassword, sizeof n.localPassword).c_str());
    std::fprintf(out, "%-6s %-17s %-10s %-19s %6s %6s\n", "FAMILY", "ADDRESS", "CLASS/CHIP",
                 "PASSWORD", "TX", "RX");
    for (int i = 0; i < n.qcaCount; ++i) {
        const DeviceInfo& d = n.qcaStations[i];
        std::fprintf(out, "%-6s %-17s %-10s %-19s %6d %6d%s\n", "qca", MacText(d.mac).c_str(),
                     FixedText(d.chipClass, sizeof d.chipClass).c_str(), "-", d.txRate, d.rxRate,
                     d.answered ? "" : "  (no answer)");
    }
    for (int k = 0; k < n.brcmCount; ++k) {
        const BrcmStation& s = n.brcmStations[k];
        std::fprintf(out, "%-6s %-17s %-10d %-19s %6d %6d\n", "brcm", MacText(s.mac).c_str(),
                     ChipKey(s), FixedText(s.password, sizeof s.password).c_str(),
                     BrcmMbit(s.txRate), BrcmMbit(s.rxRate));
    }
}

int Scan(bool json) {
    NetworkStatus network;
    const int result = AllNetworkStatus(&network);
    std::fflush(stdout);
    if (result != 1) {
        if (network.localType == 0 && result == 0) return NoLocalDevice();
        std::fprintf(stderr, "ferrovex: the local device answered but its network could not be "
                             "read (result %d)\n",
                     result);
        return kError;
    }
    if (json) {
        std::fprintf(out, "%s\n", ScanJson(network).dump(2).c_str());
    } else {
        PrintScan(network);
    }
    return kFound;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    bool json = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json") {
            json = true;
        } else {
            return Usage();
        }
    }
    SendLibraryOutputToStderr();
    int status = kError;
    if (command == "local") {
        status = Local(json);
    } else if (command == "family" && !json) {
        status = Family();
    } else if (command == "scan") {
        status = Scan(json);
    } else {
        return Usage();
    }
    std::fflush(out);
    return status;
}
