#include "link/pcap_link.h"

#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <net/if_arp.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/filter.h"
#include "link/pcap_calls.h"

namespace fvx {
namespace {

constexpr int kSnapshotLength = 65536;
constexpr int kReadTimeoutMs = 1;
constexpr int kCaptureRingBytes = 1 << 20;

// One process-wide error buffer: its contents are never read.
char errorBuffer[PCAP_ERRBUF_SIZE];

std::optional<Mac> HardwareAddress(const std::string& name) {
    if (name.size() >= IFNAMSIZ)
        return std::nullopt;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return std::nullopt;
    ifreq request{};
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    const bool ok =
        ioctl(fd, SIOCGIFHWADDR, &request) == 0 && request.ifr_hwaddr.sa_family == ARPHRD_ETHER;
    close(fd);
    if (!ok)
        return std::nullopt;
    Mac mac;
    std::memcpy(mac.data(), request.ifr_hwaddr.sa_data, mac.size());
    return mac;
}

// Only an Ethernet interface can have a powerline adapter behind it: loopback, the "any"
// pseudo-device, nflog, usbmon, bluetooth and the like are skipped.
bool CarriesEthernet(const pcap_if_t& dev) {
    return (dev.flags & PCAP_IF_LOOPBACK) == 0 && HardwareAddress(dev.name).has_value();
}

}  // namespace

// A port exists only once Pcap() has loaded the calls that made its handle.
PcapPort::PcapPort(pcap_t* handle) : handle_(handle), fd_(Pcap()->get_selectable_fd(handle)) {}

PcapPort::~PcapPort() {
    Pcap()->close(handle_);
}

bool PcapPort::send(std::span<const std::uint8_t> frame) {
    return Pcap()->sendpacket(handle_, frame.data(), static_cast<int>(frame.size())) != -1;
}

std::optional<std::size_t> PcapPort::receive(std::span<std::uint8_t> buffer, std::uint32_t waitMs) {
    // A frame already in the capture ring is taken without a system call; only an empty ring
    // sleeps on the capture descriptor (an idle wait costs no CPU). Answers that arrive in a
    // burst (every station answering a broadcast) then cost one poll, not one each.
    if (auto n = take(buffer))
        return n;
    if (fd_ < 0)
        return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30))) <= 0)
        return std::nullopt;
    return take(buffer);
}

namespace {

// Where one dispatched frame goes: straight into the caller's buffer, cut to its size.
struct Destination {
    std::span<std::uint8_t> buffer;
    std::size_t copied = 0;
};

void CopyFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* to = reinterpret_cast<Destination*>(user);
    to->copied = std::min<std::size_t>(header->caplen, to->buffer.size());
    std::memcpy(to->buffer.data(), bytes, to->copied);
}

}  // namespace

std::optional<std::size_t> PcapPort::take(std::span<std::uint8_t> buffer) {
    Destination to{buffer};
    if (Pcap()->dispatch(handle_, 1, &CopyFrame, reinterpret_cast<u_char*>(&to)) <= 0)
        return std::nullopt;
    return to.copied;
}

std::optional<std::vector<std::string>> PcapLink::listAdapters() {
    const PcapCalls* pcap = Pcap();
    pcap_if_t* all = nullptr;
    if (pcap == nullptr || pcap->findalldevs(&all, errorBuffer) == -1)
        return std::nullopt;
    std::vector<std::string> names;
    for (pcap_if_t* dev = all; dev != nullptr; dev = dev->next) {
        if (CarriesEthernet(*dev))
            names.emplace_back(dev->name);
    }
    pcap->freealldevs(all);
    return names;
}

std::unique_ptr<Port> PcapLink::open(const std::string& name) {
    return openCapture(name);
}

std::unique_ptr<PcapPort> PcapLink::openCapture(const std::string& name) {
    const PcapCalls* pcap = Pcap();
    pcap_t* handle = pcap != nullptr ? pcap->create(name.c_str(), errorBuffer) : nullptr;
    if (handle == nullptr)
        return nullptr;
    pcap->set_snaplen(handle, kSnapshotLength);
    pcap->set_promisc(handle, 0);
    pcap->set_timeout(handle, kReadTimeoutMs);
    pcap->set_immediate_mode(handle, 1);
    // The capture ring: a burst of answers is a few dozen frames of at most an MTU each, so
    // 1 MiB holds hundreds; libpcap's larger default only makes a long-running service's
    // resident memory grow as a map poll walks the ring.
    pcap->set_buffer_size(handle, kCaptureRingBytes);
    auto filter = ManagementFilter();  // pcap_setfilter takes a non-const program
    if (pcap->activate(handle) < 0 || pcap->setfilter(handle, &filter) != 0 ||
        pcap->setnonblock(handle, 1, errorBuffer) != 0) {
        pcap->close(handle);
        return nullptr;
    }
    // Our own requests are never the answer awaited: without them every exchange reads (and,
    // through the capture helper, relays) one frame less. Where the system cannot leave them
    // out, the receive loop drops them as any other frame.
    pcap->setdirection(handle, PCAP_D_IN);
    return std::make_unique<PcapPort>(handle);
}

std::optional<Mac> PcapLink::adapterMac(const std::string& name) {
    return HardwareAddress(name);
}

std::uint32_t SteadyClock::tickMs() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(ms);
}

void SteadyClock::sleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace fvx
