// The simulator's convention for test firmware images: the image is opaque to the host; a
// simulated device takes only a whole NVM chain (pib::nvmProblemOf) and finds its new
// version text in it after the marker "plcsim-version=",
// running to the first NUL, CR or LF byte (at most 128 bytes). An image without the marker
// is not firmware for a simulated device and is refused.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plcsim {

inline constexpr std::string_view kFirmwareVersionMarker = "plcsim-version=";
inline constexpr std::size_t kMaxFirmwareVersion = 128;

inline std::optional<std::string> firmwareVersionOf(std::span<const std::uint8_t> image) {
    const auto at = std::search(image.begin(), image.end(), kFirmwareVersionMarker.begin(),
                                kFirmwareVersionMarker.end());
    if (at == image.end())
        return std::nullopt;
    std::string version;
    for (auto it = at + static_cast<std::ptrdiff_t>(kFirmwareVersionMarker.size());
         it != image.end() && version.size() < kMaxFirmwareVersion; ++it) {
        if (*it == 0 || *it == '\r' || *it == '\n')
            break;
        version += static_cast<char>(*it);
    }
    if (version.empty())
        return std::nullopt;
    return version;
}

}  // namespace plcsim
