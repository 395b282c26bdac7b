// How an input carries a sequence of frames: each is a two-byte little-endian length and that
// many bytes. Shared by the targets that replay frames and the tool that records their seeds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// Splits an input into frames, the last one cut to what is left. A length of zero stands for a
// receive that hears nothing.
inline std::vector<Bytes> SplitFrames(std::span<const std::uint8_t> data) {
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + 2 <= data.size()) {
        const std::size_t stated = data[at] | (data[at + 1] << 8);
        at += 2;
        const std::size_t n = std::min(stated, data.size() - at);
        frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                            data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return frames;
}

// The inverse of SplitFrames, for tools that record scripts.
inline void AppendFrame(Bytes& out, std::span<const std::uint8_t> frame) {
    out.push_back(static_cast<std::uint8_t>(frame.size()));
    out.push_back(static_cast<std::uint8_t>(frame.size() >> 8));
    out.insert(out.end(), frame.begin(), frame.end());
}

}  // namespace fuzz
