#include "daemon/capture.h"

#include <stdexcept>

namespace plcsim {
namespace {

constexpr int kSnapshotLength = 65536;
// Only the two management ethertypes concern the simulated devices; the kernel drops the rest.
constexpr const char* kManagementFilter = "ether proto 0x88e1 or ether proto 0x8912";

void check(pcap_t* handle, int result, const std::string& what) {
    if (result < 0)
        throw std::runtime_error(what + ": " + pcap_geterr(handle));
}

void onFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    const auto& handler = *reinterpret_cast<const Capture::FrameHandler*>(user);
    handler({bytes, header->caplen});
}

}  // namespace

Capture::Capture(const std::string& interface) {
    char error[PCAP_ERRBUF_SIZE] = {};
    handle_ = pcap_create(interface.c_str(), error);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot open " + interface + ": " + error);
    try {
        check(handle_, pcap_set_snaplen(handle_, kSnapshotLength), "snapshot length");
        // The daemon sits alone at the far end of a veth; it must see frames for every
        // simulated address, not just the interface's own.
        check(handle_, pcap_set_promisc(handle_, 1), "promiscuous mode");
        check(handle_, pcap_set_immediate_mode(handle_, 1), "immediate mode");
        const int activated = pcap_activate(handle_);
        if (activated < 0) {
            // libpcap leaves its own text empty for some failures; the status code then speaks.
            const std::string detail = pcap_geterr(handle_);
            throw std::runtime_error("cannot capture on " + interface + ": " +
                                     (detail.empty() ? pcap_statustostr(activated) : detail));
        }
        check(handle_, pcap_setdirection(handle_, PCAP_D_IN), "inbound direction");
        bpf_program program{};
        check(handle_, pcap_compile(handle_, &program, kManagementFilter, 1, PCAP_NETMASK_UNKNOWN),
              "filter");
        const int installed = pcap_setfilter(handle_, &program);
        pcap_freecode(&program);
        check(handle_, installed, "filter");
        if (pcap_setnonblock(handle_, 1, error) < 0) {
            throw std::runtime_error(std::string("non-blocking mode: ") + error);
        }
        fd_ = pcap_get_selectable_fd(handle_);
        if (fd_ < 0)
            throw std::runtime_error("no selectable descriptor for " + interface);
    } catch (...) {
        pcap_close(handle_);
        throw;
    }
}

Capture::~Capture() {
    pcap_close(handle_);
}

bool Capture::drain(const FrameHandler& handler) {
    auto* user = reinterpret_cast<u_char*>(const_cast<FrameHandler*>(&handler));
    // In non-blocking mode a dispatch returns 0 once nothing is queued.
    int result = 0;
    do {
        result = pcap_dispatch(handle_, -1, onFrame, user);
    } while (result > 0);
    return result == 0;
}

bool Capture::send(std::span<const std::uint8_t> frame) {
    return pcap_sendpacket(handle_, frame.data(), static_cast<int>(frame.size())) == 0;
}

std::string Capture::lastError() const {
    return pcap_geterr(handle_);
}

}  // namespace plcsim
