#include "cli/local_device.h"

#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "brcm/station.h"
#include "cli/outcomes.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "link/helper_link.h"
#include "link/pcap_calls.h"
#include "link/process_lock.h"

namespace fvx::cli {

std::optional<std::string> AdapterRefusingCapture() {
    const fvx::PcapCalls* pcap = fvx::Pcap();
    char error[PCAP_ERRBUF_SIZE];
    pcap_if_t* all = nullptr;
    if (pcap == nullptr || pcap->findalldevs(&all, error) == -1)
        return std::nullopt;
    std::string refused;
    for (pcap_if_t* dev = all; dev != nullptr && refused.empty(); dev = dev->next) {
        if (dev->flags & PCAP_IF_LOOPBACK)
            continue;
        pcap_t* probe = pcap->create(dev->name, error);
        if (probe == nullptr)
            continue;
        const int status = pcap->activate(probe);
        pcap->close(probe);
        if (status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED)
            refused = dev->name;
    }
    pcap->freealldevs(all);
    return refused;
}

namespace {

// The host's Ethernet interfaces, which a local device may sit behind, each with what keeps
// it from carrying frames: "up", "down" (switched off) or "no link" (no cable, or nothing
// powered at its other end).
std::vector<std::pair<std::string, std::string>> EthernetInterfaces() {
    namespace fs = std::filesystem;
    const auto read = [](const fs::path& file) {
        std::string value;
        std::ifstream(file) >> value;
        return value;
    };
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
        const fs::path dir = entry.path();
        // ARPHRD_ETHER; the loopback interface is of its own type.
        if (read(dir / "type") != "1")
            continue;
        const unsigned long flags = std::strtoul(read(dir / "flags").c_str(), nullptr, 16);
        const char* state = (flags & IFF_UP) == 0          ? "down"
                            : read(dir / "carrier") != "1" ? "no link"
                                                           : "up";
        found.emplace_back(dir.filename().string(), state);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Nothing answered as the local device: say where the search looked and what to check.
int NoPowerlineAdapter(const nlohmann::json& extra) {
    const auto interfaces = EthernetInterfaces();
    nlohmann::json document = extra;
    document["interfaces"] = nlohmann::json::object();
    std::string looked;
    for (const auto& [name, state] : interfaces) {
        document["interfaces"][name] = state;
        looked += (looked.empty() ? "" : ", ") + PrintableText(name) + " (" + state + ")";
    }
    if (interfaces.empty()) {
        return Fail(kNoLocalDevice,
                    "no local powerline device: this computer has no Ethernet interface for a "
                    "powerline adapter to answer on.\nConnect the adapter's Ethernet cable to "
                    "this computer and bring its interface up (ip link set IF up).",
                    document);
    }
    return Fail(kNoLocalDevice,
                "no local powerline device: no powerline adapter was found on " + looked +
                    ".\nCheck that the adapter is plugged into the mains and its Ethernet cable "
                    "connected to this computer, that the interface is up (ip link set IF up), "
                    "and that this program may capture (as root, or as a member of the group "
                    "zentrivo).",
                document);
}

bool IsZero(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

int QualcommLocalDevice(LocalDevice& out) {
    if (GetLocalDevInfo(&out.qca) == 1)
        return kDone;
    // After a failed parse the record still holds what the device said about itself.
    if (!IsZero(out.qca.mac, sizeof out.qca.mac)) {
        return Fail(kFailed, "the local device " + MacText(out.qca.mac) + " reports device-ID " +
                                 DeviceIdText(out.qca.deviceId) +
                                 ", which this tool does not know");
    }
    return Fail(kRefused,
                "the local Qualcomm-family device answered the family probe but gave no valid "
                "answer to its version request");
}

int BroadcomLocalDevice(LocalDevice& out) {
    if (BrcmDiscovery(&out.brcm, 1, nullptr) != 1) {
        return Fail(kRefused,
                    "the local Broadcom-family device answered the family probe but gave no "
                    "valid answer to the discovery");
    }
    if (BrcmGetStaInfo(out.brcm.mac, &out.brcmStation) != 1) {
        return Fail(kRefused, "the local Broadcom-family device " + MacText(out.brcm.mac) +
                                  " did not answer the station-information request");
    }
    return kDone;
}

}  // namespace

const char* FamilyName(int family) {
    switch (family) {
        case kQualcomm:
            return "Qualcomm family";
        case kBroadcom:
            return "Broadcom family";
        default:
            return "no powerline adapter answered";
    }
}

const char* FamilyAdjective(int family) {
    switch (family) {
        case kQualcomm:
            return "Qualcomm-family";
        case kBroadcom:
            return "Broadcom-family";
        default:
            return "unknown";
    }
}

const char* FamilyKey(int family) {
    switch (family) {
        case kQualcomm:
            return "qca";
        case kBroadcom:
            return "brcm";
        default:
            return "none";
    }
}

namespace {

// The library records a lost adapter with no device when the capture helper, not an adapter,
// failed.
bool CaptureHelperEnded() {
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (o.kind == FERROVEX_OUTCOME_ADAPTER_LOST &&
            std::all_of(std::begin(o.mac), std::end(o.mac), [](std::uint8_t b) { return b == 0; }))
            return true;
    }
    return false;
}

bool AnotherProgramHeldTheAdapter() {
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (o.kind == FERROVEX_OUTCOME_BUSY)
            return true;
    }
    return false;
}

}  // namespace

// A lock that is free is taken at once. HandleLock does not wait, so the tool tries again for
// as long as another program holds the adapter, up to the library's wait for a turn; the line
// appears while it waits.
LibraryBracket::LibraryBracket() {
    const Progress waiting("waiting for another program to finish with the powerline adapter",
                           fvx::kProcessLockWaitMs / 1000, std::chrono::milliseconds(300));
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(fvx::kProcessLockWaitMs);
    while (!(open_ = ::HandleLock() == 1) && AnotherProgramHeldTheAdapter() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

LibraryBracket::~LibraryBracket() {
    if (open_)
        ::HandleRelease();
}

int LibraryBracket::Busy() {
    if (!AnotherProgramHeldTheAdapter())
        return Fail(kFailed,
                    "cannot take turns with other programs for the powerline adapter "
                    "(the library said why above)");
    return Fail(kFailed,
                "another program is using the powerline adapter; try again when it has finished");
}

int FindLocalFamily() {
    return GetPLCTypeFirstAnswer();
}

std::vector<std::string> TwoLocalDevices() {
    std::vector<std::string> devices;
    for (const DeviceOutcome& o : LastOutcomes()) {
        if (o.kind == FERROVEX_OUTCOME_TWO_ANSWERED)
            devices.push_back(MacText(o.mac));
    }
    return devices;
}

std::string TwoLocalDevicesText() {
    const auto two = TwoLocalDevices();
    if (two.size() < 2)
        return {};
    return "two devices answered as the local device (" + two[0] + " and " + two[1] +
           "); connect only one powerline adapter to this computer's network segment";
}

int NoLocalDevice(const nlohmann::json& extra) {
    if (const std::string two = TwoLocalDevicesText(); !two.empty())
        return Fail(kFailed, two);
    if (CaptureHelperEnded())
        return Fail(kFailed,
                    "the capture helper ended and could not be started again (the library said "
                    "why above); no adapter was searched");
    const std::string refused =
        fvx::MayCaptureThroughHelper() ? "" : AdapterRefusingCapture().value_or("");
    if (!refused.empty()) {
        return Fail(kFailed, "this process may not capture on network adapters (" + refused +
                                 " refused).\nRun it as root, or as a member of the group "
                                 "zentrivo, who captures through the capture helper:\n"
                                 "  sudo adduser \"$USER\" zentrivo   (then log in again)");
    }
    return NoPowerlineAdapter(extra);
}

int FindLocalDevice(LocalDevice& out) {
    out = LocalDevice{};
    switch (FindLocalFamily()) {
        case kQualcomm:
            out.family = kQualcomm;
            return QualcommLocalDevice(out);
        case kBroadcom:
            out.family = kBroadcom;
            return BroadcomLocalDevice(out);
        default:
            return NoLocalDevice();
    }
}

int FindQualcommLocalDevice(LocalDevice& out, const std::string& what) {
    if (const int status = FindLocalDevice(out); status != kDone)
        return status;
    if (out.family != kQualcomm) {
        return Fail(kFailed, std::string("the local device is a ") + FamilyAdjective(out.family) +
                                 " device, which cannot " + what);
    }
    return kDone;
}

int StatusOf(int result, const std::string& failure) {
    if (result == 1)
        return kDone;
    if (result == -1)
        return NoLocalDevice();
    return Fail(kRefused, failure);
}

int BrcmChipKey(const BrcmStaInfo& info) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    return bytes[3] * 256 + bytes[4];
}

int BrcmChipCode(const BrcmStaInfo& info) {
    return brcm::ChipCode(info);
}

std::string BrcmFirmwareText(const BrcmStaInfo& info) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d", bytes[447], bytes[448], bytes[449]);
    return text;
}

}  // namespace fvx::cli
