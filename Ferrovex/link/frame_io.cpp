#include "link/frame_io.h"

#include <algorithm>

#include "link/bytes.h"

namespace fvx {

std::optional<AdapterList> EnumAdapters(Session& s) { return s.link.listAdapters(); }

std::unique_ptr<Port> OpenAdapter(Session& s, const std::string& name) {
    return s.link.open(name);
}

Mac GetAdapterMac(Session& s, const std::string& name) {
    return s.link.adapterMac(name).value_or(Mac{});
}

bool SearchAdapters(Session& s, const AdapterList& adapters,
                    const std::function<bool(Port& port, const Mac& host)>& answers) {
    for (const auto& name : adapters) {
        auto port = OpenAdapter(s, name);
        if (!port) continue;
        const Mac host = GetAdapterMac(s, name);
        if (answers(*port, host)) {
            s.held = std::move(port);
            s.host = host;
            return true;
        }
    }
    return false;
}

bool SendFrame(Port* port, std::span<const std::uint8_t> buffer, std::size_t length) {
    length = std::max(length, kMinFrame);
    if (port == nullptr || length > kTxBufferSize || length > buffer.size()) return false;
    return port->send(buffer.first(length));
}

bool RecvFrame(Port* port, RxBuffer& buffer, std::size_t& length, std::uint32_t waitMs) {
    if (port == nullptr) return false;
    const auto got = port->receive(buffer, waitMs);
    if (!got) return false;
    length = *got;
    return true;
}

std::uint32_t RemainingMs(Clock& clock, std::uint32_t deadline) {
    const auto left = static_cast<std::int32_t>(deadline - clock.tickMs());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0;
}

bool WaitReply(Session& s, Port* port, RxBuffer& buffer, std::size_t& length,
               std::uint16_t requestType, std::uint16_t timeout) {
    if (port == nullptr) return false;
    const std::uint32_t deadline = s.clock.tickMs() + timeout * 100u;
    const std::uint16_t confirmType = requestType | 1;
    for (;;) {
        std::size_t n = 0;
        if (RecvFrame(port, buffer, n, RemainingMs(s.clock, deadline))) {
            length = n;
            if (n >= 17 && ReadLe16(buffer, 15) == confirmType) return true;
        }
        if (RemainingMs(s.clock, deadline) == 0) return false;
    }
}

}  // namespace fvx
