// ferrovex_lab_inject IF HEXFRAME...: puts raw Ethernet frames on an interface, one per
// argument, in order. The lab tests run it in a wire namespace to send towards the host.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ferrovex_lab_inject IF HEXFRAME...\n");
        return 2;
    }
    const unsigned index = if_nametoindex(argv[1]);
    if (index == 0) {
        std::fprintf(stderr, "ferrovex_lab_inject: no interface %s\n", argv[1]);
        return 1;
    }
    const int fd = socket(AF_PACKET, SOCK_RAW, 0);  // protocol 0: send only, receive nothing
    if (fd < 0) {
        std::fprintf(stderr, "ferrovex_lab_inject: socket: %s\n", std::strerror(errno));
        return 1;
    }
    sockaddr_ll target{};
    target.sll_family = AF_PACKET;
    target.sll_ifindex = static_cast<int>(index);
    target.sll_halen = ETH_ALEN;
    for (int i = 2; i < argc; ++i) {
        const auto frame = ParseHex(argv[i]);
        if (!frame || frame->size() < ETH_HLEN) {
            std::fprintf(stderr, "ferrovex_lab_inject: frame %d is not a hex Ethernet frame\n",
                         i - 1);
            close(fd);
            return 2;
        }
        std::memcpy(target.sll_addr, frame->data(), ETH_ALEN);
        if (sendto(fd, frame->data(), frame->size(), 0, reinterpret_cast<sockaddr*>(&target),
                   sizeof target) != static_cast<ssize_t>(frame->size())) {
            std::fprintf(stderr, "ferrovex_lab_inject: send: %s\n", std::strerror(errno));
            close(fd);
            return 1;
        }
    }
    close(fd);
    return 0;
}
