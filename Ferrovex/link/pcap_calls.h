// libpcap's calls, loaded when an adapter is first listed or opened: a program that never
// reaches an adapter (the tool's help, `pib show`, `history`) starts without libpcap and the
// libraries it brings with it (D-Bus, systemd, libgcrypt and the compressors), about a third
// of the tool's start-up. The capture helper, which always captures, binds them when it is
// linked instead (FERROVEX_PCAP_LINKED) and loads nothing at run time.
#pragma once

#include <pcap/pcap.h>

// Every libpcap call we make, as X(name) for pcap_name.
// clang-format off
#define FERROVEX_PCAP_CALLS(X)                                                             \
    X(findalldevs) X(freealldevs) X(create) X(set_snaplen) X(set_promisc) X(set_timeout)   \
    X(set_immediate_mode) X(set_buffer_size) X(activate) X(setfilter) X(setnonblock)       \
    X(setdirection) X(get_selectable_fd) X(sendpacket) X(dispatch) X(close)
// clang-format on

namespace fvx {

struct PcapCalls {
#define FERROVEX_PCAP_FIELD(name) decltype(&pcap_##name) name;
    FERROVEX_PCAP_CALLS(FERROVEX_PCAP_FIELD)
#undef FERROVEX_PCAP_FIELD
};

// The calls, loaded on the first use; nullptr when libpcap cannot be loaded (then no adapter
// can be listed or opened).
const PcapCalls* Pcap();

}  // namespace fvx
