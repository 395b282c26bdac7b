// ferrovex_lab_inject [--every MS --for MS] IF HEXFRAME...: puts raw Ethernet frames on an
// interface, one per argument, in order; with --every, sends the whole series again every MS
// milliseconds until --for milliseconds have passed. The lab tests run it in a wire namespace
// to send towards the host.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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

struct Repeat {
    long everyMs = 0;  // 0: send once
    long forMs = 0;
};

// Reads "--every MS --for MS" off the front of the arguments; the index of the first other one.
std::optional<int> ParseRepeat(int argc, char** argv, Repeat& repeat) {
    int i = 1;
    while (i + 1 < argc && std::string(argv[i]).starts_with("--")) {
        const std::string option = argv[i];
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || value <= 0)
            return std::nullopt;
        if (option == "--every")
            repeat.everyMs = value;
        else if (option == "--for")
            repeat.forMs = value;
        else
            return std::nullopt;
        i += 2;
    }
    if ((repeat.everyMs == 0) != (repeat.forMs == 0))
        return std::nullopt;
    return i;
}

}  // namespace

int main(int argc, char** argv) {
    Repeat repeat;
    const auto first = ParseRepeat(argc, argv, repeat);
    if (!first || argc - *first < 2) {
        std::fprintf(stderr, "usage: ferrovex_lab_inject [--every MS --for MS] IF HEXFRAME...\n");
        return 2;
    }
    const char* interface = argv[*first];
    const unsigned index = if_nametoindex(interface);
    if (index == 0) {
        std::fprintf(stderr, "ferrovex_lab_inject: no interface %s\n", interface);
        return 1;
    }
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = *first + 1; i < argc; ++i) {
        const auto frame = ParseHex(argv[i]);
        if (!frame || frame->size() < ETH_HLEN) {
            std::fprintf(stderr, "ferrovex_lab_inject: frame %d is not a hex Ethernet frame\n",
                         i - *first);
            return 2;
        }
        frames.push_back(*frame);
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(repeat.forMs);
    do {
        for (const auto& frame : frames) {
            std::memcpy(target.sll_addr, frame.data(), ETH_ALEN);
            if (sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&target),
                       sizeof target) != static_cast<ssize_t>(frame.size())) {
                std::fprintf(stderr, "ferrovex_lab_inject: send: %s\n", std::strerror(errno));
                close(fd);
                return 1;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(repeat.everyMs));
    } while (std::chrono::steady_clock::now() < until);
    close(fd);
    return 0;
}
