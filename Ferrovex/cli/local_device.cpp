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
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "brcm/station.h"
#include "cli/outcomes.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "link/frame_io.h"
#include "link/helper_link.h"
#include "link/pcap_calls.h"
#include "link/process_lock.h"
#include "records/capture_rights.h"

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
    auto interfaces = EthernetInterfaces();
    // Where the user chose, the search looked there alone.
    if (const auto chosen = fvx::ChosenInterface()) {
        std::erase_if(interfaces, [&](const auto& entry) { return entry.first != *chosen; });
    }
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

// Why a bracket did not open, to be reported by LibraryBracket::Busy.
struct Refusal {
    std::string message;
    nlohmann::json extra = nlohmann::json::object();
};

// What the latest bracket that did not open has to report.
std::optional<Refusal> bracketRefusal;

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

bool MayNotCapture() {
    if (fvx::MayCaptureDirectly() || fvx::MayCaptureThroughHelper())
        return false;
    const auto refused = AdapterRefusingCapture();
    return refused && !refused->empty();
}

namespace {

// A lock that could not be had: no right to take one at all, a turn file that cannot be
// trusted (the library said why), or another program's turn.
Refusal LockRefused() {
    if (MayNotCapture())
        return {fvx::records::NoCaptureRightText()};
    if (!AnotherProgramHeldTheAdapter())
        return {
            "cannot take turns with other programs for the powerline adapter (the library "
            "said why above)"};
    return {"another program is using the powerline adapter; try again when it has finished"};
}

bool SafeInterfaceName(const std::string& name) {
    return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
           name.find('/') == std::string::npos;
}

// The interface the user chose must be one this host has and one that carries Ethernet
// frames; a refusal says which, otherwise nothing.
std::optional<Refusal> CheckChosenInterface(const std::string& name) {
    const std::string shown = PrintableText(name);
    const auto interfaces = EthernetInterfaces();
    const bool ethernet = std::any_of(interfaces.begin(), interfaces.end(),
                                      [&](const auto& entry) { return entry.first == name; });
    if (ethernet)
        return std::nullopt;
    std::error_code error;
    const bool exists =
        SafeInterfaceName(name) && std::filesystem::exists("/sys/class/net/" + name, error);
    std::string known;
    for (const auto& [interface, state] : interfaces)
        known += (known.empty() ? "" : ", ") + PrintableText(interface);
    const std::string choices = known.empty()
                                    ? "this computer has no Ethernet interface"
                                    : "the Ethernet interfaces of this computer are " + known;
    return Refusal{exists ? "the interface " + shown + " cannot carry Ethernet frames; " + choices
                          : "there is no interface " + shown + " on this computer; " + choices};
}

struct Answering {
    std::string interface;
    int family = kNoFamily;  // kNoFamily: two devices answered there
};

// Without a choice, each interface that is up is asked for a local device, so that a host with
// two ports that both reach a powerline adapter says so instead of picking one unasked. The one
// that answers is chosen for the rest of the command.
std::optional<Refusal> ChooseAnsweringInterface(const std::vector<std::string>& up) {
    std::vector<Answering> answering;
    for (const std::string& name : up) {
        setenv("FERROVEX_INTERFACE", name.c_str(), 1);
        const int family = FindLocalFamily();
        if (family != kNoFamily) {
            answering.push_back({name, family});
            continue;
        }
        for (const DeviceOutcome& o : LastOutcomes()) {
            if (o.kind == FERROVEX_OUTCOME_BUSY) {
                unsetenv("FERROVEX_INTERFACE");
                return LockRefused();
            }
        }
        if (!TwoLocalDevices().empty())
            answering.push_back({name, kNoFamily});
    }
    if (answering.size() == 1) {
        setenv("FERROVEX_INTERFACE", answering.front().interface.c_str(), 1);
        return std::nullopt;
    }
    unsetenv("FERROVEX_INTERFACE");
    if (answering.empty())
        return std::nullopt;
    nlohmann::json listed = nlohmann::json::array();
    std::string named;
    for (const Answering& a : answering) {
        const std::string what =
            a.family == kNoFamily ? "two devices" : std::string(FamilyName(a.family));
        listed.push_back(
            {{"interface", PrintableText(a.interface)}, {"family", FamilyKey(a.family)}});
        named += (named.empty() ? "" : ", ") + PrintableText(a.interface) + " (" + what + ")";
    }
    const std::string message =
        "local powerline devices answer on more than one interface: " + named +
        ".\nChoose one with --interface IF (or FERROVEX_INTERFACE=IF).";
    return Refusal{message, {{"interfaces", listed}}};
}

// Settles the interface the library searches before the bracket opens (inside one, the adapter
// found first would answer every later probe): the user's choice, checked; else the one
// interface that is up; else the one of several on which a local device answers. A refusal
// says why the command cannot go on.
std::optional<Refusal> ChooseInterface() {
    if (const auto chosen = fvx::ChosenInterface()) {
        if (auto refusal = CheckChosenInterface(*chosen))
            return refusal;
        if (Verbose())
            Say("using the interface " + PrintableText(*chosen) + ", as chosen");
        return std::nullopt;
    }
    std::vector<std::string> up;
    for (const auto& [name, state] : EthernetInterfaces()) {
        if (state == "up" && SafeInterfaceName(name))
            up.push_back(name);
    }
    if (up.size() > 1) {
        if (auto refusal = ChooseAnsweringInterface(up))
            return refusal;
    } else if (up.size() == 1) {
        setenv("FERROVEX_INTERFACE", up.front().c_str(), 1);
    }
    if (const auto used = fvx::ChosenInterface(); used && Verbose())
        Say("using the interface " + PrintableText(*used));
    return std::nullopt;
}

}  // namespace

// A lock that is free is taken at once. HandleLock does not wait, so the tool tries again for
// as long as another program holds the adapter, up to the library's wait for a turn; the line
// appears while it waits.
LibraryBracket::LibraryBracket() {
    bracketRefusal = ChooseInterface();
    if (bracketRefusal)
        return;
    const Progress waiting("waiting for another program to finish with the powerline adapter",
                           fvx::kProcessLockWaitMs / 1000, std::chrono::milliseconds(300));
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(fvx::kProcessLockWaitMs);
    while (!(open_ = ::HandleLock() == 1) && AnotherProgramHeldTheAdapter() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!open_)
        bracketRefusal = LockRefused();
}

LibraryBracket::~LibraryBracket() {
    if (open_)
        ::HandleRelease();
}

std::string LibraryBracket::RefusalText() {
    return bracketRefusal.value_or(LockRefused()).message;
}

int LibraryBracket::Busy() {
    const Refusal refusal = bracketRefusal.value_or(LockRefused());
    return Fail(kFailed, refusal.message, refusal.extra);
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
    if (MayNotCapture())
        return Fail(kFailed, fvx::records::NoCaptureRightText());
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
