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

namespace fvx {
namespace {

constexpr int kSnapshotLength = 65536;
constexpr int kReadTimeoutMs = 1;

// One process-wide error buffer: its contents are never read.
char errorBuffer[PCAP_ERRBUF_SIZE];

class PcapPort final : public Port {
public:
    explicit PcapPort(pcap_t* handle) : handle_(handle), fd_(pcap_get_selectable_fd(handle)) {}
    ~PcapPort() override { pcap_close(handle_); }
    PcapPort(const PcapPort&) = delete;
    PcapPort& operator=(const PcapPort&) = delete;

    bool send(std::span<const std::uint8_t> frame) override {
        return pcap_sendpacket(handle_, frame.data(), static_cast<int>(frame.size())) != -1;
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer,
                                       std::uint32_t waitMs) override {
        // A frame already in the capture ring is taken without a system call; only an empty
        // ring sleeps on the capture descriptor (an idle wait costs no CPU). Answers that
        // arrive in a burst (every station answering a broadcast) then cost one poll, not one
        // each.
        if (!takeOne()) {
            if (fd_ < 0)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30))) <= 0 ||
                !takeOne())
                return std::nullopt;
        }
        // The slot keeps the whole frame; the caller's buffer gets at most its own size.
        const std::size_t n = std::min(slot_.size(), buffer.size());
        std::copy_n(slot_.begin(), n, buffer.begin());
        return n;
    }

private:
    bool takeOne() {
        return pcap_dispatch(handle_, 1, &PcapPort::TakeFrame, reinterpret_cast<u_char*>(this)) > 0;
    }

    static void TakeFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
        auto* self = reinterpret_cast<PcapPort*>(user);
        self->slot_.assign(bytes, bytes + header->caplen);
    }

    pcap_t* handle_;
    int fd_;
    std::vector<std::uint8_t> slot_;  // the receive slot: the last frame delivered
};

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

std::optional<std::vector<std::string>> PcapLink::listAdapters() {
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errorBuffer) == -1)
        return std::nullopt;
    std::vector<std::string> names;
    for (pcap_if_t* dev = all; dev != nullptr; dev = dev->next) {
        if (CarriesEthernet(*dev))
            names.emplace_back(dev->name);
    }
    pcap_freealldevs(all);
    return names;
}

std::unique_ptr<Port> PcapLink::open(const std::string& name) {
    pcap_t* handle = pcap_create(name.c_str(), errorBuffer);
    if (handle == nullptr)
        return nullptr;
    pcap_set_snaplen(handle, kSnapshotLength);
    pcap_set_promisc(handle, 0);
    pcap_set_timeout(handle, kReadTimeoutMs);
    pcap_set_immediate_mode(handle, 1);
    auto filter = ManagementFilter();  // pcap_setfilter takes a non-const program
    if (pcap_activate(handle) < 0 || pcap_setfilter(handle, &filter) != 0 ||
        pcap_setnonblock(handle, 1, errorBuffer) != 0) {
        pcap_close(handle);
        return nullptr;
    }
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
