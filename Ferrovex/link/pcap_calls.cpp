/*
 * Fills the table of libpcap calls once per process, either from the linked library or by loading
 * it at run time. Pcap returns null when the library or any of its calls could not be found.
 */
#include "link/pcap_calls.h"

#include <optional>

#include "link/loaded_library.h"

namespace fvx {
namespace {

#ifdef FERROVEX_PCAP_LINKED

std::optional<PcapCalls> Bind() {
    PcapCalls calls{};
#define FERROVEX_PCAP_BIND(name) calls.name = &pcap_##name;
    FERROVEX_PCAP_CALLS(FERROVEX_PCAP_BIND)
#undef FERROVEX_PCAP_BIND
    return calls;
}

#else

std::optional<PcapCalls> Bind() {
    try {
        const LoadedLibrary library("libpcap.so.0.8");
        PcapCalls calls{};
#define FERROVEX_PCAP_RESOLVE(name) library.resolve("pcap_" #name, calls.name);
        FERROVEX_PCAP_CALLS(FERROVEX_PCAP_RESOLVE)
#undef FERROVEX_PCAP_RESOLVE
        return calls;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

#endif

}  // namespace

const PcapCalls* Pcap() {
    // Initialised once, on the first call; a failed load is not tried again.
    static const std::optional<PcapCalls> calls = Bind();
    return calls ? &*calls : nullptr;
}

}  // namespace fvx
